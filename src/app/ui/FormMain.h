// The main window: it builds the three main pages, owns the long-lived
// objects (activity, device list, discovery socket, polling), shows the
// activity's status, progress, busy state and errors, and loads and saves the
// settings.
#pragma once

#include "app/Activity.h"
#include "app/ui/FormProgress.h"
#include "app/IPWatch.h"
#include "app/Settings.h"
#include "app/UserDialogs.h"
#include "devicelist/DeviceList.h"
#include "devicelist/DeviceListHost.h"
#include "devicelist/DevicePoller.h"
#include "devicesetup/DeviceSetup.h"
#include "terminals/Ping.h"
#include "xport/ConfigExchange.h"
#include "xport/Discovery.h"
#include "xport/NetworkConfigOps.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QTabWidget;
class TChooseDTypeForm;
class TDeviceListMenu;
class TIFModeForm;
class TEnterIPForm;
class TInfoPage;
class TMainStatusBar;
class TNetworkPage;
class TProgressForm;

class TMainForm : public QMainWindow, public IDeviceListHost, public IUserDialogs {
    Q_OBJECT
public:
    struct TOptions {
        QString iniFile;  // empty: the usual location
        quint16 port = XPORT_UDP_PORT;
        int startDelayMs = 1000;  // the deferred start-up after the first showing
    };

    explicit TMainForm(const TOptions& options, QWidget* parent = nullptr);
    TMainForm() : TMainForm(TOptions{}) {}
    ~TMainForm() override;

    // What the activity reports, shown in the status bar and message boxes.
    void ShowStatus(const QString& text);
    // Shown unless a user operation reported within the last 30 s.
    void ShowBackgroundStatus(const QString& text);
    void ShowProgress(int percent);
    bool IsBusy() const { return FActivity.Busy(); }
    void UpdateControls();
    void HandleException(const std::exception& error);
    void ShowFailure(const QString& message);

    TActivity& Activity() { return FActivity; }
    // Starts a user operation unless one runs; its failure is shown.
    bool RunOperation(TActivity::TOperation operation) { return FActivity.Run(std::move(operation)); }

    // IDeviceListHost
    void FocusDeviceList(const QString& ip) override;
    QString FileName() const override { return FFileName; }
    void SetFileName(const QString& path) override;
    void ShowDeviceSetupPage() override;
    TDeviceListItem* SelectedItem() const override;
    void UpdateSetupPages() override;

    // IUserDialogs, through the message boxes of the program
    void ErrorBox(const QString& text) override;
    void InfoBox(const QString& text) override;
    bool WarningQuestionBox(const QString& text) override;
    QString InputQuery(const QString& caption, const QString& prompt, const QString& initial) override;

    // The selected device is the focused list entry.
    QString SelectedDeviceIP() const;
    void SetSelectedDeviceIP(const QString& ip);
    QString SelectedDeviceMAC() const;
    TXPORTConfiguration SelectedDeviceConfig() const;
    void SetSelectedDeviceConfig(const TXPORTConfiguration& config);
    bool SelectedDeviceConfigLoaded() const;
    QString SelectedDeviceType() const;
    void ResetSelectedDevice() override;

    void LoadSettings();
    void SaveSettings();
    QString IniFile() const { return FIniFile; }
    QString QRATitle() const { return FQRATitle; }

    void BtnSearchDevicesBroadcastClick();
    void BtnSearchDevicesIntervalClick();
    void BtnRefreshClick();
    QCoro::Task<bool> LoadSelectedDeviceConfig();
    QCoro::Task<> MenuDeviceSetTypeClick();
    void RefreshAdapterList();
    void CBAdaptersSelect(int index);
    TIPWatch& IPWatch() { return FIPWatch; }
    // Every "PING" control: a task beside the running operation (the ping
    // refuses a second one itself).
    void PingHost(const QString& address);
    TPinger& Pinger() { return FPinger; }
    const TLocalNetwork& LocalNetwork() const { return FLocalNetwork; }
    void ClearSetupPages();

    TDeviceList& DeviceListModel() { return FDeviceList; }
    TDiscovery& Discovery() { return FDiscovery; }
    TDeviceListMenu* DeviceListMenu() const { return FDeviceListMenu; }
    TNetworkConfigOps& NetworkConfigOps() { return FNetworkConfigOps; }
    TChooseDTypeForm* ChooseDTypeForm() const { return FChooseDTypeForm; }
    TIFModeForm* IFModeForm() const { return FIFModeForm; }
    TMainStatusBar* MainStatusBar() const { return FStatusBar; }
    TProgressForm* ProgressForm() const { return FProgressForm; }

    QTabWidget* MainPager;
    TNetworkPage* PageNet;
    QWidget* PageCOM;
    TInfoPage* PageInfo;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormShow();
    void StartTimerTimer();
    void DeviceListChange(TDeviceListItem* item);
    void SetBusy(bool busy);
    void DestroyProgressForm();
    void ConnectNetworkControls();
    void ShowLocalNetwork();
    // Runs a user command; its errors go to HandleException.
    void Guarded(const std::function<void()>& command);

    const TOptions FOptions;
    TActivity FActivity;  // first: the others report to it
    TDeviceList FDeviceList;
    TDiscovery FDiscovery;
    TDevicePoller FPoller;
    TConfigExchange FConfigExchange;
    TDeviceSetup FDeviceSetup;
    TLocalNetwork FLocalNetwork;
    TPinger FPinger;
    TNetworkConfigOps FNetworkConfigOps;
    TIPWatch FIPWatch;
    TSettings FSettings;  // keys of controls not built yet pass through unchanged
    TMainStatusBar* FStatusBar;
    TEnterIPForm* FEnterIPForm;
    TIFModeForm* FIFModeForm;
    TChooseDTypeForm* FChooseDTypeForm;
    TDeviceListMenu* FDeviceListMenu;
    QPointer<TProgressForm> FProgressForm;
    QTimer StartTimer;
    QString FQRATitle;
    QString FIniFile;
    QString FFileName;
    TDeviceListItem* FItemFocused = nullptr;
    std::optional<uint32_t> FUserStatusTicks;  // when a user operation last reported
    bool FShown = false;
};
