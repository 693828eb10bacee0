// Receives one group with the engine for a given time and prints what it counted and the CPU
// time it took. Used by bench/live.sh inside a private network namespace.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "stream/iptv_stream.h"

namespace {

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INTERFACE GROUP:PORT SECONDS\n", argv[0]);
        return 2;
    }
    stream::IptvStream s;
    if (auto err = s.Init(argv[1], argv[2])) {
        std::fprintf(stderr, "%s\n", err.Message().c_str());
        return 3;
    }
    std::stop_source stop;
    std::jthread task([&] { s.Run(stop.get_token()); });
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[3])));
    stop.request_stop();
    task.join();
    const auto video = s.ElemStream.ESIdx(0);
    std::printf("receiver: status %u, packets counted %llu, continuity errors %llu, video packets %llu, "
                "kernel drops %llu, CPU seconds %.2f\n",
                s.Status(), static_cast<unsigned long long>(s.StreamStatus.CountPkt.InfPkt()),
                static_cast<unsigned long long>(s.StreamStatus.CountPkt.InfErr()),
                static_cast<unsigned long long>(video ? video->Pkt.InfPkt() : 0),
                static_cast<unsigned long long>(s.KernelDrops()), cpuSeconds());
    return 0;
}
