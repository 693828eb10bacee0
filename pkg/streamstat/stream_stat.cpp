#include <condition_variable>
#include <mutex>

#include "stream/iptv_stream.h"

namespace stream {

using streamstat::Clock;
using streamstat::EsExStatStruct;
using streamstat::StreamExStatStruct;

void IptvStream::startStatTask() {
    statTask_ = std::jthread([this, test = ctxCTX_](std::stop_token own) { runStreamStat(test, own); });
}

void IptvStream::stopStatTask() {
    if (!statTask_.joinable()) return;
    statTask_.request_stop();
    statTask_.join();
}

// Samples once a second while the stream is analysed; ends when the test is cancelled or
// when the stream object stops the task (a new test, or its own end).
void IptvStream::runStreamStat(std::stop_token test, std::stop_token own) {
    initStatTotal();
    std::mutex mu;
    std::condition_variable_any cv;
    const auto wake = [&] {
        { std::lock_guard lock(mu); }
        cv.notify_all();
    };
    std::stop_callback onTestStop(test, wake);
    auto lastTick = std::chrono::steady_clock::now();
    auto next = lastTick + std::chrono::seconds(1);
    std::unique_lock lock(mu);
    for (;;) {
        if (cv.wait_until(lock, own, next, [&] { return test.stop_requested(); }) || own.stop_requested()) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next) continue;
        // A late tick yields one sample covering the whole time since the previous one.
        next += std::chrono::seconds(1);
        if (next <= now) next = now + std::chrono::seconds(1);
        lock.unlock();
        // The Media Delivery Index is taken over the time between ticks, as measured.
        quality_.EndInterval(now - lastTick);
        lastTick = now;
        // Asking the socket every second follows the kernel's 32-bit drop count across its
        // wrap, whoever else asks or not.
        kernelDrops_.Read();
        if (Status() == kStatusAnalysing) {
            doStatO();
            doStatTotal();
        }
        lock.lock();
    }
}

void IptvStream::initStatTotal() {
    auto total = std::make_shared<EsExStatStruct>();
    total->Init(0);
    auto holder = std::make_shared<StreamExStatStruct>();
    holder->Es.push_back(std::move(total));
    ExStatTotal.Store(std::move(holder));
}

void IptvStream::doStatTotal() {
    const std::uint64_t pkt = StreamStatus.CountPkt.InfPkt();
    const std::uint64_t err = StreamStatus.CountPkt.InfErr();
    ExStatTotal.Load()->Push(0, pkt, err, Clock::now(), StreamStatus.CountPkt.Identity());
}

void IptvStream::doStatO() {
    if (!statEsCheckPIDs()) return;
    const auto holder = ExStat.Load();
    for (std::size_t i = 0; i < holder->Es.size(); ++i) doEsStat1s(holder->IdxPID(i));
}

void IptvStream::doEsStat1s(std::uint16_t pid) {
    const auto [es, err] = ElemStream.ESinfo(pid);
    if (!es) return;
    ExStat.Load()->Push(pid, es->Pkt.InfPkt(), es->Pkt.InfErr(), Clock::now(), es->Pkt.Identity());
}

// Brings ExStat in line with the watched streams: one record per stream in list order, a
// stream keeping its record and history, new streams getting fresh records.
bool IptvStream::statEsCheckPIDs() {
    const auto current = ExStat.Load();
    const std::int64_t streams = ElemStream.Count();
    if (streams == 0) {
        if (!current->Es.empty()) ExStat.Store(std::make_shared<StreamExStatStruct>());
        return false;
    }
    auto next = std::make_shared<StreamExStatStruct>();
    for (std::int64_t i = 0; i < streams; ++i) {
        const std::uint16_t pid = ElemStream.PIDIdx(static_cast<int>(i));
        if (pid == 0xFFFF) break;  // the list changed under us; the next tick catches up
        if (const int at = current->PIDIdx(pid); at >= 0) {
            next->Es.push_back(current->Es[static_cast<std::size_t>(at)]);
            continue;
        }
        auto record = std::make_shared<EsExStatStruct>();
        record->Init(pid);
        next->Es.push_back(std::move(record));
    }
    if (next->Es != current->Es) ExStat.Store(std::move(next));
    return true;
}

}  // namespace stream
