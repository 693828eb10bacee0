/*
 * Builds the main window and runs the program's Qt life cycle: Run creates the QApplication, Build
 * assembles the widgets, the bitrate diagram window and the statistics updater, and then the event
 * loop runs until the main window closes. The widget pointers that buildContent stores in fields
 * are later read by the test controls and handed to the updater, so they must exist before the
 * updater is made. An event filter closes the diagram window together with the main window. Exit
 * and the destructor share one shutdown path: stop the token, wait on goWait, then join the two
 * test tasks.
 */
#include "ui/app_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

#include "icon/icon.h"
#include "uimenu/menu.h"
#include "uitype/my_card.h"
#include "uitype/my_theme.h"
#include "uitype/status_color.h"
#include "utils/chan_loader.h"
#include "utils/net_query.h"

namespace ui {
namespace {

// Converts each string in order; an empty vector gives an empty list.
QStringList toQStrings(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& t : texts) list << QString::fromStdString(t);
    return list;
}

// Index -1 leaves nothing selected, so the placeholder shows and currentText is empty until the
// user picks an entry.
QComboBox* newSelect(const char* name, const QStringList& options, const QString& placeholder) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->addItems(options);
    box->setPlaceholderText(placeholder);
    box->setCurrentIndex(-1);
    return box;
}

// A monospaced, read-only text view that scrolls both ways.
QPlainTextEdit* newTextGrid(const char* name, const QString& text) {
    auto* view = new QPlainTextEdit(text);
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return view;
}

QGroupBox* newCard(const QString& subtitle, QLayout* content) {
    auto* card = new QGroupBox(subtitle);
    card->setLayout(content);
    return card;
}

// A table view with a transparent 10 x 10 margin at its left.
QWidget* withLeftMargin(QWidget* centre) {
    // Zero layout margins plus the 10 x 10 transparent rectangle give exactly a 10 pixel gap;
    // stretch 1 hands the centre widget all of the remaining width.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new uitype::FilledRect(Qt::transparent, {10, 10}));
    row->addWidget(centre, 1);
    return box;
}

// Equal stretch factors split any extra width evenly, so the two cards stay the same width when
// the window is resized.
QGridLayout* twoEqualColumns(QWidget* left, QWidget* right) {
    auto* grid = new QGridLayout;
    grid->addWidget(left, 0, 0);
    grid->addWidget(right, 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return grid;
}

}  // namespace

std::unique_ptr<AppMWindow> NewAppWin() { return std::make_unique<AppMWindow>(); }

// The destructor body runs before any member is destroyed, so the test tasks are stopped and
// joined while tvStream_, updater_ and state_ still exist.
AppMWindow::~AppMWindow() { Exit(); }

// The application must exist before Build creates any widget. Once exec returns, stopping the
// token tells a still-running test's tasks to end; the destructor then waits for them.
int AppMWindow::Run(int& argc, char** argv) {
    app_ = std::make_unique<QApplication>(argc, argv);
    Build(*app_);
    mainWindow_->show();
    const int code = app_->exec();
    state_.ctx.request_stop();
    return code;
}

// The order matters: tvStream_ must exist before diagram_ and updater_, which keep a pointer or
// reference to it, and buildContent must run before updater_ so that the widget fields it receives
// are already set.
void AppMWindow::Build(QApplication& app) {
    state_.ctx = std::stop_source();
    tvStream_ = std::make_unique<stream::IptvStream>();
    curIp = {};
    ListChanInfo = ipchan::ListChanInfoStruct{utils::GetIptvInf()};

    mainWindow_ = std::make_unique<QMainWindow>();
    mainWindow_->setWindowTitle("IP TV Velmora");
    mainWindow_->setWindowIcon(icon::AppIcon());
    mainWindow_->resize(550, 320);
    // Lets eventFilter see the main window's close event.
    mainWindow_->installEventFilter(this);
    mainWindow_->setMenuBar(uimenu::makeMenu(app, *mainWindow_, [this] { CreateDiagramWindow(); }));
    uitype::SetTheme(app);
    mainWindow_->setCentralWidget(buildContent());

    // These lambdas run on the diagram task's thread and read state_ only when called, so they
    // always see the current test.
    diagram_ = std::make_unique<uidigramstream::DiagramWindow>(uidigramstream::DiagramSources{
        .tvStream = tvStream_.get(),
        .testIsRun = [this] { return state_.testIsRun.load(); },
        .peakBitrate = [this] { return state_.PeakBitrate(); },
    });
    updater_ = std::make_unique<uistats::Updater>(
        state_,
        uistats::ResultWidgets{.runButton = runButton,
                               .patLabel = patLabel,
                               .pmtLabel = pmtLabel,
                               .rectOfStat = rectOfStat,
                               .InfoCard = &InfoCard,
                               .onOffFileds = [this](bool on) { onOffFileds(on); }},
        *tvStream_);
}

