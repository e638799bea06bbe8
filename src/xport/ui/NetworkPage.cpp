/*
 * Builds the network page and connects it to the shared core objects in TAppContext. The
 * constructor lays out the widgets, creates the long-lived dialogs and the device list menu, and
 * then wires every control. Clicks become coroutine tasks handed to the activity through Run,
 * while pings go through Launch. UpdateControls enables the controls from the activity's busy and
 * running state, the discovery's state and the selection, and it runs again on each of their
 * signals. The settings pass through LoadSettings and SaveSettings, and StartUp either opens a
 * list file or runs a broadcast search before it starts the connectivity watch.
 */
#include "xport/ui/NetworkPage.h"

#include "app/AppContext.h"
#include "app/UserDialogs.h"
#include "devicelist/ui/DeviceListMenu.h"
#include "devicelist/ui/DeviceListView.h"
#include "devicelist/ui/FormEnterIP.h"
#include "devicesetup/DeviceInfoRequest.h"
#include "devicesetup/ui/FormChooseDType.h"
#include "devicesetup/ui/FormIFMode.h"
#include "devicesetup/ui/SetupPager.h"
#include "firmware/ui/FormXPORTupdate.h"
#include "firmware/ui/PageZQ.h"
#include "terminals/ui/TelnetPage.h"
#include "xport/ui/FormIPRange.h"
#include "xport/ui/IPAddressEdit.h"
#include "xport/ui/NetworkParamsPanel.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Makes a plain QPushButton carrying an object name and a tooltip. The object name is what
// findChild and style sheets match on.
QPushButton* ToolButton(const QString& objectName, const QString& text, const QString& hint, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setToolTip(hint);
    return button;
}

// A page whose content a later part of the program provides.
QWidget* PlaceholderPage(const QString& objectName, const QString& caption)
{
    // The page has no parent here; addTab on the QTabWidget reparents it and takes ownership. The
    // caption is escaped because it is placed inside <b> markup, and the disabled label draws
    // greyed out.
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("<b>%1</b>").arg(caption.toHtmlEscaped()), page);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);
    return page;
}

}  // namespace

// The order matters. BuildLayout must come first because the menu is given *DeviceList and the
// panel. The menu must exist before ConnectControls and ConnectDeviceOperations connect its
// signals and actions. ClearSetupPages runs last, once every widget exists. FNetworkConfigOps is
// built in the initializer list with *this as its host, after FContext, which is declared before
// it.
TNetworkPage::TNetworkPage(TAppContext& context, QWidget* parent)
    : QWidget(parent), FContext(context),
      FNetworkConfigOps(context.DeviceList(), context.Discovery(), context.ConfigExchange(), context.DeviceSetup(),
                        context.Pinger(), context.Activity(), context.Dialogs(), *this, context.LocalNetwork())
{
    setObjectName(QStringLiteral("PageNet"));
    BuildLayout();
    // The dialogs live for the whole run and keep what the user chose.
    FEnterIPForm = new TEnterIPForm(this);
    FIFModeForm = new TIFModeForm(this);
    FXPORTupdateForm = new TXPORTupdateForm(context.Activity(), context.Dialogs(), this);
    FChooseDTypeForm = new TChooseDTypeForm(this);
    FDeviceListMenu = new TDeviceListMenu(context.DeviceList(), *DeviceList, context.Discovery(), context.Activity(),
                                          *this, *FEnterIPForm, this);
    // The menu belongs to the tool button; with InstantPopup, set below, a click opens it
    // directly.
    BtnDeviceList->setMenu(FDeviceListMenu);
    ConnectControls();
    ConnectDeviceOperations();
    ClearSetupPages();
}

