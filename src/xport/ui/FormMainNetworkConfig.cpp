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

bool TMainForm::LoadSelectedDeviceConfig()
{
    ClearSetupPages();
    UpdateControls();
    TDeviceListItem* item = SelectedItem();
    if (!item) return false;
    bool loaded = false;
    ShowStatus(QStringLiteral("Načítá se nastavení..."));
    PageNet->LowerPanel->SetTitle(QStringLiteral("Načítá se..."));
    try {
        SetSelectedDeviceConfig(FConfigExchange.ReadDeviceConfig(item->ip));
        UpdateSetupPages();
        ShowStatus(QStringLiteral("Nastavení bylo načteno."));
        loaded = true;
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        ShowStatus(message);
        PageNet->LowerPanel->SetTitle(QStringLiteral("<FONT color=\"clRed\">%1</FONT>").arg(message.toHtmlEscaped()));
    }
    ShowProgress(0);
    return loaded;
}

void TMainForm::ConnectNetworkControls()
{
    TNetworkParamsPanel* panel = PageNet->LowerPanel;
    connect(panel->BtnAssignIPByMAC, &QPushButton::clicked, this, [this, panel] {
        Guarded([this, panel] { FNetworkConfigOps.AssignIPByMAC(panel->EMAC->text(), panel->EIPAssign->text().trimmed()); });
    });
    connect(panel->BtnSetDevNWCfg, &QPushButton::clicked, this, [this, panel] {
        Guarded([this, panel] {
            FNetworkConfigOps.SetDeviceNetworkConfig(panel->EDevIP->text().trimmed(), panel->EDevMask->text().trimmed(),
                                                     panel->EDevGW->text().trimmed());
        });
    });
    connect(panel, &TNetworkParamsPanel::LoadConfigRequested, this, [this] { Guarded([this] { LoadSelectedDeviceConfig(); }); });
    connect(PageNet->BtnChangeDesc, &QPushButton::clicked, this,
            [this] { Guarded([this] { FNetworkConfigOps.ChangeDescription(); }); });
    connect(PageNet->BtnTest, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
            FNetworkConfigOps.TestCommunication();
        });
    });
    connect(PageNet->CBAdapters, &QComboBox::activated, this, &TMainForm::CBAdaptersSelect);
    connect(&FIPWatch, &TIPWatch::StatusChanged, this, &TMainForm::RefreshAdapterList);
    connect(FDeviceListMenu->MenuDeviceSetType, &QAction::triggered, this,
            [this] { Guarded([this] { MenuDeviceSetTypeClick(); }); });
    FDeviceListMenu->MenuDeviceSetType->setEnabled(true);

    // Every "PING" of the window, and the check for an address in use.
    FPinger.ShowError = [this](const QString& text) { ErrorBox(text); };
    FNetworkConfigOps.PingHost = [this](const QString& address) { return FPinger.TryPingHost(address); };
    connect(PageNet->BtnDevicePING, &QPushButton::clicked, this, [this] { PingHost(SelectedDeviceIP()); });
    connect(panel->BtnPingIP, &QPushButton::clicked, this, [this, panel] { PingHost(panel->EDevIP->text().trimmed()); });
    connect(panel->BtnPingGW, &QPushButton::clicked, this, [this, panel] { PingHost(panel->EDevGW->text().trimmed()); });

    TSetupPager* pager = PageNet->SetupDevPager;
    connect(pager, &TSetupPager::PingRequested, this, [this](const QString& address) { PingHost(address); });
    pager->SelectedDeviceIP = [this] { return SelectedDeviceIP(); };
    pager->SetupDevice = [this](const TSetupRequest& request) { return FDeviceSetup.SetupDevice(request); };

    // A record that arrives for the selected device fills its pages.
    connect(&FDeviceList, &TDeviceList::ItemConfigUpdated, this, [this](TDeviceListItem* item, bool firstLoad) {
        if (firstLoad && item == SelectedItem()) UpdateSetupPages();
    });
}
