/*
 * Builds each device type's setup page from TSetupPage's Add* calls, in the order the fields
 * appear on screen, and sets the codes a page writes whatever its fields say. Shared layouts go
 * through helpers: NewPage names the page and sets its type name, PortAndBaudPage builds the
 * one-port pages, and AddOrbisPorts adds the two-port block of the NBQ-TQV and TQV-500 pages. Each
 * builder ends with AddSetupButton. A page that offers an info or settings link stores the
 * returned label in LInfoLink or LMoreSettings, where the pager connects to it.
 */
#include "devicesetup/ui/SetupPageTable.h"

#include "devicesetup/DeviceTypes.h"
#include "devicesetup/ui/SetupPage.h"

namespace {

// List codes (item numbers) the pages fix.
constexpr int kRS232 = 1;
constexpr int kRS485 = 3;
constexpr int kNoParity = 1;
// Used only by the older ZQ page, whose baud is always written as this code and never taken from a
// list.
constexpr int k9600Bd = 6;

// Captions of the two ports shared through AddOrbisPorts; kMoreInfo is the starting caption of the
// info link on those same two pages.
const QString kTCPPortOrbis = QStringLiteral("TCP Port pro Orbis Communicator");
const QString kUDPPortIO = QStringLiteral("UDP Port pro I/O moduly");
const QString kMoreInfo = QStringLiteral("Načíst další informace...");

TSetupPage* NewPage(QWidget* parent, const QString& prefix, const QString& typeName, const QString& description)
{
    // The object name is "Page" plus the prefix, so prefix "NBQ100" gives "PageNBQ100"; the type
    // name doubles as the page's caption.
    auto* page = new TSetupPage(QStringLiteral("Page") + prefix, prefix, typeName, description, parent);
    // TypeName drives the compatibility check; MakePageZQOld does not use NewPage, so its TypeName
    // stays empty.
    page->TypeName = typeName;
    return page;
}

// A page with one port and the baud list, RS232 without parity.
TSetupPage* PortAndBaudPage(QWidget* parent, const QString& prefix, const QString& typeName,
                            const QString& description)
{
    TSetupPage* page = NewPage(parent, prefix, typeName, description);
    // Protocol and parity are fixed, so only port and baud come from the page; the PMW-60 and
    // PMV-70 pages differ only in their names and descriptions.
    page->FixedProtocol = kRS232;
    page->FixedParity = kNoParity;
    page->AddIP();
    page->AddPort(QStringLiteral("Port"));
    page->AddBaud();
    page->AddSetupButton();
    return page;
}

// Two ports, the serial line fixed to RS232 without parity; "Načíst další
// informace..." asks the device for its versions.
void AddOrbisPorts(TSetupPage* page)
{
    // No baud list is added here: the NBQ-TQV page adds one after this call, the TQV-500 page does
    // not.
    page->FixedProtocol = kRS232;
    page->FixedParity = kNoParity;
    page->AddIP();
    page->AddPort(kTCPPortOrbis);
    page->AddChannel2Port(kUDPPortIO);
}

}  // namespace

TSetupPage* MakePageNBQ100(QWidget* parent)
{
    TSetupPage* page = NewPage(parent, QStringLiteral("NBQ100"), QStringLiteral("NBQ-100"),
                               QStringLiteral("Univerzální převodník Ethernet / RS232"));
    // Only the protocol is fixed; parity is offered, and its list also drives the I/F Mode label
    // through the pager's CBNBQ100ParityChange.
    page->FixedProtocol = kRS232;
    page->AddIP();
    page->AddPort(QStringLiteral("Port"));
    page->AddBaud();
    page->AddParity();
    page->AddIFMode();
    page->AddSetupButton();
    return page;
}

TSetupPage* MakePageNBQ200(QWidget* parent)
{
    TSetupPage* page = NewPage(parent, QStringLiteral("NBQ200"), QStringLiteral("NBQ-200"),
                               QStringLiteral("Převodník Ethernet / RS232, RS485 (dvoudrát) nebo RS422 (čtyřdrát)"));
    // Nothing is fixed: protocol, baud and parity all come from the lists, and the pager
    // recomputes I/F Mode when protocol or parity changes.
    page->AddIP();
    page->AddPort(QStringLiteral("Port"));
    page->AddProtocol();
    page->AddBaud();
    page->AddParity();
    page->AddIFMode();
    page->AddText(QStringLiteral("<i>Některé starší převodníky NBQ-200 nepodporují dvoudrát (pouze čtyřdrát a RS232)</i>"));
    page->AddSetupButton();
    return page;
}

TSetupPage* MakePageNBQTQV(QWidget* parent)
{
    TSetupPage* page = NewPage(parent, QStringLiteral("NBQTQV"), QStringLiteral("NBQ-TQV"),
                               QStringLiteral("Jednoúčelový převodník pro starší regulátory TQV-500"));
    AddOrbisPorts(page);
    page->AddBaud();
    // The label must be stored in LInfoLink, because the pager connects its click to
    // DeviceInfoRequested with this page's UDP port and info label.
    page->LInfoLink = page->AddLink(QStringLiteral("LNBQTQVInfoLink"), kMoreInfo);
    page->AddDeviceInfoLabel({});
    page->AddSetupButton();
    return page;
}

