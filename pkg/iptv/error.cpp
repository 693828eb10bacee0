/*
 * Gives an empty error's message as one shared static empty text.
 */
#include "iptv/error.h"

namespace iptv {

const std::string& Error::Message() const noexcept {
    static const std::string empty;
    return msg_ ? *msg_ : empty;
}

}  // namespace iptv
