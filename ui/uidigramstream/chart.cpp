/*
 * Draws the bitrate history into a 1024 x 400 image with Qt Charts. CopySeries pulls the error,
 * video and whole-stream series out of the statistics records, and BuildChart lays them out as
 * filled areas over a time axis and a y axis from 0 to top. render2GraphImg places the chart in an
 * offscreen scene and paints it into a QImage. AxisTop chooses the axis top from the peak bitrate.
 */
#include "uidigramstream/chart.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QDateTime>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <chrono>

namespace uidigramstream {
namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 400;
constexpr double kDpi = 92.0;
constexpr int kMargin = 10;
const QColor kBackground(0xef, 0xef, 0xef);
const QString kTimeFormat = QStringLiteral("MM-dd h:mmAP");
constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kMaxTimeLabels = 6;
const QString kAxisTitle = QStringLiteral("MBit\\s");

struct Look {
    QString name;
    QColor line;
    QColor fill;
};

qint64 msSinceEpoch(streamstat::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Time axis over the samples' span, in milliseconds since the epoch, labelled on whole
// minutes. A span longer than a few minutes (the wall clock jumped) is labelled every few
// minutes, so that there are never more than a handful of labels.
QCategoryAxis* makeTimeAxis(const streamstat::Series& s) {
    // With no samples, or when the last time is not after the first, the axis is returned without
    // a range or any labels.
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    if (s.Time.empty()) return axis;
    const qint64 first = msSinceEpoch(s.Time.front()), last = msSinceEpoch(s.Time.back());
    if (last <= first) return axis;
    axis->setRange(double(first), double(last));
    axis->setStartValue(double(first));
    // Example: first 10:00:30, last 10:13:10 gives 760000 ms, so 12 + 1 = 13 minutes; step rounds
    // 13 / 6 up to 3 minutes = 180000 ms.
    const qint64 minutes = (last - first) / kMinuteMs + 1;
    const qint64 step = (minutes + kMaxTimeLabels - 1) / kMaxTimeLabels * kMinuteMs;
    // Labels sit on epoch-aligned multiples of step strictly after first; in the example that is
    // 10:03, 10:06, 10:09 and 10:12, four labels.
    for (qint64 t = (first / step + 1) * step; t <= last; t += step) {
        axis->append(QDateTime::fromMSecsSinceEpoch(t).toString(kTimeFormat), double(t));
    }
    return axis;
}

// Area between the line and the zero line, which is the bottom of the plot.
QAreaSeries* makeArea(const streamstat::Series& s, const Look& look) {
    auto* upper = new QLineSeries;
    QList<QPointF> points;
    points.reserve(qsizetype(s.Value.size()));
    // Uses the shorter of the two vectors, so a mismatched length drops the unpaired samples
    // instead of indexing past an end.
    for (std::size_t i = 0; i < s.Value.size() && i < s.Time.size(); ++i) {
        points.append(QPointF(double(msSinceEpoch(s.Time[i])), s.Value[i]));
    }
    upper->replace(points);
    auto* area = new QAreaSeries(upper);
    upper->setParent(area);  // an area series does not own its boundary line
    area->setName(look.name);
    area->setPen(QPen(look.line, 1));
    area->setBrush(look.fill);
    return area;
}

}  // namespace

// Picks a fixed headroom step: peak 3 gives 4, 5 gives 7.5, 10 gives 13, and 20 gives 22; a peak
// of exactly 3.5 already gives 7.5.
double AxisTop(double peak) {
    if (peak < 3.5) return 4;
    if (peak < 6.5) return 7.5;
    if (peak < 12) return 13;
    return peak + 2;
}

// Any failed copy returns three empty series with that error, so a caller never receives a partial
// set.
std::pair<ChartSeries, iptv::Error> CopySeries(const streamstat::EsExStatStruct& total,
                                               const streamstat::EsExStatStruct& video) {
    ChartSeries out;
    iptv::Error err;
    std::tie(out.total, err) = total.GetSeriesPktMB();
    if (err) return {ChartSeries{}, err};
    std::tie(out.video, err) = video.GetSeriesPktMB();
    if (err) return {ChartSeries{}, err};
    std::tie(out.err, err) = total.GetSeriesErrMB();
    if (err) return {ChartSeries{}, err};
    return {std::move(out), iptv::Error{}};
}

std::unique_ptr<QChart> BuildChart(const ChartSeries& series, double top) {
    auto chart = std::make_unique<QChart>();
    chart->setBackgroundBrush(kBackground);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->setMargins(QMargins(kMargin, kMargin, kMargin, kMargin));
    chart->layout()->setContentsMargins(0, 0, 0, 0);

    // Drawing order is the order of addition: later series lie on top.
    const Look looks[] = {
        {QStringLiteral("Error ES"), QColor(217, 0, 116, 255), QColor(217, 0, 116, 255)},
        {QStringLiteral("Video ES"), QColor(0, 217, 101, 255), QColor(0, 217, 101, 34)},
        {QStringLiteral("Full stream"), QColor(0, 116, 217, 255), QColor(0, 116, 217, 34)},
    };
    // Added errors first and the whole stream last, so the whole stream is drawn on top; the error
    // fill is opaque, while the other two are mostly transparent with alpha 34.
    const streamstat::Series* data[] = {&series.err, &series.video, &series.total};

    // The time axis spans the whole-stream series' times only.
    QCategoryAxis* x = makeTimeAxis(series.total);
    auto* y = new QValueAxis;
    y->setRange(0, top);
    y->setTitleText(kAxisTitle);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (int i = 0; i < 3; ++i) {
        QAreaSeries* area = makeArea(*data[i], looks[i]);
        chart->addSeries(area);
        area->attachAxis(x);
        area->attachAxis(y);
    }

    QLegend* legend = chart->legend();
    legend->setAlignment(Qt::AlignTop);
    legend->layout()->setContentsMargins(0, 0, 0, 0);  // one thin row
    legend->setBackgroundVisible(true);
    legend->setBrush(kBackground);
    legend->setPen(QPen(QColor(160, 160, 160), 1));
    const auto markers = legend->markers();
    // Markers follow the order in which the series were added, so marker i matches looks[i].
    for (int i = 0; i < markers.size() && i < 3; ++i) {
        markers[i]->setBrush(looks[i].line);
        markers[i]->setPen(Qt::NoPen);
    }
    return chart;
}

iptv::Error render2GraphImg(const ChartSeries& series, QImage& sink, double top) {
    // Also rejects NaN, because NaN > 0 is false.
    if (!(top > 0)) return iptv::Error("invalid y range");
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // 92 dots per inch divided by 0.0254 m is about 3622.05, which rounds to 3622 dots per metre.
    const int dpm = qRound(kDpi / 0.0254);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(kBackground);

    // The scene lives on the stack; when it is destroyed on return, it deletes the chart it owns.
    QGraphicsScene scene;
    std::unique_ptr<QChart> chart = BuildChart(series, top);
    QChart* raw = chart.get();
    scene.addItem(chart.release());  // the scene owns it now
    // The geometry is set and the layout activated before rendering, so that axes, legend and plot
    // are placed before painting.
    raw->setGeometry(0, 0, kWidth, kHeight);
    raw->layout()->activate();

    QPainter painter(&img);
    if (!painter.isActive()) return iptv::Error("cannot paint the chart image");
    scene.render(&painter, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
    painter.end();
    // sink is replaced only on success; on any error return it is left untouched.
    sink = std::move(img);
    return iptv::Error{};
}

iptv::Error render2GraphImg(const streamstat::EsExStatStruct& total,
                            const streamstat::EsExStatStruct& video, QImage& sink, double top) {
    auto [series, err] = CopySeries(total, video);
    if (err) return err;
    return render2GraphImg(series, sink, top);
}

}  // namespace uidigramstream
