/*
 * Blocks the three stop signals when constructed and later collects them with sigtimedwait, so a
 * stop request becomes a return value of WaitUntil instead of ending the process.
 */
#include "stop_signals.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>

namespace probe {

StopSignals::StopSignals() {
    sigemptyset(&set_);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

bool StopSignals::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    using namespace std::chrono;
    for (;;) {
        // Clamped at zero so a deadline already passed still polls once for a pending signal.
        const auto left = std::max(deadline - steady_clock::now(), steady_clock::duration::zero());
        const auto secs = duration_cast<seconds>(left);
        const timespec ts{static_cast<time_t>(secs.count()),
                          static_cast<long>(duration_cast<nanoseconds>(left - secs).count())};
        if (sigtimedwait(&set_, nullptr, &ts) >= 0) return true;
        if (errno == EAGAIN) return false;
        // EINTR: another signal interrupted the wait; wait out the rest.
    }
}

}  // namespace probe
