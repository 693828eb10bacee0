/*
 * Parses the arguments, runs one Send on a jthread, and keeps the main thread waiting for SIGINT
 * or SIGTERM, which it turns into a stop request. Once the sender has finished, it prints the
 * report and exits with 2 on bad arguments, 1 on a send error, and 0 otherwise.
 */
#include <atomic>
#include <csignal>
#include <ctime>
#include <iostream>
#include <thread>

#include "args.h"
#include "report.h"

// Sends until done, or until SIGINT/SIGTERM asks the sender to stop.
int main(int argc, char** argv) {
    auto [settings, err] = tssend::ParseArgs(std::vector<std::string>(argv, argv + argc));
    if (err) {
        (settings.helpShown ? std::cout : std::cerr) << err.Message() << "\n";
        return settings.helpShown ? 0 : 2;
    }

    // The signals are taken by sigtimedwait below, never by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the thread starts, so the thread inherits the mask and the signals wait for
    // sigtimedwait instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    tsgen::Generator gen(settings.gen);
    tsgen::SendResult res;
    std::atomic<bool> done = false;
    {
        std::jthread sender([&, &send = settings.send](std::stop_token stop) {
            res = tsgen::Send(gen, send, stop);
            done = true;
        });
        // The 100 ms timeout makes the loop recheck `done`; on timeout sigtimedwait returns -1 and
        // nothing is requested.
        const timespec tick{0, 100'000'000};
        while (!done) {
            if (sigtimedwait(&signals, nullptr, &tick) > 0) sender.request_stop();
        }
    }
    // Leaving the block joined the jthread, so res and the generator's stats are final here.
    tssend::PrintReport(std::cout, gen.GetConfig(), gen.GetStats(), res);
    if (res.error) {
        std::cerr << "tssend: " << res.error.Message() << "\n";
        return 1;
    }
    return 0;
}
