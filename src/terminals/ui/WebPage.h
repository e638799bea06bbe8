// The page "Nastavení přes WEB": a device's own web pages inside the program.
// An address box with its history (most recent first, each address once,
// looked up without regard to letter case), ">>" for the device selected in
// the list, load and stop, and the loading state in the status bar.
//
// The browser engine is loaded (the module libqra-webengine.so beside the
// program) and created when the page is first shown or asked to load, so a
// user who never opens the page pays nothing for it.
#pragma once

#include "app/Settings.h"

#include <QWidget>

class IDeviceListHost;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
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
    // The engine's view (a QWebEngineView); null until first used or when
    // the engine cannot be loaded.
    QWidget* Browser() const { return WebBrowser; }
    // Where the engine module is looked for first (tests name the build's).
    static void SetBrowserModule(const QString& path);

    QPushButton* BtnListToWebURL;
    QLabel* LWebAddress;
    QComboBox* CBWebAddress;
    QPushButton* BtnWebGo;
    QPushButton* BtnWebStop;

protected:
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    // The engine's loading begins and ends (loaded, or failed with its own
    // error page): the status says so, then is cleared, and the box shows
    // the address reached, with the scheme and path the engine added.
    void BrowserLoadStarted();
    void BrowserLoadFinished(bool ok);

private:
    void BtnListToWebURLClick();
    void BtnWebStopClick();
    QWidget* EnsureBrowser();

    TActivity& FActivity;
    IDeviceListHost& FDeviceList;
    QVBoxLayout* FLayout;
    QWidget* WebBrowser = nullptr;
    bool FBrowserTried = false;
};
