#include "quality/delay_factor.h"

#include <algorithm>
#include <cmath>

namespace quality {

namespace {

// Positive when c lies left of the line from a to b (a turn to the left).
double cross(const auto& a, const auto& b, const auto& c) {
    return (b.t - a.t) * (c.x - a.x) - (b.x - a.x) * (c.t - a.t);
}

}  // namespace

void DelayFactor::Hull::Add(Point p) {
    if (size_ > 0 && points_[size_ - 1].t == p.t) {
        // Bytes only grow: at one moment the later point is the higher one.
        if (!upper_) return;
        --size_;
    }
    const auto inside = [&](double turn) { return upper_ ? turn >= 0 : turn <= 0; };
    while (size_ >= 2 && inside(cross(points_[size_ - 2], points_[size_ - 1], p))) --size_;
    if (size_ == points_.size()) thin();
    points_[size_++] = p;
}

// Drops the inner vertex that lies nearest, in bytes, to the line between its neighbours: the
// least any extreme can move by.
void DelayFactor::Hull::thin() {
    std::size_t drop = 1;
    double least = -1;
    for (std::size_t i = 1; i + 1 < size_; ++i) {
        const Point& a = points_[i - 1];
        const Point& c = points_[i + 1];
        const double off = std::abs(cross(a, points_[i], c)) / (c.t - a.t);
        if (least < 0 || off < least) {
            least = off;
            drop = i;
        }
    }
    std::copy(points_.begin() + static_cast<std::ptrdiff_t>(drop) + 1,
              points_.begin() + static_cast<std::ptrdiff_t>(size_),
              points_.begin() + static_cast<std::ptrdiff_t>(drop));
    --size_;
}

double DelayFactor::Hull::Extreme(double rate) const {
    double best = points_[0].x - rate * points_[0].t;
    for (std::size_t i = 1; i < size_; ++i) {
        const double v = points_[i].x - rate * points_[i].t;
        best = upper_ ? std::max(best, v) : std::min(best, v);
    }
    return best;
}

void DelayFactor::Add(Nanos t, std::size_t bytes) {
    if (datagrams_ == 0) {
        first_ = t;
        firstBytes_ = bytes;
    }
    const double at = static_cast<double>(t - first_);
    before_.Add({at, static_cast<double>(bytes_)});
    bytes_ += bytes;
    after_.Add({at, static_cast<double>(bytes_)});
    last_ = t;
    ++datagrams_;
}

std::optional<double> DelayFactor::Close(std::optional<Nanos> next) {
    std::optional<double> df;
    if (datagrams_ >= kMinDatagrams) {
        double rate = 0;  // bytes per nanosecond
        if (next && *next > first_) {
            rate = static_cast<double>(bytes_) / static_cast<double>(*next - first_);
        } else if (last_ > first_) {
            rate = static_cast<double>(bytes_ - firstBytes_) / static_cast<double>(last_ - first_);
        }
        if (rate > 0) df = (after_.Extreme(rate) - before_.Extreme(rate)) / rate / 1e6;
    }
    datagrams_ = 0;
    bytes_ = 0;
    after_.Clear();
    before_.Clear();
    return df;
}

}  // namespace quality
