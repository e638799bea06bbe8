// The main window's part in the network configuration of a device: reading
// its parameters, and the controls of the address, description, test and ping.
#include "app/ui/FormMain.h"

#include "xport/ui/NetworkPage.h"
#include "xport/ui/NetworkParamsPanel.h"
#include "devicelist/ui/DeviceListMenu.h"
#include "devicesetup/ui/SetupPager.h"
#include "xport/ui/IPAddressEdit.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QComboBox>

// Clears the setup pages and refreshes the controls before reading, so nothing from the previously
// shown device stays on screen during the exchange. With no selected entry it returns false at
// once. Only TOperationStopped leaves the method, and it also skips the ShowProgress(0) at the
// end. Any other std::exception is written to the status bar and, in red, to the lower panel's
// title, and the method returns false.
QCoro::Task<bool> TMainForm::LoadSelectedDeviceConfig()
{
    ClearSetupPages();
    UpdateControls();
    const TDeviceListItem* item = SelectedItem();
    if (!item) co_return false;
    // The address is copied before the await, so the comparison after it uses the device that was
    // actually read, not whatever is selected by then.
    const QString ip = item->ip;
    bool loaded = false;
    ShowStatus(QStringLiteral("Načítá se nastavení..."));
    PageNet->LowerPanel->SetTitle(QStringLiteral("Načítá se..."));
    try {
        const TXPORTConfiguration config = co_await FConfigExchange.ReadDeviceConfig(ip);
        // The selection may have moved during the exchange: the record is
        // the selected device's only while that is the device read.
        if (SelectedDeviceIP() == ip) SetSelectedDeviceConfig(config);
        UpdateSetupPages();
        ShowStatus(QStringLiteral("Nastavení bylo načteno."));
        loaded = true;
    } catch (const TOperationStopped&) {
        // Rethrown unchanged so the caller that runs the operation sees the stop; the status text
        // and progress reset below are not reached.
        throw;
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        ShowStatus(message);
        // The message is HTML-escaped because it goes inside a FONT tag; a '<' in an error text
        // would otherwise be read as the start of a tag.
        PageNet->LowerPanel->SetTitle(QStringLiteral("<FONT color=\"clRed\">%1</FONT>").arg(message.toHtmlEscaped()));
    }
    ShowProgress(0);
    co_return loaded;
}

// Each click reads the fields' texts when it happens and captures them by value. The operation
// then uses those values even if the user edits the fields while it waits to run or runs.
void TMainForm::ConnectNetworkControls()
{
    TNetworkParamsPanel* panel = PageNet->LowerPanel;
    connect(panel->BtnAssignIPByMAC, &QPushButton::clicked, this, [this, panel] {
        const QString mac = panel->EMAC->text(), ip = panel->EIPAssign->text().trimmed();
        // The MAC is passed exactly as typed; only the address to assign is trimmed.
        RunOperation([this, mac, ip]() -> QCoro::Task<> { co_await FNetworkConfigOps.AssignIPByMAC(mac, ip); });
    });
    connect(panel->BtnSetDevNWCfg, &QPushButton::clicked, this, [this, panel] {
        const QString ip = panel->EDevIP->text().trimmed(), mask = panel->EDevMask->text().trimmed(),
                      gateway = panel->EDevGW->text().trimmed();
        RunOperation([this, ip, mask, gateway]() -> QCoro::Task<> {
            co_await FNetworkConfigOps.SetDeviceNetworkConfig(ip, mask, gateway);
        });
    });
    connect(panel, &TNetworkParamsPanel::LoadConfigRequested, this,
            [this] { RunOperation([this]() -> QCoro::Task<> { co_await LoadSelectedDeviceConfig(); }); });
    connect(PageNet->BtnChangeDesc, &QPushButton::clicked, this,
            [this] { RunOperation([this]() -> QCoro::Task<> { co_await FNetworkConfigOps.ChangeDescription(); }); });
    connect(PageNet->BtnTest, &QPushButton::clicked, this, [this] {
        RunOperation([this]() -> QCoro::Task<> {
            // The wait cursor is set inside the task, so it shows only while the test runs. The
            // scope guard restores it when the coroutine ends or throws, keeping the override
            // cursor stack balanced.
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
            co_await FNetworkConfigOps.TestCommunication();
        });
    });
    connect(PageNet->CBAdapters, &QComboBox::activated, this, &TMainForm::CBAdaptersSelect);
    connect(&FIPWatch, &TIPWatch::StatusChanged, this, &TMainForm::RefreshAdapterList);
    connect(FDeviceListMenu->MenuDeviceSetType, &QAction::triggered, this,
            [this] { RunOperation([this]() -> QCoro::Task<> { co_await MenuDeviceSetTypeClick(); }); });
    FDeviceListMenu->MenuDeviceSetType->setEnabled(true);

    // Every "PING" of the window.
    connect(PageNet->BtnDevicePING, &QPushButton::clicked, this, [this] { PingHost(SelectedDeviceIP()); });
    connect(panel->BtnPingIP, &QPushButton::clicked, this, [this, panel] { PingHost(panel->EDevIP->text().trimmed()); });
    connect(panel->BtnPingGW, &QPushButton::clicked, this, [this, panel] { PingHost(panel->EDevGW->text().trimmed()); });

    TSetupPager* pager = PageNet->SetupDevPager;
    connect(pager, &TSetupPager::PingRequested, this, [this](const QString& address) { PingHost(address); });
    // The pager gets a function rather than a copy of the address, so each call reads the
    // selection current at that moment.
    pager->SelectedDeviceIP = [this] { return SelectedDeviceIP(); };
    connect(pager, &TSetupPager::setupRequested, this, [this](const TSetupRequest& request) {
        RunOperation([this, request]() -> QCoro::Task<> { co_await FDeviceSetup.SetupDevice(request); });
    });

    // A record that arrives for the selected device fills its pages.
    connect(&FDeviceList, &TDeviceList::ItemConfigUpdated, this, [this](TDeviceListItem* item, bool firstLoad) {
        // Only the first record loaded for the entry that is selected right now refreshes the
        // pages; later updates and other entries leave them as they are.
        if (firstLoad && item == SelectedItem()) UpdateSetupPages();
    });
}
