#pragma once

#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "stream/iptv_stream.h"
#include "uidigramstream/chart.h"

namespace uidigramstream {

// What the diagram reads; the callbacks are called from the diagram task.
struct DiagramSources {
    const stream::IptvStream* tvStream = nullptr;
    std::function<bool()> testIsRun;  // a test's engine task is running
    std::function<double()>
        peakBitrate;  // the test's peak whole-stream bitrate, read under its lock
};

// The bitrate diagram window "График потока" and its one-second redraw task.
// Create, use and destroy it on the GUI thread. The task copies the series and hands the
// drawing to the GUI thread with a queued call it never waits for, so closing the window
// (which joins the task on the GUI thread) cannot deadlock.
class DiagramWindow {
  public:
    explicit DiagramWindow(DiagramSources sources);
    ~DiagramWindow();  // closes the window and joins the task
    DiagramWindow(const DiagramWindow&) = delete;
    DiagramWindow& operator=(const DiagramWindow&) = delete;

    // Opens the window and starts its task; when it is already open, raises it instead.
    void CreateDiagramWindow();
    // The window's close handler: stops the task and waits for it.
    void OnCloseDiagramWindow();
    bool IsOpen() const { return diagIsVisible_.load(); }
    // One redraw attempt; the task calls it once a second. Any thread.
    void UpdateGraphWin();
    // The drawing part of a redraw, from two records: copies their series under their locks
    // and queues the chart for the GUI thread; a copy error goes to standard output. Any thread.
    void Redraw(const streamstat::EsExStatStruct& total, const streamstat::EsExStatStruct& video);

    // The open window, or null.
    QWidget* Window() const { return digramWindow_; }
    // The image shown now (blank until the first redraw); null image when closed.
    QImage Image() const;

  private:
    void runTask(std::stop_token token);
    void showChart(const ChartSeries& series, double top, std::uint64_t session);

    DiagramSources src_;
    std::atomic<bool> diagIsVisible_{false};
    // Counts openings, so that a drawing queued for a window since closed is dropped.
    std::atomic<std::uint64_t> session_{0};
    QPointer<QWidget> digramWindow_;
    QPointer<QLabel> diagramImg_;
    QImage image_;
    // Receives the queued drawings on the GUI thread; gone with this object.
    std::unique_ptr<QObject> guiCtx_;
    // The task with its own token; joining it is waiting for the task to end.
    std::jthread diagTask_;
};

}  // namespace uidigramstream
