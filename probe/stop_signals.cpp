#include "stop_signals.h"

#include <pthread.h>

#include <cerrno>

namespace probe {

StopSignals::StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

bool StopSignals::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    using namespace std::chrono;
    for (;;) {
        const auto left = deadline - steady_clock::now();
        if (left <= nanoseconds::zero()) return false;
        const auto secs = duration_cast<seconds>(left);
        const timespec ts{static_cast<time_t>(secs.count()),
                          static_cast<long>(duration_cast<nanoseconds>(left - secs).count())};
        if (sigtimedwait(&set_, nullptr, &ts) >= 0) return true;
        if (errno == EAGAIN) return false;
        // EINTR: another signal interrupted the wait; wait out the rest.
    }
}

}  // namespace probe
