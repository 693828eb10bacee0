#include <chrono>

#include "netns.h"
#include "uitype/status_color.h"
#include "window_fixture.h"

namespace uitest {
namespace {

using namespace std::chrono_literals;

struct FailedStart {
    const char* iface;  // "" leaves the interface unchosen
    const char* group;
    const char* message;
};

class TestControl : public WindowTest {
  protected:
    // Presses Start with the settings of `c` and checks that exactly one dialog tells
    // `c.message` and that the window is otherwise as it was.
    void expectRefused(const FailedStart& c);
};

void TestControl::expectRefused(const FailedStart& c) {
    auto& t = *this;
    if (*c.iface) {
        ASSERT_TRUE(choose(t.listEthCard, c.iface)) << c.iface;
    }
    typeInto(t.entry, c.group);
    QTest::mouseClick(t.runButton, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(t.dialogs(), QStringList{QString::fromUtf8(c.message)}) << c.iface << " " << c.group;
    EXPECT_EQ(t.runButton->text(), "  Start  ");
    EXPECT_TRUE(t.runButton->isEnabled());
    EXPECT_EQ(t.square->Color(), uitype::StatusColor("off"));
    EXPECT_TRUE(t.listEthCard->isEnabled() && t.listMcast->isEnabled() && t.entry->isEnabled());
    EXPECT_EQ(t.pat->toPlainText(), "\n\n");
    EXPECT_EQ(t.values(), QStringList(7, "0"));
    t.closeDialogs();
}

TEST_F(TestControl, EachFailedCheckShowsOneDialogAndChangesNothingElse) {
    const FailedStart cases[] = {
        {"", "", "Не указан сетевой интерфейс"},
        {"", "239.1.1.1:5500", "Не указан сетевой интерфейс"},
        {"lo", "", "Ошибка в адресе мультикаст группы"},
        {"lo", "239.1.1.1", "Ошибка в адресе мультикаст группы"},
        {"lo", "239.1.1.1:", "Ошибка в адресе мультикаст группы"},
        {"lo", "239.1.1.1:70000", "Ошибка в адресе мультикаст группы"},
        {"lo", "239.1.1.1:1000", "invild multicast group port"},
    };
    for (const auto& c : cases) expectRefused(c);
}

TEST_F(TestControl, InterfaceDownOrWithoutIPv4IsRefused) {
    REQUIRE_PRIVATE_NETNS();
    // A veth pair: one end left down, the other up without an address.
    ASSERT_TRUE(testsupport::Run("ip link add down0 type veth peer name noip0"));
    ASSERT_TRUE(testsupport::Run("ip link set noip0 up"));
    app->Exit();
    build();  // the interface list is read when the window is built
    expectRefused({"down0", "239.1.1.1:5500", "Сетевой интерфейс не подключен"});
    expectRefused({"noip0", "239.1.1.1:5500", "Сетевой интерфейс не имеет IPv4 адреса"});
    testsupport::Run("ip link del down0");
}

TEST_F(TestControl, ChoosingAChannelFillsTheEntry) {
    typeInto(entry, "10.0.0.1:1234");
    const struct {
        const char* name;
        const char* group;
    } cases[] = {
        {"НТВ ХИТ (SD)", "239.255.5.4:5504"},
        {"THT (SD)", "239.255.72.18:5500"},
        {"Матч! Арена (HD)", "239.255.5.155:5500"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(choose(listMcast, QString::fromUtf8(c.name))) << c.name;
        EXPECT_EQ(entry->text(), c.group) << c.name;
    }
    // Typing afterwards changes the entry only.
    typeInto(entry, "239.9.9.9:6000");
    EXPECT_EQ(entry->text(), "239.9.9.9:6000");
    EXPECT_EQ(listMcast->currentText(), QString::fromUtf8("Матч! Арена (HD)"));
    // Choosing the same channel again puts its group back.
    ASSERT_TRUE(pickFromList(listMcast, QString::fromUtf8("Матч! Арена (HD)")));
    EXPECT_EQ(entry->text(), "239.255.5.155:5500");
    EXPECT_TRUE(dialogs().isEmpty());
}

// A unicast address passes the checks and Init, but the engine cannot join it and ends: the
// window stays in the test state until Stop, which then completes at once.
TEST_F(TestControl, StartAndStopWhenTheEngineEndsByItself) {
    ASSERT_TRUE(choose(listEthCard, "lo"));
    typeInto(entry, "127.0.0.1:5500");
    QTest::mouseClick(runButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_EQ(runButton->text(), "  Stop  ");
    EXPECT_EQ(square->Color(), uitype::StatusColor("unknown"));
    EXPECT_FALSE(listEthCard->isEnabled() || listMcast->isEnabled() || entry->isEnabled());
    EXPECT_EQ(pat->toPlainText(), QString(8, '\n'));
    EXPECT_EQ(pmt->toPlainText(), "");

    QTest::qWait(1200);
    EXPECT_EQ(runButton->text(), "  Stop  ");
    EXPECT_EQ(square->Color(), uitype::StatusColor("unknown"));
    EXPECT_EQ(values().at(0), "1s");  // only the duration moves
    EXPECT_EQ(values().mid(1), QStringList(6, "0"));

    QTest::mouseClick(runButton, Qt::LeftButton);
    EXPECT_EQ(runButton->text(), "Ждите ...");
    EXPECT_FALSE(runButton->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return runButton->isEnabled(); }, 1000));
    EXPECT_EQ(runButton->text(), " Start  ");
    EXPECT_EQ(square->Color(), uitype::StatusColor("off"));
    EXPECT_TRUE(listEthCard->isEnabled() && listMcast->isEnabled() && entry->isEnabled());
    EXPECT_EQ(values().at(0), "1s");  // kept after the stop
}

}  // namespace
}  // namespace uitest
