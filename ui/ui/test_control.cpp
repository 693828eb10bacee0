/*
 * Handles the Start/Stop button and the checks that run before a test. startTest validates the
 * chosen interface and the multicast address, initialises the engine, switches the window into its
 * running look and starts two jthreads, the updater and the engine, on one fresh stop token, each
 * counted on goWait. stopTest only requests the stop and disables the button. Errors are shown in
 * non-blocking message boxes.
 */
#include <QMessageBox>
#include <chrono>

#include "ui/app_window.h"
#include "uitype/status_color.h"
#include "utils/net_query.h"

namespace ui {

void AppMWindow::pushStart() {
    // testStart is set to true by startTest and chooses whether the press starts or stops.
    if (state_.testStart) {
        stopTest();
    } else {
        startTest();
    }
}

void AppMWindow::startTest() {
    // The previous test's tasks have signalled their end but may still be on their last steps,
    // which read the engine and the fields set below.
    joinTasks();
    // On a failed check or a failed Init the window stays in its stopped state and only the error
    // dialog appears.
    if (!checkIfName() || !checkIpEntry()) return;
    const iptv::Error err = tvStream_->Init(listEthCard->currentText().toStdString(),
                                            entryMcastGroup->text().toStdString());
    if (err) {
        showError(QString::fromStdString(err.Message()));
        return;
    }
    rectOfStat->SetColor(uitype::StatusColor("unknown"));
    onOffFileds(false);
    runButton->setText("  Stop  ");
    state_.testStart = true;
    state_.testFirts = true;
    // A stop_source stays stopped once stopped, so the new test needs a fresh one or its tasks
    // would see a stop at once.
    state_.ctx = std::stop_source();
    InfoCard.TimeStarted = std::chrono::steady_clock::now();
    updater_->ClearStats();

    const std::stop_token token = state_.ctx.get_token();
    // Each count is added before its thread starts, so a Wait cannot find the count at zero while
    // a task is still about to register.
    state_.goWait.Add(1);
    updaterTask_ = std::jthread([this, token] { updater_->doUpdate(token); });
    // Set before the engine starts so that the diagram redraws during the run; the engine task
    // clears it after Run returns.
    state_.testIsRun = true;
    state_.goWait.Add(1);
    engineTask_ = std::jthread([this, token] {
        // Failures stay in the engine's LastError; the window does not show them.
        (void)tvStream_->Run(token);
        state_.goWait.Done();
        state_.testIsRun = false;
    });
}

void AppMWindow::stopTest() {
    // Returns without waiting, so the GUI stays responsive while the tasks wind down.
    state_.signalToStop = true;
    state_.ctx.request_stop();
    runButton->setText("Ждите ...");
    runButton->setEnabled(false);
}

void AppMWindow::selectChan(const QString& name) {
    const auto [addr, found] = ListChanInfo.IpForName(name.toStdString());
    // An unknown name leaves both the entry and curIp unchanged.
    if (!found) return;
    entryMcastGroup->setText(QString::fromStdString(addr.String()));
    curIp = addr;
}

bool AppMWindow::checkIfName() {
    const QString name = listEthCard->currentText();
    // Rejects text that is not one of the listed names, for example when no interface has been
    // chosen yet.
    if (listEthCard->findText(name) < 0) {
        showError("Не указан сетевой интерфейс");
        return false;
    }
    if (!utils::NetIfaceIsUP(name.toStdString())) {
        showError("Сетевой интерфейс не подключен");
        return false;
    }
    if (!utils::NetIfaceWithIP(name.toStdString())) {
        showError("Сетевой интерфейс не имеет IPv4 адреса");
        return false;
    }
    return true;
}

bool AppMWindow::checkIpEntry() {
    // Only validates here; the resolved address is thrown away, and Init receives the entry's raw
    // text.
    const auto [addr, err] = iptv::ResolveUDPAddr(entryMcastGroup->text().toStdString());
    if (err) {
        showError("Ошибка в адресе мультикаст группы");
        return false;
    }
    return true;
}

void AppMWindow::onOffFileds(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(listEthCard), static_cast<QWidget*>(listMcast),
                       static_cast<QWidget*>(entryMcastGroup)}) {
        w->setEnabled(on);
    }
}

void AppMWindow::showError(const QString& message) {
    // Window-modal and non-blocking: the handler returns while the dialog is up.
    auto* box = new QMessageBox(QMessageBox::Critical, "Ошибка", message, QMessageBox::Ok,
                                mainWindow_.get());
    // Deletes the box once it is closed, so that each error does not leave a dialog behind.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace ui
