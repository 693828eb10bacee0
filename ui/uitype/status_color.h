#pragma once

#include <QColor>
#include <string_view>

namespace uitype {

// The status square's colour for a state key: "off", "unknown", "error", "lostcarrier" or
// "ok". Keys are exact lower-case texts; any other key gives an invalid colour.
QColor StatusColor(std::string_view key);

}  // namespace uitype
