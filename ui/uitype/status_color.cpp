#include "uitype/status_color.h"

#include <functional>
#include <map>
#include <string>

namespace uitype {
namespace {

// Built during static initialisation, before any window, and never changed: the GUI thread
// and the updater task read it without a lock.
const std::map<std::string, QColor, std::less<>> kStatusColors = {
    {"off", QColor(0xDF, 0xDF, 0xDF, 0xFA)},   {"unknown", QColor(0xFC, 0xFF, 0x00, 0xFA)},
    {"error", QColor(0xFF, 0x5F, 0x39, 0xFA)}, {"lostcarrier", QColor(0xFF, 0x5F, 0x39, 0xFA)},
    {"ok", QColor(0x41, 0xFF, 0x00, 0xFA)},
};

}  // namespace

QColor StatusColor(std::string_view key) {
    const auto it = kStatusColors.find(key);
    return it == kStatusColors.end() ? QColor() : it->second;
}

}  // namespace uitype
