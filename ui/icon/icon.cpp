#include "icon/icon.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initIconResource() { Q_INIT_RESOURCE(icon); }

namespace icon {

QIcon AppIcon() {
    // Registering the resource here keeps the linker from dropping it from the static library.
    initIconResource();
    return QIcon(kIconPath);
}

}  // namespace icon
