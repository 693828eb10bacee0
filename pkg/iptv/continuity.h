#pragma once

#include <cstdint>

namespace iptv {

// What one packet's continuity_counter tells about its PID's packets.
struct ContinuityStep {
    // Packets skipped between the expected counter and this one, 1 to 15; 0 otherwise.
    std::uint8_t missing = 0;
    // A payload packet repeating the last one's counter beyond the one legal duplicate.
    bool extraRepeat = false;

    bool Error() const { return missing != 0 || extraRepeat; }
};

// The continuity state of one PID and the counter rule of ISO/IEC 13818-1 beyond the plain
// "next counter": one repetition of a payload packet (same counter) is a legal duplicate, the
// discontinuity_indicator allows any jump, and adaptation-only packets keep the counter; they
// neither start nor end a run of repetitions.
struct ContinuityState {
    std::uint8_t ShortCounter = 0;  // counter of the PID's last packet
    std::uint8_t Repeats = 0;       // payload packets repeating the last payload packet's counter
    bool AfterPayload = false;      // ShortCounter is the counter of the last payload packet

    // Takes the next packet of the PID; `first` when no packet of it came before.
    ContinuityStep Next(std::uint8_t counter, bool payload, bool discontinuity, bool first) {
        if (first || discontinuity) {
            ShortCounter = counter;
            Repeats = 0;
            AfterPayload = payload;
            return {};
        }
        if (payload && AfterPayload && counter == ShortCounter) {
            if (Repeats < 2) ++Repeats;
            return {0, Repeats >= 2};
        }
        const std::uint8_t expected = payload ? (ShortCounter + 1) & 0x0F : ShortCounter;
        if (payload) {
            Repeats = 0;
            AfterPayload = true;
        } else if (counter != expected) {
            AfterPayload = false;  // the last payload packet's counter is no longer known
        }
        ShortCounter = counter;
        return {static_cast<std::uint8_t>((counter - expected) & 0x0F), false};
    }
};

}  // namespace iptv