TSetupPage* MakePageNBQ400(QWidget* parent)
{
    TSetupPage* page = NewPage(parent, QStringLiteral("NBQ400"), QStringLiteral("NBQ-400"),
                               QStringLiteral("Jednoúčelový převodník pro elektroměry (MODBUS po RS485)"));
    // Protocol and parity are written as RS485 without parity, so baud is the only serial value
    // the user picks.
    page->FixedProtocol = kRS485;
    page->FixedParity = kNoParity;
    page->AddIP();
    page->AddPort(QStringLiteral("TCP Port (502)"));
    page->AddChannel2Port(QStringLiteral("UDP Port (502)"));
    page->AddBaud(QStringLiteral("(9600, 19200, 38400, 57600, 115200 Bd)"));
    // The link starts with the placeholder caption; the pager's UpdateSetupPages replaces it with
    // the focused device's INFO URL, which a click then fetches into the memo.
    page->LInfoLink = page->AddLink(QStringLiteral("LNBQ400InfoLink"), QString::fromLatin1(kInfoRequestCaption));
    page->AddInfoMemo();
    page->AddSetupButton();
    return page;
}

TSetupPage* MakePageTQV500(QWidget* parent)
{
    TSetupPage* page = NewPage(parent, QStringLiteral("TQV500"), QStringLiteral("TQV-500"),
                               QStringLiteral("Čtvrthodinový regulátor výkonu a monitor spotřeby s LAN"));
    AddOrbisPorts(page);  // the regulator's own line speed is never changed from here
    page->LInfoLink = page->AddLink(QStringLiteral("LTQV500InfoLink"), kMoreInfo);
    // Unlike the NBQ-TQV page, the info label starts with visible text.
    page->AddDeviceInfoLabel(QStringLiteral("TQV-500 Info..."));
    page->AddSetupButton();
    return page;
}

TSetupPage* MakePagePMW60(QWidget* parent)
{
    return PortAndBaudPage(parent, QStringLiteral("PMW60"), QStringLiteral("PMW-60"),
                           QStringLiteral("Měřicí modul (záznam spotřeby energie)"));
}

TSetupPage* MakePagePMV70(QWidget* parent)
{
    return PortAndBaudPage(parent, QStringLiteral("PMV70"), QStringLiteral("PMV-70"),
                           QStringLiteral("Elektroměr s měřením profilu zatížení"));
}

TSetupPage* MakePageZQOld(QWidget* parent)
{
    // Transmitters and receivers share one setting; the model the user picks
    // is the type the device is checked against.
    auto* page = new TSetupPage(QStringLiteral("PageZQOld"), QStringLiteral("ZQG"), QStringLiteral("Staré ZQS, ZQR..."),
                                QStringLiteral("Starší komunikační moduly ZQ (vysílače i přijímače)"), parent);
    // Built without NewPage, so TypeName stays empty and the device is checked against the model
    // picked in CBType; protocol, parity and baud are all fixed.
    page->FixedProtocol = kRS232;
    page->FixedParity = kNoParity;
    page->FixedBaud = k9600Bd;
    page->AddText(QStringLiteral("<font color=\"#FF0000\"><b>Pozor!</b> Komunikační moduly vyrobené po 2017/10 "
                                 "se nastavují přes WEB a zde se nastavovat nesmí!</font>"));
    // Local and remote addresses go into separate titled groups; each BeginGroup needs its
    // EndGroup before the next fields are added.
    page->BeginGroup(QStringLiteral("ETHERNET (místní)"));
    page->AddIP();
    page->AddPort(QStringLiteral("Port"), QStringLiteral("Místní port"));
    page->EndGroup();
    page->BeginGroup(QStringLiteral("ETHERNET (vzdálený)"));
    page->AddRemoteIPWithPing();
    page->AddRemotePort();
    page->EndGroup();
    QStringList models;
    // Offers every chooser type whose name starts with "ZQ", in the chooser's order; the pager
    // refuses "Nastavit!" until one is picked.
    for (const QString& name : ChooserDeviceTypes())
        if (name.startsWith(QStringLiteral("ZQ"))) models << name;
    page->AddModelChoice(models);
    page->AddText(QStringLiteral("Moduly se nastavují <b>křížem</b>: vzdálená IP adresa každého modulu je "
                                 "IP adresa jeho protějšku."));
    page->AddText(QStringLiteral("Adresu <b>255.255.255.255</b> (broadcast) lze použít pouze se svolením "
                                 "správce sítě!"));
    // Stored so the pager can connect its click to ZQS16SettingsRequested.
    page->LMoreSettings = page->AddLink(QStringLiteral("LZQGMoreSettings"), QStringLiteral("Další nastavení..."));
    page->AddSetupButton();
    return page;
}
