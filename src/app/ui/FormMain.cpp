#include "app/ui/FormMain.h"

#include "app/ui/InfoPage.h"
#include "app/ui/MainStatusBar.h"
#include "xport/ui/NetworkPage.h"
#include "xport/ui/NetworkParamsPanel.h"
#include "app/TickClock.h"
#include "devicelist/ui/DeviceListMenu.h"
#include "devicelist/ui/DeviceListView.h"
#include "devicelist/ui/FormEnterIP.h"
#include "devicesetup/ui/FormChooseDType.h"
#include "devicesetup/ui/FormIFMode.h"
#include "devicesetup/ui/SetupPager.h"
#include "xport/ui/FormInputQuery.h"
#include "xport/ui/FormIPRange.h"
#include "xport/ui/IPAddressEdit.h"
#include "app/ui/MsgDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString MakeQRATitle(const QString& version)
{
    return QStringLiteral("QRA ") + version + (version.isEmpty() ? QString() : QStringLiteral(" ")) +
           QStringLiteral("| KORVEX");
}

}  // namespace

TMainForm::TMainForm(const TOptions& options, QWidget* parent)
    : QMainWindow(parent), FOptions(options), FDiscovery(FDeviceList, FActivity, options.port),
      FPoller(FDeviceList, FDiscovery, FActivity), FConfigExchange(FActivity, options.port),
      FDeviceSetup(FConfigExchange, FDeviceList, FActivity, *this), FPinger(FActivity),
      FNetworkConfigOps(FDeviceList, FDiscovery, FConfigExchange, FDeviceSetup, FPinger, FActivity, *this, *this,
                        FLocalNetwork)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(QIcon(QStringLiteral(":/qra.svg")));
    resize(1284, 806);

    MainPager = new QTabWidget(this);
    MainPager->setObjectName(QStringLiteral("MainPager"));
    MainPager->setAccessibleName(QStringLiteral("Hlavní stránky"));
    MainPager->setTabPosition(QTabWidget::West);
    MainPager->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 32px; min-height: 150px; }"));
    PageNet = new TNetworkPage(FDeviceList, MainPager);
    PageCOM = new QWidget(MainPager);
    PageCOM->setObjectName(QStringLiteral("PageCOM"));
    {
        auto* layout = new QVBoxLayout(PageCOM);
        auto* label = new QLabel(QStringLiteral("<b>Nastavení přes sériový port</b>"), PageCOM);
        label->setAlignment(Qt::AlignCenter);
        label->setEnabled(false);
        layout->addWidget(label);
    }
    PageInfo = new TInfoPage(MainPager);
    MainPager->addTab(PageNet, QStringLiteral("Nastavení přes síť"));
    MainPager->addTab(PageCOM, QStringLiteral("Nastavení přes sériový port"));
    MainPager->addTab(PageInfo, QStringLiteral("Informace"));
    setCentralWidget(MainPager);

    FStatusBar = new TMainStatusBar(this);
    setStatusBar(FStatusBar);

    // The dialogs live for the whole run and keep what the user chose.
    FEnterIPForm = new TEnterIPForm(this);
    FIFModeForm = new TIFModeForm(this);
    FChooseDTypeForm = new TChooseDTypeForm(this);
    FDeviceListMenu =
        new TDeviceListMenu(FDeviceList, *PageNet->DeviceList, FDiscovery, FActivity, *this, *FEnterIPForm, this);
    PageNet->BtnDeviceList->setMenu(FDeviceListMenu);
    connect(FDeviceListMenu, &TDeviceListMenu::ExitRequested, this, &QWidget::close);

    connect(PageNet->BtnSearchDevicesBroadcast, &QPushButton::clicked, this, &TMainForm::BtnSearchDevicesBroadcastClick);
    connect(PageNet->BtnSearchDevicesInterval, &QPushButton::clicked, this, &TMainForm::BtnSearchDevicesIntervalClick);
    connect(PageNet->BtnRefresh, &QPushButton::clicked, this, [this] { Guarded([this] { BtnRefreshClick(); }); });
    connect(PageNet->DeviceList, &TDeviceListView::FocusedItemChanged, this, &TMainForm::DeviceListChange);
    connect(PageInfo, &TInfoPage::GoToNetworkPage, this, [this] { MainPager->setCurrentWidget(PageNet); });

    // An entry that goes away must not be mistaken for a later one.
    connect(&FDeviceList, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { FItemFocused = nullptr; });
    connect(&FDeviceList, &QAbstractItemModel::modelAboutToBeReset, this, [this] { FItemFocused = nullptr; });

    // After a search the first entry is selected whichever page shows; the
    // list takes the focus when the network page shows.
    connect(&FDiscovery, &TDiscovery::searchFinished, this, [this] {
        PageNet->DeviceList->SelectFirstIfNone();
        UpdateControls();
        FocusDeviceList(QString());
    });
    connect(&FDiscovery, &TDiscovery::deviceFound, this, &TMainForm::FocusDeviceList);
    connect(&FActivity, &TActivity::statusChanged, this, &TMainForm::ShowStatus);
    connect(&FActivity, &TActivity::backgroundStatusChanged, this, &TMainForm::ShowBackgroundStatus);
    connect(&FActivity, &TActivity::progressChanged, this, &TMainForm::ShowProgress);
    connect(&FActivity, &TActivity::busyChanged, this, &TMainForm::SetBusy);
    connect(&FActivity, &TActivity::runningChanged, this, &TMainForm::UpdateControls);
    connect(&FActivity, &TActivity::failed, this, &TMainForm::ShowFailure);
    connect(&FPinger, &TPinger::refused, this, [this](const QString& message) { ErrorBox(message); });
    ConnectNetworkControls();

    FStatusBar->SetNetworkText(QString());
    ClearSetupPages();
    FIniFile = options.iniFile.isEmpty() ? GetIniFileName() : options.iniFile;
    MainPager->setCurrentWidget(PageInfo);

    StartTimer.setSingleShot(true);
    StartTimer.setInterval(options.startDelayMs);
    connect(&StartTimer, &QTimer::timeout, this, &TMainForm::StartTimerTimer);
    FPoller.Start();
}

