#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <thread>

#include "netns.h"
#include "tsgen/generator.h"
#include "tsgen/sender.h"
#include "uitype/status_color.h"
#include "window_fixture.h"

namespace uitest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using LiveTest = WindowTest;

constexpr double kMbits = 4;
const QString kGroup = "239.10.0.1:5500";

// Our sender on `lo` in a task of its own; `done` is set when it has sent everything.
struct Sender {
    Sender(std::chrono::nanoseconds duration, std::optional<tsgen::SendOptions::Pause> pause)
        : gen(config()) {
        tsgen::SendOptions opt;
        opt.group = kGroup.toStdString();
        opt.mbits = kMbits;
        opt.duration = duration;
        opt.pause = pause;
        started = Clock::now();
        task = std::jthread([this, opt](std::stop_token stop) {
            result = tsgen::Send(gen, opt, stop);
            done = true;
        });
    }

    static tsgen::Config config() {
        tsgen::Config cfg;
        cfg.pcrMbits = kMbits;
        return cfg;
    }

    tsgen::Generator gen;
    tsgen::SendResult result;
    Clock::time_point started;
    std::atomic<bool> done{false};
    std::jthread task;  // last: stopped and joined first
};

double mbitsOf(const QString& text) {
    static const QRegularExpression format(R"(^(\d+\.\d\d)\(Mbit\\s\)$)");
    const auto m = format.match(text);
    EXPECT_TRUE(m.hasMatch()) << text.toStdString();
    return m.captured(1).toDouble();
}

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(cond, static_cast<int>(timeout.count()));
}

TEST_F(LiveTest, RunningTestShowsTheSendersStream) {
    REQUIRE_PRIVATE_NETNS();
    ASSERT_TRUE(choose(listEthCard, "lo"));
    typeInto(entry, kGroup);
    QTest::mouseClick(runButton, Qt::LeftButton);
    ASSERT_TRUE(dialogs().isEmpty()) << dialogs().join('|').toStdString();
    EXPECT_EQ(square->Color(), uitype::StatusColor("unknown"));
    EXPECT_EQ(runButton->text(), "  Stop  ");
    EXPECT_FALSE(listEthCard->isEnabled() || listMcast->isEnabled() || entry->isEnabled());
    QTest::qWait(300);  // the engine joins the group before the first datagram

    const auto pauseAt = 4s;
    Sender sender(9s, tsgen::SendOptions::Pause{.at = pauseAt, .length = 2500ms});

    // Status 4: the tables of the sender's programme and the "ok" square.
    ASSERT_TRUE(waitFor([&] { return square->Color() == uitype::StatusColor("ok"); }, 3s));
    ASSERT_TRUE(waitFor([&] { return pat->toPlainText().contains("PID: 0100"); }, 1s))
        << pat->toPlainText().toStdString();
    EXPECT_TRUE(pmt->toPlainText().contains("ElemPID: x0101")) << pmt->toPlainText().toStdString();

    // Counts move; bitrates match the sender's rate.
    QTest::qWait(1500);
    const QStringList early = values();
    QTest::qWait(600);
    const QStringList later = values();
    EXPECT_GT(later[3].toULongLong(), early[3].toULongLong());
    EXPECT_GT(later[4].toULongLong(), early[4].toULongLong());
    EXPECT_NEAR(mbitsOf(later[1]), kMbits, kMbits * 0.15);
    const double video = mbitsOf(later[2]);
    EXPECT_GT(video, 0);
    EXPECT_LT(video, mbitsOf(later[1]));

    // The pause shows as a lost carrier within about a second, and its end as "ok" again.
    ASSERT_TRUE(waitFor([&] { return square->Color() == uitype::StatusColor("lostcarrier"); }, 5s));
    EXPECT_LT(Clock::now() - (sender.started + pauseAt), 1600ms);
    const auto lost = Clock::now();
    ASSERT_TRUE(waitFor([&] { return square->Color() == uitype::StatusColor("ok"); }, 4s));
    EXPECT_GT(Clock::now() - lost, 1s);

    // Once everything is sent the counts are exactly the sender's.
    ASSERT_TRUE(waitFor([&] { return sender.done.load(); }, 6s));
    ASSERT_FALSE(sender.result.error) << sender.result.error.Message();
    const tsgen::Stats& sent = sender.gen.GetStats();
    ASSERT_TRUE(
        waitFor([&] { return values()[3] == QString::number(sent.countedPackets); }, 1500ms))
        << values()[3].toStdString() << " vs " << sent.countedPackets;
    EXPECT_EQ(values()[4], QString::number(sent.videoCounted));
    EXPECT_EQ(values()[5], QString::number(sent.expectedMissing));
    EXPECT_EQ(values()[6], "0");

    // Stop: a waiting, disabled button, then " Start  " within about a read deadline.
    const QStringList shown = values();
    const QString patShown = pat->toPlainText();
    QTest::mouseClick(runButton, Qt::LeftButton);
    EXPECT_EQ(runButton->text(), "Ждите ...");
    EXPECT_FALSE(runButton->isEnabled());
    const auto stopAt = Clock::now();
    ASSERT_TRUE(waitFor([&] { return runButton->isEnabled(); }, 3s));
    EXPECT_LT(Clock::now() - stopAt, 1600ms);
    EXPECT_EQ(runButton->text(), " Start  ");
    EXPECT_EQ(square->Color(), uitype::StatusColor("off"));
    EXPECT_TRUE(listEthCard->isEnabled() && listMcast->isEnabled() && entry->isEnabled());
    EXPECT_EQ(values().mid(1), shown.mid(1));  // results and tables keep their last state
    EXPECT_EQ(pat->toPlainText(), patShown);

    // A second test starts from cleared values; closing the window mid-test ends it within
    // one read deadline of the analysing engine.
    Sender second(10s, std::nullopt);
    QTest::mouseClick(runButton, Qt::LeftButton);
    EXPECT_EQ(values(), QStringList(7, "0"));
    EXPECT_EQ(pat->toPlainText(), QString(8, '\n'));
    EXPECT_EQ(pmt->toPlainText(), "");
    ASSERT_TRUE(waitFor([&] { return square->Color() == uitype::StatusColor("ok"); }, 3s));
    win->close();
    const auto closedAt = Clock::now();
    app->Exit();
    EXPECT_LT(Clock::now() - closedAt, 1500ms);
}

}  // namespace
}  // namespace uitest
