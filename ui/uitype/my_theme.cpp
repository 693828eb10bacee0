/*
 * Works out whether the desktop prefers a dark or light look and builds the palette for each.
 * DesktopVariant asks the desktop portal over the session D-Bus first. When the portal gives no
 * answer, it falls back to the lightness of the platform palette that was captured on the first
 * call. DefaultPalette builds a fixed dark palette or takes Fusion's standard one. SetTheme
 * applies Fusion with MyTheme's palette. The platform palette must be captured before any palette
 * is set.
 */
#include "uitype/my_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QStyle>
#include <QStyleFactory>
#include <memory>
#include <optional>

namespace uitype {
namespace {

// Bounds the blocking portal call, so a missing or slow portal delays the answer by half a second
// at most.
constexpr int kPortalTimeoutMs = 500;

// The portal's org.freedesktop.appearance color-scheme: 1 prefers dark, 2 prefers light,
// 0 states no preference.
std::optional<Variant> portalVariant() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, the decision falls to the palette.
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                       "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Settings", "Read");
    call << QString("org.freedesktop.appearance") << QString("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    // An error reply, a timeout included, means no stated preference.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // The value comes wrapped in one or two variants depending on the portal's version.
    QVariant value = reply.arguments().first();
    while (value.canConvert<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
    // A value that is not a number converts to 0 and so gives no preference.
    switch (value.toUInt()) {
        case 1:
            return Variant::Dark;
        case 2:
            return Variant::Light;
        default:
            return std::nullopt;
    }
}

// Read once, on the first call, which SetTheme makes before it sets any palette.
const QPalette& platformPalette() {
    // A function-local static, so it is initialised once, on the first call.
    static const QPalette palette = QGuiApplication::palette();
    return palette;
}

QPalette darkPalette() {
    const QColor window(53, 53, 53), base(42, 42, 42), text(240, 240, 240), disabled(127, 127, 127),
        accent(42, 130, 218);
    QPalette p(window, window);  // every role derived, then the main ones set
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(30, 30, 30));
    p.setColor(QPalette::Shadow, QColor(20, 20, 20));
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Only the disabled group turns grey; the active and inactive groups keep the light text set
    // above.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    return p;
}

}  // namespace

Variant DesktopVariant() {
    // Read before the portal query, so the platform palette is captured even when the portal
    // answers.
    const QPalette& platform = platformPalette();
    if (auto v = portalVariant()) return *v;
    return VariantOf(platform);
}

Variant VariantOf(const QPalette& palette) {
    // Example: the dark palette's window (53, 53, 53) has lightness 53 and counts as Dark; a
    // lightness of 128 or more counts as Light.
    return palette.color(QPalette::Window).lightness() < 128 ? Variant::Dark : Variant::Light;
}

QPalette DefaultPalette(Variant variant) {
    if (variant == Variant::Dark) return darkPalette();
    // The style exists only to read its standard palette; the unique_ptr deletes it on return.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    return fusion->standardPalette();
}

QPalette MyTheme::Palette(Variant variant) {
    QPalette p = DefaultPalette(variant);
    // Only the light variant's window colour changes; the dark palette stays as DefaultPalette
    // builds it.
    if (variant == Variant::Light) p.setColor(QPalette::Window, kLightBackground);
    return p;
}

void SetTheme(QApplication& app) {
    // Runs before setPalette, so platformPalette still sees the platform's own colours.
    const Variant variant = DesktopVariant();
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setPalette(MyTheme::Palette(variant));
}

}  // namespace uitype
