// The main window's self-contained widgets: the range and address dialogs,
// the busy indicator, the status bar and the information page.
#include "app/ui/FormProgress.h"
#include "app/ui/InfoPage.h"
#include "app/ui/MainStatusBar.h"
#include "app/ui/QraResources.h"
#include "devicelist/ui/FormEnterIP.h"
#include "xport/ui/FormIPRange.h"
#include "xport/ui/IPAddressEdit.h"
#include "xport/XPortDef.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include "GuiTestSupport.h"

namespace {

const QString kBadIP = QStringLiteral("Neplatná IP adresa!");
const QString kOctets = QStringLiteral("Chybné zadání - první tři čísla adresy se musí shodovat!");
const QString kOrder = QStringLiteral("Chybné zadání - koncová adresa musí být větší nebo stejná!");

// Shows the window and waits until it is the active window, because the focus checks and the key
// and mouse events in the tests below depend on an active window.
void ShowActive(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Every control a user can reach must say what it is to a screen reader.
void VerifyAccessibleNames(QWidget* root)
{
    // Walks every descendant, not just direct children. It skips widgets hidden relative to root
    // and widgets with Qt::NoFocus, so labels and decoration need no name.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->focusPolicy() == Qt::NoFocus) continue;
        // queryAccessibleInterface can return null. The QVERIFY catches that before text() is
        // called on it.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(),
                 qPrintable(QStringLiteral("%1 (%2) has no accessible name").arg(w->objectName(), w->metaObject()->className())));
    }
}

// Detects the invalid marking only by the field drawing its text in pure red through its palette.
// Marking errors any other way makes this return false.
bool ShownAsInvalid(const QLineEdit* edit)
{
    return edit->palette().color(QPalette::Text) == QColor(Qt::red);
}

