/*
 * Checks the main window as first built, before any test is run: its title and icon, where the
 * cards stand, the starting state of the network settings, results, tables, status square and
 * Start button, and how fast closing returns. Each test gets a fresh window from the WindowTest
 * fixture. Tests that compare positions or sizes first show the window and wait until it is
 * exposed.
 */
#include <QLabel>
#include <QVBoxLayout>

#include "ipchan/ip_chan.h"
#include "uitype/status_color.h"
#include "utils/net_query.h"
#include "window_fixture.h"

namespace uitest {
namespace {

using FirstView = WindowTest;

// Only direct QLabel children count, so labels inside nested widgets of the card are left out.
QStringList labelsIn(QWidget* parent) {
    QStringList texts;
    for (auto* l : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) texts << l->text();
    return texts;
}

TEST_F(FirstView, WindowTitleSizeAndIcon) {
    EXPECT_EQ(win->windowTitle(), "IP TV Velmora");
    EXPECT_FALSE(win->windowIcon().isNull());
    // value(0) gives an empty QSize when the icon has no sizes, so that case fails the comparison
    // without an out-of-range access.
    EXPECT_EQ(win->windowIcon().availableSizes().value(0), QSize(116, 117));
    EXPECT_NE(win->menuBar(), nullptr);
    win->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win));
    EXPECT_GE(win->width(), 550);
    EXPECT_GE(win->height(), 320);
}

TEST_F(FirstView, CardsStandInTheirRows) {
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    // Mapping to window coordinates lets cards with different parents be compared: an equal y
    // means the same row, and a smaller x means further left.
    auto pos = [&](const char* title) { return card(title)->mapTo(win, QPoint(0, 0)); };
    const QPoint settings = pos("Настройки сети :"), results = pos("Результат тестирования :"),
                 patCard = pos("PAT таблица    :"), pmtCard = pos("PMT таблица    :"),
                 status = pos("Состояние потока");
    EXPECT_EQ(settings.y(), results.y());
    EXPECT_LT(settings.x(), results.x());
    EXPECT_EQ(patCard.y(), pmtCard.y());
    EXPECT_LT(patCard.x(), pmtCard.x());
    EXPECT_GT(patCard.y(), settings.y());
    EXPECT_GT(status.y(), patCard.y());
    EXPECT_EQ(card("Настройки сети :")->width(), card("Результат тестирования :")->width());
}

TEST_F(FirstView, NetworkSettings) {
    // The interface caption ends in a Latin c.
    EXPECT_EQ(labelsIn(card("Настройки сети :")),
              QStringList({"Сетевой интерфей\x63 :", "Мильтикаст IP:Port"}));

    QStringList ifaces;
    // The expected list comes from the same query at run time, so the test checks the count and
    // order of interfaces, not fixed names.
    for (const auto& name : utils::GetStrIfname()) ifaces << QString::fromStdString(name);
    EXPECT_EQ(listEthCard->count(), ifaces.size());
    for (int i = 0; i < listEthCard->count(); ++i) EXPECT_EQ(listEthCard->itemText(i), ifaces[i]);
    // An index of -1 means nothing is chosen, so the placeholder text is what is shown.
    EXPECT_EQ(listEthCard->currentIndex(), -1);
    EXPECT_EQ(listEthCard->placeholderText(), "Список сетевых карт");

    // Every channel of the built-in table, in table order.
    ASSERT_EQ(listMcast->count(), int(ipchan::kChannelTable.size()));
    for (int i = 0; i < listMcast->count(); ++i) {
        EXPECT_EQ(listMcast->itemText(i).toStdString(), ipchan::kChannelTable[i].Name);
    }
    EXPECT_EQ(listMcast->currentIndex(), -1);
    EXPECT_EQ(listMcast->placeholderText(), "Список каналов");

    EXPECT_EQ(entry->text(), "");
    EXPECT_EQ(entry->placeholderText(), "236.255.5.72:5500");
    // The casts give the initializer list a single element type.
    for (QWidget* w : {(QWidget*)listEthCard, (QWidget*)listMcast, (QWidget*)entry}) {
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
}

TEST_F(FirstView, ResultsCard) {
    EXPECT_EQ(
        captions(),
        QStringList({"Длительность:", "Битрейт потока:", "Битрейт видео:", "Пакетов в потоке:",
                     "Пакетов в видео:", "Ошибки в потоке:", "Ошибки видео:"}));
    EXPECT_EQ(values(), QStringList(7, "0"));
    for (auto* label : card("Результат тестирования :")->findChildren<QLabel*>()) {
        EXPECT_NE(qobject_cast<uitype::MyLabel*>(label), nullptr) << label->text().toStdString();
        EXPECT_TRUE(label->alignment() & Qt::AlignLeft) << label->text().toStdString();
    }
}

TEST_F(FirstView, TablesSquareAndButton) {
    // Three empty lines in the PAT view, nine in the PMT view.
    EXPECT_EQ(pat->toPlainText(), "\n\n");
    EXPECT_EQ(pat->blockCount(), 3);
    EXPECT_EQ(pmt->blockCount(), 9);
    for (auto* view : {pat, pmt}) {
        EXPECT_TRUE(view->isReadOnly());
        EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
        const QFontMetrics metrics(view->font());
        // An equal advance for "i" and "W" is taken as the sign of a fixed-width font.
        EXPECT_EQ(metrics.horizontalAdvance("i"), metrics.horizontalAdvance("W"));
    }
    EXPECT_EQ(square->Color(), uitype::StatusColor("off"));
    EXPECT_GE(square->minimumWidth(), 30);
    EXPECT_GE(square->minimumHeight(), 30);
    EXPECT_EQ(runButton->text(), "  Start  ");
    EXPECT_TRUE(runButton->isEnabled());
}

TEST_F(FirstView, ClosingWithoutATestReturnsAtOnce) {
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    win->close();
    // The clock starts after close, so only the Exit call is timed; with no test running, it must
    // take under 100 ms.
    const auto t0 = std::chrono::steady_clock::now();
    app->Exit();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace uitest
