// The page of the current ZQ modules ("ZQS, ZQR, ZQG") in the setup pager:
// a short text that points the modules to their setup over the web or
// Telnet, a picture, and the hidden service group "Servisní funkce..." for a
// technician (module information, platform setup, update from an Intel HEX
// file or a package). Shift+Ctrl+Alt and a left click on the picture, or
// Ctrl+Shift+Alt+S while the page shows, reveal or hide the group.
//
// Every action runs through the activity as one operation of TZQService;
// the page shows what it reports and mirrors status and progress while an
// update runs.
#pragma once

#include "app/Activity.h"
#include "firmware/ZQService.h"
#include "terminals/ComPortDrv.h"

#include <QWidget>

class IUserDialogs;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TActivity;
class TZQModule;
struct TFirmwareSettings;
struct TZQSettings;

class TPageZQ : public QWidget {
    Q_OBJECT
public:
    TPageZQ(TActivity& activity, IUserDialogs& dialogs, TZQModule& zq, QWidget* parent = nullptr);

    void LoadSettings(const TZQSettings& settings);
    TZQSettings SaveSettings() const;
    // The package password and the access code of the frames.
    void SetFirmwareSettings(const TFirmwareSettings& settings);
    void SetPortPaths(const TComPortPaths& paths);
    void SetTimings(const TZQServiceTimings& timings) { FService.SetTimings(timings); }

    // ">> Adresa": the selected device's address and the local port of its
    // first channel (the network page answers addressRequested with it).
    void SetAddress(const QString& ip, uint16_t localPort);
    bool UpdateActive() const { return FService.UpdateActive(); }
    TZQService& Service() { return FService; }

    // The handlers.
    void Image9MouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void ToggleService();
    void LZQInfoLoadClick();
    void BitBtn1Click();
    void BtnZQOpenFWClick();
    void BtnZQUInfoClick();
    void LZQUpdateFWClick();
    void HTMLabel16AnchorClick(const QString& anchor);

    QLabel* LZQCaption;
    QLabel* HTMLabel16;
    QLabel* LZQWebSetup;
    QLabel* LZQTelnetSetup;
    QLabel* Image9;
    QGroupBox* GB_ZQ_Servis;
    QLabel* LZQAddress;
    QLineEdit* EZQHost;
    QLineEdit* EZQPort;
    QLabel* LZQInfoLoad;
    QLabel* LHZQInfo;
    QComboBox* CBZQPlatform;
    QPushButton* BitBtn1;
    QLineEdit* EZQFWFileName;
    QPushButton* BtnZQOpenFW;
    QPushButton* BtnZQUInfo;
    QLabel* LZQUpdateFW;
    QLabel* LZQFWUpdInfo;
    QProgressBar* ZQUProgressBar;

Q_SIGNALS:
    void addressRequested();
    // The anchors of the page text: the Telnet and web pages of the network
    // page, with the module host as typed (empty: only show the page).
    void telnetSetupRequested(const QString& zqHost);
    void webSetupRequested(const QString& zqHost);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildServiceGroup();
    void ShowInfo(const QString& html);
    void UpdateZQControls();
    // Starts `operation` unless another runs, with the hourglass meanwhile.
    void RunWithHourglass(TActivity::TOperation operation);

    TActivity& FActivity;
    IUserDialogs& FDialogs;
    TZQService FService;
};
