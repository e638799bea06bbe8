/*
 * Hosts the eight field pages built by the page table and the current ZQ modules' page as tabs,
 * and wires their buttons and links to this pager's handlers and signals. The focused device's
 * record comes in through UpdateSetupPages or ClearSetupPages, which fill or empty every field
 * page. The address given to SetDeviceIP goes out in every setup request and device info request.
 * Pages are looked up by TSetupPageId through Page, ShowPage and CurrentPageId, with the ZQ page
 * handled separately because Page has no entry for it.
 */
#include "devicesetup/ui/SetupPager.h"

#include "app/AppContext.h"
#include "devicelist/DeviceList.h"
#include "devicesetup/ui/SetupPage.h"
#include "devicesetup/ui/SetupPageTable.h"
#include "firmware/ui/PageZQ.h"
#include "xport/ui/IPAddressEdit.h"
#include "app/ui/MsgDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

TSetupPager::TSetupPager(TAppContext& context, QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("SetupDevPager"));
    setAccessibleName(QStringLiteral("Stránky nastavení dle typu"));
    // All nine captions do not fit beside the device list: the bar scrolls
    // rather than cutting the captions short.
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
    // The arrow keys on the bar do what its scroll buttons do: the buttons
    // are for the mouse and take no Tab stop of their own.
    for (QToolButton* scroll : tabBar()->findChildren<QToolButton*>()) {
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setAccessibleName(scroll->objectName().contains(QLatin1String("Left"))
                                      ? QStringLiteral("Posunout karty doleva")
                                      : QStringLiteral("Posunout karty doprava"));
    }

    // The pages must exist before the connects below, which dereference their buttons, lists and
    // links.
    PageNBQ100 = MakePageNBQ100(this);
    PageNBQ200 = MakePageNBQ200(this);
    PageNBQTQV = MakePageNBQTQV(this);
    PageNBQ400 = MakePageNBQ400(this);
    PageTQV500 = MakePageTQV500(this);
    PagePMW60 = MakePagePMW60(this);
    PagePMV70 = MakePagePMV70(this);
    PageZQOld = MakePageZQOld(this);
    PageZQ = new TPageZQ(context.Activity(), context.Dialogs(), context.ZQModule(), this);
    // Each tab shows its page's heading, which also names the page.
    for (TSetupPage* page : SetupPages()) addTab(page, page->accessibleName());
    addTab(PageZQ, PageZQ->accessibleName());

    ConnectPage(PageNBQ100, &TSetupPager::BtnNBQ100SetupClick);
    ConnectPage(PageNBQ200, &TSetupPager::BtnNBQ200SetupClick);
    ConnectPage(PageNBQTQV, &TSetupPager::BtnNBQTQVSetupClick);
    ConnectPage(PageNBQ400, &TSetupPager::BtnNBQ400SetupClick);
    ConnectPage(PageTQV500, &TSetupPager::BtnTQV500SetupClick);
    ConnectPage(PagePMW60, &TSetupPager::BtnPMW60SetupClick);
    ConnectPage(PagePMV70, &TSetupPager::BtnPMV70SetupClick);
    ConnectPage(PageZQOld, &TSetupPager::BtnZQGSetupClick);

    // Only these lists affect the I/F Mode label. On NBQ-200 a protocol change also recomputes it,
    // while NBQ-100 has a fixed protocol and no protocol list.
    connect(PageNBQ100->CBParity, &QComboBox::currentIndexChanged, this, &TSetupPager::CBNBQ100ParityChange);
    connect(PageNBQ200->CBParity, &QComboBox::currentIndexChanged, this, &TSetupPager::CBNBQ200ParityChange);
    connect(PageNBQ200->CBProtocol, &QComboBox::currentIndexChanged, this, &TSetupPager::CBNBQ200ParityChange);

    ConnectInfoLink(PageNBQTQV);
    ConnectInfoLink(PageTQV500);
    // The URL sent is whatever the link shows at click time: the placeholder caption until
    // UpdateSetupPages gives it the focused device's address.
    connect(PageNBQ400->LInfoLink, &QLabel::linkActivated, this,
            [this] { emit InfoURLRequested(LinkCaption(PageNBQ400->LInfoLink), PageNBQ400->MInfo); });
    connect(PageZQOld->LPing, &QLabel::linkActivated, this,
            [this] { emit PingRequested(PageZQOld->ERemoteIP->text().trimmed()); });
    connect(PageZQOld->LMoreSettings, &QLabel::linkActivated, this, &TSetupPager::ZQS16SettingsRequested);
}

void TSetupPager::ConnectPage(TSetupPage* page, void (TSetupPager::*click)())
{
    connect(page->BtnSetup, &QPushButton::clicked, this, click);
}

void TSetupPager::ConnectInfoLink(TSetupPage* page)
{
    // Takes the page's Channel2 port text as typed and its info label, so the page must have both;
    // the address is read when the link is clicked, not when it is connected.
    connect(page->LInfoLink, &QLabel::linkActivated, this,
            [this, page] { emit DeviceInfoRequested(DeviceIP(), page->EChannel2Port->text(), page->LInfo); });
}

