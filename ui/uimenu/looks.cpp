#include "uimenu/looks.h"

#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "uitype/my_theme.h"

namespace uimenu {
namespace {

void applyFusion(QApplication& app, const QPalette& palette) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(palette);
}

}  // namespace

void ApplyDarkLook(QApplication& app) {
    applyFusion(app, uitype::DefaultPalette(uitype::Variant::Dark));
}

void ApplyLightLook(QApplication& app) {
    applyFusion(app, uitype::DefaultPalette(uitype::Variant::Light));
}

void ApplyDefaultLook(QApplication& app, const QString& styleName) {
    if (QStyle* style = QStyleFactory::create(styleName)) app.setStyle(style);
    // An empty palette resolves every role from the platform, as at start. A platform that does
    // not follow the desktop's preference gets the built-in look of the preferred variant.
    app.setPalette(QPalette());
    const uitype::Variant desktop = uitype::DesktopVariant();
    if (uitype::VariantOf(QApplication::palette()) != desktop) {
        app.setPalette(uitype::DefaultPalette(desktop));
    }
}

}  // namespace uimenu
