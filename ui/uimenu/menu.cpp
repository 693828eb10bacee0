/*
 * Builds the main menu bar. Its actions switch the application's look, open the diagram through
 * the caller's callback, show About and close the windows.
 */
#include "uimenu/menu.h"

#include <QMenu>
#include <QStyle>

#include "uimenu/about.h"
#include "uimenu/looks.h"

namespace uimenu {

QMenuBar* makeMenu(QApplication& app, QMainWindow& mainWindow, std::function<void()> openDiagram) {
    // The menu is built before the start-up theme is set, so this is still the platform's style.
    const QString platformStyle = app.style()->name();

    auto* bar = new QMenuBar;
    QMenu* menu = bar->addMenu(QStringLiteral("Основное"));
    QMenu* looks = menu->addMenu(QStringLiteral("Оформление"));
    // The actions keep references to app and mainWindow, so both must outlive the menu bar.
    looks->addAction(QStringLiteral("Темная тема"), [&app] { ApplyDarkLook(app); });
    looks->addAction(QStringLiteral("Светлая тема"), [&app] { ApplyLightLook(app); });
    // The style name is captured by value, so this item restores the style from menu-building time
    // even after Fusion was applied.
    looks->addAction(QStringLiteral("Обычная"),
                     [&app, platformStyle] { ApplyDefaultLook(app, platformStyle); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("График потока"), std::move(openDiagram));
    menu->addAction(QStringLiteral("О программе"), [&mainWindow] { ShowAbout(&mainWindow); });
    menu->addSeparator();
    // Quit closes every top-level window instead of calling quit directly.
    menu->addAction(QStringLiteral("Quit"), [&app] { app.closeAllWindows(); });
    return bar;
}

}  // namespace uimenu
