/*
 * Builds the main window and wires its pages, status bar and activity together. The constructor
 * puts the tab pages together, swapping the network page's web placeholder for the real web page.
 * It routes the activity's reports to the status, progress, busy and failure display, and starts
 * the poller. The first showing loads the settings, activates discovery and starts a single-shot
 * timer whose timeout runs the network page's start-up; that start-up's startedUp signal then
 * begins the update check. Closing stops any running operation first, and only once no task is
 * left does it save the settings and shut down discovery and polling.
 */
#include "app/ui/FormMain.h"

#include "app/TickClock.h"
#include "app/ui/InfoPage.h"
#include "app/ui/MainStatusBar.h"
#include "app/ui/MsgDlg.h"
#include "firmware/ui/PageZQ.h"
#include "terminals/ui/WebPage.h"
#include "xport/ui/FormInputQuery.h"
#include "devicesetup/ui/FormIFMode.h"
#include "devicesetup/ui/SetupPager.h"
#include "terminals/ui/FormCfgZQS16.h"
#include "terminals/ui/SerialTermPage.h"
#include "terminals/ui/TelnetPage.h"
#include "xport/ui/NetworkPage.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

namespace {

// An empty version leaves one space between the name and the suffix: "QRA " plus "| ...". A
// version such as 1.2 gives "QRA 1.2 | ...".
QString MakeQRATitle(const QString& version)
{
    return QStringLiteral("QRA ") + version + (version.isEmpty() ? QString() : QStringLiteral(" ")) +
           QStringLiteral("| KORVEX");
}

}  // namespace

TMainForm::TMainForm(const TOptions& options, QWidget* parent)
    : QMainWindow(parent), FOptions(options), FContext(*this, options.port)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(QIcon(QStringLiteral(":/qra.svg")));
    resize(1284, 806);

    MainPager = new QTabWidget(this);
    MainPager->setObjectName(QStringLiteral("MainPager"));
    MainPager->setAccessibleName(QStringLiteral("Hlavní stránky"));
    MainPager->setTabPosition(QTabWidget::West);
    // Tabs sit on the left side, and each is given at least 150 px of height.
    MainPager->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 32px; min-height: 150px; }"));
    PageNet = new TNetworkPage(FContext, MainPager);
    {
        // The web page takes the place the network page keeps for it.
        PageWeb = new TWebPage(FContext.Activity(), *PageNet);
        // The placeholder is removed and deleted, and the web page is inserted at the same index
        // with the same title. PageNet->WebPage is repointed, so later code reaches the real page
        // through it.
        QTabWidget* pager = PageNet->RightPager;
        const int index = pager->indexOf(PageNet->WebPage);
        const QString title = pager->tabText(index);
        pager->removeTab(index);
        delete PageNet->WebPage;
        pager->insertTab(index, PageWeb, title);
        PageNet->WebPage = PageWeb;
    }
    PageCOM = new TSerialTermPage(FContext.Activity(), MainPager);
    PageInfo = new TInfoPage(MainPager);
    MainPager->addTab(PageNet, QStringLiteral("Nastavení přes síť"));
    MainPager->addTab(PageCOM, QStringLiteral("Nastavení přes sériový port"));
    MainPager->addTab(PageInfo, QStringLiteral("Informace"));
    setCentralWidget(MainPager);

    FStatusBar = new TMainStatusBar(this);
    setStatusBar(FStatusBar);

    // On every tab change the network page learns whether it is the visible main page.
    connect(MainPager, &QTabWidget::currentChanged, this,
            [this] { PageNet->SetShowing(MainPager->currentWidget() == PageNet); });
    connect(PageInfo, &TInfoPage::GoToNetworkPage, this, [this] { MainPager->setCurrentWidget(PageNet); });
    connect(PageNet, &TNetworkPage::exitRequested, this, &QWidget::close);
    connect(PageNet, &TNetworkPage::startedUp, this, &TMainForm::StartUpdateCheck);
    connect(PageNet, &TNetworkPage::fileNameChanged, this, &TMainForm::ShowFileName);
    connect(PageNet, &TNetworkPage::localNetworkChanged, FStatusBar, &TMainStatusBar::SetNetworkText);
    connect(PageNet, &TNetworkPage::adapterLinesChanged, PageInfo, &TInfoPage::SetAdapterInfo);
    connect(PageCOM, &TSerialTermPage::ifModeRequested, PageNet->IFModeForm(), &QWidget::show);
    connect(PageNet, &TNetworkPage::webNavigationRequested, PageWeb, &TWebPage::NavigateTo);
    connect(PageNet->SetupDevPager, &TSetupPager::ZQS16SettingsRequested, this, &TMainForm::ShowCfgZQS16Form);

    TActivity& activity = FContext.Activity();
    connect(&activity, &TActivity::statusChanged, this, &TMainForm::ShowStatus);
    connect(&activity, &TActivity::backgroundStatusChanged, this, &TMainForm::ShowBackgroundStatus);
    connect(&activity, &TActivity::progressChanged, this, &TMainForm::ShowProgress);
    connect(&activity, &TActivity::busyChanged, this, &TMainForm::SetBusy);
    connect(&activity, &TActivity::failed, this, &TMainForm::ShowFailure);
    // A refusal from the pinger goes straight to an error box, not through the status bar.
    connect(&FContext.Pinger(), &TPinger::refused, this, [this](const QString& message) { ErrorBox(message); });

    FStatusBar->SetNetworkText(QString());
    // An empty option means the usual location from GetIniFileName.
    FIniFile = options.iniFile.isEmpty() ? GetIniFileName() : options.iniFile;
    // The information page stays current until FormShow decides from the loaded settings.
    MainPager->setCurrentWidget(PageInfo);

    // The start-up delay counts from the first showing, because FormShow is what starts this
    // timer.
    StartTimer.setSingleShot(true);
    StartTimer.setInterval(options.startDelayMs);
    connect(&StartTimer, &QTimer::timeout, this, &TMainForm::StartTimerTimer);
    // The poller runs from construction until closeEvent stops it.
    FContext.Poller().Start();
}

