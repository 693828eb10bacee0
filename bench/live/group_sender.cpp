// Feeds many groups at once from one process: the same generated programme to COUNT groups
// from FIRST_GROUP on (consecutive addresses, one port), each at MBITS, for SECONDS. Prints, per
// group, the packets and video packets a correct receiver counts.
// Usage: bench_group_sender INTERFACE FIRST_GROUP COUNT PORT MBITS SECONDS
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "tsgen/sender.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s INTERFACE FIRST_GROUP COUNT PORT MBITS SECONDS\n", argv[0]);
        return 2;
    }
    in_addr first{};
    const int count = std::atoi(argv[3]);
    if (inet_pton(AF_INET, argv[2], &first) != 1 || count < 1) {
        std::fprintf(stderr, "bad group %s or count %s\n", argv[2], argv[3]);
        return 2;
    }
    tsgen::SendOptions opt;
    opt.interface = argv[1];
    opt.mbits = std::atof(argv[5]);
    opt.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::atof(argv[6])));
    tsgen::Config cfg;
    cfg.pcrMbits = opt.mbits;

    std::deque<tsgen::Generator> gens;  // generators stay where the flows point
    std::vector<tsgen::Flow> flows;
    for (int i = 0; i < count; ++i) {
        in_addr group{htonl(ntohl(first.s_addr) + static_cast<std::uint32_t>(i))};
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &group, text, sizeof text);
        flows.push_back({&gens.emplace_back(cfg), std::string(text) + ":" + argv[4]});
    }
    const tsgen::SendResult res = tsgen::SendFlows(flows, opt);
    if (res.error) {
        std::fprintf(stderr, "bench_group_sender: %s\n", res.error.Message().c_str());
        return 1;
    }
    for (const auto& f : flows) {
        const tsgen::Stats& st = f.gen->GetStats();
        std::printf("%s packets %llu video %llu\n", f.group.c_str(),
                    static_cast<unsigned long long>(st.countedPackets),
                    static_cast<unsigned long long>(st.videoCounted));
    }
    const double secs = std::chrono::duration<double>(res.elapsed).count();
    std::fprintf(stderr, "sent %llu datagrams to %d groups in %.2f s\n",
                 static_cast<unsigned long long>(res.datagrams), count, secs);
    return 0;
}
