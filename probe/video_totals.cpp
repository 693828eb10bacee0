#include "video_totals.h"

#include <algorithm>

namespace probe {

namespace {

void add(VideoTotals::Sum& sum, const stream::ElemStreamStruct& es) {
    sum.packets += es.Pkt.InfPkt();
    sum.errors += es.Pkt.InfErr();
}

}  // namespace

VideoTotals::Sum VideoTotals::Observe(const stream::ElemStreamSlice& streams) {
    // The list is read under the lock too: observers must see the lists in the order they
    // take them in, or one would give up a stream that another had already seen replaced.
    std::lock_guard lock(mu_);
    std::vector<Entry> now;
    for (int i = 0;; ++i) {
        auto es = streams.ESIdx(i);
        if (!es) break;
        now.push_back(std::move(es));
    }
    // A stream missing from the list has been replaced and counts no more: its counts read now
    // are its last ones.
    for (const Entry& old : listed_) {
        const auto sameStream = [&](const Entry& e) {
            return e->Pkt.Identity() == old->Pkt.Identity();
        };
        if (std::none_of(now.begin(), now.end(), sameStream)) add(gone_, *old);
    }
    listed_ = std::move(now);
    Sum sum = gone_;
    for (const Entry& es : listed_) add(sum, *es);
    return sum;
}

}  // namespace probe
