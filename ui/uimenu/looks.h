#pragma once

#include <QApplication>

namespace uimenu {

// Fusion style with a fixed dark palette, whatever the desktop prefers.
void ApplyDarkLook(QApplication& app);
// Fusion style with a fixed light palette, whatever the desktop prefers.
void ApplyLightLook(QApplication& app);
// The platform's default style (`styleName`, the one the application started with) and
// palette, in the desktop's dark or light preference; drops any palette set before, the
// start-up theme's included.
void ApplyDefaultLook(QApplication& app, const QString& styleName);

}  // namespace uimenu