TMainForm::~TMainForm()
{
    DestroyProgressForm();
}

// ---- Status, progress, busy state ------------------------------------------

void TMainForm::ShowStatus(const QString& text)
{
    FUserStatusTicks = GetTickCount32();
    FStatusBar->SetStatusText(text);
}

void TMainForm::ShowBackgroundStatus(const QString& text)
{
    constexpr uint32_t kUserStatusStandsMs = 30000;
    if (FUserStatusTicks && GetTickCount32() - *FUserStatusTicks < kUserStatusStandsMs) return;
    FUserStatusTicks.reset();
    FStatusBar->SetStatusText(text);
}

void TMainForm::ShowProgress(int percent) { FStatusBar->SetProgress(percent); }

void TMainForm::SetBusy(bool busy)
{
    UpdateControls();
    DestroyProgressForm();
    if (busy) FProgressForm = new TProgressForm(this);
}

void TMainForm::DestroyProgressForm()
{
    delete FProgressForm.data();
    FProgressForm = nullptr;
}

void TMainForm::UpdateControls()
{
    const bool busy = FActivity.Busy();
    // A running operation keeps the others from starting, as the busy state
    // does; it no longer freezes the window to do so.
    const bool ready = FDiscovery.Active() && !busy && !FActivity.Running();
    PageNet->DeviceList->setEnabled(!busy);
    PageNet->CBAdapters->setEnabled(!busy);
    for (QWidget* w : {static_cast<QWidget*>(PageNet->BtnDeviceList), static_cast<QWidget*>(PageNet->BtnSearchDevicesBroadcast),
                       static_cast<QWidget*>(PageNet->BtnSearchDevicesInterval), static_cast<QWidget*>(PageNet->BtnRefresh)})
        w->setEnabled(ready);
    for (QAction* a : {FDeviceListMenu->MenuDeviceListAdd, FDeviceListMenu->MenuDeviceListClear,
                       FDeviceListMenu->MenuDeviceListSaveToFile, FDeviceListMenu->MenuDeviceListLoadFromFile})
        a->setEnabled(ready);
    for (QWidget* w : {static_cast<QWidget*>(PageNet->LowerPanel->BtnAssignIPByMAC),
                       static_cast<QWidget*>(PageNet->BtnChangeDesc), static_cast<QWidget*>(PageNet->BtnTest)})
        w->setEnabled(ready);
    const bool selected = !SelectedDeviceIP().isEmpty();
    const bool deviceReady = ready && selected;
    PageNet->LowerPanel->BtnSetDevNWCfg->setEnabled(deviceReady);
    PageNet->SetupDevPager->SetDeviceReady(deviceReady);
    PageNet->LowerPanel->DeviceParams->setVisible(selected);
    PageNet->LowerPanel->LLoadConfig->setVisible(deviceReady);
    // The main page cannot change while an operation runs.
    MainPager->tabBar()->setEnabled(!busy);
}

void TMainForm::HandleException(const std::exception& error) { ShowFailure(QString::fromUtf8(error.what())); }

void TMainForm::ShowFailure(const QString& message)
{
    ShowStatus(message);
    ::ErrorBox(this, message);
}

void TMainForm::PingHost(const QString& address)
{
    FActivity.Launch([this, address]() -> QCoro::Task<> { co_await FPinger.PingHost(address); });
}

void TMainForm::Guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& e) {
        HandleException(e);
    }
}

// ---- Message boxes ---------------------------------------------------------------

void TMainForm::ErrorBox(const QString& text) { ::ErrorBox(this, text); }

void TMainForm::InfoBox(const QString& text) { ::InfoBox(this, text); }

bool TMainForm::WarningQuestionBox(const QString& text) { return ::WarningQuestionBox(this, text); }