TMainForm::~TMainForm()
{
    DestroyProgressForm();
}

// ---- Status, progress, busy state ------------------------------------------

void TMainForm::ShowStatus(const QString& text)
{
    // Stamps the time of the last user report, which ShowBackgroundStatus checks.
    FUserStatusTicks = GetTickCount32();
    FStatusBar->SetStatusText(text);
}

void TMainForm::ShowBackgroundStatus(const QString& text)
{
    constexpr uint32_t kUserStatusStandsMs = 30000;
    // Background text waits while a user status is younger than 30 s. The unsigned difference
    // stays right across wrap-around: a stamp of 4294967000 and now = 1000 give 1296 ms, so the
    // text is still held.
    if (FUserStatusTicks && GetTickCount32() - *FUserStatusTicks < kUserStatusStandsMs) return;
    // Once 30 s have passed the stamp is cleared, and later background texts pass without the
    // check.
    FUserStatusTicks.reset();
    FStatusBar->SetStatusText(text);
}

void TMainForm::ShowProgress(int percent) { FStatusBar->SetProgress(percent); }

void TMainForm::SetBusy(bool busy)
{
    // The main page cannot change while an operation waits in the busy state.
    MainPager->tabBar()->setEnabled(!busy);
    // Any earlier indicator goes first, so at most one exists. A new one is made for each busy
    // start and shows itself only after its delay.
    DestroyProgressForm();
    if (busy) FProgressForm = new TProgressForm(this);
}

void TMainForm::DestroyProgressForm()
{
    // QPointer gives null when the form is already gone, and deleting null does nothing, so this
    // may run any number of times.
    delete FProgressForm.data();
    FProgressForm = nullptr;
}

void TMainForm::HandleException(const std::exception& error) { ShowFailure(QString::fromUtf8(error.what())); }

void TMainForm::ShowFailure(const QString& message)
{
    // The failure also becomes the status, which stamps it as a user report for the next 30 s.
    ShowStatus(message);
    ::ErrorBox(this, message);
}

void TMainForm::Guarded(const std::function<void()>& command)
{
    // Only exceptions derived from std::exception are caught and shown; anything else propagates
    // to the caller.
    try {
        command();
    } catch (const std::exception& e) {
        HandleException(e);
    }
}

