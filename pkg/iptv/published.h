#pragma once

#include <memory>
#include <mutex>

namespace iptv {

// A value that one task replaces whole while others read it: a reader gets either
// the old or the new value, never one in the making, and keeps it alive while it uses it.
template <class T>
class Published {
public:
    std::shared_ptr<const T> Load() const {
        std::lock_guard lock(mu_);
        return value_;
    }

    void Store(std::shared_ptr<const T> value) {
        {
            std::lock_guard lock(mu_);
            value_.swap(value);
        }
        // The old value is released here, outside the lock.
    }

private:
    mutable std::mutex mu_;
    std::shared_ptr<const T> value_;
};

}  // namespace iptv