QString TMainForm::InputQuery(const QString& caption, const QString& prompt, const QString& initial)
{
    // The one line the program asks for is a device's new description, which
    // the record holds in 27 bytes (the last of its 28 ends the text).
    constexpr int kDescriptionBytes = sizeof(TXPORTChannel2Params::description) - 1;
    TInputQueryForm dialog(caption, prompt, initial, kDescriptionBytes, this);
    return dialog.exec() == QDialog::Accepted ? dialog.Text() : initial;
}

// ---- Searches ----------------------------------------------------------------

void TMainForm::BtnSearchDevicesBroadcastClick()
{
    RunOperation([this]() -> QCoro::Task<> { co_await FDiscovery.SearchDevicesBroadcast(); });
}

void TMainForm::BtnSearchDevicesIntervalClick()
{
    RunOperation([this]() -> QCoro::Task<> {
        TIPRangeForm form(this);
        form.SetRange(FSettings.SearchRangeIP1, FSettings.SearchRangeIP2);
        if (form.exec() != QDialog::Accepted) co_return;
        FSettings.SearchRangeIP1 = form.IP1();
        FSettings.SearchRangeIP2 = form.IP2();
        co_await FDiscovery.SearchDevicesInRange(FSettings.SearchRangeIP1, FSettings.SearchRangeIP2);
    });
}

// ---- Settings ----------------------------------------------------------------

void TMainForm::LoadSettings()
{
    TSettings defaults = FSettings;
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    defaults.Left = x();
    defaults.Top = y();
    defaults.Width = normal.width();
    defaults.Height = normal.height();
    FSettings = ::LoadSettings(FIniFile, defaults);

    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(1920, 1080);
    const QRect placed = ClampWindowPlacement(FSettings.WindowRect(), screen);
    move(placed.topLeft());
    resize(placed.size());
    if (FSettings.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
    FFileName = FSettings.FileName;
    TDiscoveryLimits limits = FDiscovery.Limits();
    limits.maxEntries = FSettings.DeviceListMaxCount;
    FDiscovery.SetLimits(limits);
    PageInfo->SetShowInfo(FSettings.ShowInfo);
    PageNet->LowerPanel->EMAC->setText(FSettings.MAC);
    PageNet->LowerPanel->EIPAssign->setText(FSettings.AssignIP);
}

void TMainForm::SaveSettings()
{
    FSettings.Maximized = isMaximized();
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const QPoint topLeft = isMaximized() || isMinimized() ? normal.topLeft() : pos();
    FSettings.Left = topLeft.x();
    FSettings.Top = topLeft.y();
    FSettings.Width = normal.width();
    FSettings.Height = normal.height();
    FSettings.FileName = FFileName;
    FSettings.ShowInfo = PageInfo->ShowInfo();
    FSettings.MAC = PageNet->LowerPanel->EMAC->text();
    FSettings.AssignIP = PageNet->LowerPanel->EIPAssign->text();
    ::SaveSettings(FIniFile, FSettings);
}

// ---- Start-up and closing ------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    FQRATitle = MakeQRATitle(QStringLiteral(QRA_VERSION));
    setWindowTitle(FQRATitle);
    Guarded([this] { LoadSettings(); });
    MainPager->setCurrentWidget(PageInfo->ShowInfo() ? static_cast<QWidget*>(PageInfo) : PageNet);
    Guarded([this] { FDiscovery.Activate(); });
    UpdateControls();
    StartTimer.start();
}

void TMainForm::StartTimerTimer()
{
    StartTimer.stop();
    PageNet->RightPager->setCurrentWidget(PageNet->SetupPage);
    if (!FFileName.isEmpty() && QFileInfo(FFileName).isFile()) {
        try {
            FDeviceListMenu->LoadDeviceList(FFileName);
        } catch (const std::exception& e) {
            HandleException(e);
            return;  // the remaining start-up steps wait for the next run
        }
        FIPWatch.Start();
        return;
    }
    RunOperation([this]() -> QCoro::Task<> {
        co_await FDiscovery.SearchDevicesBroadcast();
        FIPWatch.Start();  // not after a failed search: it waits for the next run
    });
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A running operation is stopped first: its waits end at once, it
    // unwinds (the busy state off, nothing more sent), and the window closes
    // when the last task has ended.
    if (FActivity.LiveTasks() > 0) {
        event->ignore();
        if (!FActivity.Stopping()) {
            connect(&FActivity, &TActivity::idle, this, &QWidget::close, Qt::QueuedConnection);
            FActivity.Stop();
        }
        return;
    }
    FActivity.Stop();  // nothing starts any more
    StartTimer.stop();
    FPoller.Stop();
    FDiscovery.Deactivate();
    // A settings file that cannot be written must not keep the program
    // open, but the user learns that this session's settings are lost.
    Guarded([this] { SaveSettings(); });
    QMainWindow::closeEvent(event);
}

void TMainForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) DestroyProgressForm();
    QMainWindow::changeEvent(event);
}
