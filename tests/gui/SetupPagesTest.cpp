// The setup pages per device type, the type chooser and the I/F Mode
// calculator: what each page offers, the request each "Nastavit!" makes,
// how the pages mirror a device record, and the two small dialogs.
#include "app/AppContext.h"
#include "app/UserDialogs.h"
#include "devicelist/DeviceList.h"
#include "devicesetup/DeviceTypes.h"
#include "devicesetup/ui/FormChooseDType.h"
#include "devicesetup/ui/FormIFMode.h"
#include "devicesetup/ui/SetupPage.h"
#include "devicesetup/ui/SetupPager.h"
#include "app/ui/LinkLabel.h"
#include "firmware/ui/PageZQ.h"
#include "xport/ui/IPAddressEdit.h"
#include "xport/ui/NetworkPage.h"
#include "xport/XPortDef.h"

#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

#include <arpa/inet.h>

#include <functional>

#include "GuiTestSupport.h"

namespace {

// The address the fixture gives every pager; Record's default ip is the same text, so fields
// refreshed from a default record show this value.
const QString kDeviceIP = QStringLiteral("192.168.1.50");
// The exact text of the one box the older ZQ page shows when "Nastavit!" is pressed with no model
// chosen.
const QString kChooseModel = QStringLiteral("Upřesněte typ komunikačního modulu, který nastavujete!");

// Flattens a request into one line so a failed QCOMPARE prints every field side by side; two
// requests compare equal here only if every listed field matches.
QString Describe(const TSetupRequest& r)
{
    // The six-argument arg fills %1 to %6; each following single arg fills the lowest placeholder
    // still left, so baud goes to %7, parity to %8, protocol to %9 and description to %10.
    return QStringLiteral("type=%1 ip=%2 local=%3 remoteIP=%4 remotePort=%5 ch2=%6 baud=%7 parity=%8 protocol=%9 desc=%10")
        .arg(r.typeName, r.ip, r.localPort, r.remoteIP, r.remotePort, r.channel2Port)
        .arg(r.baud)
        .arg(r.parity)
        .arg(r.protocol)
        .arg(r.description);
}

// The fields that differ between expected requests, in Describe's order; ip is always kDeviceIP
// and the description stays empty.
struct TRequestFields {
    QString type, local, remoteIP, remotePort, ch2;
    int baud = 0, parity = 0, protocol = 0;
};

// Builds the line Describe would give a request with these fields, so each expectation is a string
// compared against what the pager emitted; its description is left empty, so every compared
// request must carry an empty description.
QString Expected(const TRequestFields& f)
{
    TSetupRequest r;
    r.typeName = f.type;
    r.ip = kDeviceIP;
    r.localPort = f.local;
    r.remoteIP = f.remoteIP;
    r.remotePort = f.remotePort;
    r.channel2Port = f.ch2;
    r.baud = f.baud;
    r.parity = f.parity;
    r.protocol = f.protocol;
    return Describe(r);
}

// Converts dotted text to an in_addr through StrToIP, starting from a zeroed address.
in_addr Addr(const char* text)
{
    in_addr ip{};
    StrToIP(text, ip);
    return ip;
}

// A device record's variable parts, defaulting to an NBQ-200 at kDeviceIP; callers override single
// fields with designated initializers, which must follow this declaration order.
struct TRecordValues {
    const char* ip = "192.168.1.50";
    uint8_t interfaceMode = 0x4C;
    uint8_t lineSpeed = 0x02;  // 9600 Bd
    uint16_t port1 = 10001, port2 = 10002, remotePort = 10003;
    const char* remoteIP = "192.168.1.51";
    const char* type = "NBQ-200";
};

// Builds a device record; the value-initialized record starts all zero, so any field not set
// below, including channel 2's line speed and remote values, stays zero.
TXPORTConfiguration Record(const TRecordValues& v)
{
    TXPORTConfiguration c{};
    c.IPAddress = Addr(v.ip);
    c.mask_bits_count = 8;
    c.GWAddress = Addr("192.168.1.1");
    c.Channel1.InterfaceMode = v.interfaceMode;
    c.Channel1.LineSpeed = v.lineSpeed;
    c.Channel1.LocalPort = v.port1;
    c.Channel1.RemotePort = v.remotePort;
    c.Channel1.RemoteIPAddr = Addr(v.remoteIP);
    c.Channel2.InterfaceMode = 0x4C;
    c.Channel2.LocalPort = v.port2;
    // Copies the name without its terminator; the bytes after it keep the zero from the
    // value-initialized record.
    std::memcpy(c.Channel1.device_type, v.type, std::strlen(v.type));
    return c;
}

// A device-list entry whose own address may differ from the address inside its record, which lets
// tests tell which of the two a page shows.
TDeviceListItem Item(const QString& ip, const TXPORTConfiguration& config)
{
    TDeviceListItem item;
    item.ip = ip;
    item.data.config = config;
    return item;
}

// "ObjectName=value": a line edit gets the text, a list selects the item with
// that text (an empty value: no selection).
void Enter(QWidget* root, const QStringList& fields)
{
    // Fields apply in list order, so a later entry for the same list overrides an earlier one,
    // which the "then unselected" row relies on.
    for (const QString& field : fields) {
        const QString name = field.section(QLatin1Char('='), 0, 0);
        // Everything after the first '=' is the value, so "ENBQ100Port=" gives an empty value.
        const QString value = field.section(QLatin1Char('='), 1);
        // Lists are looked for before line edits, by object name, anywhere below root.
        if (auto* list = root->findChild<QComboBox*>(name)) {
            // An empty value maps to index -1, which leaves the list with no selection; a value
            // the list lacks gives -1 too, and the check below rejects it.
            const int index = value.isEmpty() ? -1 : list->findText(value);
            // A failed check returns from Enter and marks the running test failed; the calling
            // test goes on with its next line.
            QVERIFY2(value.isEmpty() || index >= 0, qPrintable(field));
            list->setCurrentIndex(index);
        } else if (auto* edit = root->findChild<QLineEdit*>(name)) {
            edit->setText(value);
        } else {
            // An object name that matches neither kind of field fails the test, so a misspelt row
            // cannot pass by changing nothing.
            QFAIL(qPrintable(QStringLiteral("no field %1").arg(name)));
        }
    }
}

// The spoken names of the controls a user can reach, in creation order.
QStringList AccessibleNames(QWidget* root)
{
    // Only widgets visible within root that can take focus are counted, so labels and hidden
    // controls drop out and the list matches what keyboard navigation reaches.
    QStringList names;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisibleTo(root) && w->focusPolicy() != Qt::NoFocus) names << SpokenName(w);
    return names;
}

