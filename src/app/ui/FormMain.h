// The main window, a shell: it owns the composition root (TAppContext),
// builds the pages, the status bar and the busy indicator, shows what the
// activity reports (status, progress, busy state, failures), keeps the
// window's own settings and hands each page its keys, runs the deferred
// start-up, and closes. The pages do their own work.
#pragma once

#include "app/AppContext.h"
#include "app/Settings.h"
#include "app/UserDialogs.h"
#include "app/ui/FormProgress.h"
#include "update/UpdateCheck.h"
#include "update/ui/InstallerHandOver.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QTabWidget;
class TCfgZQS16Form;
class TInfoPage;
class TMainStatusBar;
class TNetworkPage;
class TWebPage;
class TSerialTermPage;

class TMainForm : public QMainWindow, public IUserDialogs {
    Q_OBJECT
public:
    struct TOptions {
        QString iniFile;  // empty: the usual location
        quint16 port = XPORT_UDP_PORT;
        int startDelayMs = 1000;  // the deferred start-up after the first showing
        QString listFile;  // a device list given on the command line, opened instead of the last one
        // The update check; its URL comes from the settings ("Update.URL").
        TUpdateCheckOptions update;
    };

    explicit TMainForm(const TOptions& options, QWidget* parent = nullptr);
    TMainForm() : TMainForm(TOptions{}) {}
    ~TMainForm() override;

    // What the activity reports, shown in the status bar and message boxes.
    void ShowStatus(const QString& text);
    // Shown unless a user operation reported within the last 30 s.
    void ShowBackgroundStatus(const QString& text);
    void ShowProgress(int percent);
    void HandleException(const std::exception& error);
    void ShowFailure(const QString& message);
    bool IsBusy() const { return FContext.Activity().Busy(); }

    // IUserDialogs, through the message boxes of the program
    void ErrorBox(const QString& text) override;
    void InfoBox(const QString& text) override;
    bool WarningQuestionBox(const QString& text) override;
    bool QuestionBox(const QString& text) override;
    QString InputQuery(const QString& caption, const QString& prompt, const QString& initial) override;

    TAppContext& Context() { return FContext; }
    TActivity& Activity() { return FContext.Activity(); }
    TDeviceList& DeviceListModel() { return FContext.DeviceList(); }
    TDiscovery& Discovery() { return FContext.Discovery(); }
    // Starts a user operation unless one runs; its failure is shown.
    bool RunOperation(TActivity::TOperation operation) { return FContext.Activity().Run(std::move(operation)); }

    void LoadSettings();
    void SaveSettings();
    QString IniFile() const { return FIniFile; }
    QString QRATitle() const { return FQRATitle; }

    TMainStatusBar* MainStatusBar() const { return FStatusBar; }
    // The check started by the deferred start-up; null before.
    TUpdateCheck* UpdateCheck() const { return FUpdateCheck.get(); }
    // Replaces the hand-over to the desktop's installer (tests record it).
    void SetInstallerHandOver(IInstallerHandOver* handOver) { FHandOver = handOver; }
    TProgressForm* ProgressForm() const { return FProgressForm; }
    // The ZQS-16 transmitter dialog, made at its first showing and only
    // hidden afterwards (null before).
    TCfgZQS16Form* CfgZQS16Form() const { return FCfgZQS16Form; }
    void ShowCfgZQS16Form();

    QTabWidget* MainPager;
    TNetworkPage* PageNet;
    TWebPage* PageWeb;  // in the network page's right pager
    TSerialTermPage* PageCOM;
    TInfoPage* PageInfo;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormShow();
    void StartTimerTimer();
    void StartUpdateCheck();
    void SetBusy(bool busy);
    void DestroyProgressForm();
    void ShowFileName(const QString& path);
    // Runs a command of the window; its errors go to HandleException.
    void Guarded(const std::function<void()>& command);

    const TOptions FOptions;
    TAppContext FContext;
    TSettings FSettings;  // keys of pages not built yet pass through unchanged
    TMainStatusBar* FStatusBar;
    QPointer<TProgressForm> FProgressForm;
    QTimer StartTimer;
    TInstallerHandOver FInstallerHandOver;
    IInstallerHandOver* FHandOver = &FInstallerHandOver;
    std::unique_ptr<TUpdateCheck> FUpdateCheck;
    QString FQRATitle;
    QString FIniFile;
    std::optional<uint32_t> FUserStatusTicks;  // when a user operation last reported
    bool FShown = false;
    TCfgZQS16Form* FCfgZQS16Form = nullptr;  // a child
};
