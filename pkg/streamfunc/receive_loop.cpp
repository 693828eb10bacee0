#include <net/if.h>

#include "stream/iptv_stream.h"
#include "streamfunc/mcast_socket.h"

namespace stream {

void IptvStream::doWork() {
    const unsigned ifIndex = if_nametoindex(IfName_.c_str());
    if (ifIndex == 0) {
        setLastError(iptv::Error("route ip+net: no such network interface"), "doWork interByName");
        StreamStatus.setStatus(kStatusFailed);
        return;
    }
    streamfunc::McastSocket sock(ctxCTX_, kernelDrops_);
    const auto group = ipGroup_->IPv4().value();
    if (auto err = sock.Open(group, static_cast<std::uint16_t>(ipGroup_->Port), receiveBuffer_)) {
        setLastError(err);
        return;
    }
    if (auto err = sock.Join(ifIndex, source_)) {
        setLastError(err);
        return;
    }
    StreamStatus.setStatus(kStatusJoined);
    startStatTask();

    static const iptv::Error frameError("frane error");
    while (StreamStatus.statusUnlocked() != kStatusFailed) {
        if (ctxCTX_.stop_requested()) {
            StreamStatus.setStatus(kStatusCancelled);
            setLastError({}, "context cancel");
            break;
        }
        if (getFrame(sock)) setLastError(frameError);
    }
    // Leaving the group and closing the socket happen as sock goes.
}

// One read of up to a batch of datagrams, each handled in turn as if read alone.
iptv::Error IptvStream::getFrame(streamfunc::McastSocket& sock) {
    using namespace std::chrono_literals;
    // The receive task sets the status itself, so it reads it without the lock.
    const auto wait = StreamStatus.statusUnlocked() == kStatusAnalysing ? 1s : 10s;
    iptv::Error err;
    const auto result = sock.ReadBatch(*batch_, wait, err);
    if (result != streamfunc::ReadResult::Ok) {
        doIdle();
        setLastError(err);
        if (result == streamfunc::ReadResult::Timeout &&
            StreamStatus.statusUnlocked() == kStatusAnalysing) {
            carrierOff();
            StreamStatus.CarierLost.IncrErr(1);
        }
        return err;
    }
    for (const streamfunc::Datagram& d : batch_->Received()) {
        doDatagram(d.bytes, d.arrival);
        // A failed analysis ends the loop: the rest of the batch is left unhandled, as it would
        // have stayed unread with one read per datagram.
        if (StreamStatus.statusUnlocked() == kStatusFailed) break;
    }
    return {};
}

void IptvStream::doDatagram(std::span<const std::uint8_t> datagram,
                            streamfunc::ArrivalTime arrival) {
    arrival_ = arrival;
    if (datagram.size() < iptv::kPacketSize || datagram.size() % iptv::kPacketSize != 0) {
        // Only the receive task counts, so a plain load and store will do.
        rejected_.store(rejected_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        diag("HeaderLenError\n");
        return;
    }
    quality_.Datagram(arrival, datagram.size());
    static const iptv::Error decodeError("error decoding TS packet");
    // Good packets are added to the stream-wide count once per datagram: one lock instead of
    // one per packet, the same totals for every reader.
    std::uint64_t good = 0;
    for (std::size_t at = 0; at < datagram.size(); at += iptv::kPacketSize) {
        const auto packet = datagram.subspan(at, iptv::kPacketSize);
        if (TsHead.Decode(packet)) {
            if (packet[0] != iptv::kSyncByte) quality_.SyncByteError();
            setLastError(decodeError);
            continue;
        }
        // adaptation_field_control 00 is reserved: a decoder discards such packets. Read from
        // the byte itself, the cheapest test on this path.
        if ((packet[3] & 0x30) == 0) continue;
        ++good;
        tablePacket_ = quality_.Packet(packet.first<iptv::kPacketSize>(), TsHead);
        if (!tablePacket_ && !ActivePID.isActiveUnlocked(TsHead.PID)) continue;
        if (auto err = TsPack.Decode(TsHead, packet)) {
            diag("TsDecodeError\n");
            setLastError(std::move(err));
        } else {
            doPacket();
        }
    }
    StreamStatus.CountPkt.IncrPkt(good);
    quality_.EndDatagram();
}

}  // namespace stream
