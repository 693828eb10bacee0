#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <stop_token>

#include "stream/iptv_stream.h"
#include "uiinfo/info_card.h"
#include "uistats/test_state.h"
#include "uitype/filled_rect.h"

namespace uistats {

// The main window's widgets that the live results change. They live on the GUI thread.
struct ResultWidgets {
    QPushButton* runButton = nullptr;
    QPlainTextEdit* patLabel = nullptr;
    QPlainTextEdit* pmtLabel = nullptr;
    uitype::FilledRect* rectOfStat = nullptr;
    uiinfo::InfoCardStruct* InfoCard = nullptr;
    std::function<void(bool)> onOffFileds;  // enables or disables the network settings
};

// Refreshes the results five times a second while a test runs and completes a requested stop.
// doUpdate runs in a task of its own; every widget change goes to the GUI thread as a queued
// call that the task never waits for, so its waits never block the GUI thread.
class Updater {
  public:
    Updater(TestState& state, ResultWidgets widgets, const stream::IptvStream& tvStream);

    // Task body: returns once `token` is cancelled, after signalling goWait.
    void doUpdate(std::stop_token token);
    // Resets the values to "0" and the table views for a new test. GUI thread only.
    void ClearStats();

  private:
    void updateFields();
    void completeStop();
    void showFirstTables();
    void updateStats();
    void onGui(std::function<void()> change);

    TestState& state_;
    ResultWidgets w_;
    const stream::IptvStream& tv_;
};

}  // namespace uistats
