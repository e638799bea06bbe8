// The page "Nastavení přes síť": on the left the tool bar, the adapter choice,
// the device list and the device's network parameters; on the right the
// setup pages per device type, the web page and the Telnet terminal.
//
// A room of its own: it connects its controls, starts its operations on the
// shared core objects (TAppContext), enables itself from the activity's
// signals, keeps the selected device, and reads and writes its settings keys.
// Its methods are split by concern: NetworkPage.cpp (building and wiring),
// NetworkPageDevice.cpp (the selected device, the list, the setup pages) and
// NetworkPageAdapters.cpp (the adapter choice and the local network).
#pragma once

#include "app/CurlRunner.h"
#include "app/Settings.h"
#include "devicelist/DeviceListHost.h"
#include "xport/NetworkConfigOps.h"

#include <QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolButton;
class TAppContext;
class TChooseDTypeForm;
class TDeviceList;
class TDeviceListMenu;
class TDeviceListView;
class TEnterIPForm;
class TIFModeForm;
class TXPORTupdateForm;
struct TFirmwareSettings;
class TNetworkParamsPanel;
class TSetupPager;
class TTelnetPage;

class TNetworkPage : public QWidget, public IDeviceListHost {
    Q_OBJECT
public:
    explicit TNetworkPage(TAppContext& context, QWidget* parent = nullptr);

    // Its settings keys; loading also sets the list's limit on entries.
    void LoadSettings(const TNetworkSettings& settings);
    TNetworkSettings SaveSettings() const;
    // The package password and the ZQ access code of the update dialog and the ZQ page.
    void SetFirmwareSettings(const TFirmwareSettings& settings);
    // A device update is sending: closing the program must ask first.
    bool UpdateRunning() const;

    // The window tells whether the page is the one showing: the list takes
    // the keyboard focus only then.
    void SetShowing(bool showing) { FShowing = showing; }
    // The deferred start-up: the last list file or a broadcast search, then
    // the watch of the network connectivity.
    // The deferred start-up: the given list, else the last list, else a search.
    void StartUp(const QString& givenList = {});

    // IDeviceListHost
    void FocusDeviceList(const QString& ip) override;
    QString FileName() const override { return FFileName; }
    void SetFileName(const QString& path) override;
    TDeviceListItem* SelectedItem() const override;
    void ResetSelectedDevice() override;
    void ShowDeviceSetupPage() override;
    void UpdateSetupPages() override;

    // The selected device is the focused list entry.
    QString SelectedDeviceIP() const;
    void SetSelectedDeviceIP(const QString& ip);
    QString SelectedDeviceMAC() const;
    TXPORTConfiguration SelectedDeviceConfig() const;
    void SetSelectedDeviceConfig(const TXPORTConfiguration& config);
    bool SelectedDeviceConfigLoaded() const;
    QString SelectedDeviceType() const;
    void ClearSetupPages();
    void UpdateControls();

    void BtnSearchDevicesBroadcastClick();
    void BtnSearchDevicesIntervalClick();
    void BtnRefreshClick();
    QCoro::Task<bool> LoadSelectedDeviceConfig();
    QCoro::Task<> MenuDeviceSetTypeClick();
    void RefreshAdapterList();
    void CBAdaptersSelect(int index);
    // Every "PING" control: a task beside the running operation (the ping
    // refuses a second one itself).
    void PingHost(const QString& address);
    // The ZQ service page's link "TelnetSetup": shows the Telnet page and,
    // when the module has a host, opens the selected device's setup console.
    void TelnetSetup(const QString& zqHost);
    // Its link "WebSetup": shows the web page and, when the module has a
    // host, asks for the selected device's page (webNavigationRequested).
    void WebSetup(const QString& zqHost);

    TDeviceListMenu* DeviceListMenu() const { return FDeviceListMenu; }
    TChooseDTypeForm* ChooseDTypeForm() const { return FChooseDTypeForm; }
    TIFModeForm* IFModeForm() const { return FIFModeForm; }
    TNetworkConfigOps& NetworkConfigOps() { return FNetworkConfigOps; }

    QToolButton* BtnDeviceList;
    QPushButton* BtnSearchDevicesBroadcast;
    QPushButton* BtnSearchDevicesInterval;
    QPushButton* BtnRefresh;
    QPushButton* BtnChangeDesc;
    QPushButton* BtnTest;
    QPushButton* BtnDevicePING;
    QLabel* LAdapter;
    QComboBox* CBAdapters;
    TDeviceListView* DeviceList;
    TNetworkParamsPanel* LowerPanel;
    QSplitter* Splitter;
    QTabWidget* RightPager;
    QWidget* SetupPage;
    TSetupPager* SetupDevPager;
    QWidget* WebPage;
    TTelnetPage* TelnetPage;

Q_SIGNALS:
    // The list file's name changed (the window's title shows it).
    void fileNameChanged(const QString& path);
    // The local network of the adapter in use, as the status bar shows it.
    void localNetworkChanged(const QString& text);
    // The description lines of every adapter (the information page).
    void adapterLinesChanged(const QString& lines);
    void exitRequested();
    // The start-up has loaded the list or run its first search, just before
    // the connectivity watch starts (not after a failed list load).
    void startedUp();
    // The ZQ page's "WebSetup": the web page is to load this address.
    void webNavigationRequested(const QString& address);

private:
    void BuildLayout();
    void ConnectControls();
    void ConnectDeviceOperations();
    void DeviceListChange(TDeviceListItem* item);
    void ShowLocalNetwork();
    // Runs a user operation through the activity unless one runs.
    bool Run(std::function<QCoro::Task<>()> operation);

    TAppContext& FContext;
    TNetworkConfigOps FNetworkConfigOps;
    TNetworkSettings FSettings;
    TEnterIPForm* FEnterIPForm;
    TIFModeForm* FIFModeForm;
    TXPORTupdateForm* FXPORTupdateForm;
    TChooseDTypeForm* FChooseDTypeForm;
    TDeviceListMenu* FDeviceListMenu;
    QString FFileName;
    TDeviceListItem* FItemFocused = nullptr;  // compared only, never used
    bool FShowing = false;
    TCurlRunner FCurl;  // the INFO request; last: a transfer still running ends first
};
