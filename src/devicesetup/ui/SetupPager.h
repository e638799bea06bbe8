// The pager "SetupDevPager" of the tab "Nastavení dle typu": one setup page
// per device type plus the page of the current ZQ modules (TPageZQ). The pages mirror
// the focused device's record; each "Nastavit!" turns its page into a setup
// request for the main window, which does the exchange with the device.
//
// Focusing a device shows its type's page, but the technician can pick any
// page by its tab (with the mouse, or Ctrl+Tab and the arrow keys): the
// older ZQ modules' page is reached only that way, since their type names
// are those of the current modules.
#pragma once

#include "devicesetup/DeviceSetup.h"
#include "devicesetup/DeviceTypes.h"

#include <QTabWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class TAppContext;
class TPageZQ;
class TSetupPage;
struct TDeviceListItem;

class TSetupPager : public QTabWidget {
    Q_OBJECT
public:
    // The ZQ page works on the context's activity and ZQ client.
    explicit TSetupPager(TAppContext& context, QWidget* parent = nullptr);

    // The address of the device the pages act on: the selected device's,
    // kept current by the page that shows the pager.
    void SetDeviceIP(const QString& ip) { FDeviceIP = ip; }

    // Fills every page from the focused entry's record; an entry without a
    // loaded record (or none) leaves texts empty and lists unselected.
    void UpdateSetupPages(const TDeviceListItem* focused);
    // Empties every page, the model choice of the older ZQ modules included.
    void ClearSetupPages();

    void ShowPage(TSetupPageId id);  // None: stays
    TSetupPageId CurrentPageId() const;
    TSetupPage* Page(TSetupPageId id) const;  // null for None and ZQ

    // "Nastavit!" of the pages that need an idle, focused device.
    void SetDeviceReady(bool ready);

    // The "Nastavit!" handlers.
    void BtnNBQ100SetupClick();
    void BtnNBQ200SetupClick();
    void BtnNBQTQVSetupClick();
    void BtnNBQ400SetupClick();
    void BtnTQV500SetupClick();
    void BtnPMW60SetupClick();
    void BtnPMV70SetupClick();
    void BtnZQGSetupClick();

    // I/F Mode labels recomputed from the lists (protocol RS232 on NBQ-100).
    void CBNBQ100ParityChange();
    void CBNBQ200ParityChange();

    TSetupPage* PageNBQ100;
    TSetupPage* PageNBQ200;
    TSetupPage* PageNBQTQV;
    TSetupPage* PageNBQ400;
    TSetupPage* PageTQV500;
    TSetupPage* PagePMW60;
    TSetupPage* PagePMV70;
    TSetupPage* PageZQOld;
    TPageZQ* PageZQ;

Q_SIGNALS:
    // "Načíst další informace..." (NBQ-TQV, TQV-500): ask the device at `ip`
    // on the page's UDP port and show the answer in `infoLabel`.
    void DeviceInfoRequested(const QString& ip, const QString& portText, QLabel* infoLabel);
    // The NBQ-400 INFO link: fetch `url` (the link's caption) into `memo`.
    void InfoURLRequested(const QString& url, QPlainTextEdit* memo);
    // "PING" on the page of the older ZQ modules: the remote address as typed.
    void PingRequested(const QString& address);
    // "Další nastavení..." on the page of the older ZQ modules: the ZQS-16
    // settings dialog (the main window's Label14Click).
    void ZQS16SettingsRequested();
    // "Nastavit!" of a page: the read-modify-write of its fields.
    void setupRequested(const TSetupRequest& request);

private:
    QList<TSetupPage*> SetupPages() const;  // the eight pages with fields
    void SetupFromPage(const TSetupPage* page);
    QString DeviceIP() const { return FDeviceIP; }
    void ConnectPage(TSetupPage* page, void (TSetupPager::*click)());
    void ConnectInfoLink(TSetupPage* page);
    QString FDeviceIP;
};
