#pragma once

#include <memory>
#include <string>

namespace iptv {

// An error value: empty on success, otherwise an English message.
// Copies share the text, so storing or passing one never allocates.
class Error {
public:
    Error() = default;
    explicit Error(std::string message)
        : msg_(std::make_shared<const std::string>(std::move(message))) {}

    explicit operator bool() const noexcept { return msg_ != nullptr; }
    // The message, or the empty text when there is no error.
    const std::string& Message() const noexcept;

    // Two errors are equal when both are empty or both carry the same text.
    friend bool operator==(const Error& a, const Error& b) noexcept {
        return a.Message() == b.Message() && bool(a) == bool(b);
    }

private:
    std::shared_ptr<const std::string> msg_;
};

}  // namespace iptv