// The widgets are created without parents; they become owned through their layouts once the
// returned widget is set as the central widget.
QWidget* AppMWindow::buildContent() {
    listEthCard =
        newSelect("listEthCard", toQStrings(utils::GetStrIfname()), "Список сетевых карт");
    listMcast = newSelect("listMcast", toQStrings(ListChanInfo.NameStr()), "Список каналов");
    // Every pick, also of the channel already chosen, fills the entry again.
    connect(listMcast, &QComboBox::textActivated, this,
            [this](const QString& name) { selectChan(name); });
    entryMcastGroup = new QLineEdit;
    entryMcastGroup->setObjectName("entryMcastGroup");
    entryMcastGroup->setPlaceholderText("236.255.5.72:5500");

    auto* settings = new QVBoxLayout;
    // The last letter of the interface caption is a Latin c.
    settings->addWidget(new QLabel("Сетевой интерфейc :"));
    settings->addWidget(listEthCard);
    settings->addWidget(new QLabel("Мильтикаст IP:Port"));
    settings->addWidget(listMcast);
    settings->addWidget(entryMcastGroup);

    // The copy kept in InfoCard holds the same label pointers; the updater gets its address.
    auto [results, card] = uiinfo::NewInfoCard();
    InfoCard = card;
    auto* resultsBox = new QVBoxLayout;
    resultsBox->addWidget(results);

    // The views start with 3 and 9 empty lines before any table text arrives.
    patLabel = newTextGrid("patLabel", "\n\n");
    pmtLabel = newTextGrid("pmtLabel", "\n\n\n\n\n\n\n\n");

    // Starts in the "off" colour; startTest switches it to "unknown".
    rectOfStat = new uitype::FilledRect(uitype::StatusColor("off"), {30, 30});
    rectOfStat->setObjectName("rectOfStat");
    runButton = new QPushButton("  Start  ");
    runButton->setObjectName("runButton");
    connect(runButton, &QPushButton::clicked, this, [this] { pushStart(); });

    // A widget's own layout takes the style's standard margins on all four sides.
    auto* padded = new QWidget;
    (new QVBoxLayout(padded))->addWidget(rectOfStat);
    auto* status = new QVBoxLayout;
    status->addWidget(padded);
    status->addWidget(runButton);

    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    // Two rows of two equal-width cards, settings beside results and PAT beside PMT, then the
    // status card below.
    rows->addLayout(twoEqualColumns(newCard("Настройки сети :", settings),
                                    newCard("Результат тестирования :", resultsBox)));
    rows->addLayout(
        twoEqualColumns(uitype::NewMyCard("", "PAT таблица    :", withLeftMargin(patLabel)),
                        uitype::NewMyCard("", "PMT таблица    :", withLeftMargin(pmtLabel))));
    rows->addWidget(newCard("Состояние потока", status));
    return content;
}

void AppMWindow::CreateDiagramWindow() { diagram_->CreateDiagramWindow(); }

// Only observes the event: it always passes it on, so the close itself still goes ahead.
bool AppMWindow::eventFilter(QObject* watched, QEvent* event) {
    // Closing the main window ends the program, so the diagram window goes with it.
    if (watched == mainWindow_.get() && event->type() == QEvent::Close) {
        diagram_->OnCloseDiagramWindow();
    }
    return QObject::eventFilter(watched, event);
}

void AppMWindow::Exit() {
    // Stop first, so that the tasks leave their loops and call Done, which lets Wait return.
    state_.ctx.request_stop();
    state_.goWait.Wait();
    joinTasks();
}

void AppMWindow::joinTasks() {
    // Each task signals goWait before its last steps; joining lets it finish them.
    if (updaterTask_.joinable()) updaterTask_.join();
    // Before the first test both jthreads are empty and not joinable, so nothing is joined.
    if (engineTask_.joinable()) engineTask_.join();
}

}  // namespace ui
