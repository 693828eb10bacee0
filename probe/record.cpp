/*
 * Turns the engine's stream status codes into the lowercase names printed in records; the switch
 * lists seven codes and sends any other value to "unknown", so a new status needs its own case
 * here.
 */
#include "record.h"

#include "stream/counters.h"

namespace probe {

std::string_view StatusName(std::uint8_t status) {
    switch (status) {
        case stream::kStatusNeverInit:
            return "never_initialised";
        case stream::kStatusReady:
            return "ready";
        case stream::kStatusJoined:
            return "joined";
        case stream::kStatusWaitPMT:
            return "wait_pmt";
        case stream::kStatusAnalysing:
            return "analysing";
        case stream::kStatusCancelled:
            return "cancelled";
        case stream::kStatusFailed:
            return "failed";
        default:
            return "unknown";
    }
}

}  // namespace probe
