#include "uidigramstream/diagram_window.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QPixmap>
#include <QVBoxLayout>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace uidigramstream {
namespace {

// Status of a stream that is being analysed.
constexpr std::uint8_t kAnalysing = 4;

void printError(const iptv::Error& err) {
    std::printf("Error :%s\n", err.Message().c_str());
    std::fflush(stdout);
}

// A top-level window that reports its close event.
class ClosingWidget : public QWidget {
  public:
    explicit ClosingWidget(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        onClose_();
        QWidget::closeEvent(event);
    }

  private:
    std::function<void()> onClose_;
};

}  // namespace

DiagramWindow::DiagramWindow(DiagramSources sources)
    : src_(std::move(sources)), guiCtx_(std::make_unique<QObject>()) {}

DiagramWindow::~DiagramWindow() {
    QPointer<QWidget> win = digramWindow_;
    OnCloseDiagramWindow();
    // Its deferred deletion may never run once the event loop has ended.
    delete win.data();
    // Drops the drawings still queued for this object.
    guiCtx_.reset();
}

void DiagramWindow::CreateDiagramWindow() {
    if (diagIsVisible_.load() && digramWindow_) {
        digramWindow_->showNormal();
        digramWindow_->raise();
        digramWindow_->activateWindow();
        return;
    }
    auto* win = new ClosingWidget([this] { OnCloseDiagramWindow(); });
    win->setAttribute(Qt::WA_DeleteOnClose);
    // The main window alone decides when the program ends.
    win->setAttribute(Qt::WA_QuitOnClose, false);
    win->setWindowTitle(QStringLiteral("График потока"));
    win->resize(420, 240);

    image_ = QImage(400, 200, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    auto* img = new QLabel(win);
    img->setMinimumSize(520, 320);
    img->setScaledContents(true);  // stretched to the whole window, aspect ratio not kept
    img->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    img->setPixmap(QPixmap::fromImage(image_));
    auto* layout = new QVBoxLayout(win);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(img);

    digramWindow_ = win;
    diagramImg_ = img;
    session_.fetch_add(1);
    win->show();
    diagIsVisible_.store(true);
    diagTask_ = std::jthread([this](std::stop_token token) { runTask(std::move(token)); });
}

void DiagramWindow::OnCloseDiagramWindow() {
    QPointer<QWidget> win = digramWindow_;
    digramWindow_ = nullptr;
    diagramImg_ = nullptr;
    diagIsVisible_.store(false);
    if (diagTask_.joinable()) {
        diagTask_.request_stop();
        diagTask_.join();
    }
    // Called directly rather than by the close event: close the window too. Inside its own
    // close event the toolkit ignores the nested close.
    if (win && win->isVisible()) win->close();
}

QImage DiagramWindow::Image() const { return diagramImg_ ? image_ : QImage(); }

void DiagramWindow::runTask(std::stop_token token) {
    std::mutex mu;
    std::condition_variable_any wake;  // only the stop request wakes it early
    std::unique_lock lock(mu);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += std::chrono::seconds(1);
        wake.wait_until(lock, token, next, [] { return false; });
        if (token.stop_requested()) return;
        UpdateGraphWin();
    }
}

void DiagramWindow::UpdateGraphWin() {
    if (!diagIsVisible_.load()) return;
    if (!src_.testIsRun || !src_.testIsRun()) return;
    const stream::IptvStream* tv = src_.tvStream;
    if (tv == nullptr || tv->Status() != kAnalysing) return;
    const auto totalList = tv->ExStatTotal.Load();
    const auto videoList = tv->ExStat.Load();
    const auto total = totalList ? totalList->First() : nullptr;
    const auto video = videoList ? videoList->First() : nullptr;
    if (!total || !video) return;
    Redraw(*total, *video);
}

void DiagramWindow::Redraw(const streamstat::EsExStatStruct& total,
                           const streamstat::EsExStatStruct& video) {
    const std::uint64_t session = session_.load();
    const double top = AxisTop(src_.peakBitrate ? src_.peakBitrate() : 0.0);
    auto [series, err] = CopySeries(total, video);
    if (err) {
        printError(err);
        return;
    }
    // Qt Charts lives on the GUI thread; the call is queued and never waited for.
    QMetaObject::invokeMethod(
        guiCtx_.get(),
        [this, series = std::move(series), top, session] { showChart(series, top, session); },
        Qt::QueuedConnection);
}

void DiagramWindow::showChart(const ChartSeries& series, double top, std::uint64_t session) {
    // A drawing for a window that has been closed since it was queued.
    if (!diagIsVisible_.load() || session != session_.load() || !diagramImg_) return;
    QImage sink;
    if (const iptv::Error err = render2GraphImg(series, sink, top)) {
        printError(err);
        return;
    }
    image_ = std::move(sink);
    diagramImg_->setPixmap(QPixmap::fromImage(image_));
}

}  // namespace uidigramstream
