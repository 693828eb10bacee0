/*
 * Tests DiagramWindow: the blank image of a new window, a drawn chart stretched over the window,
 * reopening, and drawings queued before a close. It also covers the error line for an
 * uninitialised record and silence without an analysing test. With a real generator and engine it
 * covers redraws and thread cleanup. Tasks left behind show up as a change in the number of
 * threads listed under /proc/self/task. Every wait goes through QTest, which runs the event loop
 * so that queued redraws can land.
 */
#include "uidigramstream/diagram_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <thread>

#include "netns.h"
#include "stream/iptv_stream.h"
#include "tsgen/sender.h"

namespace {

using streamstat::Clock;
using uidigramstream::DiagramSources;
using uidigramstream::DiagramWindow;

// kBlank is the image size of a freshly opened window; kChart is the size of a drawn chart.
const QSize kBlank(400, 200), kChart(1024, 400);

std::size_t threadCount() {
    std::size_t n = 0;
    // Each entry under /proc/self/task is one thread of this process.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A record of 300 one-second samples at about 3 Mbit/s.
streamstat::EsExStatStruct filledRecord() {
    streamstat::EsExStatStruct r;
    r.Init(0x101);
    const auto t0 = Clock::now() - std::chrono::seconds(300);
    // The packet count rises by 2000 each second with no errors; the samples end one second before
    // now.
    for (int s = 0; s < 300; ++s) r.Push(std::uint64_t(s) * 2000, 0, t0 + std::chrono::seconds(s));
    return r;
}

bool waitForImage(const DiagramWindow& w, QSize size, int ms = 3000) {
    // qWaitFor keeps the event loop running until the size matches, and returns false after `ms`.
    return QTest::qWaitFor([&] { return w.Image().size() == size; }, ms);
}

TEST(DiagramWindowTest, OpensBlankAndShowsARedrawStretched) {
    DiagramWindow w(DiagramSources{});
    w.CreateDiagramWindow();
    ASSERT_TRUE(w.IsOpen());
    QWidget* win = w.Window();
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->windowTitle(), QString("График потока"));
    EXPECT_GE(win->width(), 520);
    EXPECT_GE(win->height(), 320);
    EXPECT_EQ(w.Image().size(), kBlank);
    // A blank image is fully transparent.
    EXPECT_EQ(w.Image().pixelColor(0, 0).alpha(), 0);

    const auto rec = filledRecord();
    w.Redraw(rec, rec);
    ASSERT_TRUE(waitForImage(w, kChart));

    // The image fills the window whatever its shape.
    win->resize(900, 700);
    // Lets the resize reach the layout before the geometry is compared.
    QTest::qWait(50);
    auto* label = win->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->hasScaledContents());
    // The label covers the whole window with no margins.
    EXPECT_EQ(label->geometry(), win->rect());
}

TEST(DiagramWindowTest, OpeningAgainRaisesTheOpenWindow) {
    DiagramWindow w(DiagramSources{});
    w.CreateDiagramWindow();
    QWidget* first = w.Window();
    // Counted after the first open, so its task is already included; the second open must not add
    // one.
    const std::size_t threads = threadCount();
    w.CreateDiagramWindow();
    EXPECT_EQ(w.Window(), first);
    EXPECT_EQ(threadCount(), threads) << "a second task was started";
}

TEST(DiagramWindowTest, DrawingQueuedBeforeCloseIsDropped) {
    DiagramWindow w(DiagramSources{});
    const auto rec = filledRecord();
    w.CreateDiagramWindow();
    w.Redraw(rec, rec);  // queued, not yet run
    // Closes before the event loop has run the queued drawing.
    w.OnCloseDiagramWindow();
    EXPECT_FALSE(w.IsOpen());
    w.CreateDiagramWindow();
    // Gives the queued drawing time to run; it must not reach the reopened window.
    QTest::qWait(100);
    EXPECT_EQ(w.Image().size(), kBlank) << "the old window's drawing landed on the new one";
}

TEST(DiagramWindowTest, UninitialisedRecordWritesTheErrorAndKeepsTheImage) {
    DiagramWindow w(DiagramSources{});
    w.CreateDiagramWindow();
    const auto good = filledRecord();
    const streamstat::EsExStatStruct never;
    // The window reports errors on stdout.
    testing::internal::CaptureStdout();
    w.Redraw(never, good);
    QTest::qWait(50);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error :delta repository is empty\n");
    EXPECT_EQ(w.Image().size(), kBlank);
}

