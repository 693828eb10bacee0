#pragma once

#include <QChart>
#include <QImage>
#include <memory>
#include <utility>

#include "iptv/error.h"
#include "streamstat/es_stat.h"

namespace uidigramstream {

// The three series of one chart, copied out of the statistics records.
struct ChartSeries {
    streamstat::Series err;    // errors of the whole stream
    streamstat::Series video;  // packets of the video stream
    streamstat::Series total;  // packets of the whole stream
};

// The top of the y axis for the peak bitrate of the test, in Mbit/s.
double AxisTop(double peak);

// Copies the series under the records' own locks; safe from any thread.
std::pair<ChartSeries, iptv::Error> CopySeries(const streamstat::EsExStatStruct& total,
                                               const streamstat::EsExStatStruct& video);

// The chart for the series with the y axis from 0 to `top`. GUI thread only.
std::unique_ptr<QChart> BuildChart(const ChartSeries& series, double top);

// Draws the chart into `sink` (replaced by a 1024 x 400 image). GUI thread only.
iptv::Error render2GraphImg(const ChartSeries& series, QImage& sink, double top);
// The same from the records: copies their series first. GUI thread only.
iptv::Error render2GraphImg(const streamstat::EsExStatStruct& total,
                            const streamstat::EsExStatStruct& video, QImage& sink, double top);

}  // namespace uidigramstream
