#include "uimenu/looks.h"

#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace uimenu {
namespace {

// Every role is set, so nothing is taken from the desktop's palette.
QPalette darkPalette() {
    QPalette p(QColor(53, 53, 53), QColor(53, 53, 53));
    p.setColor(QPalette::Base, QColor(42, 42, 42));
    p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    p.setColor(QPalette::ToolTipBase, QColor(66, 66, 66));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return p;
}

QPalette lightPalette() {
    QPalette p(QColor(239, 239, 239), QColor(239, 239, 239));
    p.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
    p.setColor(QPalette::Link, QColor(0, 0, 255));
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(190, 190, 190));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(190, 190, 190));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(190, 190, 190));
    return p;
}

void applyFusion(QApplication& app, const QPalette& palette) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(palette);
}

}  // namespace

void ApplyDarkLook(QApplication& app) { applyFusion(app, darkPalette()); }

void ApplyLightLook(QApplication& app) { applyFusion(app, lightPalette()); }

void ApplyDefaultLook(QApplication& app, const QString& styleName) {
    if (QStyle* style = QStyleFactory::create(styleName)) app.setStyle(style);
    // An empty palette resolves every role from the platform, as at start.
    app.setPalette(QPalette());
}

}  // namespace uimenu