// Without a test in status 4 the task draws nothing and writes nothing.
TEST(DiagramWindowTest, SilentWithoutARunningTest) {
    stream::IptvStream idle;  // status 0, no statistics
    const struct {
        const char* name;
        DiagramSources src;
    } cases[] = {
        {"no test", {&idle, [] { return false; }, [] { return 0.0; }}},
        {"test not analysing", {&idle, [] { return true; }, [] { return 0.0; }}},
        {"no stream object", {nullptr, [] { return true; }, [] { return 0.0; }}},
    };
    for (const auto& c : cases) {
        DiagramWindow w(c.src);
        testing::internal::CaptureStdout();
        w.CreateDiagramWindow();
        QTest::qWait(1300);  // past the first tick
        w.OnCloseDiagramWindow();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        // Reopening shows whether anything was drawn during the silent run.
        w.CreateDiagramWindow();
        EXPECT_EQ(w.Image().size(), kBlank) << c.name;
    }
}

// A real test on multicast in the private namespace: the generator sends, the engine analyses,
// the window redraws from the engine's statistics once a second.
class RunningTestFixture : public testing::Test {
  protected:
    static constexpr const char* kGroup = "239.10.20.30:5604";

    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        ASSERT_FALSE(tv_.Init("lo", kGroup));
        engine_ = std::jthread([this](std::stop_token t) { tv_.Run(std::move(t)); });
        sender_ = std::jthread([](std::stop_token t) {
            tsgen::Generator gen(tsgen::Config{});
            tsgen::SendOptions opt;
            opt.group = kGroup;
            opt.mbits = 3;
            opt.duration = std::chrono::seconds(60);  // the test stops it well before
            tsgen::Send(gen, opt, std::move(t));
        });
        // SetUp fails unless the engine reaches the analysing status within 5 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tv_.Status() == stream::kStatusAnalysing; }, 5000))
            << "status " << int(tv_.Status());
    }
    void TearDown() override {
        // Assigning an empty jthread requests stop on the old thread and joins it, sender first,
        // then engine.
        sender_ = {};
        engine_ = {};
    }
    std::uint64_t packets() const { return tv_.StreamStatus.CountPkt.InfPkt(); }

    stream::IptvStream tv_;
    std::jthread engine_, sender_;
    DiagramSources sources() {
        // The peak is fixed at 3 Mbit/s.
        return {&tv_, [] { return true; }, [] { return 3.0; }};
    }
};

TEST_F(RunningTestFixture, RedrawsFromTheEngine) {
    DiagramWindow w(sources());
    w.CreateDiagramWindow();
    ASSERT_TRUE(waitForImage(w, kChart, 2500)) << "no redraw within the first ticks";
    // The corner pixel is the chart's background, 0xefefef.
    EXPECT_EQ(w.Image().pixelColor(3, 3), QColor(0xef, 0xef, 0xef));
}

TEST_F(RunningTestFixture, OpeningAndClosingOftenLeavesNoThreadAndTheTestRuns) {
    {
        DiagramWindow warmUp(sources());  // lets the toolkit start its own threads first
        warmUp.CreateDiagramWindow();
        QTest::qWait(1100);
    }
    const std::size_t threads = threadCount();
    DiagramWindow w(sources());
    for (int i = 0; i < 12; ++i) {
        w.CreateDiagramWindow();
        // Every third round opens twice, so a double open is also closed cleanly.
        if (i % 3 == 0) w.CreateDiagramWindow();
        // Some closes land on a tick, while a redraw is copied or queued.
        QTest::qWait((i % 4) * 330);
        if (i % 2 == 0) {
            w.Window()->close();  // as the user closes it
        } else {
            w.OnCloseDiagramWindow();
        }
        ASSERT_FALSE(w.IsOpen());
        EXPECT_EQ(threadCount(), threads) << "after closing " << i;
    }
    EXPECT_EQ(tv_.Status(), stream::kStatusAnalysing);
    const std::uint64_t before = packets();
    QTest::qWait(300);
    // The engine must still count packets after all the opening and closing.
    EXPECT_GT(packets(), before) << "the test stopped counting";

    // Going away with the window open, as when the main window closes, joins the task.
    {
        DiagramWindow last(sources());
        last.CreateDiagramWindow();
        // Waits past the first tick so that a task is running when the object goes away.
        QTest::qWait(1100);
    }
    EXPECT_EQ(threadCount(), threads);
}

}  // namespace