void TMainForm::ShowFileName(const QString& path)
{
    // Example: the path /home/u/list.qra gives "list - " followed by the program title. An empty
    // path shows the title alone.
    setWindowTitle(path.isEmpty() ? FQRATitle : QFileInfo(path).completeBaseName() + QStringLiteral(" - ") + FQRATitle);
}

// ---- Message boxes ---------------------------------------------------------------

void TMainForm::ErrorBox(const QString& text) { ::ErrorBox(this, text); }

void TMainForm::InfoBox(const QString& text) { ::InfoBox(this, text); }

bool TMainForm::WarningQuestionBox(const QString& text) { return ::WarningQuestionBox(this, text); }

bool TMainForm::QuestionBox(const QString& text) { return ::QuestionBox(this, text); }

QString TMainForm::InputQuery(const QString& caption, const QString& prompt, const QString& initial)
{
    // The one line the program asks for is a device's new description, which
    // the record holds in 27 bytes (the last of its 28 ends the text).
    constexpr int kDescriptionBytes = sizeof(TXPORTChannel2Params::description) - 1;
    // The dialog receives the 27-byte limit. Cancel gives back the initial text, as IUserDialogs
    // requires.
    TInputQueryForm dialog(caption, prompt, initial, kDescriptionBytes, this);
    return dialog.exec() == QDialog::Accepted ? dialog.Text() : initial;
}

// ---- Settings ----------------------------------------------------------------

void TMainForm::LoadSettings()
{
    // The current placement becomes the default, so window keys missing from the file leave the
    // window where it is.
    TSettings defaults = FSettings;
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    defaults.Window.Left = x();
    defaults.Window.Top = y();
    defaults.Window.Width = normal.width();
    defaults.Window.Height = normal.height();
    FSettings = ::LoadSettings(FIniFile, defaults);

    // Without a primary screen, a 1920×1080 screen is assumed for the placement check.
    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(1920, 1080);
    // ClampWindowPlacement adjusts the stored rectangle against the screen size before the window
    // is moved and resized.
    const QRect placed = ClampWindowPlacement(FSettings.Window.WindowRect(), screen);
    move(placed.topLeft());
    resize(placed.size());
    // Maximizing is applied after the normal placement, which is what the window returns to when
    // un-maximized.
    if (FSettings.Window.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
    // The terminal section goes to both the serial page and the telnet page, and the ZQ page also
    // receives the serial port paths.
    PageNet->LoadSettings(FSettings.Network);
    PageNet->SetFirmwareSettings(FSettings.Firmware);
    PageWeb->LoadSettings(FSettings.Web);
    PageInfo->SetShowInfo(FSettings.Info.ShowInfo);
    PageCOM->LoadSettings(FSettings.Terminal);
    PageNet->TelnetPage->LoadSettings(FSettings.Terminal);
    PageNet->SetupDevPager->PageZQ->LoadSettings(FSettings.ZQ);
    PageNet->SetupDevPager->PageZQ->SetPortPaths(FSettings.Terminal.COMPortPaths);
}

void TMainForm::SaveSettings()
{
    TWindowSettings& window = FSettings.Window;
    window.Maximized = isMaximized();
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    // When maximized or minimized, the normal geometry is stored instead of the current one, so
    // the next start gets the unmaximized size and place.
    const QPoint topLeft = isMaximized() || isMinimized() ? normal.topLeft() : pos();
    window.Left = topLeft.x();
    window.Top = topLeft.y();
    window.Width = normal.width();
    window.Height = normal.height();
    FSettings.Network = PageNet->SaveSettings();
    FSettings.Web = PageWeb->SaveSettings();
    FSettings.Info.ShowInfo = PageInfo->ShowInfo();
    // The serial and telnet pages write into the same terminal section in turn, and the telnet
    // page writes last.
    PageCOM->SaveSettings(FSettings.Terminal);
    PageNet->TelnetPage->SaveSettings(FSettings.Terminal);
    FSettings.ZQ = PageNet->SetupDevPager->PageZQ->SaveSettings();
    ::SaveSettings(FIniFile, FSettings);
}

// ---- Start-up and closing ------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // FormShow runs on the first showing only; later showings skip it.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    FQRATitle = MakeQRATitle(QStringLiteral(QRA_VERSION));
    ShowFileName(PageNet->FileName());
    // A failure to load the settings is shown, and the rest of the start-up goes on with the
    // current values.
    Guarded([this] { LoadSettings(); });
    // The information page opens first only when its setting says so; otherwise the network page
    // does.
    MainPager->setCurrentWidget(PageInfo->ShowInfo() ? static_cast<QWidget*>(PageInfo) : PageNet);
    PageNet->SetShowing(MainPager->currentWidget() == PageNet);
    // A discovery activation failure is shown, and the start-up continues without it.
    Guarded([this] { FContext.Discovery().Activate(); });
    PageNet->UpdateControls();
    // Deferred start-up: StartTimerTimer runs after startDelayMs, which defaults to 1000.
    StartTimer.start();
}

