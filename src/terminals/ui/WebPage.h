// The page "Nastavení přes WEB": a device's own web pages inside the program.
// An address box with its history (most recent first, each address once,
// looked up without regard to letter case), ">>" for the device selected in
// the list, load and stop, and the loading state in the status bar.
//
// The browser engine is created when the page is first shown or asked to
// load, so a user who never opens the page pays nothing for it.
#pragma once

#include "app/Settings.h"

#include <QWidget>

class IDeviceListHost;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWebEngineView;
class TActivity;

class TWebPage : public QWidget {
    Q_OBJECT
public:
    TWebPage(TActivity& activity, IDeviceListHost& deviceList, QWidget* parent = nullptr);

    // Restores the address and the history; nothing is loaded.
    void LoadSettings(const TWebSettings& settings);
    TWebSettings SaveSettings() const;

    // Loads `address` as if typed (the ZQ page's "WebSetup" link uses it).
    void NavigateTo(const QString& address);
    void NavigateWebAddress();
    QStringList History() const;
    // Null until first used.
    QWebEngineView* Browser() const { return WebBrowser; }

    QPushButton* BtnListToWebURL;
    QLabel* LWebAddress;
    QComboBox* CBWebAddress;
    QPushButton* BtnWebGo;
    QPushButton* BtnWebStop;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BtnListToWebURLClick();
    void BtnWebStopClick();
    QWebEngineView* EnsureBrowser();

    TActivity& FActivity;
    IDeviceListHost& FDeviceList;
    QVBoxLayout* FLayout;
    QWebEngineView* WebBrowser = nullptr;
};