void TNetworkPage::BuildLayout()
{
    TDeviceList& list = FContext.DeviceList();

    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("LeftPanel"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 4, 4);

    auto* toolBar = new QHBoxLayout;
    BtnDeviceList = new QToolButton(left);
    BtnDeviceList->setObjectName(QStringLiteral("BtnDeviceList"));
    BtnDeviceList->setText(QStringLiteral("Seznam..."));
    BtnDeviceList->setToolTip(QStringLiteral("Načíst nebo uložit seznam zařízení..."));
    BtnDeviceList->setPopupMode(QToolButton::InstantPopup);
    BtnDeviceList->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BtnSearchDevicesBroadcast =
        ToolButton(QStringLiteral("BtnSearchDevicesBroadcast"), QStringLiteral("Prohledat místní síť..."),
                   QStringLiteral("Vyhledá všechna zařízení na bázi modulu XPort v lokální síti ..."), left);
    BtnSearchDevicesInterval =
        ToolButton(QStringLiteral("BtnSearchDevicesInterval"), QStringLiteral("Hledat v jiné síti..."),
                   QStringLiteral("Vyhledá všechna zařízení v intervalu IP adres"), left);
    BtnRefresh = ToolButton(QStringLiteral("BtnRefresh"), QStringLiteral("Obnovit..."),
                            QStringLiteral("Načte znovu údaje všech zařízení ve výpisu..."), left);
    BtnChangeDesc = ToolButton(QStringLiteral("BtnChangeDesc"), QStringLiteral("Změna popisu"),
                               QStringLiteral("Změnit popis zařízení..."), left);
    BtnTest = ToolButton(QStringLiteral("BtnTest"), QStringLiteral("Test <->"),
                         QStringLiteral("<b>Test komunikace</b><br>Během testu (cca 5s) by na síťovém konektoru "
                                        "označeného zařízení <br>měly svítit obě LED nebo pravá blikat (podle doby "
                                        "odezvy)...<br>Význam LED: SÍŤ - DATA (z pohledu LED nahoře)"),
                         left);
    // The tooltip is rich text, so the accessible name and description are given separately as
    // plain text.
    BtnTest->setAccessibleName(QStringLiteral("Test komunikace"));
    // The hint is markup for the eye; a screen reader gets its words.
    BtnTest->setAccessibleDescription(
        QStringLiteral("Během testu (cca 5s) by na síťovém konektoru označeného zařízení měly svítit obě LED nebo "
                       "pravá blikat (podle doby odezvy)... Význam LED: SÍŤ - DATA (z pohledu LED nahoře)"));
    BtnDevicePING = ToolButton(QStringLiteral("BtnDevicePING"), QStringLiteral("PING"),
                               QStringLiteral("PING na vybrané zařízení..."), left);
    BtnDevicePING->setAccessibleName(QStringLiteral("PING na vybrané zařízení"));
    toolBar->addWidget(BtnDeviceList);
    toolBar->addWidget(BtnSearchDevicesBroadcast);
    toolBar->addWidget(BtnSearchDevicesInterval);
    toolBar->addWidget(BtnRefresh);
    toolBar->addStretch();
    leftLayout->addLayout(toolBar);
    auto* deviceTools = new QHBoxLayout;
    deviceTools->addWidget(BtnChangeDesc);
    deviceTools->addWidget(BtnTest);
    deviceTools->addWidget(BtnDevicePING);
    deviceTools->addStretch();
    leftLayout->addLayout(deviceTools);

    auto* adapterRow = new QHBoxLayout;
    LAdapter = new QLabel(QStringLiteral("Adaptér:"), left);
    CBAdapters = new QComboBox(left);
    CBAdapters->setObjectName(QStringLiteral("CBAdapters"));
    // With this policy the combo box does not widen to the longest adapter name, so a long name
    // cannot push the left side wider.
    CBAdapters->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    LAdapter->setBuddy(CBAdapters);
    adapterRow->addWidget(LAdapter);
    adapterRow->addWidget(CBAdapters, 1);
    leftLayout->addLayout(adapterRow);

    DeviceList = new TDeviceListView(list, left);
    // Stretch 1 gives the device list all the extra height; the parameters panel keeps its own
    // size.
    leftLayout->addWidget(DeviceList, 1);

    LowerPanel = new TNetworkParamsPanel(left);
    leftLayout->addWidget(LowerPanel);

    RightPager = new QTabWidget(this);
    RightPager->setObjectName(QStringLiteral("RightPager"));
    RightPager->setAccessibleName(QStringLiteral("Nastavení zařízení"));
    // This page has no parent yet either; addTab below takes it.
    SetupPage = new QWidget;
    SetupPage->setObjectName(QStringLiteral("SetupPage"));
    SetupDevPager = new TSetupPager(FContext, SetupPage);
    auto* setupLayout = new QVBoxLayout(SetupPage);
    setupLayout->addWidget(SetupDevPager);
    WebPage = PlaceholderPage(QStringLiteral("WebPage"), QStringLiteral("Nastavení přes WEB"));
    TelnetPage = new TTelnetPage(FContext.Activity());
    RightPager->addTab(SetupPage, QStringLiteral("Nastavení dle typu"));
    RightPager->addTab(WebPage, QStringLiteral("Nastavení přes WEB"));
    RightPager->addTab(TelnetPage, QStringLiteral("Nastavení přes TELNET"));

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->addWidget(left);
    Splitter->addWidget(RightPager);
    // Only index 1, the right pager, gets a stretch factor, so growing the window widens the right
    // side while the left keeps its width.
    Splitter->setStretchFactor(1, 1);
    // The left side starts wide enough for every column of the device list,
    // whose address and MAC columns widen with the font, and for its scroll
    // bar; the right side takes the rest and all that the window grows.
    const QMargins margins = leftLayout->contentsMargins();
    // Example: a list hint of 560 plus margins of 4 and 4 gives 568, so max picks 582. A hint of
    // 600 gives 608, which wins. The splitter scales the two numbers to the space it actually has.
    Splitter->setSizes({std::max(582, DeviceList->sizeHint().width() + margins.left() + margins.right()), 700});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter);
}

