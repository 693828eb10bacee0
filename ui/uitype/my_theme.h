#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace uitype {

enum class Variant { Light, Dark };

// The desktop's light or dark preference: the desktop portal's colour scheme when it states
// one, otherwise the lightness of the platform palette as it was before any theme was set.
Variant DesktopVariant();

// The variant a palette looks like: dark when its window colour is dark.
Variant VariantOf(const QPalette& palette);

// The built-in look of each variant: Fusion's standard palette for light, a fixed dark palette
// for dark.
QPalette DefaultPalette(Variant variant);

// The start-up look: the built-in look of the desktop's variant, except that the light variant
// has a lighter grey window background.
class MyTheme {
  public:
    // Opaque: a window's background is drawn over black, which any transparency would show.
    static constexpr QColor kLightBackground{248, 248, 248};

    static QPalette Palette(Variant variant);
};

// Makes MyTheme, in the desktop's variant, the application's look.
void SetTheme(QApplication& app);

}  // namespace uitype
