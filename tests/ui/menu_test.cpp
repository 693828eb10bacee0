/*
 * Tests the main menu built by uimenu::makeMenu on a QMainWindow: its items, the diagram callback,
 * the looks it sets, their response to the desktop's colour scheme, the About box and Quit. The
 * fixture records the application's palette and style name before building the menu, and restores
 * a default look afterwards so that one test's theme does not reach the next. Items are reached by
 * text, searching submenus too.
 */
#include "uimenu/menu.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMainWindow>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include "desktop/stand_in_portal.h"
#include "uitype/my_theme.h"

namespace {

// The menu's actions as texts, "-" for a separator.
QStringList texts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QString("-") : a->text());
    return out;
}

// Searches depth-first, submenus included; the first match wins, and nullptr means none.
QAction* find(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
        if (a->menu() != nullptr) {
            if (QAction* inner = find(a->menu(), text)) return inner;
        }
    }
    return nullptr;
}

class MenuTest : public testing::Test {
  protected:
    void SetUp() override {
        startPalette_ = QApplication::palette();
        startStyle_ = QApplication::style()->name();
        // The callback only counts how often the diagram item fired.
        bar_ = uimenu::makeMenu(*qApp, window_, [this] { ++diagramOpened_; });
        window_.setMenuBar(bar_);
        // The bar holds exactly one top-level menu, whose submenu is the one tested.
        ASSERT_EQ(bar_->actions().size(), 1);
        menu_ = bar_->actions().front()->menu();
        ASSERT_NE(menu_, nullptr);
    }
    void TearDown() override {
        // Later tests start from the toolkit's own look again.
        QApplication::setStyle(startStyle_);
        QApplication::setPalette(QPalette());
    }
    void trigger(const QString& text) {
        QAction* a = find(menu_, text);
        // A failed ASSERT returns only from trigger; the calling test carries on.
        ASSERT_NE(a, nullptr) << text.toStdString();
        a->trigger();
    }
    // The main window's background once the palette change has reached it.
    QColor windowColour() {
        // Delivers the pending palette-change events to the window first.
        QCoreApplication::processEvents();
        return window_.palette().color(QPalette::Window);
    }

    QPalette startPalette_;
    QString startStyle_;
    QMainWindow window_;
    QMenuBar* bar_ = nullptr;
    QMenu* menu_ = nullptr;
    int diagramOpened_ = 0;
};

TEST_F(MenuTest, ItemsInOrder) {
    EXPECT_EQ(bar_->actions().front()->text(), QString("Основное"));
    EXPECT_EQ(texts(menu_),
              (QStringList{"Оформление", "-", "График потока", "О программе", "-", "Quit"}));
    const QMenu* looks = menu_->actions().front()->menu();
    ASSERT_NE(looks, nullptr);
    EXPECT_EQ(texts(looks), (QStringList{"Темная тема", "Светлая тема", "Обычная"}));
    // The cast gives both entries the same type for the initializer list.
    for (const QMenu* m : {static_cast<const QMenu*>(menu_), looks}) {
        for (const QAction* a : m->actions()) {
            EXPECT_FALSE(a->isCheckable()) << a->text().toStdString();
            EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
        }
    }
}

TEST_F(MenuTest, DiagramItemOpensTheDiagram) {
    trigger("График потока");
    EXPECT_EQ(diagramOpened_, 1);
}

TEST_F(MenuTest, LooksSetStyleAndWindowBackground) {
    // The start-up theme's own light background, as the main window sets it after the menu.
    QPalette startUp = QApplication::palette();
    // Sets the window colour to 248 grey before any look is chosen.
    startUp.setColor(QPalette::Window, QColor(248, 248, 248));
    QApplication::setPalette(startUp);
    ASSERT_EQ(windowColour(), QColor(248, 248, 248));

    const struct {
        const char* item;
        QString style;
        QColor window;
    } cases[] = {
        {"Темная тема", "fusion", QColor(53, 53, 53)},
        {"Светлая тема", "fusion", QColor(239, 239, 239)},
        {"Обычная", startStyle_, startPalette_.color(QPalette::Window)},
        {"Темная тема", "fusion", QColor(53, 53, 53)},  // after the default, dark again
    };
    for (const auto& c : cases) {
        trigger(c.item);
        EXPECT_EQ(QApplication::style()->name(), c.style) << c.item;
        EXPECT_EQ(windowColour(), c.window) << c.item;
    }
    trigger("Обычная");
    // Compares every role of the palette, not just the window colour.
    EXPECT_EQ(QApplication::palette(), startPalette_) << "the platform's palette, every role";
}

// The start-up look and "Обычная" follow the desktop's preference, here stated by a stand-in
// portal; "Светлая тема" does not.
TEST_F(MenuTest, StartUpAndDefaultLooksFollowTheDesktop) {
    using uitype::Variant;
    const QColor dark = uitype::DefaultPalette(Variant::Dark).color(QPalette::Window);
    const QColor light = uitype::DefaultPalette(Variant::Light).color(QPalette::Window);
    const QColor platform = startPalette_.color(QPalette::Window);
    // The "2" and "0" cases expect this platform colour after "Обычная".
    ASSERT_GE(platform.lightness(), 128) << "the offscreen platform's own look is light";
    const struct {
        const char* scheme;
        QColor startUp, byDefault;
    } cases[] = {
        {"1", dark, dark},
        {"2", uitype::MyTheme::kLightBackground, platform},
        {"0", uitype::MyTheme::kLightBackground, platform},  // no preference
    };
    for (const auto& c : cases) {
        // Each portal serves only its own iteration and is terminated at the end of the loop body.
        const uitest::StandInPortal portal(c.scheme);
        ASSERT_TRUE(portal.Ready()) << portal.Output().toStdString();
        uitype::SetTheme(*qApp);  // as the main window does once the menu is set
        EXPECT_EQ(windowColour(), c.startUp) << c.scheme;
        trigger("Обычная");
        EXPECT_EQ(windowColour(), c.byDefault) << c.scheme;
        EXPECT_EQ(QApplication::style()->name(), startStyle_) << c.scheme;
        trigger("Светлая тема");
        EXPECT_EQ(windowColour(), light) << c.scheme;
    }
}

TEST_F(MenuTest, AboutShowsTitleTextAndOk) {
    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // trigger blocks in the dialog's own event loop, so this zero-delay timer fires while the box
    // is open. It reads the box and then closes it by clicking the first button. An ASSERT here
    // returns only from the lambda.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        EXPECT_EQ(box->parentWidget(), &window_);
        box->buttons().front()->click();
    });
    trigger("О программе");  // returns once the dialog is closed
    EXPECT_EQ(title, QString("IP TV Velmora"));
    const QStringList lines = text.split('\n');
    // The text must be exactly two lines: the first mentions 2022 and the second is not empty.
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    EXPECT_TRUE(lines[0].contains("2022"));
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_EQ(buttons, QStringList{"OK"});
    EXPECT_EQ(icon, QMessageBox::Information);
}

TEST_F(MenuTest, QuitClosesEveryWindow) {
    QWidget other;
    window_.show();
    other.show();
    // Quit must hide every window, including one the menu is not attached to.
    trigger("Quit");
    EXPECT_FALSE(window_.isVisible());
    EXPECT_FALSE(other.isVisible());
}

}  // namespace
