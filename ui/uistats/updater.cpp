#include "uistats/updater.h"

#include <QMetaObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "uitype/status_color.h"
#include "utils/duration.h"

namespace uistats {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(200);

QString bitrateText(double mbits) { return QString::asprintf("%.2f(Mbit\\s)", mbits); }

QString countText(std::uint64_t n) { return QString::number(n); }

}  // namespace

Updater::Updater(TestState& state, ResultWidgets widgets, const stream::IptvStream& tvStream)
    : state_(state), w_(std::move(widgets)), tv_(tvStream) {}

void Updater::onGui(std::function<void()> change) {
    // The button dies with the window, and with it any change still queued for it.
    QMetaObject::invokeMethod(w_.runButton, std::move(change), Qt::QueuedConnection);
}

void Updater::doUpdate(std::stop_token token) {
    std::mutex mu;
    std::condition_variable_any wake;  // only the token's cancellation wakes it early
    std::unique_lock lock(mu);
    auto next = Clock::now() + kTick;
    while (!wake.wait_until(lock, token, next, [&] { return token.stop_requested(); })) {
        updateFields();
        updateStats();
        // Like a ticker, drop the ticks missed while busy rather than firing them in a burst.
        next = std::max(next + kTick, Clock::now());
    }
    updateFields();
    state_.goWait.Done();
    if (state_.signalToStop || state_.testIsRun) updateFields();
}

void Updater::updateFields() {
    if (state_.signalToStop) completeStop();
    if (state_.testFirts && tv_.Status() == stream::kStatusAnalysing) showFirstTables();
}

void Updater::completeStop() {
    // Waits here, in the updater task, for the engine task to end.
    while (state_.testIsRun) std::this_thread::sleep_for(kTick);
    state_.signalToStop = false;
    state_.testStart = false;
    onGui([this] {
        w_.rectOfStat->SetColor(uitype::StatusColor("off"));
        w_.runButton->setEnabled(true);
        w_.runButton->setText(" Start  ");
        if (!w_.runButton->isEnabled()) {
            w_.runButton->setEnabled(true);
            std::puts("Start Button Enable");
        }
        {
            std::lock_guard diagLock(state_.diagMu);
            state_.diagMaxBitRate = 0;
        }
        state_.ctx.request_stop();
        w_.onOffFileds(true);
    });
}

void Updater::showFirstTables() {
    // The engine replaces its tables when the PAT changes; an empty moment is retried at the
    // next tick.
    const auto pat = tv_.TablePAT.Load();
    const auto pmts = tv_.TablePMT.Load();
    if (!pat || !pmts || pmts->empty() || !pmts->front()) return;
    state_.testFirts = false;
    onGui([this, patText = QString::fromStdString(pat->String()),
           pmtText = QString::fromStdString(pmts->front()->String())] {
        w_.patLabel->setPlainText(patText);
        w_.pmtLabel->setPlainText(pmtText);
        w_.rectOfStat->SetColor(uitype::StatusColor("ok"));
    });
}

void Updater::updateStats() {
    const auto& card = *w_.InfoCard;
    std::vector<std::pair<uitype::MyLabel*, QString>> texts;
    std::optional<QColor> square;
    texts.emplace_back(
        card.InfDuration,
        QString::fromStdString(utils::HumanizeDuration(Clock::now() - card.TimeStarted)));
    // Everything after the duration is read only while the engine is analysing; any entry
    // missing in between (a PAT change empties the lists) ends this refresh early.
    [&] {
        if (!state_.testIsRun || tv_.Status() != stream::kStatusAnalysing) return;
        if (state_.signalCarrier && !tv_.IsCarrier()) {
            square = uitype::StatusColor("lostcarrier");
            state_.signalCarrier = false;
        }
        if (!state_.signalCarrier && tv_.IsCarrier()) {
            square = uitype::StatusColor("ok");
            state_.signalCarrier = true;
        }
        const auto total = tv_.ExStatTotal.Load();
        const auto totalFirst = total ? total->First() : nullptr;
        if (!totalFirst) return;
        const double all = totalFirst->GetCurBitrate().second;
        {
            std::lock_guard diagLock(state_.diagMu);
            if (all > state_.diagMaxBitRate) state_.diagMaxBitRate = all;
        }
        texts.emplace_back(card.InfAllBitrate, bitrateText(all));
        texts.emplace_back(card.InfAllPkt, countText(tv_.StreamStatus.CountPkt.InfPkt()));
        texts.emplace_back(card.InfAllErr, countText(tv_.StreamStatus.CountPkt.InfErr()));

        if (tv_.ElemStream.Count() < 1) return;
        const auto es = tv_.ExStat.Load();
        const auto esFirst = es ? es->First() : nullptr;
        if (!esFirst) return;
        texts.emplace_back(card.InfVideoBitrate, bitrateText(esFirst->GetCurBitrate().second));
        const auto video = tv_.ElemStream.ESIdx(0);
        if (!video) return;
        texts.emplace_back(card.InfVideoPkt, countText(video->Pkt.InfPkt()));
        texts.emplace_back(card.InfVideoErr, countText(video->Pkt.InfErr()));
    }();
    onGui([this, texts = std::move(texts), square] {
        for (const auto& [label, text] : texts) label->setText(text);
        if (square) w_.rectOfStat->SetColor(*square);
    });
}

void Updater::ClearStats() {
    for (auto* label : w_.InfoCard->Values()) label->setText("0");
    w_.patLabel->setPlainText(QString(8, '\n'));
    w_.pmtLabel->setPlainText(QString());
}

}  // namespace uistats
