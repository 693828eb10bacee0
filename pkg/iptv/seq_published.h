#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace iptv {

// A small value that one task rewrites often and others read now and then, published without a
// lock (a sequence lock): a reader gets the whole of one stored value, retrying while a store is
// in progress; the writer never waits. Only one task may store.
template <class T>
class SeqPublished {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr std::size_t kWords = (sizeof(T) + 7) / 8;

  public:
    void Store(const T& value) {
        std::array<std::uint64_t, kWords> raw{};
        std::memcpy(raw.data(), &value, sizeof(T));
        const std::uint64_t seq = seq_.load(std::memory_order_relaxed);
        seq_.store(seq + 1);  // odd: a store in progress
        for (std::size_t i = 0; i < kWords; ++i) words_[i].store(raw[i]);
        seq_.store(seq + 2);
    }

    T Load() const {
        std::array<std::uint64_t, kWords> raw{};
        for (;;) {
            const std::uint64_t before = seq_.load();
            if (before & 1) continue;
            for (std::size_t i = 0; i < kWords; ++i) raw[i] = words_[i].load();
            if (seq_.load() == before) break;
        }
        T value;
        std::memcpy(static_cast<void*>(&value), raw.data(), sizeof(T));
        return value;
    }

  private:
    std::atomic<std::uint64_t> seq_{0};
    std::array<std::atomic<std::uint64_t>, kWords> words_{};
};

}  // namespace iptv
