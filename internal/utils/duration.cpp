/*
 * Renders a duration in the largest unit it reaches, from seconds through minutes and hours to
 * days, with the smaller units as remainders, each truncated toward zero.
 */
#include "utils/duration.h"

#include <cmath>
#include <cstdint>

namespace utils {

namespace {

// Whole units plus the fraction, split before converting so large spans keep their precision.
double inUnits(std::int64_t ns, std::int64_t unit) {
    // Example: 90,500,000,000 ns in seconds is 90 + 0.5 = 90.5.
    return static_cast<double>(ns / unit) +
           static_cast<double>(ns % unit) / static_cast<double>(unit);
}

std::int64_t trunc64(double x) { return static_cast<std::int64_t>(x); }

}  // namespace

std::string HumanizeDuration(std::chrono::nanoseconds d) {
    const std::int64_t ns = d.count();
    const double s = inUnits(ns, 1'000'000'000);
    // Negative spans also stop here: -3.5 s prints "-3s".
    if (s < 60) return std::to_string(trunc64(s)) + "s";
    const double m = inUnits(ns, 60'000'000'000);
    const std::int64_t secs = trunc64(std::fmod(s, 60));
    // Example: 125 s gives m ≈ 2.08 and secs = 5, so "2m:5s".
    if (m < 60) return std::to_string(trunc64(m)) + "m:" + std::to_string(secs) + "s";
    const double h = inUnits(ns, 3'600'000'000'000);
    const std::int64_t mins = trunc64(std::fmod(m, 60));
    // Example: 3725 s prints "1h:2:5s".
    if (h < 24) {
        return std::to_string(trunc64(h)) + "h:" + std::to_string(mins) + ":" +
               std::to_string(secs) + "s";
    }
    // Example: 90000 s is 25 h, printed "1d:1h:0m:0s".
    return std::to_string(trunc64(h / 24)) + "d:" + std::to_string(trunc64(std::fmod(h, 24))) +
           "h:" + std::to_string(mins) + "m:" + std::to_string(secs) + "s";
}

}  // namespace utils
