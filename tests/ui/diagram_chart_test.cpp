#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QDateTime>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QRegularExpression>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <optional>

#include "uidigramstream/chart.h"

namespace {

using streamstat::Clock;
using uidigramstream::AxisTop;
using uidigramstream::BuildChart;
using uidigramstream::ChartSeries;
using uidigramstream::CopySeries;
using uidigramstream::render2GraphImg;

// Packets per second for a bitrate in Mbit/s.
std::uint64_t packetsFor(double mbits) {
    return std::uint64_t(std::llround(mbits / streamstat::kMbitPerPacket));
}

// A record fed 300 seconds: `first` Mbit/s for the first half, `second` for the second half;
// every second of the second half also has missing packets when `errorsLater` is set.
streamstat::EsExStatStruct record(double first, double second, bool errorsLater) {
    streamstat::EsExStatStruct r;
    r.Init(0x100);
    const Clock::time_point t0 = Clock::now() - std::chrono::seconds(300);
    std::uint64_t pkt = 0, err = 0;
    for (int s = 0; s < 300; ++s) {
        const bool later = s >= 150;
        pkt += packetsFor(later ? second : first);
        if (later && errorsLater) err += 3;
        r.Push(pkt, err, t0 + std::chrono::seconds(s));
    }
    return r;
}

TEST(AxisTopTest, StepsByPeak) {
    const struct {
        double peak, top;
    } cases[] = {{0, 4},      {3.4, 4}, {3.5, 7.5},   {6.5, 13},
                 {11.99, 13}, {12, 14}, {12.5, 14.5}, {40, 42}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(AxisTop(c.peak), c.top) << "peak " << c.peak;
}

TEST(BuildChartTest, SeriesAxesAndLegend) {
    const auto total = record(5, 5, false), video = record(4, 4, false);
    auto [series, err] = CopySeries(total, video);
    ASSERT_FALSE(err);
    const std::unique_ptr<QChart> chart = BuildChart(series, 7.5);

    const QStringList names{"Error ES", "Video ES", "Full stream"};
    const QColor lines[] = {{217, 0, 116, 255}, {0, 217, 101, 255}, {0, 116, 217, 255}};
    const QColor fills[] = {{217, 0, 116, 255}, {0, 217, 101, 34}, {0, 116, 217, 34}};
    const auto all = chart->series();
    ASSERT_EQ(all.size(), 3);
    for (int i = 0; i < 3; ++i) {
        auto* area = qobject_cast<QAreaSeries*>(all[i]);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->name(), names[i]);
        EXPECT_EQ(area->pen().color(), lines[i]) << i;
        EXPECT_EQ(area->brush().color(), fills[i]) << i;
        EXPECT_EQ(area->lowerSeries(), nullptr) << "filled down to the zero line";
        EXPECT_EQ(area->upperSeries()->count(), 300);
    }

    QStringList legend;
    for (QLegendMarker* m : chart->legend()->markers()) legend << m->label();
    EXPECT_EQ(legend, names);
    EXPECT_EQ(chart->legend()->alignment(), Qt::AlignTop);

    auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->titleText(), QString("MBit\\s"));
    EXPECT_DOUBLE_EQ(y->min(), 0);
    EXPECT_DOUBLE_EQ(y->max(), 7.5);

    // The x axis spans the samples.
    const auto msOf = [](streamstat::Clock::time_point t) {
        return double(
            std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
    };
    const auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0));
    ASSERT_NE(x, nullptr);
    EXPECT_DOUBLE_EQ(x->min(), msOf(series.total.Time.front()));
    EXPECT_DOUBLE_EQ(x->max(), msOf(series.total.Time.back()));
}

// 300 one-second samples of 3 Mbit/s, the first at `start` (local time).
ChartSeries samplesFrom(const QDateTime& start) {
    streamstat::Series s;
    const streamstat::Clock::time_point t0{std::chrono::milliseconds(start.toMSecsSinceEpoch())};
    for (int i = 0; i < 300; ++i) {
        s.Time.push_back(t0 + std::chrono::seconds(i));
        s.Value.push_back(3);
    }
    return ChartSeries{.err = s, .video = s, .total = s};
}

struct TimeLabel {
    QString text;
    double x;  // centre, in scene coordinates
};

// The time labels drawn under the plot, left to right, and the plot area they belong to.
std::pair<std::vector<TimeLabel>, QRectF> drawnTimeLabels(const ChartSeries& series) {
    QGraphicsScene scene;
    QChart* chart = BuildChart(series, 4).release();
    scene.addItem(chart);
    chart->setGeometry(0, 0, 1024, 400);
    chart->layout()->activate();
    QImage img(1024, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&img);
    scene.render(&painter);

    static const QRegularExpression time(R"(^\d\d-\d\d \d{1,2}:\d\d[AP]M$)");
    std::vector<TimeLabel> labels;
    for (QGraphicsItem* item : scene.items()) {
        const auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item);
        if (text == nullptr || !text->isVisible()) continue;
        const QString plain = text->toPlainText();
        if (!time.match(plain).hasMatch()) continue;
        labels.push_back({plain, text->sceneBoundingRect().center().x()});
    }
    std::sort(labels.begin(), labels.end(), [](auto& a, auto& b) { return a.x < b.x; });
    return {labels, chart->plotArea()};
}

