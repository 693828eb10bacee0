/*
 * Renders a Record in two forms: a JSON object with its keys in insertion order, or a single
 * readable line. FormatRecord picks one by the requested format. Both add the PAT and PMT texts
 * only for a final record, and an absent text becomes null in JSON and none in text.
 */
#include "format.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "printable.h"

namespace probe {

namespace {

nlohmann::ordered_json textOrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

std::string mbps(double v) {
    char buf[32];
    // Two decimals are kept, so 12.345678 becomes 12.35.
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The table's text under a heading, every line indented; its tabs are its layout, every other
// control byte came from the stream and is escaped.
void appendTable(std::ostringstream& out, const char* name,
                 const std::optional<std::string>& text) {
    out << "\n  " << name << ':';
    if (!text) {
        out << " none";
        return;
    }
    std::istringstream lines(*text);
    // getline splits at line feeds and drops them, so a text ending in one gives no empty last
    // line.
    for (std::string line; std::getline(lines, line);) out << "\n    " << Printable(line, true);
}

// One decimal, without a trailing ".0": "0", "12.5", "3".
std::string compact(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string text = buf;
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    // -0.04 prints as -0.0, loses its .0 and would otherwise read -0.
    return text == "-0" ? "0" : text;
}

nlohmann::ordered_json tr101290(const quality::Tr101290& counts) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // Writes one key per check, in kChecks order, each value read through the check's member
    // pointer.
    for (const quality::Check& c : quality::kChecks) j[c.name] = counts.*c.count;
    return j;
}

}  // namespace

std::string FormatJson(const Record& r) {
    nlohmann::ordered_json j;
    j["type"] = r.final ? "final" : "sample";
    j["group"] = r.group;
    j["interface"] = r.interface;
    // For example, 1.23456 s is written as 1.235.
    j["elapsed_s"] = std::round(r.elapsedS * 1000) / 1000;  // milliseconds are enough
    j["status"] = r.status;
    j["status_name"] = StatusName(r.status);
    j["carrier"] = r.carrier;
    j["packets"] = r.packets;
    j["errors"] = r.errors;
    j["bitrate_mbps"] = r.bitrateMbps;
    // A stream without a known video PID gets null here, not 0.
    j["video_pid"] = r.videoPid ? nlohmann::ordered_json(*r.videoPid) : nullptr;
    j["video_packets"] = r.videoPackets;
    j["video_errors"] = r.videoErrors;
    j["video_bitrate_mbps"] = r.videoBitrateMbps;
    j["carrier_lost_s"] = r.carrierLostS;
    j["kernel_drops"] = r.kernelDrops;
    j["last_error"] = textOrNull(r.lastError);
    j["tr101290"] = tr101290(r.quality.tr101290);
    j["mdi_df_ms"] = r.quality.mdiDfMs;
    j["mdi_df_max_ms"] = r.quality.mdiDfMaxMs;
    j["mdi_mlr"] = r.quality.mdiMlr;
    if (r.final) {
        j["pat"] = textOrNull(r.pat);
        j["pmt"] = textOrNull(r.pmt);
    }
    // Invalid UTF-8 in a table text must not end the program.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string FormatText(const Record& r) {
    std::ostringstream out;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1fs", r.elapsedS);
    out << (r.final ? "final " : "sample ") << r.group << " on " << Printable(r.interface) << ' '
        << elapsed << ' ' << StatusName(r.status) << " carrier=" << (r.carrier ? "yes" : "no")
        << " packets=" << r.packets << " errors=" << r.errors << " rate=" << mbps(r.bitrateMbps)
        << "Mbit/s video=";
    if (r.videoPid) {
        char pid[16];
        // PID 256 prints as 0x0100.
        std::snprintf(pid, sizeof pid, "0x%04x", *r.videoPid);
        out << pid << " packets=" << r.videoPackets << " errors=" << r.videoErrors
            << " rate=" << mbps(r.videoBitrateMbps) << "Mbit/s";
    } else {
        out << "none";
    }
    out << " carrier_lost=" << r.carrierLostS << "s kernel_drops=" << r.kernelDrops;
    char df[32];
    std::snprintf(df, sizeof df, "%.1fms", r.quality.mdiDfMs);
    // MLR goes through compact, so 3.0 shows as 3.
    out << " TR101290 p1=" << r.quality.tr101290.FirstPriority()
        << " p2=" << r.quality.tr101290.SecondPriority() << " DF=" << df
        << " MLR=" << compact(r.quality.mdiMlr);
    if (r.lastError) out << " last_error=\"" << Printable(*r.lastError) << '"';
    // The tables start on lines of their own, after the one-line summary.
    if (r.final) {
        appendTable(out, "PAT", r.pat);
        appendTable(out, "PMT", r.pmt);
    }
    return out.str();
}

std::string FormatRecord(const Record& r, Format format) {
    // Any format other than JSON falls back to text.
    return format == Format::kJson ? FormatJson(r) : FormatText(r);
}

}  // namespace probe