// The list's entries in order, independent of which one is selected.
QStringList Items(const QComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

// Label texts first, then group titles, one per line, so a test can look for a phrase without
// knowing which widget carries it.
QString AllText(QWidget* root)
{
    QStringList texts;
    for (auto* label : root->findChildren<QLabel*>()) texts << label->text();
    for (auto* group : root->findChildren<QGroupBox*>()) texts << group->title();
    return texts.join(QLatin1Char('\n'));
}

// A pager whose hooks record what the pages ask for.
// The pager's ZQ page works on the program's core objects.
class TNoDialogs : public IUserDialogs {
public:
    // Every box is swallowed so no modal dialog can block a test; a question is answered no and an
    // input query returns its initial text unchanged.
    void ErrorBox(const QString&) override {}
    void InfoBox(const QString&) override {}
    bool WarningQuestionBox(const QString&) override { return false; }
    QString InputQuery(const QString&, const QString&, const QString& initial) override { return initial; }
};

// dialogs is declared before context, so it is built first and already exists when context is
// constructed from it.
struct TPagerContext {
    TNoDialogs dialogs;
    TAppContext context{dialogs};
};

struct TPagerFixture {
    // Gives the pager its device address and records each emitted setup request as a Describe line
    // in sent, so a test compares whole requests in emission order.
    TPagerFixture()
    {
        pager.SetDeviceIP(kDeviceIP);
        QObject::connect(&pager, &TSetupPager::setupRequested, [this](const TSetupRequest& r) { sent << Describe(r); });
    }
    // Only widgets that are TSetupPage count: the pager holds nine pages but this yields eight, so
    // PageZQ is not one of them.
    QList<TSetupPage*> Pages() const
    {
        QList<TSetupPage*> pages;
        for (int i = 0; i < pager.count(); ++i)
            if (auto* page = qobject_cast<TSetupPage*>(pager.widget(i))) pages << page;
        return pages;
    }
    // Declared before pager so the context the pager is built from exists first and outlives it.
    TPagerContext host;
    TSetupPager pager{host.context};
    QStringList sent;
};

// Runs the chooser; `act` gets the dialog when it shows and must close it.
struct TChooserRun {
    bool result = false;
    // Set once, on the first poll that finds the form visible; a form that never shows leaves it
    // false and act never runs.
    bool shown = false;
    // The list's text at the moment the dialog appeared, before act changes anything.
    QString selectedWhenShown;
    // Handed to ChooseDeviceType and rewritten by it, so after the run it holds the name the
    // chooser gave back.
    QString name;
};

// The ten-millisecond poll fires from inside the event loop that runs while ChooseDeviceType
// waits, so act runs once, on the first tick that finds the form visible; act must close the
// dialog or the call would not return.
TChooserRun RunChooser(TChooseDTypeForm& form, const QString& name, const std::function<void()>& act)
{
    TChooserRun run;
    run.name = name;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (run.shown || !form.isVisible()) return;
        run.shown = true;
        run.selectedWhenShown = form.CBType->currentText();
        act();
    });
    // Started before the call because ChooseDeviceType only returns after the dialog is closed.
    poll.start(10);
    run.result = form.ChooseDeviceType(run.name);
    return run;
}

// Protocol first, then parity; a list with nothing selected gives an empty string.
QStringList ListSelection(const TIFModeForm& form)
{
    return {form.CBProtocol->currentText(), form.CBParity->currentText()};
}

}  // namespace

class SetupPagesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QSignalSpy stores signal arguments as QVariants, so the label and text-edit pointer types
    // carried by the info signals must be registered before those spies are made.
    void initTestCase()
    {
        qRegisterMetaType<QLabel*>();
        qRegisterMetaType<QPlainTextEdit*>();
    }

    // ---- What each page offers ---------------------------------------------

    void pageOffersItsFields_data()
    {
        // Each row names one page by object name and lists the spoken names of its reachable
        // controls in order.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("controls");  // accessible names in order
        const QString ip = QStringLiteral("IP adresa"), port = QStringLiteral("Port"),
                      baud = QStringLiteral("Rychlost (Bd)"), set = QStringLiteral("Nastavit!"),
                      tcp = QStringLiteral("TCP Port pro Orbis Communicator"),
                      udp = QStringLiteral("UDP Port pro I/O moduly"),
                      more = QStringLiteral("Načíst další informace...");
        QTest::newRow("NBQ-100") << "PageNBQ100" << QStringList{ip, port, baud, "Parita", set};
        QTest::newRow("NBQ-200") << "PageNBQ200" << QStringList{ip, port, "Protokol", baud, "Parita", set};
        QTest::newRow("NBQ-TQV") << "PageNBQTQV" << QStringList{ip, tcp, udp, baud, more, set};
        QTest::newRow("NBQ-400") << "PageNBQ400"
                                 << QStringList{ip, "TCP Port (502)", "UDP Port (502)", baud, "INFO request",
                                                "Odpověď zařízení", set};
        QTest::newRow("TQV-500") << "PageTQV500" << QStringList{ip, tcp, udp, more, set};
        QTest::newRow("PMW-60") << "PagePMW60" << QStringList{ip, port, baud, set};
        QTest::newRow("PMV-70") << "PagePMV70" << QStringList{ip, port, baud, set};
        QTest::newRow("older ZQ") << "PageZQOld"
                                  << QStringList{ip, "Místní port", "Vzdálená IP adresa", "PING na vzdálenou IP adresu",
                                                 "Vzdálený port", "Upřesněte typ", "Další nastavení...", set};
    }

    // Checks a fresh page: the address field is read-only, every port field starts at 10001, every
    // list starts with nothing selected and is not editable, and the I/F Mode label shows no byte
    // yet.
    void pageOffersItsFields()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, controls);
        TPagerContext host;
        TSetupPager pager(host.context);
        auto* p = pager.findChild<TSetupPage*>(page);
        QVERIFY(p);
        QCOMPARE(AccessibleNames(p), controls);
        QVERIFY(!p->EIP->isEnabled());
        QCOMPARE(p->BtnSetup->text(), QStringLiteral("Nastavit!"));
        // Pages lack some of these fields; a missing one is null and skipped.
        for (QLineEdit* edit : {p->EPort, p->EChannel2Port, p->ERemotePort})
            if (edit) QCOMPARE(edit->text(), QStringLiteral("10001"));
        if (p->CBBaud)
            QCOMPARE(Items(p->CBBaud), QStringList({"300", "600", "1200", "2400", "4800", "9600", "19200", "38400",
                                                    "57600", "115200"}));
        if (p->CBParity) QCOMPARE(Items(p->CBParity), QStringList({"žádná", "lichá (odd)", "sudá (even)"}));
        if (p->CBProtocol)
            QCOMPARE(Items(p->CBProtocol), QStringList({"RS232", "RS422 (4-drát)", "RS485 (2-drát)"}));
        for (QComboBox* list : p->findChildren<QComboBox*>()) {
            QCOMPARE(list->currentIndex(), -1);
            QVERIFY(!list->isEditable());
        }
        // The two question marks are split across literals so they can never form a trigraph with
        // the following ')'.
        if (p->LIFMode) QCOMPARE(p->LIFMode->text(), QStringLiteral("I/F Mode (<B>?" "?</B>)"));
    }

    // The fixed notes on several pages, the ZQ model list, and the ZQ service group hidden on a
    // fresh pager.
    void pagesCarryTheirNotes()
    {
        TPagerContext host;
        TSetupPager pager(host.context);
        QVERIFY(AllText(pager.PageNBQ200).contains(
            "Některé starší převodníky NBQ-200 nepodporují dvoudrát (pouze čtyřdrát a RS232)"));
        QVERIFY(AllText(pager.PageNBQ400).contains("(9600, 19200, 38400, 57600, 115200 Bd)"));
        QCOMPARE(pager.PageNBQTQV->LInfo->text(), QString());
        QCOMPARE(pager.PageTQV500->LInfo->text(), QStringLiteral("TQV-500 Info..."));
        QVERIFY(pager.PageNBQ400->MInfo->isReadOnly());

        const QString zq = AllText(pager.PageZQOld);
        for (const char* text : {"2017/10", "#FF0000", "ETHERNET (místní)", "ETHERNET (vzdálený)", "křížem",
                                 "255.255.255.255", "Staré ZQS, ZQR..."})
            QVERIFY2(zq.contains(QString::fromUtf8(text)), text);
        QCOMPARE(Items(pager.PageZQOld->CBType), QStringList({"ZQS-16", "ZQR-16", "ZQR-4", "ZQG-4"}));

        QCOMPARE(pager.PageZQ->objectName(), QStringLiteral("PageZQ"));
        QCOMPARE(pager.PageZQ->GB_ZQ_Servis->title(), QStringLiteral("Servisní funkce..."));
        QVERIFY(!pager.PageZQ->GB_ZQ_Servis->isVisibleTo(pager.PageZQ));
    }

    // Digits only, yet numbers above the port range get through to the port
    // check, which names them.
    void portFieldTakesDigitsUpToFive_data()
    {
        // typed is sent key by key, so each rejected keystroke is dropped on its own and kept is
        // what is left.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("above the port range") << "65535" << "65535";
        // The field stops at five digits, so "123456" keeps "12345".
        QTest::newRow("sixth digit") << "123456" << "12345";
        QTest::newRow("letters") << "1a2b" << "12";
        QTest::newRow("minus") << "-1" << "1";
    }

    // The field is cleared first so its default 10001 does not count toward the five digits.
    void portFieldTakesDigitsUpToFive()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        TPagerContext host;
        TSetupPager pager(host.context);
        QLineEdit* edit = pager.PageNBQ100->EPort;
        edit->clear();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), kept);
    }

    // ---- "Nastavit!" ---------------------------------------------------------

    void setupButtonBuildsRequest_data()
    {
        // Each row names a page, the field values to enter, and the single request its button must
        // emit.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("expected");
        // Baud is the list index plus one: 115200 is index 9, giving 10. Parity is also index plus
        // one, so odd (index 1) gives 2, and protocol is fixed at 1 here.
        QTest::newRow("NBQ-100: RS232 fixed")
            << "PageNBQ100" << QStringList{"ENBQ100Port=10001", "CBNBQ100Baud=115200", "CBNBQ100Parity=lichá (odd)"}
            << Expected({"NBQ-100", "10001", {}, {}, {}, 10, 2, 1});
        // Unselected lists give 0 for baud and parity; the protocol stays at its fixed 1.
        QTest::newRow("NBQ-100: nothing selected")
            << "PageNBQ100" << QStringList{"ENBQ100Port=", "CBNBQ100Baud=", "CBNBQ100Parity="}
            << Expected({"NBQ-100", {}, {}, {}, {}, 0, 0, 1});
        // 9600 is index 5, giving baud 6; even gives parity 3; RS485 (index 2) gives protocol 3.
        QTest::newRow("NBQ-200")
            << "PageNBQ200"
            << QStringList{"ENBQ200Port=4001", "CBNBQ200Protocol=RS485 (2-drát)", "CBNBQ200Baud=9600",
                           "CBNBQ200Parity=sudá (even)"}
            << Expected({"NBQ-200", "4001", {}, {}, {}, 6, 3, 3});
        // Port is not entered, so its default 10001 goes out; the three unselected lists each give
        // 0.
        QTest::newRow("NBQ-200: nothing selected")
            << "PageNBQ200" << QStringList{"CBNBQ200Protocol=", "CBNBQ200Baud=", "CBNBQ200Parity="}
            << Expected({"NBQ-200", "10001", {}, {}, {}, 0, 0, 0});
        // A page without a parity list sends parity 1, and the UDP port travels as the channel 2
        // port.
        QTest::newRow("NBQ-TQV: RS232, no parity")
            << "PageNBQTQV" << QStringList{"ENBQTQVTCPPort=10001", "ENBQTQVUDPPort=10002", "CBNBQTQVBaud=19200"}
            << Expected({"NBQ-TQV", "10001", {}, {}, "10002", 7, 1, 1});
        // This page's protocol is fixed at 3 and its parity at 1; 38400 is index 7, giving 8.
        QTest::newRow("NBQ-400: RS485, no parity")
            << "PageNBQ400" << QStringList{"ENBQ400TCPPort=502", "ENBQ400UDPPort=502", "CBNBQ400Baud=38400"}
            << Expected({"NBQ-400", "502", {}, {}, "502", 8, 1, 3});
        // No baud list on this page, so baud is 0 and only the ports change.
        QTest::newRow("TQV-500: line speed unchanged")
            << "PageTQV500" << QStringList{"ETQV500TCPPort=10001", "ETQV500UDPPort=65535"}
            << Expected({"TQV-500", "10001", {}, {}, "65535", 0, 1, 1});
        QTest::newRow("PMW-60") << "PagePMW60" << QStringList{"EPMW60Port=10001", "CBPMW60Baud=4800"}
                                << Expected({"PMW-60", "10001", {}, {}, {}, 5, 1, 1});
        QTest::newRow("PMV-70: empty port, no baud") << "PagePMV70" << QStringList{"EPMV70Port=", "CBPMV70Baud="}
                                                     << Expected({"PMV-70", {}, {}, {}, {}, 0, 1, 1});
        // The request's type is the model chosen in the list instead of the page's name, and baud
        // is fixed at 6 with no baud list on the page.
        QTest::newRow("older ZQ: the chosen model, 9600 Bd")
            << "PageZQOld"
            << QStringList{"CBZQGType=ZQR-16", "EZQGPort=10001", "EZQGRemoteIP=192.168.1.51", "EZQGRemotePort=10005"}
            << Expected({"ZQR-16", "10001", "192.168.1.51", "10005", {}, 6, 1, 1});
    }

    // Exactly one request must come from one click, matching the row's expectation field for
    // field.
    void setupButtonBuildsRequest()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, fields);
        QFETCH(QString, expected);
        TPagerFixture f;
        auto* p = f.pager.findChild<TSetupPage*>(page);
        QVERIFY(p);
        Enter(p, fields);
        p->BtnSetup->click();
        QCOMPARE(f.sent, QStringList{expected});
    }

    // The pager is shown and made active because the focus check below needs a live, focused
    // window.
    void olderZQWithoutModelAsksForIt()
    {
        TPagerFixture f;
        f.pager.ShowPage(TSetupPageId::ZQOld);
        f.pager.show();
        QApplication::setActiveWindow(&f.pager);
        QVERIFY(QTest::qWaitForWindowActive(&f.pager));
        {
            // Inside this block the box raised by the click is answered and its text recorded in
            // Texts.
            TBoxAnswerer boxes;
            f.pager.PageZQOld->BtnSetup->click();
            QCOMPARE(boxes.Texts, QStringList{kChooseModel});
        }
        // No request goes out while the model is missing, and focus moves to the model list.
        QVERIFY(f.sent.isEmpty());
        QCOMPARE(f.pager.focusWidget(), f.pager.PageZQOld->CBType);

        Enter(f.pager.PageZQOld, {"CBZQGType=ZQS-16"});
        f.pager.PageZQOld->BtnSetup->click();
        QCOMPARE(f.sent.size(), 1);
        QVERIFY(f.sent[0].startsWith("type=ZQS-16 "));
    }

    // Toggling false, true, false checks that the three gated buttons follow the flag both ways
    // while every other page's button stays enabled throughout.
    void deviceReadyGatesThreeButtons()
    {
        TPagerContext host;
        TSetupPager pager(host.context);
        const QList<TSetupPage*> gated{pager.PageNBQ100, pager.PageNBQ200, pager.PageZQOld};
        for (bool ready : {false, true, false}) {
            pager.SetDeviceReady(ready);
            for (TSetupPage* page : pager.findChildren<TSetupPage*>())
                QCOMPARE(page->BtnSetup->isEnabled(), gated.contains(page) ? ready : true);
        }
    }

    // ---- Mirroring the focused device ---------------------------------------

    void refreshFillsEveryPageFromLoadedRecord()
    {
        // A model chosen before the refresh must survive it.
        TPagerFixture f;
        Enter(f.pager.PageZQOld, {"CBZQGType=ZQG-4"});
        // The fields show the record's own address; the INFO link the entry's.
        const TDeviceListItem item = Item(QStringLiteral("10.0.0.7"), Record({.interfaceMode = 0x5F}));
        f.pager.UpdateSetupPages(&item);

        // Every field that exists on a page must show the record's values: ports 10001 and 10002
        // and baud 9600 from line speed 0x02.
        QCOMPARE(f.Pages().size(), 8);
        for (TSetupPage* p : f.Pages()) {
            QCOMPARE(p->EIP->text(), kDeviceIP);
            if (p->EPort) QCOMPARE(p->EPort->text(), QStringLiteral("10001"));
            if (p->EChannel2Port) QCOMPARE(p->EChannel2Port->text(), QStringLiteral("10002"));
            if (p->CBBaud) QCOMPARE(p->CBBaud->currentText(), QStringLiteral("9600"));
        }
        QCOMPARE(f.pager.PageNBQ100->CBParity->currentText(), QStringLiteral("lichá (odd)"));
        QCOMPARE(f.pager.PageNBQ200->CBParity->currentText(), QStringLiteral("lichá (odd)"));
        QCOMPARE(f.pager.PageNBQ200->CBProtocol->currentText(), QStringLiteral("RS485 (2-drát)"));
        // The device's own byte, even where the page's lists would make another.
        QCOMPARE(f.pager.PageNBQ100->LIFMode->text(), QStringLiteral("I/F Mode (<B>5F</B>)"));
        QCOMPARE(f.pager.PageNBQ200->LIFMode->text(), QStringLiteral("I/F Mode (<B>5F</B>)"));
        QCOMPARE(f.pager.PageZQOld->ERemoteIP->text(), QStringLiteral("192.168.1.51"));
        QCOMPARE(f.pager.PageZQOld->ERemotePort->text(), QStringLiteral("10003"));
        QCOMPARE(f.pager.PageZQOld->CBType->currentText(), QStringLiteral("ZQG-4"));
        QCOMPARE(LinkCaption(f.pager.PageNBQ400->LInfoLink), QStringLiteral("http://10.0.0.7/request.cgi?rq=INFO"));

        // Set up unchanged, a page writes back what the device has.
        f.pager.PageNBQ200->BtnSetup->click();
        QCOMPARE(f.sent, QStringList{Expected({"NBQ-200", "10001", {}, {}, {}, 6, 2, 3})});
    }

    // A record that is still all zero counts as not loaded: the pages are emptied, yet the INFO
    // link follows the new entry's address.
    void refreshWithoutLoadedRecordEmptiesThePages()
    {
        TPagerFixture f;
        const TDeviceListItem loaded = Item(kDeviceIP, Record({}));
        const TDeviceListItem unloaded = Item(QStringLiteral("192.168.1.60"), TXPORTConfiguration{});
        f.pager.UpdateSetupPages(&loaded);
        Enter(f.pager.PageZQOld, {"CBZQGType=ZQR-4"});
        // Refreshing from the zeroed record after a loaded one shows that emptying happens even
        // over filled pages.
        f.pager.UpdateSetupPages(&unloaded);

        for (TSetupPage* p : f.Pages()) {
            for (QLineEdit* edit : p->findChildren<QLineEdit*>()) QCOMPARE(edit->text(), QString());
            for (QComboBox* list : {p->CBBaud, p->CBParity, p->CBProtocol})
                if (list) QCOMPARE(list->currentIndex(), -1);
            if (p->LIFMode) QCOMPARE(p->LIFMode->text(), QString());
        }
        // Unlike the other lists, the model list keeps the user's choice across the refresh.
        QCOMPARE(f.pager.PageZQOld->CBType->currentText(), QStringLiteral("ZQR-4"));  // the user's choice stays
        QCOMPARE(LinkCaption(f.pager.PageNBQ400->LInfoLink),
                 QStringLiteral("http://192.168.1.60/request.cgi?rq=INFO"));

        // With no entry at all the link goes back to its plain caption.
        f.pager.UpdateSetupPages(nullptr);
        QCOMPARE(LinkCaption(f.pager.PageNBQ400->LInfoLink), QStringLiteral("INFO request"));

        // Empty pages ask for nothing to change beyond their fixed values.
        f.pager.PageNBQ400->BtnSetup->click();
        // Empty fields send empty ports and baud 0; parity 1 and protocol 3 are this page's fixed
        // values.
        QCOMPARE(f.sent, QStringList{Expected({"NBQ-400", {}, {}, {}, {}, 0, 1, 3})});
    }

    // Clearing goes further than an empty refresh: every list, the model list included, ends
    // unselected.
    void clearEmptiesEverything()
    {
        TPagerFixture f;
        const TDeviceListItem loaded = Item(kDeviceIP, Record({}));
        f.pager.UpdateSetupPages(&loaded);
        Enter(f.pager.PageZQOld, {"CBZQGType=ZQS-16"});
        f.pager.ClearSetupPages();

        for (TSetupPage* p : f.Pages()) {
            for (QLineEdit* edit : p->findChildren<QLineEdit*>()) QCOMPARE(edit->text(), QString());
            for (QComboBox* list : p->findChildren<QComboBox*>()) QCOMPARE(list->currentIndex(), -1);
            if (p->LIFMode) QCOMPARE(p->LIFMode->text(), QString());
        }
        QCOMPARE(LinkCaption(f.pager.PageNBQ400->LInfoLink), QStringLiteral("INFO request"));
    }

    // Per these rows, parity picks the bits 0x30 and protocol the bits 0x03 of a 0x4C base: odd
    // adds 0x10 for 5C, even 0x30 for 7C, RS485 0x03 and RS422 0x01.
    void ifModeLabelFollowsTheLists_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("label");
        QTest::newRow("NBQ-100 none") << "PageNBQ100" << QStringList{"CBNBQ100Parity=žádná"} << "4C";
        QTest::newRow("NBQ-100 odd") << "PageNBQ100" << QStringList{"CBNBQ100Parity=lichá (odd)"} << "5C";
        QTest::newRow("NBQ-100 even") << "PageNBQ100" << QStringList{"CBNBQ100Parity=sudá (even)"} << "7C";
        // Unselecting parity after even drops back to 4C, so no selection counts as "none".
        QTest::newRow("NBQ-100 even, then unselected")
            << "PageNBQ100" << QStringList{"CBNBQ100Parity=sudá (even)", "CBNBQ100Parity="} << "4C";
        QTest::newRow("NBQ-200 RS485 odd")
            << "PageNBQ200" << QStringList{"CBNBQ200Protocol=RS485 (2-drát)", "CBNBQ200Parity=lichá (odd)"} << "5F";
        QTest::newRow("NBQ-200 RS422 even")
            << "PageNBQ200" << QStringList{"CBNBQ200Parity=sudá (even)", "CBNBQ200Protocol=RS422 (4-drát)"} << "7D";
        QTest::newRow("NBQ-200 protocol only") << "PageNBQ200" << QStringList{"CBNBQ200Protocol=RS232"} << "4C";
    }

    // The label is built from the lists each time one changes; the order in which the lists are
    // set does not matter.
    void ifModeLabelFollowsTheLists()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, fields);
        QFETCH(QString, label);
        TPagerContext host;
        TSetupPager pager(host.context);
        auto* p = pager.findChild<TSetupPage*>(page);
        Enter(p, fields);
        QCOMPARE(p->LIFMode->text(), QStringLiteral("I/F Mode (<B>%1</B>)").arg(label));
    }

    // ---- Pages and links ------------------------------------------------------

    void showPageSwitchesAndReports()
    {
        // Visiting every page id checks that ShowPage switches the visible widget and that
        // CurrentPageId reports it.
        TPagerContext host;
        TSetupPager pager(host.context);
        QCOMPARE(pager.objectName(), QStringLiteral("SetupDevPager"));
        const QList<QPair<TSetupPageId, QString>> pages{
            {TSetupPageId::NBQ100, "PageNBQ100"}, {TSetupPageId::NBQ200, "PageNBQ200"},
            {TSetupPageId::NBQTQV, "PageNBQTQV"}, {TSetupPageId::NBQ400, "PageNBQ400"},
            {TSetupPageId::TQV500, "PageTQV500"}, {TSetupPageId::PMW60, "PagePMW60"},
            {TSetupPageId::PMV70, "PagePMV70"},   {TSetupPageId::ZQOld, "PageZQOld"},
            {TSetupPageId::ZQ, "PageZQ"}};
        QCOMPARE(pager.count(), pages.size());
        for (const auto& [id, name] : pages) {
            pager.ShowPage(id);
            QCOMPARE(pager.currentWidget()->objectName(), name);
            QCOMPARE(pager.CurrentPageId(), id);
            // None is not a page: asking for it leaves the previous page showing and reported.
            pager.ShowPage(TSetupPageId::None);
            QCOMPARE(pager.CurrentPageId(), id);
        }
    }

    // Links never change the device themselves; each one only emits a pager signal, and no setup
    // request goes out.
    void linksAskTheMainWindow()
    {
        TPagerFixture f;
        const TDeviceListItem item = Item(kDeviceIP, Record({}));
        f.pager.UpdateSetupPages(&item);
        QSignalSpy info(&f.pager, &TSetupPager::DeviceInfoRequested);
        QSignalSpy url(&f.pager, &TSetupPager::InfoURLRequested);
        QSignalSpy ping(&f.pager, &TSetupPager::PingRequested);
        QSignalSpy more(&f.pager, &TSetupPager::ZQS16SettingsRequested);

        // The TQV-500 info request takes whatever the channel 2 field holds at click time, while
        // NBQ-TQV still shows the record's 10002.
        f.pager.PageTQV500->EChannel2Port->setText("10009");
        emit f.pager.PageNBQTQV->LInfoLink->linkActivated("#");
        emit f.pager.PageTQV500->LInfoLink->linkActivated("#");
        QCOMPARE(info.size(), 2);
        QCOMPARE(info[0], QVariantList({kDeviceIP, "10002", QVariant::fromValue(f.pager.PageNBQTQV->LInfo)}));
        QCOMPARE(info[1], QVariantList({kDeviceIP, "10009", QVariant::fromValue(f.pager.PageTQV500->LInfo)}));

        emit f.pager.PageNBQ400->LInfoLink->linkActivated("#");
        QCOMPARE(url.size(), 1);
        QCOMPARE(url[0][0].toString(), QStringLiteral("http://192.168.1.50/request.cgi?rq=INFO"));
        QCOMPARE(url[0][1].value<QPlainTextEdit*>(), f.pager.PageNBQ400->MInfo);

        // The ping target is trimmed of the surrounding spaces before it is sent.
        f.pager.PageZQOld->ERemoteIP->setText(" 192.168.1.70 ");
        emit f.pager.PageZQOld->LPing->linkActivated("#");
        QCOMPARE(ping.size(), 1);
        QCOMPARE(ping[0][0].toString(), QStringLiteral("192.168.1.70"));

        emit f.pager.PageZQOld->LMoreSettings->linkActivated("#");
        QCOMPARE(more.size(), 1);
        QVERIFY(f.sent.isEmpty());
    }

    // What a device puts into its device_info answer is shown as the text it
    // is: markup of its own would become the page's. The device answers on
    // loopback.
    void deviceTextInTheInformationLabelIsShownAsText_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");
        // Inside the raw strings the backslash-quote pairs are JSON escapes, so the decoded name
        // contains plain quotes and equals the shown text.
        const QByteArray image = R"(<img width=30000 height=30000 src=\"x.png\">)";
        QTest::newRow("name") << QByteArray(R"({"response":"device_info","data":{"name":")" + image +
                                            R"(","ver_cgi":"6.8","tqv_connected":1,"ver_tqv":3170905}})")
                              << QStringLiteral("CGI: <img width=30000 height=30000 src=\"x.png\"> verze 6.8");
        QTest::newRow("message") << QByteArray(R"({"response":"device_info","message":")" + image + R"("})")
                                 << QStringLiteral("Chyba: <img width=30000 height=30000 src=\"x.png\">");
    }

    // A UDP socket on a port the system picks answers each datagram with the row's JSON, and the
    // NBQ-TQV channel 2 field is pointed at that port.
    void deviceTextInTheInformationLabelIsShownAsText()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        QUdpSocket device;
        QVERIFY(device.bind(QHostAddress::LocalHost, 0));
        QObject::connect(&device, &QUdpSocket::readyRead, [&] {
            while (device.hasPendingDatagrams()) device.writeDatagram(device.receiveDatagram().makeReply(answer));
        });
        TPagerContext host;
        TNetworkPage page(host.context);
        TSetupPager* pager = page.SetupDevPager;
        pager->SetDeviceIP(QStringLiteral("127.0.0.1"));
        pager->ShowPage(TSetupPageId::NBQTQV);
        pager->PageNBQTQV->EChannel2Port->setText(QString::number(device.localPort()));
        QLabel* label = pager->PageNBQTQV->LInfo;
        static_cast<TLinkLabel*>(pager->PageNBQTQV->LInfoLink)->Activate();
        // Waits until the label has left its "Čekejte..." text and holds the answer.
        QTRY_VERIFY(!label->text().isEmpty() && !label->text().contains(QStringLiteral("Čekejte...")));

        // Rendering the label as HTML must yield the markup as visible text, and the size hint
        // staying under 1000 pixels shows that no 30000-pixel image was laid out.
        QTextDocument document;
        document.setHtml(label->text());
        QVERIFY2(document.toPlainText().contains(shown), qPrintable(document.toPlainText()));
        const QSize hint = label->sizeHint();
        QVERIFY2(hint.width() < 1000 && hint.height() < 1000,
                 qPrintable(QStringLiteral("%1x%2").arg(hint.width()).arg(hint.height())));
    }

    // Each page as the user sees it with a typical device of its type.
    void screenshotsOfFilledPages()
    {
        // One page, its id and a record typical for that device type.
        struct TShot {
            TSetupPageId id;
            const char* name;
            TRecordValues record;
        };
        const QList<TShot> shots{
            {TSetupPageId::NBQ100, "PageNBQ100", {.interfaceMode = 0x4C, .lineSpeed = 0x02, .type = "NBQ-100"}},
            {TSetupPageId::NBQ200, "PageNBQ200", {.interfaceMode = 0x5F, .lineSpeed = 0x01, .type = "NBQ-200"}},
            {TSetupPageId::NBQTQV, "PageNBQTQV", {.lineSpeed = 0x02, .type = "NBQ-TQV"}},
            {TSetupPageId::NBQ400, "PageNBQ400", {.interfaceMode = 0x4F, .port1 = 502, .port2 = 502, .type = "NBQ-400"}},
            {TSetupPageId::TQV500, "PageTQV500", {.type = "TQV-500"}},
            {TSetupPageId::PMW60, "PagePMW60", {.type = "PMW-60"}},
            {TSetupPageId::PMV70, "PagePMV70", {.lineSpeed = 0x01, .type = "PMV-70"}},
            {TSetupPageId::ZQOld, "PageZQOld",
             {.ip = "192.168.1.60", .port1 = 10001, .remotePort = 10001, .remoteIP = "192.168.1.61", .type = "ZQS-16"}},
            {TSetupPageId::ZQ, "PageZQ", {.type = "ZQS-16"}},
        };
        TPagerFixture f;
        f.pager.resize(600, 560);
        f.pager.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.pager));
        // For each page: refresh from its record, choose the older ZQ's model, show the page and
        // require that every reachable control has a spoken name before saving the picture.
        for (const TShot& shot : shots) {
            const TDeviceListItem item = Item(QString::fromLatin1(shot.record.ip), Record(shot.record));
            f.pager.UpdateSetupPages(&item);
            if (shot.id == TSetupPageId::ZQOld) Enter(f.pager.PageZQOld, {"CBZQGType=ZQS-16"});
            f.pager.ShowPage(shot.id);
            const QStringList names = AccessibleNames(f.pager.currentWidget());
            QVERIFY2(!names.contains(QString()), shot.name);
            QVERIFY(SaveScreenshot(&f.pager, QStringLiteral("setup_page_%1").arg(QLatin1String(shot.name))));
        }
    }

    // ---- Type chooser -----------------------------------------------------------

    void chooserOffersTheEightNames()
    {
        // The chooser's title, prompt, the eight models in order, a fixed list and a bold "x"
        // button.
        TChooseDTypeForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Nastavení typu zařízení"));
        QVERIFY(AllText(&form).contains("Zvolte typ připojeného zařízení"));
        QCOMPARE(Items(form.CBType), QStringList({"NBQ-100", "NBQ-200", "PMV-70", "PMW-60", "ZQS-16", "ZQR-16",
                                                  "ZQR-4", "ZQG-4"}));
        QVERIFY(!form.CBType->isEditable());
        QCOMPARE(form.SpeedButton1->text(), QStringLiteral("x"));
        QVERIFY(form.SpeedButton1->font().bold());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The clear button is reachable and has its own spoken name.
        QCOMPARE(AccessibleNames(&form),
                 QStringList({"Zvolte typ připojeného zařízení", "Zrušit výběr typu", "OK"}));
        QVERIFY(SaveScreenshot(&form, QStringLiteral("dialog_choose_device_type")));
    }

    // A name outside the list, NBQ-TQV included, makes the chooser return false without showing
    // and leaves the name as given.
    void chooserRefusesUnknownNameWithoutShowing()
    {
        TChooseDTypeForm form;
        for (const QString name : {"PMX-60", "NBQ-TQV", "NBQ-10"}) {
            const TChooserRun run = RunChooser(form, name, [&] { form.reject(); });
            QVERIFY(!run.result);
            QVERIFY(!run.shown);
            QCOMPARE(run.name, name);
        }
    }

    // Matching ignores case, and the name handed back takes the list's spelling.
    void chooserSelectsCurrentNameIgnoringCase()
    {
        TChooseDTypeForm form;
        const TChooserRun run = RunChooser(form, "nbq-200", [&] { form.BtnOK->click(); });
        QVERIFY(run.shown);
        QCOMPARE(run.selectedWhenShown, QStringLiteral("NBQ-200"));
        QVERIFY(run.result);
        QCOMPARE(run.name, QStringLiteral("NBQ-200"));
    }

    // An empty name keeps the selection from the previous run, PMV-70, on display; the newly
    // picked entry is what comes back.
    void chooserKeepsLastSelectionForUntypedDevice()
    {
        TChooseDTypeForm form;
        QVERIFY(RunChooser(form, "PMV-70", [&] { form.BtnOK->click(); }).result);
        const TChooserRun run = RunChooser(form, {}, [&] {
            form.CBType->setCurrentIndex(form.CBType->findText("ZQG-4"));
            form.BtnOK->click();
        });
        QCOMPARE(run.selectedWhenShown, QStringLiteral("PMV-70"));
        QVERIFY(run.result);
        QCOMPARE(run.name, QStringLiteral("ZQG-4"));
    }

    // The "x" button clears the selection, so OK then gives back an empty name.
    void chooserClearedThenOkGivesEmptyName()
    {
        TChooseDTypeForm form;
        const TChooserRun run = RunChooser(form, "NBQ-100", [&] {
            form.SpeedButton1->click();
            form.BtnOK->click();
        });
        QVERIFY(run.result);
        QCOMPARE(run.name, QString());
    }

    // Escape cancels: false is returned and the name stays as given even though the selection had
    // changed.
    void chooserEscapeCancels()
    {
        TChooseDTypeForm form;
        const TChooserRun run = RunChooser(form, "NBQ-100", [&] {
            form.CBType->setCurrentIndex(form.CBType->findText("ZQR-4"));
            QTest::keyClick(&form, Qt::Key_Escape);
        });
        QVERIFY(run.shown);
        QVERIFY(!run.result);
        QCOMPARE(run.name, QStringLiteral("NBQ-100"));
    }

    // ---- I/F Mode calculator ------------------------------------------------------

    void calculatorStartsOn4CAndOnlyHides()
    {
        // The calculator starts at 4C with RS232 and no parity, is not modal, and Zavřít only
        // hides it, so showing it again keeps the typed 5F.
        TIFModeForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Kódování I/F Mode"));
        QCOMPARE(form.EIFMode->text(), QStringLiteral("4C"));
        QCOMPARE(ListSelection(form), QStringList({"RS232", "žádná"}));
        QCOMPARE(form.BtnClose->text(), QStringLiteral("Zavřít"));
        QVERIFY(!form.isModal());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(AccessibleNames(&form), QStringList({"Protokol", "Parita", "I/F Mode", "Zavřít"}));
        QVERIFY(SaveScreenshot(&form, QStringLiteral("dialog_if_mode")));
        form.EIFMode->setText("5F");
        form.BtnClose->click();
        QVERIFY(form.isHidden());
        form.show();
        QCOMPARE(form.EIFMode->text(), QStringLiteral("5F"));  // the same dialog, as left
    }

    void calculatorReadsTypedByte_data()
    {
        // Each row gives the typed text and the protocol and parity the lists must then show.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("selection");  // protocol, parity; empty: nothing selected
        QTest::newRow("5F: RS485 odd") << "5F" << QStringList{"RS485 (2-drát)", "lichá (odd)"};
        // Protocol bits 10 match no list entry, so the protocol list ends unselected while parity
        // reads none.
        QTest::newRow("4E: protocol bits 10") << "4E" << QStringList{"", "žádná"};
        QTest::newRow("6C: parity bits 10") << "6C" << QStringList{"RS232", ""};
        QTest::newRow("7d: lower case") << "7d" << QStringList{"RS422 (4-drát)", "sudá (even)"};
        // Only the protocol and parity bits are read, so C0 reads like 4C.
        QTest::newRow("C0: other bits ignored") << "C0" << QStringList{"RS232", "žádná"};
        // Text that is not hex unselects both lists.
        QTest::newRow("x: not hex") << "x" << QStringList{"", ""};
        QTest::newRow("empty") << "" << QStringList{"", ""};
    }

    void calculatorReadsTypedByte()
    {
        // The field starts at 4C, so selecting all and erasing it first makes the typed text the
        // whole field.
        QFETCH(QString, typed);
        QFETCH(QStringList, selection);
        TIFModeForm form;
        form.EIFMode->selectAll();
        QTest::keyClick(form.EIFMode, Qt::Key_Backspace);
        QTest::keyClicks(form.EIFMode, typed);
        QCOMPARE(ListSelection(form), selection);
        // Typing moves the lists, but the lists do not rewrite the field while it is being typed
        // in.
        QCOMPARE(form.EIFMode->text(), typed);  // the lists did not write back
    }

    void calculatorListsWriteTheByte_data()
    {
        // Each row gives the protocol and parity to select and the byte the field must then hold.
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("byte");
        QTest::newRow("RS485 odd") << "RS485 (2-drát)" << "lichá (odd)" << "5F";
        QTest::newRow("RS422 even") << "RS422 (4-drát)" << "sudá (even)" << "7D";
        QTest::newRow("RS232 none") << "RS232" << "žádná" << "4C";
        // An unselected parity adds no parity bits, so RS485 alone gives 4F.
        QTest::newRow("protocol only") << "RS485 (2-drát)" << "" << "4F";
    }

    void calculatorListsWriteTheByte()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, parity);
        QFETCH(QString, byte);
        TIFModeForm form;
        // Starting from "x" unselects both lists, so each selection below is a change that writes
        // the field.
        form.EIFMode->setText("x");  // both lists unselected, so every choice below is a change
        form.CBProtocol->setCurrentIndex(form.CBProtocol->findText(protocol));
        form.CBParity->setCurrentIndex(form.CBParity->findText(parity));
        QCOMPARE(form.EIFMode->text(), byte);
    }
};

QTEST_MAIN(SetupPagesTest)
#include "SetupPagesTest.moc"