TEST(BuildChartTest, TimeLabelsOnWholeMinutes) {
    const struct {
        QDateTime start;
        QStringList labels;
    } cases[] = {
        {QDateTime(QDate(2022, 8, 4), QTime(15, 7, 42)),
         {"08-04 3:08PM", "08-04 3:09PM", "08-04 3:10PM", "08-04 3:11PM", "08-04 3:12PM"}},
        {QDateTime(QDate(2022, 12, 24), QTime(23, 57, 30, 250)),
         {"12-24 11:58PM", "12-24 11:59PM", "12-25 12:00AM", "12-25 12:01AM", "12-25 12:02AM"}},
    };
    for (const auto& c : cases) {
        const auto [labels, plot] = drawnTimeLabels(samplesFrom(c.start));
        QStringList texts;
        for (const auto& l : labels) texts << l.text;
        EXPECT_EQ(texts.join(" | ").toStdString(), c.labels.join(" | ").toStdString());
        // Each label stands on its minute: 299 s span the plot's width.
        const double firstMinute = 60 - c.start.time().second() - c.start.time().msec() / 1000.0;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const double want = plot.left() + (firstMinute + 60.0 * i) / 299 * plot.width();
            EXPECT_NEAR(labels[i].x, want, 3) << labels[i].text.toStdString();
        }
    }

    // After a jump of the wall clock the samples span hours; the labels stay a handful.
    ChartSeries jumped = samplesFrom(cases[0].start);
    jumped.total.Time.front() -= std::chrono::hours(3);
    const auto [few, plot] = drawnTimeLabels(jumped);
    EXPECT_GE(few.size(), 2u);
    EXPECT_LE(few.size(), 6u);
}

// Rows of column `x`, from the top, whose pixel passes `is`.
template <class Pred>
std::vector<int> rowsOf(const QImage& img, int x, Pred is) {
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y) {
        if (is(img.pixelColor(x, y))) rows.push_back(y);
    }
    return rows;
}

struct Drawn {
    int zero = 0;      // bottom of the error block: the zero line
    int errorTop = 0;  // top of the error block in the second half
    int full = 0;      // the full-stream line in the first half
    int video = 0;     // the video line in the first half
};

// Finds the drawn series in a chart of record(5, 2.5, true) and record(4, 4, false). Later
// series tint the ones below with their fills, so only the top line keeps its exact colour.
std::optional<Drawn> measure(const QImage& img) {
    const auto magenta = [](QColor c) { return c.red() > 140 && c.green() < 80 && c.blue() > 90; };
    const auto green = [](QColor c) { return c.green() > 180 && c.red() < 60 && c.blue() < 140; };
    const auto blue = [](QColor c) { return c == QColor(0, 116, 217); };
    const int left = img.width() * 3 / 10, right = img.width() * 8 / 10;
    const auto block = rowsOf(img, right, magenta);
    const auto full = rowsOf(img, left, blue);
    const auto video = rowsOf(img, left, green);
    if (block.size() < 20 || full.empty() || video.empty()) return std::nullopt;
    return Drawn{block.back(), block.front(), full.front(), video.front()};
}

TEST(Render2GraphImgTest, ImageMarginAndSeries) {
    const auto total = record(5, 2.5, true), video = record(4, 4, false);
    QImage img;
    ASSERT_FALSE(render2GraphImg(total, video, img, 7.5));

    EXPECT_EQ(img.size(), QSize(1024, 400));
    EXPECT_NEAR(img.dotsPerMeterX() * 0.0254, 92, 0.1);
    const QColor background(0xef, 0xef, 0xef);
    for (const QPoint p : {QPoint(0, 0), QPoint(5, 200), QPoint(1018, 395), QPoint(512, 2),
                           QPoint(1023, 399), QPoint(512, 397)}) {
        EXPECT_EQ(img.pixelColor(p), background) << p.x() << "," << p.y();
    }

    const auto d = measure(img);
    ASSERT_TRUE(d) << "series colours not found where the series are";
    const double errH = d->zero - d->errorTop, fullH = d->zero - d->full,
                 videoH = d->zero - d->video;
    // 2.5 : 5 : 4 Mbit/s over the same zero line.
    EXPECT_NEAR(fullH / errH, 2.0, 0.05);
    EXPECT_NEAR(videoH / fullH, 0.8, 0.03);
    // The error block is drawn first: the full stream's line lies on top of its edge.
    EXPECT_EQ(img.pixelColor(img.width() * 8 / 10, d->errorTop - 1), QColor(0, 116, 217));

    // Twice the y range halves every height.
    QImage wide;
    ASSERT_FALSE(render2GraphImg(total, video, wide, 15));
    const auto w = measure(wide);
    ASSERT_TRUE(w);
    EXPECT_NEAR(double(w->zero - w->full) / fullH, 0.5, 0.02);
}

TEST(Render2GraphImgTest, Errors) {
    const auto good = record(5, 5, false);
    const streamstat::EsExStatStruct never;  // never initialised
    QImage sink(3, 3, QImage::Format_ARGB32);
    for (const auto& [total, video] : {std::pair{&never, &good}, std::pair{&good, &never}}) {
        EXPECT_EQ(render2GraphImg(*total, *video, sink, 4), streamstat::ErrDeltaEmpty());
        EXPECT_EQ(sink.size(), QSize(3, 3)) << "the sink keeps its image on error";
    }
    EXPECT_TRUE(render2GraphImg(ChartSeries{}, sink, 0)) << "an empty y range";
    EXPECT_EQ(sink.size(), QSize(3, 3));
}

}  // namespace