QList<TSetupPage*> TSetupPager::SetupPages() const
{
    // The ZQ page is not a TSetupPage, so it is left out of this list and therefore out of
    // filling, clearing and tab captions by heading.
    return {PageNBQ100, PageNBQ200, PageNBQTQV, PageNBQ400, PageTQV500, PagePMW60, PagePMV70, PageZQOld};
}

TSetupPage* TSetupPager::Page(TSetupPageId id) const
{
    switch (id) {
    case TSetupPageId::NBQ100: return PageNBQ100;
    case TSetupPageId::NBQ200: return PageNBQ200;
    case TSetupPageId::NBQTQV: return PageNBQTQV;
    case TSetupPageId::NBQ400: return PageNBQ400;
    case TSetupPageId::TQV500: return PageTQV500;
    case TSetupPageId::PMW60: return PagePMW60;
    case TSetupPageId::PMV70: return PagePMV70;
    case TSetupPageId::ZQOld: return PageZQOld;
    // ZQ has no TSetupPage, so callers must check for it first, as ShowPage does.
    case TSetupPageId::ZQ:
    case TSetupPageId::None: break;
    }
    return nullptr;
}

void TSetupPager::ShowPage(TSetupPageId id)
{
    if (id == TSetupPageId::ZQ)
        setCurrentWidget(PageZQ);
    else if (TSetupPage* page = Page(id))
        setCurrentWidget(page);
}

TSetupPageId TSetupPager::CurrentPageId() const
{
    if (currentWidget() == PageZQ) return TSetupPageId::ZQ;
    for (TSetupPageId id : {TSetupPageId::NBQ100, TSetupPageId::NBQ200, TSetupPageId::NBQTQV, TSetupPageId::NBQ400,
                            TSetupPageId::TQV500, TSetupPageId::PMW60, TSetupPageId::PMV70, TSetupPageId::ZQOld})
        if (currentWidget() == Page(id)) return id;
    return TSetupPageId::None;  // not reached: every page has an id
}

void TSetupPager::UpdateSetupPages(const TDeviceListItem* focused)
{
    // With no focused entry every page gets null and shows empty texts; the link caption below
    // makes the same choice.
    const TXPORTConfiguration* config = focused ? &focused->data.config : nullptr;
    for (TSetupPage* page : SetupPages()) page->Fill(config);
    // The INFO link's caption is both what it shows and the URL the click fetches, so it is
    // rebuilt from the focused entry's address on each update.
    SetLinkCaption(PageNBQ400->LInfoLink,
                   focused ? QStringLiteral("http://%1/request.cgi?rq=INFO").arg(focused->ip)
                           : QString::fromLatin1(kInfoRequestCaption));
}

void TSetupPager::ClearSetupPages()
{
    // Unlike Fill, Clear also drops the older ZQ modules' model choice.
    for (TSetupPage* page : SetupPages()) page->Clear();
    SetLinkCaption(PageNBQ400->LInfoLink, QString::fromLatin1(kInfoRequestCaption));
}

void TSetupPager::SetDeviceReady(bool ready)
{
    // Only these three buttons follow readiness; the other pages' buttons are left as they are.
    for (TSetupPage* page : {PageNBQ100, PageNBQ200, PageZQOld}) page->BtnSetup->setEnabled(ready);
}

void TSetupPager::SetupFromPage(const TSetupPage* page)
{
    // Uses the address last given to SetDeviceIP, which is empty if none was ever set.
    Q_EMIT setupRequested(page->BuildRequest(DeviceIP()));
}

void TSetupPager::BtnNBQ100SetupClick() { SetupFromPage(PageNBQ100); }
void TSetupPager::BtnNBQ200SetupClick() { SetupFromPage(PageNBQ200); }
void TSetupPager::BtnNBQTQVSetupClick() { SetupFromPage(PageNBQTQV); }
void TSetupPager::BtnNBQ400SetupClick() { SetupFromPage(PageNBQ400); }
void TSetupPager::BtnTQV500SetupClick() { SetupFromPage(PageTQV500); }
void TSetupPager::BtnPMW60SetupClick() { SetupFromPage(PagePMW60); }
void TSetupPager::BtnPMV70SetupClick() { SetupFromPage(PagePMV70); }

void TSetupPager::BtnZQGSetupClick()
{
    // The model decides which type the device is checked against.
    if (PageZQOld->CBType->currentIndex() < 0) {
        PageZQOld->CBType->setFocus();
        InfoBox(this, QStringLiteral("Upřesněte typ komunikačního modulu, který nastavujete!"));
        return;
    }
    SetupFromPage(PageZQOld);
}

void TSetupPager::CBNBQ100ParityChange()
{
    PageNBQ100->UpdateIFModeFromLists();
}

void TSetupPager::CBNBQ200ParityChange()
{
    PageNBQ200->UpdateIFModeFromLists();
}
