/*
 * Holds the programmes of the current PAT, each with what its latest accepted PMT names: its PCR
 * PID and its elementary PIDs. TakePat rebuilds the list from a new PAT and carries over the PMT
 * data of each programme it keeps. TakePmt fills in one entry, and only for a programme already in
 * the list, so a PMT before its PAT is dropped. Named folds the list into one role bitmask per
 * PID.
 */
#include "quality/programmes.h"

#include <algorithm>
#include <array>

#include "iptv/mpegts_head.h"
#include "iptv/section_reader.h"
#include "tablepmt/mpegts_pmt.h"

namespace quality {

void Programmes::TakePat(const tablepat::PatTable& pat) {
    std::vector<Programme> next;
    for (const auto& section : pat.Sections) {
        for (const auto& entry : section.PmPid) {
            if (entry.ProgNumber == 0) continue;  // the network PID
            const auto same = [&](const Programme& p) {
                return p.number == entry.ProgNumber && p.pmtPid == entry.PID;
            };
            // A PAT may list the same programme twice, also across sections; taking it once also
            // keeps the find below from meeting an entry already moved out.
            if (std::any_of(next.begin(), next.end(), same)) continue;
            const auto kept = std::find_if(list_.begin(), list_.end(), same);
            if (kept != list_.end()) {
                next.push_back(std::move(*kept));
            } else {
                Programme& added = next.emplace_back();
                added.number = entry.ProgNumber;
                added.pmtPid = entry.PID;
            }
        }
    }
    list_ = std::move(next);
}

bool Programmes::TakePmt(std::uint16_t pid, std::span<const std::uint8_t> section) {
    // program_number follows table_id and section_length; the CRC_32 ends the section.
    const iptv::SectionReader reader(section);
    // Shorter sections are refused before the reads below.
    if (reader.Size() < 8) return false;
    const std::uint16_t number = reader.U16(3);
    const std::uint32_t crc = reader.U32(reader.Size() - 4);
    const auto it = std::find_if(list_.begin(), list_.end(), [&](const Programme& p) {
        return p.number == number && p.pmtPid == pid;
    });
    // A PMT whose number and PID the current PAT does not pair is ignored; an unchanged CRC_32
    // means the same section, so it is not parsed again.
    if (it == list_.end() || (it->havePmt && it->crc == crc)) return false;
    const auto [pmt, err] = tablepmt::NewMpegTblPMT(section);
    if (err) return false;
    it->havePmt = true;
    it->crc = crc;
    it->pcrPid = pmt->PcrPID;
    it->streams.clear();
    for (const auto& es : pmt->EsInfo) it->streams.push_back(es.ElemPID);
    return true;
}

std::vector<NamedPid> Programmes::Named() const {
    // One slot per 13-bit PID; the masks below keep any stray high bits inside the array.
    std::array<std::uint8_t, 8192> roles{};
    roles[iptv::kPidPAT] = kTables;
    for (const Programme& p : list_) {
        roles[p.pmtPid & 0x1FFF] |= kTables;
        if (!p.havePmt) continue;
        // The null PID as PCR PID means the programme has no PCR, so no PID gets the role.
        if (p.pcrPid != iptv::kPidNull) roles[p.pcrPid & 0x1FFF] |= kPcr;
        for (const std::uint16_t pid : p.streams) roles[pid & 0x1FFF] |= kElementary;
    }
    std::vector<NamedPid> out;
    // An ascending scan yields PID 0 first and each PID once.
    for (std::uint16_t pid = 0; pid < roles.size(); ++pid)
        if (roles[pid] != 0) out.push_back({pid, roles[pid]});
    return out;
}

}  // namespace quality
