/*
 * Unit tests of the uitype helpers: the exact status-colour lookup, the minimum sizes of MyCard
 * and MyLabel, and the light and dark palettes with SetTheme. Sizes are read through QWidgetItem,
 * so they are what a parent layout would ask of the widget. Each loop pass parents its widgets to
 * a stack QWidget, which frees them when the pass ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidgetItem>

#include "uitype/my_card.h"
#include "uitype/my_label.h"
#include "uitype/my_theme.h"
#include "uitype/status_color.h"

namespace {

using uitype::Variant;

TEST(StatusColor, FiveExactKeys) {
    const struct {
        const char* key;
        QColor want;
    } cases[] = {
        {"off", QColor(223, 223, 223, 250)}, {"unknown", QColor(252, 255, 0, 250)},
        {"error", QColor(255, 95, 57, 250)}, {"lostcarrier", QColor(255, 95, 57, 250)},
        {"ok", QColor(65, 255, 0, 250)},
    };
    for (const auto& c : cases) EXPECT_EQ(uitype::StatusColor(c.key), c.want) << c.key;
    // Keys that differ by case or by a space, and the empty key, must give an invalid QColor, so
    // only exact keys match.
    for (const char* key : {"OK", "off ", "", "lost carrier"}) {
        EXPECT_FALSE(uitype::StatusColor(key).isValid()) << '"' << key << '"';
    }
}

TEST(MyCard, MinimumIs30By175WhateverTheContent) {
    // Content heights of 0 and 400 both must give 30x175, so the card's minimum does not follow
    // its content's minimum height.
    for (int contentHeight : {0, 400}) {
        auto* content = new QWidget;
        content->setMinimumSize(300, contentHeight);
        QWidget parent;
        auto* card = uitype::NewMyCard("", "PAT", content);
        card->setParent(&parent);
        // What a parent layout asks of the card.
        EXPECT_EQ(QWidgetItem(card).minimumSize(), QSize(30, 175)) << contentHeight;
        EXPECT_EQ(card->title(), "PAT");
    }
}

TEST(MyLabel, StockWidthAndSevenTenthsOfTheHeight) {
    for (const char* text : {"0", "Пакетов в потоке:"}) {
        QWidget parent;
        auto* mine = uitype::NewMyLabel(text);
        mine->setParent(&parent);
        // A stock QLabel with the same text and parent is the yardstick: a stock height of 17
        // expects int(17 * 0.7f) = 11, and the width must match exactly.
        const QSize stock = QWidgetItem(new QLabel(text, &parent)).minimumSize();
        const QSize got = QWidgetItem(mine).minimumSize();
        EXPECT_EQ(got.width(), stock.width()) << text;
        EXPECT_EQ(got.height(), static_cast<int>(stock.height() * 0.7f)) << text;
        EXPECT_LT(got.height(), stock.height()) << text;
        EXPECT_TRUE(mine->alignment() & Qt::AlignLeft) << text;
    }
}

TEST(MyTheme, LightChangesOnlyTheWindowBackground) {
    const QPalette mine = uitype::MyTheme::Palette(Variant::Light);
    const QPalette stock = uitype::DefaultPalette(Variant::Light);
    // Walks every colour group and role, so the Window role is the only one allowed to differ from
    // the default light palette.
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = static_cast<QPalette::ColorGroup>(g);
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = static_cast<QPalette::ColorRole>(r);
            const QColor want =
                role == QPalette::Window ? QColor(248, 248, 248) : stock.color(group, role);
            EXPECT_EQ(mine.color(group, role), want) << "group " << g << " role " << r;
        }
    }
    // Without this check the loop would also pass if the default Window colour were already this
    // grey.
    EXPECT_NE(stock.color(QPalette::Window), QColor(248, 248, 248));
}

TEST(MyTheme, DarkIsTheBuiltInDarkLook) {
    const QPalette mine = uitype::MyTheme::Palette(Variant::Dark);
    EXPECT_EQ(mine, uitype::DefaultPalette(Variant::Dark));
    EXPECT_LT(mine.color(QPalette::Window).lightness(), 100);
    EXPECT_GT(mine.color(QPalette::WindowText).lightness(), 200);
    EXPECT_GT(mine.color(QPalette::Text).lightness(), 200);
}

TEST(MyTheme, SetThemeAppliesTheDesktopVariant) {
    // qobject_cast gives null unless the running instance is a QApplication, which the test binary
    // must have created.
    auto* app = qobject_cast<QApplication*>(QApplication::instance());
    uitype::SetTheme(*app);
    const QPalette want = uitype::MyTheme::Palette(uitype::DesktopVariant());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), want.color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), want.color(QPalette::Text));
}

}  // namespace
