#pragma once

#include <QIcon>
#include <QString>

namespace icon {

// Resource path of the application icon (a 116 x 117 RGBA PNG).
inline const QString kIconPath = QStringLiteral(":/Ico.png");

// The application icon.
QIcon AppIcon();

}  // namespace icon