// ---- Wiring --------------------------------------------------------------------

bool TNetworkPage::Run(std::function<QCoro::Task<>()> operation) { return FContext.Activity().Run(std::move(operation)); }

// Wires the search and list controls, the adapter choice, the list model's signals and the
// activity's signals. FDeviceListMenu must already exist because its ExitRequested is connected
// here.
void TNetworkPage::ConnectControls()
{
    TActivity& activity = FContext.Activity();
    TDiscovery& discovery = FContext.Discovery();
    connect(BtnSearchDevicesBroadcast, &QPushButton::clicked, this, &TNetworkPage::BtnSearchDevicesBroadcastClick);
    connect(BtnSearchDevicesInterval, &QPushButton::clicked, this, &TNetworkPage::BtnSearchDevicesIntervalClick);
    connect(BtnRefresh, &QPushButton::clicked, this, &TNetworkPage::BtnRefreshClick);
    connect(DeviceList, &TDeviceListView::FocusedItemChanged, this, &TNetworkPage::DeviceListChange);
    connect(FDeviceListMenu, &TDeviceListMenu::ExitRequested, this, &TNetworkPage::exitRequested);
    connect(CBAdapters, &QComboBox::activated, this, &TNetworkPage::CBAdaptersSelect);
    connect(&FContext.IPWatch(), &TIPWatch::StatusChanged, this, &TNetworkPage::RefreshAdapterList);

    // An entry that goes away must not be mistaken for a later one.
    connect(&FContext.DeviceList(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { FItemFocused = nullptr; });
    connect(&FContext.DeviceList(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { FItemFocused = nullptr; });
    // A record that arrives for the selected device fills its pages.
    connect(&FContext.DeviceList(), &TDeviceList::ItemConfigUpdated, this, [this](TDeviceListItem* item, bool firstLoad) {
        // Only the first record loaded for the entry selected now refreshes the pages.
        if (firstLoad && item == SelectedItem()) UpdateSetupPages();
    });

    // After a search the first entry is selected whether the page shows or
    // not; the list takes the focus when it shows.
    connect(&discovery, &TDiscovery::searchFinished, this, [this] {
        // An existing selection is kept; only an empty one moves to the first entry. The controls
        // are updated because the end of a search can change their readiness.
        DeviceList->SelectFirstIfNone();
        UpdateControls();
        FocusDeviceList(QString());
    });
    // Each device found passes its address to FocusDeviceList, as it arrives.
    connect(&discovery, &TDiscovery::deviceFound, this, &TNetworkPage::FocusDeviceList);
    // The system's limits met a large plant: the remedy in a box (the
    // discovery asks once per run), after the search that met them ended.
    connect(&discovery, &TDiscovery::remedyNeeded, this, [this](const QString& text) {
        // The zero-delay timer shows the box from the event loop after the signal's sender has
        // returned, so the box's own loop never runs inside the discovery's code. The text is
        // captured by value for the later call.
        QTimer::singleShot(0, this, [this, text] { FContext.Dialogs().InfoBox(text); });
    });
    // Both activity signals recompute readiness, since busy and running each disable controls in
    // UpdateControls.
    connect(&activity, &TActivity::busyChanged, this, &TNetworkPage::UpdateControls);
    connect(&activity, &TActivity::runningChanged, this, &TNetworkPage::UpdateControls);
}

// Wires the operations on a device: the parameters panel, description, test, type, update, info
// requests, pings, the pager, the Telnet page and the ZQ page. Field texts are read at click time
// and captured by value, as in the lambdas below.
void TNetworkPage::ConnectDeviceOperations()
{
    TNetworkParamsPanel* panel = LowerPanel;
    connect(panel->BtnAssignIPByMAC, &QPushButton::clicked, this, [this, panel] {
        const QString mac = panel->EMAC->text(), ip = panel->EIPAssign->text().trimmed();
        Run([this, mac, ip]() -> QCoro::Task<> { co_await FNetworkConfigOps.AssignIPByMAC(mac, ip); });
    });
    connect(panel->BtnSetDevNWCfg, &QPushButton::clicked, this, [this, panel] {
        const QString ip = panel->EDevIP->text().trimmed(), mask = panel->EDevMask->text().trimmed(),
                      gateway = panel->EDevGW->text().trimmed();
        Run([this, ip, mask, gateway]() -> QCoro::Task<> {
            co_await FNetworkConfigOps.SetDeviceNetworkConfig(ip, mask, gateway);
        });
    });
    connect(panel, &TNetworkParamsPanel::LoadConfigRequested, this,
            [this] { Run([this]() -> QCoro::Task<> { co_await LoadSelectedDeviceConfig(); }); });
    connect(BtnChangeDesc, &QPushButton::clicked, this,
            [this] { Run([this]() -> QCoro::Task<> { co_await FNetworkConfigOps.ChangeDescription(); }); });
    connect(BtnTest, &QPushButton::clicked, this, [this] {
        Run([this]() -> QCoro::Task<> {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
            co_await FNetworkConfigOps.TestCommunication();
        });
    });
    connect(FDeviceListMenu->MenuDeviceSetType, &QAction::triggered, this,
            [this] { Run([this]() -> QCoro::Task<> { co_await MenuDeviceSetTypeClick(); }); });
    // The type and update actions are enabled once here; UpdateControls does not touch them.
    FDeviceListMenu->MenuDeviceSetType->setEnabled(true);
    connect(FDeviceListMenu->MenuDeviceUpdate, &QAction::triggered, this,
            [this] { FXPORTupdateForm->ShowUpdateDialog(SelectedDeviceIP()); });
    FDeviceListMenu->MenuDeviceUpdate->setEnabled(true);
    // "Načíst další informace..." and the INFO link of the setup pages.
    connect(SetupDevPager, &TSetupPager::DeviceInfoRequested, this,
            [this](const QString& ip, const QString& portText, QLabel* infoLabel) {
                // The label belongs to the setup pages and can be deleted while the request waits.
                // QPointer then reads null, so every use below is guarded. repaint draws
                // "Čekejte..." immediately instead of on the next event loop pass.
                QPointer<QLabel> label(infoLabel);
                Run([this, ip, portText, label]() -> QCoro::Task<> {
                    if (label) {
                        label->setText(QStringLiteral("Čekejte..."));
                        label->repaint();
                    }
                    const QString text = co_await RequestDeviceInfo(FContext.Activity(), ip, portText);
                    if (label) label->setText(text);
                });
            });
    connect(SetupDevPager, &TSetupPager::InfoURLRequested, this, [this](const QString& url, QPlainTextEdit* memo) {
        QPointer<QPlainTextEdit> target(memo);
        Run([this, url, target]() -> QCoro::Task<> {
            // The answer may take at most 10 s in total and kDeviceAnswerMaxBytes bytes. The body
            // is shown decoded as UTF-8.
            TCurlLimits limits;
            limits.TotalTimeoutMs = 10000;
            limits.MaxBytes = kDeviceAnswerMaxBytes;
            const QByteArray body = co_await FCurl.HttpGet(FContext.Activity(), url, limits);
            if (target) target->setPlainText(QString::fromUtf8(body));
        });
    });

    // Every "PING" of the page.
    connect(BtnDevicePING, &QPushButton::clicked, this, [this] { PingHost(SelectedDeviceIP()); });
    connect(panel->BtnPingIP, &QPushButton::clicked, this, [this, panel] { PingHost(panel->EDevIP->text().trimmed()); });
    connect(panel->BtnPingGW, &QPushButton::clicked, this, [this, panel] { PingHost(panel->EDevGW->text().trimmed()); });
    // The pager's ping request goes straight to PingHost with the address it sends.
    connect(SetupDevPager, &TSetupPager::PingRequested, this, &TNetworkPage::PingHost);

    // The pager acts on the selected device's address, also after the
    // device moved (a reply from its new address changes the entry).
    connect(DeviceList, &TDeviceListView::FocusedItemChanged, this,
            [this] { SetupDevPager->SetDeviceIP(SelectedDeviceIP()); });
    connect(&FContext.DeviceList(), &QAbstractItemModel::dataChanged, this,
            [this] { SetupDevPager->SetDeviceIP(SelectedDeviceIP()); });
    connect(&FContext.DeviceList(), &QAbstractItemModel::modelReset, this,
            [this] { SetupDevPager->SetDeviceIP(SelectedDeviceIP()); });
    // The Telnet page takes the selected device's address while it is closed.
    connect(DeviceList, &TDeviceListView::FocusedItemChanged, this,
            [this] { TelnetPage->SelectedDeviceChanged(SelectedDeviceIP()); });
    // Each request shows the same TIFModeForm instance, non-modally, with whatever it held from
    // the last time.
    connect(TelnetPage, &TTelnetPage::ifModeRequested, FIFModeForm, &QWidget::show);
    connect(SetupDevPager, &TSetupPager::setupRequested, this, [this](const TSetupRequest& request) {
        Run([this, request]() -> QCoro::Task<> { co_await FContext.DeviceSetup().SetupDevice(request); });
    });
    // The ZQ page: ">> Adresa" takes the selected device's address and the
    // local port of its first channel; its text's links lead to the Telnet
    // and web pages.
    TPageZQ* zq = SetupDevPager->PageZQ;
    connect(zq, &TPageZQ::addressRequested, this, [this, zq] {
        // Without a selected device the request is ignored. Otherwise the port is the local port
        // of Channel1 in the configuration held for the selected device.
        if (SelectedDeviceIP().isEmpty()) return;
        const TXPORTConfiguration config = SelectedDeviceConfig();
        const uint16_t port = config.Channel1.LocalPort;
        zq->SetAddress(SelectedDeviceIP(), port);
    });
    connect(zq, &TPageZQ::telnetSetupRequested, this, &TNetworkPage::TelnetSetup);
    connect(zq, &TPageZQ::webSetupRequested, this, &TNetworkPage::WebSetup);
}

// Goes through Launch, not Run, so a ping is not refused while a Run operation is active. The
// address is captured by value and passed as given, even when it is empty.
void TNetworkPage::PingHost(const QString& address)
{
    FContext.Activity().Launch([this, address]() -> QCoro::Task<> { co_await FContext.Pinger().PingHost(address); });
}

// The tab is switched in every case. The ZQ host only decides whether the console opens, and it
// opens for the selected device's address, not for zqHost.
void TNetworkPage::TelnetSetup(const QString& zqHost)
{
    RightPager->setCurrentWidget(TelnetPage);
    if (!zqHost.isEmpty()) TelnetPage->TelnetSetup(SelectedDeviceIP());
}

// Same as TelnetSetup: the tab always switches, and the signal carries the selected device's
// address, not zqHost.
void TNetworkPage::WebSetup(const QString& zqHost)
{
    RightPager->setCurrentWidget(WebPage);
    if (!zqHost.isEmpty()) Q_EMIT webNavigationRequested(SelectedDeviceIP());
}

// Example: discovery active, not busy and not running gives ready. With no selection, deviceReady
// is false, so BtnSetDevNWCfg is disabled and the parameters are hidden. While only running, the
// list and adapter box stay usable but the buttons are off. While busy, all of it is disabled.
void TNetworkPage::UpdateControls()
{
    TActivity& activity = FContext.Activity();
    const bool busy = activity.Busy();
    // A running operation keeps the others from starting, as the busy state
    // does; it no longer freezes the window to do so.
    const bool ready = FContext.Discovery().Active() && !busy && !activity.Running();
    DeviceList->setEnabled(!busy);
    CBAdapters->setEnabled(!busy);
    for (QWidget* w : {static_cast<QWidget*>(BtnDeviceList), static_cast<QWidget*>(BtnSearchDevicesBroadcast),
                       static_cast<QWidget*>(BtnSearchDevicesInterval), static_cast<QWidget*>(BtnRefresh)})
        w->setEnabled(ready);
    for (QAction* a : {FDeviceListMenu->MenuDeviceListAdd, FDeviceListMenu->MenuDeviceListClear,
                       FDeviceListMenu->MenuDeviceListSaveToFile, FDeviceListMenu->MenuDeviceListLoadFromFile})
        a->setEnabled(ready);
    for (QWidget* w : {static_cast<QWidget*>(LowerPanel->BtnAssignIPByMAC), static_cast<QWidget*>(BtnChangeDesc),
                       static_cast<QWidget*>(BtnTest)})
        w->setEnabled(ready);
    // A device counts as selected when its address is not empty.
    const bool selected = !SelectedDeviceIP().isEmpty();
    const bool deviceReady = ready && selected;
    LowerPanel->BtnSetDevNWCfg->setEnabled(deviceReady);
    SetupDevPager->SetDeviceReady(deviceReady);
    // The parameters show whenever a device is selected, even while busy. The load-config link
    // shows only when the device is ready for an operation.
    LowerPanel->DeviceParams->setVisible(selected);
    LowerPanel->LLoadConfig->setVisible(deviceReady);
}

// ---- Searches, start-up and settings ----------------------------------------

void TNetworkPage::BtnSearchDevicesBroadcastClick()
{
    // Run's result is ignored; a click made while another operation runs does nothing.
    Run([this]() -> QCoro::Task<> { co_await FContext.Discovery().SearchDevicesBroadcast(); });
}

void TNetworkPage::BtnSearchDevicesIntervalClick()
{
    // The dialog runs inside the operation, so other operations are refused while it is open.
    // Cancel returns with the stored range unchanged. On OK the range is stored before the search
    // starts, so SaveSettings keeps it even if the search fails.
    Run([this]() -> QCoro::Task<> {
        // The form lives in the coroutine frame and is destroyed when the task ends; exec makes it
        // modal over the page.
        TIPRangeForm form(this);
        form.SetRange(FSettings.SearchRangeIP1, FSettings.SearchRangeIP2);
        if (form.exec() != QDialog::Accepted) co_return;
        FSettings.SearchRangeIP1 = form.IP1();
        FSettings.SearchRangeIP2 = form.IP2();
        co_await FContext.Discovery().SearchDevicesInRange(FSettings.SearchRangeIP1, FSettings.SearchRangeIP2);
    });
}

// Always shows the setup tab first, then chooses a list file or a broadcast search.
void TNetworkPage::StartUp(const QString& givenList)
{
    RightPager->setCurrentWidget(SetupPage);
    // A list given on the command line is opened even when it is missing, so
    // the user learns why; the last list only when it is still there.
    const QString list = !givenList.isEmpty() ? givenList
                         : (!FFileName.isEmpty() && QFileInfo(FFileName).isFile()) ? FFileName
                                                                                 : QString();
    if (!list.isEmpty()) {
        try {
            FDeviceListMenu->LoadDeviceList(list);
        } catch (const std::exception& e) {
            // A failed load reports the error and returns without startedUp and without starting
            // the IP watch.
            FContext.Activity().ReportFailure(QString::fromUtf8(e.what()));
            return;  // the remaining start-up steps wait for the next run
        }
        Q_EMIT startedUp();
        FContext.IPWatch().Start();
        return;
    }
    // If the search throws, the lines after the await do not run, so neither startedUp nor the
    // watch follows a failed search.
    Run([this]() -> QCoro::Task<> {
        co_await FContext.Discovery().SearchDevicesBroadcast();
        Q_EMIT startedUp();
        FContext.IPWatch().Start();  // not after a failed search: it waits for the next run
    });
}

// The whole structure is copied, so keys the page never edits come back unchanged from
// SaveSettings. The discovery limits are read, changed in maxEntries only, and written back, which
// keeps their other fields.
void TNetworkPage::LoadSettings(const TNetworkSettings& settings)
{
    FSettings = settings;
    SetFileName(settings.FileName);
    TDiscoveryLimits limits = FContext.Discovery().Limits();
    limits.maxEntries = settings.DeviceListMaxCount;
    FContext.Discovery().SetLimits(limits);
    LowerPanel->EMAC->setText(settings.MAC);
    LowerPanel->EIPAssign->setText(settings.AssignIP);
}

void TNetworkPage::SetFirmwareSettings(const TFirmwareSettings& settings)
{
    // The update dialog receives the package password and the ZQ access code; the ZQ page receives
    // the whole firmware settings.
    FXPORTupdateForm->SetSecrets(settings.PackagePassword, settings.ZQAccessCode);
    SetupDevPager->PageZQ->SetFirmwareSettings(settings);
}

bool TNetworkPage::UpdateRunning() const
{
    // True when either the update dialog is uploading or the ZQ page's update is active.
    return FXPORTupdateForm->Uploading() || SetupDevPager->PageZQ->UpdateActive();
}

// Starts from FSettings, so the search range and the list limit come back as last stored. The file
// name, MAC and address to assign are taken from their current values, and the texts are saved as
// typed.
TNetworkSettings TNetworkPage::SaveSettings() const
{
    TNetworkSettings settings = FSettings;
    settings.FileName = FFileName;
    settings.MAC = LowerPanel->EMAC->text();
    settings.AssignIP = LowerPanel->EIPAssign->text();
    return settings;
}