void TMainForm::StartTimerTimer()
{
    StartTimer.stop();
    // The network page starts up, opening the command-line list when one was given.
    PageNet->StartUp(FOptions.listFile);
}

void TMainForm::StartUpdateCheck()
{
    if (FUpdateCheck) return;  // once per run
    TUpdateCheckOptions options = FOptions.update;
    // The URL comes from the loaded settings, so this runs only after FormShow has loaded them.
    options.InfoURL = FSettings.Update.URL;
    // FHandOver is the built-in hand-over unless a test replaced it through SetInstallerHandOver.
    FUpdateCheck = std::make_unique<TUpdateCheck>(options, FContext.Activity(), *this, *FHandOver);
    // The installer takes over: the program ends (queued, out of the check's handler).
    connect(FUpdateCheck.get(), &TUpdateCheck::closeRequested, this, &QWidget::close, Qt::QueuedConnection);
    FUpdateCheck->Start();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A running operation is stopped first: its waits end at once, it
    // unwinds (the busy state off, nothing more sent), and the window closes
    // when the last task has ended.
    TActivity& activity = FContext.Activity();
    // Stopping a device update mid-way may leave it half-flashed: ask.
    if (!activity.Stopping() && PageNet->UpdateRunning() &&
        !WarningQuestionBox(QStringLiteral("Probíhá aktualizace zařízení; jejím přerušením může zařízení zůstat "
                                           "nefunkční.\r\n\r\nOpravdu chcete program ukončit?"))) {
        // Declining keeps the window open and the update running.
        event->ignore();
        return;
    }
    // While tasks are alive the close is refused, and it is issued again, queued, when the
    // activity goes idle. Stop and that connection happen only once, so further close attempts
    // during stopping add nothing.
    if (activity.LiveTasks() > 0) {
        event->ignore();
        if (!activity.Stopping()) {
            connect(&activity, &TActivity::idle, this, &QWidget::close, Qt::QueuedConnection);
            activity.Stop();
        }
        return;
    }
    activity.Stop();  // nothing starts any more
    StartTimer.stop();
    FUpdateCheck.reset();  // an unfinished download ends and its file goes
    FContext.Poller().Stop();
    FContext.Discovery().Deactivate();
    // A settings file that cannot be written must not keep the program
    // open, but the user learns that this session's settings are lost.
    Guarded([this] { SaveSettings(); });
    QMainWindow::closeEvent(event);
}

void TMainForm::ShowCfgZQS16Form()
{
    // Made at first use rather than at start: the start-up stays as quick as
    // it was and lists the serial ports once; hidden afterwards, it keeps
    // its state for the rest of the run all the same.
    if (!FCfgZQS16Form) FCfgZQS16Form = new TCfgZQS16Form(FSettings.Terminal.COMPortPaths, this);
    // Shown, raised and activated, so a hidden or covered dialog comes to the front.
    FCfgZQS16Form->show();
    FCfgZQS16Form->raise();
    FCfgZQS16Form->activateWindow();
}

void TMainForm::changeEvent(QEvent* event)
{
    // A window state change such as minimizing or maximizing removes the busy indicator. SetBusy
    // makes a new one only at the next busy start.
    if (event->type() == QEvent::WindowStateChange) DestroyProgressForm();
    QMainWindow::changeEvent(event);
}
