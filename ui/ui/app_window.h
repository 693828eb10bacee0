#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <memory>
#include <thread>

#include "ipchan/ip_chan.h"
#include "iptv/udp_addr.h"
#include "stream/iptv_stream.h"
#include "uidigramstream/diagram_window.h"
#include "uiinfo/info_card.h"
#include "uistats/test_state.h"
#include "uistats/updater.h"
#include "uitype/filled_rect.h"

namespace ui {

// The main window and the user interface's shared state: the test's flags, token and tasks,
// and the engine's stream object. Create, use and destroy it on the GUI thread.
class AppMWindow : public QObject {
  public:
    AppMWindow() = default;
    ~AppMWindow() override;
    AppMWindow(const AppMWindow&) = delete;
    AppMWindow& operator=(const AppMWindow&) = delete;

    // Creates the application, builds and shows the main window and runs the event loop until
    // the main window is closed. Returns the event loop's exit code.
    int Run(int& argc, char** argv);
    // Builds the main window on an existing application without showing it.
    void Build(QApplication& app);
    // Cancels the running test, if any, and waits until its tasks have ended.
    void Exit();

    // Opens the bitrate diagram window, or raises it when it is open.
    void CreateDiagramWindow();
    QMainWindow* MainWindow() const { return mainWindow_.get(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildContent();

    // Test control.
    void pushStart();
    void startTest();
    void stopTest();
    void selectChan(const QString& name);
    bool checkIfName();
    bool checkIpEntry();
    void onOffFileds(bool on);
    void showError(const QString& message);
    // Waits for the tasks of the last test, which have signalled goWait, to finish.
    void joinTasks();

    // Destroyed last: everything below lives on it.
    std::unique_ptr<QApplication> app_;

    uistats::TestState state_;
    std::unique_ptr<stream::IptvStream> tvStream_;
    ipchan::ListChanInfoStruct ListChanInfo;
    iptv::UdpAddr curIp;

    std::unique_ptr<QMainWindow> mainWindow_;
    QComboBox* listEthCard = nullptr;
    QComboBox* listMcast = nullptr;
    QLineEdit* entryMcastGroup = nullptr;
    QPushButton* runButton = nullptr;
    QPlainTextEdit* patLabel = nullptr;
    QPlainTextEdit* pmtLabel = nullptr;
    uitype::FilledRect* rectOfStat = nullptr;
    uiinfo::InfoCardStruct InfoCard;

    std::unique_ptr<uistats::Updater> updater_;
    std::unique_ptr<uidigramstream::DiagramWindow> diagram_;
    std::jthread updaterTask_;
    std::jthread engineTask_;
};

// A new window object; nothing is built until Run or Build.
std::unique_ptr<AppMWindow> NewAppWin();

}  // namespace ui