// Packs four octets into a host-order number with a as the high byte, e.g. IP(192, 168, 1, 1) =
// 0xC0A80101. Each octet is cast to uint32_t before shifting, so a << 24 cannot overflow int when
// a is 128 or more.
uint32_t IP(int a, int b, int c, int d)
{
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

// Registered below as the https handler of QDesktopServices, which calls the slot named "Open" by
// name. Each URL is recorded instead of being opened, so Open must stay a slot with this exact
// name.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public Q_SLOTS:
    void Open(const QUrl& url) { Urls << url; }
};

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test function, so InitQraResources has been called before any
    // dialog is built or any ":/" path is read.
    void initTestCase() { InitQraResources(); }

    // ---- Range dialog ------------------------------------------------------

    void rangeShowsNumbersAsDottedAddresses()
    {
        TIPRangeForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Prohledat síť..."));
        form.SetRange(0, 0);
        QCOMPARE(form.EIP1->text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(form.EIP2->text(), QStringLiteral("0.0.0.0"));
        form.SetRange(IP(192, 168, 1, 1), IP(192, 168, 1, 254));
        QCOMPARE(form.EIP1->text(), QStringLiteral("192.168.1.1"));
        QCOMPARE(form.EIP2->text(), QStringLiteral("192.168.1.254"));
        // The object names are part of what is checked, so renaming either field fails here.
        QCOMPARE(form.EIP1->objectName(), QStringLiteral("EIP1"));
        QCOMPARE(form.EIP2->objectName(), QStringLiteral("EIP2"));

        ShowActive(&form);
        VerifyAccessibleNames(&form);
        QVERIFY(SaveScreenshot(&form, QStringLiteral("dialog_ip_range")));
    }

    // Each row gives the typed start, the end already present, and the end expected once focus
    // leaves EIP1. The end follows the start only when the start is valid and the end is either
    // invalid or in another /24. An end below the start in the same /24 is left alone.
    void rangeLeavingEIP1_data()
    {
        QTest::addColumn<QString>("ip1");
        QTest::addColumn<QString>("ip2");
        QTest::addColumn<QString>("ip2After");
        QTest::newRow("other network: end follows") << "10.0.0.5" << "192.168.1.20" << "10.0.0.5";
        QTest::newRow("same /24: end kept") << "192.168.1.5" << "192.168.1.200" << "192.168.1.200";
        QTest::newRow("only last octet differs") << "192.168.1.250" << "192.168.1.3" << "192.168.1.3";
        QTest::newRow("invalid end: end follows") << "192.168.1.5" << "192.168.1" << "192.168.1.5";
        QTest::newRow("invalid start: end kept") << "192.168.300.5" << "10.0.0.1" << "10.0.0.1";
    }

    void rangeLeavingEIP1()
    {
        QFETCH(QString, ip1);
        QFETCH(QString, ip2);
        QFETCH(QString, ip2After);
        TIPRangeForm form;
        ShowActive(&form);
        // The end is filled before EIP1 gets focus, so only the leave from EIP1 can change it.
        form.EIP2->setText(ip2);
        form.EIP1->setFocus();
        QTRY_VERIFY(form.EIP1->hasFocus());
        // Selecting all makes the typed start replace the field's current text instead of being
        // appended to it.
        form.EIP1->selectAll();
        QTest::keyClicks(form.EIP1, ip1);
        QTest::keyClick(form.EIP1, Qt::Key_Tab);
        // Confirms Tab really moved focus away; otherwise the comparison would pass without the
        // leave rule having run.
        QVERIFY(!form.EIP1->hasFocus());
        QCOMPARE(form.EIP2->text(), ip2After);
    }

    // Messages are listed in the order they appear. The octet check comes before the order check,
    // so a start in a higher /24 yields both. An unparsable address yields only kBadIP, with no
    // further checks reported.
    void rangeOk_data()
    {
        QTest::addColumn<QString>("ip1");
        QTest::addColumn<QString>("ip2");
        QTest::addColumn<QStringList>("errors");  // empty: accepted
        QTest::newRow("valid range") << "192.168.1.10" << "192.168.1.20" << QStringList{};
        QTest::newRow("one address") << "192.168.1.20" << "192.168.1.20" << QStringList{};
        QTest::newRow("end below start") << "192.168.1.20" << "192.168.1.10" << QStringList{kOrder};
        QTest::newRow("other /24 above") << "192.168.1.10" << "192.168.2.5" << QStringList{kOctets};
        QTest::newRow("other /24 below: both") << "192.168.2.5" << "192.168.1.10" << QStringList{kOctets, kOrder};
        QTest::newRow("invalid start") << "192.168.1.256" << "192.168.1.10" << QStringList{kBadIP};
        QTest::newRow("empty end") << "192.168.1.1" << "" << QStringList{kBadIP};
    }

    void rangeOk()
    {
        QFETCH(QString, ip1);
        QFETCH(QString, ip2);
        QFETCH(QStringList, errors);
        TIPRangeForm form;
        // A known previous range lets the refused rows show that IP1() and IP2() keep it.
        form.SetRange(IP(10, 1, 1, 1), IP(10, 1, 1, 9));
        ShowActive(&form);
        // Focus leaves EIP1 (where the dialog starts) before the texts are
        // typed, so the leave rule does not correct the end address.
        form.EIP2->setFocus();
        QTRY_VERIFY(form.EIP2->hasFocus());
        form.EIP1->setText(ip1);
        form.EIP2->setText(ip2);

        // Created just before the click, so boxes.Texts holds only the messages this click raised.
        TBoxAnswerer boxes;
        QTest::mouseClick(form.BtnOK, Qt::LeftButton);
        QCOMPARE(boxes.Texts, errors);
        if (errors.isEmpty()) {
            QCOMPARE(form.result(), int(QDialog::Accepted));
            QVERIFY(!form.isVisible());
            // On acceptance the stored numbers convert back to exactly the typed texts.
            QCOMPARE(QString::fromStdString(HostIPToStr(form.IP1())), ip1);
            QCOMPARE(QString::fromStdString(HostIPToStr(form.IP2())), ip2);
        } else {
            QVERIFY(form.isVisible());
            // A refused range is not taken over.
            QCOMPARE(form.IP1(), IP(10, 1, 1, 1));
            QCOMPARE(form.IP2(), IP(10, 1, 1, 9));
        }
    }

    // Enter in EIP1 presses OK without leaving the field: the message box
    // taking the focus must not count as leaving it and change the end address.
    void rangeEnterInEIP1ReportsWithoutCorrecting()
    {
        TIPRangeForm form;
        ShowActive(&form);
        form.EIP2->setText(QStringLiteral("192.168.1.20"));
        form.EIP1->setFocus();
        QTRY_VERIFY(form.EIP1->hasFocus());
        form.EIP1->setText(QStringLiteral("10.0.0.1"));
        TBoxAnswerer boxes;
        QTest::keyClick(form.EIP1, Qt::Key_Return);
        QCOMPARE(boxes.Texts, QStringList{kOctets});
        QCOMPARE(form.EIP2->text(), QStringLiteral("192.168.1.20"));
        QVERIFY(form.isVisible());
    }

    // A refused OK followed by BtnCancel must reject the dialog and keep the range given to
    // SetRange, not the edited texts.
    void rangeStornoChangesNothing()
    {
        TIPRangeForm form;
        form.SetRange(IP(192, 168, 5, 1), IP(192, 168, 5, 100));
        ShowActive(&form);
        form.EIP2->setFocus();
        QTRY_VERIFY(form.EIP2->hasFocus());
        form.EIP1->setText(QStringLiteral("192.168.5.50"));
        form.EIP2->setText(QStringLiteral("192.168.5.10"));
        {
            TBoxAnswerer boxes;
            QTest::mouseClick(form.BtnOK, Qt::LeftButton);  // refused: end below start
            QCOMPARE(boxes.Texts, QStringList{kOrder});
        }
        QTest::mouseClick(form.BtnCancel, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(!form.isVisible());
        QCOMPARE(form.IP1(), IP(192, 168, 5, 1));
        QCOMPARE(form.IP2(), IP(192, 168, 5, 100));
    }

    // ---- Address entry dialog ----------------------------------------------

    void enterIPOkOnlyForAValidAddress_data()
    {
        // Rows give the typed text, Enter or a click on OK, and the expected address. The "blanks
        // around" row shows surrounding spaces are dropped before the address is taken. A null
        // expected value means refusal, so an empty QString could not mark a refusal.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("accepted");  // null: refused with the message
        QTest::newRow("click OK") << "192.168.1.50" << false << "192.168.1.50";
        QTest::newRow("Enter") << "192.168.1.50" << true << "192.168.1.50";
        QTest::newRow("blanks around") << " 10.0.0.1 " << true << "10.0.0.1";
        QTest::newRow("three octets") << "192.168.1" << true << QString();
        QTest::newRow("octet too big") << "256.1.1.1" << false << QString();
        QTest::newRow("empty") << "" << true << QString();
        QTest::newRow("name") << "plc.local" << false << QString();
    }

    void enterIPOkOnlyForAValidAddress()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byEnter);
        QFETCH(QString, accepted);
        TEnterIPForm form;
        form.SetIPAddress(QStringLiteral("1.2.3.4"));
        ShowActive(&form);
        // The dialog takes focus on show with the preset text selected. Delete clears that
        // selection even when the typed text is empty, so the "empty" row really submits an empty
        // field.
        QTRY_VERIFY(form.EIP->hasFocus());
        QCOMPARE(form.EIP->selectedText(), QStringLiteral("1.2.3.4"));  // typing replaces it
        QTest::keyClick(form.EIP, Qt::Key_Delete);
        QTest::keyClicks(form.EIP, typed);

        TBoxAnswerer boxes;
        if (byEnter) QTest::keyClick(form.EIP, Qt::Key_Return);
        else QTest::mouseClick(form.BtnOK, Qt::LeftButton);
        if (accepted.isNull()) {
            QCOMPARE(boxes.Texts, QStringList{kBadIP});
            QVERIFY(form.isVisible());
        } else {
            QCOMPARE(boxes.Texts, QStringList{});
            QCOMPARE(form.result(), int(QDialog::Accepted));
            QVERIFY(!form.isVisible());
            QCOMPARE(form.IPAddress(), accepted);
        }
    }

    void enterIPEscapeCancels()
    {
        TEnterIPForm form;
        ShowActive(&form);
        // Invalid text is set after showing; Escape still rejects without any validation message.
        form.SetIPAddress(QStringLiteral("garbage"));
        TBoxAnswerer boxes;
        QTest::keyClick(form.EIP, Qt::Key_Escape);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(!form.isVisible());
        QVERIFY(boxes.Texts.isEmpty());
    }

    void enterIPMarksAnInvalidAddressWhileTyping()
    {
        TEnterIPForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Vložit IP adresu"));
        ShowActive(&form);
        QVERIFY(!ShownAsInvalid(form.EIP));  // empty: nothing to point at
        QTest::keyClicks(form.EIP, QStringLiteral("192.168.1."));
        QVERIFY(ShownAsInvalid(form.EIP));
        QTest::keyClicks(form.EIP, QStringLiteral("7"));
        QVERIFY(!ShownAsInvalid(form.EIP));
        QTest::keyClicks(form.EIP, QStringLiteral("77"));
        QVERIFY(ShownAsInvalid(form.EIP));  // 777
        VerifyAccessibleNames(&form);
        QVERIFY(SaveScreenshot(&form, QStringLiteral("dialog_enter_ip_invalid")));
        QTest::keyClick(form.EIP, Qt::Key_Backspace);
        QTest::keyClick(form.EIP, Qt::Key_Backspace);
        QVERIFY(SaveScreenshot(&form, QStringLiteral("dialog_enter_ip")));
    }

    // ---- Busy indicator ------------------------------------------------------

    void busyIndicatorAppearsAfterASecondCentredAndRound()
    {
        QWidget owner;
        // The owner is placed away from the screen origin so centring on the owner can be told
        // apart from other placements.
        owner.setGeometry(200, 150, 640, 480);
        ShowActive(&owner);

        QElapsedTimer clock;
        // The clock starts before construction. The form is hidden when built and must appear no
        // earlier than 900 ms, with 5000 ms allowed for slow runs.
        clock.start();
        auto* form = new TProgressForm(&owner);
        QVERIFY(!form->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 5000);
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));

        QCOMPARE(form->size(), QSize(96, 96));
        // Compares centres against the owner's frame geometry, frame included, allowing 2 pixels
        // in total for rounding.
        const QPoint offset = form->geometry().center() - owner.frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));

        // In the 96 by 96 square, the centre (48, 48) and the point (48, 3) near the top edge must
        // be inside the mask, and the four corner points outside. A round mask meets all of these.
        const QRegion mask = form->mask();
        QVERIFY(mask.contains(QPoint(48, 48)));
        QVERIFY(mask.contains(QPoint(48, 3)));
        for (const QPoint corner : {QPoint(1, 1), QPoint(94, 1), QPoint(1, 94), QPoint(94, 94)})
            QVERIFY(!mask.contains(corner));

        // A tool window that neither takes the focus nor the activation (the
        // offscreen platform activates every window it shows, so only the
        // request can be checked here).
        QVERIFY(form->windowFlags().testFlag(Qt::Tool));
        QVERIFY(form->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(form->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(form->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->accessibleName(), QStringLiteral("Probíhá operace"));

        // QTRY_VERIFY spins the event loop until Step changes, which shows the indicator animates
        // while visible.
        const int step = form->Step();
        QTRY_VERIFY(form->Step() != step);
        QVERIFY(SaveScreenshot(form, QStringLiteral("busy_indicator")));
        delete form;
    }

    // ---- Status bar ------------------------------------------------------------

    void statusBarPanels()
    {
        QMainWindow window;
        // The bar is parented to the window and installed with setStatusBar, so it is laid out as
        // the window's status bar.
        auto* bar = new TMainStatusBar(&window);
        window.setStatusBar(bar);
        window.resize(900, 200);
        ShowActive(&window);

        const QString network = QStringLiteral("Síť: 192.168.1.0 / 255.255.255.0");
        bar->SetNetworkText(network);
        bar->SetProgress(40);
        bar->SetStatusText(QStringLiteral("Bylo nalezeno 3 zařízení!"));
        QCOMPARE(bar->NetworkText(), network);
        QCOMPARE(bar->Progress(), 40);
        QCOMPARE(bar->StatusText(), QStringLiteral("Bylo nalezeno 3 zařízení!"));

        // Laid out at once (no event processing in between): panel 0 fits its text.
        auto* networkPanel = bar->findChild<QLabel*>(QStringLiteral("StatusNetwork"));
        QVERIFY(networkPanel->width() >= networkPanel->fontMetrics().horizontalAdvance(network));

        // A 100-pixel bar with range 0..100 and no text. Out-of-range values are clamped, as the
        // next steps show: 140 reads back as 100, and -5 as 0.
        auto* progress = bar->findChild<QProgressBar*>();
        QCOMPARE(progress->width(), 100);
        QCOMPARE(progress->minimum(), 0);
        QCOMPARE(progress->maximum(), 100);
        QVERIFY(!progress->isTextVisible());
        bar->SetProgress(140);
        QCOMPARE(bar->Progress(), 100);
        bar->SetProgress(-5);
        QCOMPARE(bar->Progress(), 0);
        bar->SetProgress(65);

        // Panels 0 and 1 come first; the status text takes the rest.
        auto* statusPanel = bar->findChild<QLabel*>(QStringLiteral("StatusText"));
        QVERIFY(networkPanel->x() < progress->x());
        QVERIFY(progress->x() < statusPanel->x());
        QVERIFY(statusPanel->width() > 400);

        // Markup in a device text is shown as it is, and a long text does
        // not widen the window.
        bar->SetStatusText(QStringLiteral("<b>x</b> ") + QString(500, QLatin1Char('a')));
        QCOMPARE(statusPanel->textFormat(), Qt::PlainText);
        QVERIFY(window.minimumSizeHint().width() < 900);

        // Each panel says what it is: the progress by its name, the text panels
        // by their descriptions, as their names are their texts.
        QVERIFY(!progress->accessibleName().isEmpty());
        for (QLabel* panel : {networkPanel, statusPanel}) QVERIFY(!panel->accessibleDescription().isEmpty());

        // The final text is set for the screenshot.
        bar->SetStatusText(QStringLiteral("Vyhledání zařízení 192.168.1.50..."));
        QVERIFY(SaveScreenshot(&window, QStringLiteral("status_bar")));
    }

    // ---- Information page ------------------------------------------------------

    void infoPageContent()
    {
        TInfoPage page;
        page.resize(1200, 700);
        // Adapter text is set before showing. MInfo must show it unchanged, newline included.
        page.SetAdapterInfo(QStringLiteral("eth0: 192.168.1.10 / 255.255.255.0\nbrána: 192.168.1.1"));
        ShowActive(&page);

        const QString guide = page.REMemo->toPlainText();
        QVERIFY(guide.size() > 1000);
        // Each listed string is only compared as text. The guide must contain every one of them.
        for (const char* needle : {"30718", "9999", "10001", "NBQ-100", "TQV-500", "ZQG", "MAC"})
            QVERIFY2(guide.contains(QLatin1String(needle)), needle);
        QVERIFY(page.REMemo->isReadOnly());
        QVERIFY(!page.Logo->pixmap().isNull());  // the SVG image plugin is present
        // The version label must equal QRA_VERSION, the macro the test is built with.
        QCOMPARE(page.LVersion->text(), QStringLiteral(QRA_VERSION));
        QCOMPARE(page.MInfo->toPlainText(), QStringLiteral("eth0: 192.168.1.10 / 255.255.255.0\nbrána: 192.168.1.1"));
        QVERIFY(page.MInfo->isReadOnly());

        QVERIFY(page.ShowInfo());  // checked by default
        // Clicking the checkbox flips ShowInfo. SetShowInfo(true) must show up in the checkbox
        // again.
        QTest::mouseClick(page.CHBShowInfo, Qt::LeftButton);
        QVERIFY(!page.ShowInfo());
        page.SetShowInfo(true);
        QVERIFY(page.CHBShowInfo->isChecked());

        VerifyAccessibleNames(&page);
        QVERIFY(SaveScreenshot(&page, QStringLiteral("info_page")));
    }

    void infoPageLayout()
    {
        TInfoPage page;
        // The same page is checked at two sizes, and QTRY_COMPARE waits for each relayout. MInfo's
        // right edge sits 20 pixels from the window's edge, e.g. right() = 1079 at width 1100.
        // REMemo lines up with Logo horizontally, its bottom margin equals Logo's left margin, and
        // MInfo matches REMemo's top and height.
        for (const QSize size : {QSize(1100, 650), QSize(1400, 900)}) {
            page.resize(size);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            QTRY_COMPARE(page.MInfo->geometry().right() + 1, size.width() - 20);
            QCOMPARE(page.REMemo->x(), page.Logo->x());
            QCOMPARE(page.REMemo->width(), page.Logo->width());
            QCOMPARE(page.REMemo->geometry().bottom() + 1, size.height() - page.Logo->x());
            QCOMPARE(page.MInfo->y(), page.REMemo->y());
            QCOMPARE(page.MInfo->height(), page.REMemo->height());
        }
    }

    void infoPageLinks()
    {
        TUrlCatcher catcher;
        // The handler setting is global while catcher is local. It is removed right after the web
        // link click, before catcher is destroyed, and no browser is started.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
        // The URL passed here is the one the web link must open.
        TInfoPage page(nullptr, QUrl(QStringLiteral("https://www.korvex.example/qra")));
        ShowActive(&page);
        QSignalSpy goToNetwork(&page, &TInfoPage::GoToNetworkPage);

        const auto clickLink = [](QLabel* link) {
            // Clicks 6 pixels in and vertically centred, so the click lands on the start of the
            // link text rather than on empty space after it.
            QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(6, link->height() / 2));
        };
        clickLink(page.LGoToSetup);
        // The setup link only emits GoToNetworkPage and opens no URL. The web link then opens
        // exactly its URL and emits no further signal.
        QCOMPARE(goToNetwork.count(), 1);
        QVERIFY(catcher.Urls.isEmpty());

        clickLink(page.LWebLink);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.Urls, QList<QUrl>{QUrl(QStringLiteral("https://www.korvex.example/qra"))});
        QCOMPARE(goToNetwork.count(), 1);
    }

    void pictureResources_data()
    {
        QTest::addColumn<QString>("path");
        // Each resource path is listed with the size QImage gives it when read at its default
        // size. The icon must also yield a 16 by 16 pixmap.
        QTest::addColumn<QSize>("size");
        QTest::newRow("grey dot") << ":/state_grey.svg" << QSize(16, 16);
        QTest::newRow("green dot") << ":/state_green.svg" << QSize(16, 16);
        QTest::newRow("app icon") << ":/qra.svg" << QSize(64, 64);
        QTest::newRow("logo") << ":/logo.svg" << QSize(480, 110);
    }

    void pictureResources()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), size);
        const QIcon icon(path);
        QVERIFY(!icon.pixmap(16, 16).isNull());
    }
};

// QTEST_MAIN supplies a main that creates the application object and runs every private slot. The
// .moc include is needed because this .cpp defines Q_OBJECT classes.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
