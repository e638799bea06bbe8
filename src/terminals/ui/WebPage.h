// The page "Nastavení přes WEB": a device's own web pages inside the program.
// An address box with its history (most recent first, each address once,
// looked up without regard to letter case), ">>" for the device selected in
// the list, load and stop, and the loading state in the status bar.
//
// The browser engine (the module libqra-webengine.so beside the program)
// starts when the page is first shown or asked to load, so a user who never
// opens the page pays nothing for it. Its start holds the window for a
// moment, so it comes in steps after the page has painted "Načítání..."
// where the browser will be: the module loads on a worker thread, then the
// engine starts and the view is made, each on its own turn of the event loop.
// An address asked for meanwhile is loaded when the view exists.
#pragma once

#include "app/Settings.h"

#include <QCoroTask>
#include <QUrl>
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
    // The engine's view (a QWebEngineView); null until the engine has
    // started, and when it cannot be loaded.
    QWidget* Browser() const { return WebBrowser; }
    // Where the engine module is looked for first (tests name the build's).
    static void SetBrowserModule(const QString& path);

    QPushButton* BtnListToWebURL;
    QLabel* LWebAddress;
    QComboBox* CBWebAddress;
    QPushButton* BtnWebGo;
    QPushButton* BtnWebStop;
    // In the browser's place until it exists: the loading state, or why the
    // engine cannot start.
    QLabel* LWebLoading;

Q_SIGNALS:
    // The view exists (Browser() is set), or the engine could not start.
    void browserStarted();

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
    void StartBrowser();
    QCoro::Task<> MakeBrowser();
    void PlaceBrowser(QWidget* (*create)(QWidget*));

    TActivity& FActivity;
    IDeviceListHost& FDeviceList;
    QVBoxLayout* FLayout;
    QWidget* WebBrowser = nullptr;
    bool FBrowserTried = false;
    QUrl FPendingUrl;  // asked for before the view existed
};
