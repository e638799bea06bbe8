// The network page and the main window as a keyboard and screen-reader user
// meets them: texts that change are spoken as what they say, no two controls
// of a page share a name, every link is reached with Tab and followed with
// Enter or Space, the device list shows all six columns at the window's
// default size, and a new description cannot outgrow the device record.
//
// The main window is built but never shown (showing it binds the discovery
// port); grab() lays it out at its size all the same.
#include "app/AppContext.h"
#include "app/UserDialogs.h"
#include "app/ui/FormMain.h"
#include "app/ui/InfoPage.h"
#include "app/ui/MainStatusBar.h"
#include "devicelist/DeviceList.h"
#include "devicelist/ui/DeviceListView.h"
#include "devicesetup/ui/SetupPage.h"
#include "devicesetup/ui/SetupPager.h"
#include "xport/ui/FormInputQuery.h"
#include "xport/ui/IPAddressEdit.h"
#include "xport/ui/NetworkPage.h"
#include "xport/ui/NetworkParamsPanel.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include "GuiTestSupport.h"

namespace {

// The pages' questions, answered with No and never shown.
class TSilentDialogs : public IUserDialogs {
public:
    void ErrorBox(const QString&) override {}
    void InfoBox(const QString&) override {}
    bool WarningQuestionBox(const QString&) override { return false; }
    QString InputQuery(const QString&, const QString&, const QString& initial) override { return initial; }
};

const QString kDeviceIP = QStringLiteral("192.168.1.50");

void ShowActive(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// The element under `root` in the accessibility tree whose name is `name`.
QAccessibleInterface* FindSpoken(QAccessibleInterface* root, const QString& name)
{
    if (!root) return nullptr;
    if (root->text(QAccessible::Name) == name) return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = FindSpoken(root->child(i), name)) return found;
    return nullptr;
}

QAccessibleInterface* Accessible(QWidget* w)
{
    return QAccessible::queryAccessibleInterface(w);
}

// The controls under `root` a user can reach now (visible, taking focus).
QList<QWidget*> ReachableControls(QWidget* root)
{
    QList<QWidget*> controls;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisibleTo(root) && w->focusPolicy() != Qt::NoFocus) controls << w;
    return controls;
}

// Presses Tab until `target` has the focus; false when the focus chain
// comes round without reaching it.
bool TabTo(QWidget* target)
{
    for (int step = 0; step < 200; ++step) {
        if (QApplication::focusWidget() == target) return true;
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : target->window();
        QTest::keyClick(from, Qt::Key_Tab);
    }
    return false;
}

// Types like a keyboard: one key event per character, letters outside Latin-1 included.
void Type(QWidget* w, const QString& text)
{
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public Q_SLOTS:
    void Open(const QUrl& url) { Urls << url; }
};

// Acts once on the one-line question when it shows modally.
class TDialogAnswer {
public:
    explicit TDialogAnswer(std::function<void(TInputQueryForm*)> act) : FAct(std::move(act))
    {
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<TInputQueryForm*>(QApplication::activeModalWidget());
            if (!dialog) return;
            FPoll.stop();
            FAct(dialog);
        });
        FPoll.start(10);
    }

private:
    std::function<void(TInputQueryForm*)> FAct;
    QTimer FPoll;
};

// A main window that is never shown, with its settings in a folder of its own.
struct TWindowFixture {
    QTemporaryDir dir;
    TMainForm form{TMainForm::TOptions{dir.filePath(QStringLiteral("qra.ini"))}};
};

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<QLabel*>();
        qRegisterMetaType<QPlainTextEdit*>();
    }

    // ---- Texts that change -----------------------------------------------------

    void statusTextsAndVersionAreSpokenAsTheirContent()
    {
        TWindowFixture f;
        QAccessibleInterface* bar = Accessible(f.form.MainStatusBar());
        QVERIFY(bar);

        f.form.ShowStatus(QStringLiteral("Bylo nalezeno 3 zařízení!"));
        f.form.MainStatusBar()->SetNetworkText(QStringLiteral("IP: 192.168.1.20, Maska: 255.255.255.0"));
        QAccessibleInterface* status = FindSpoken(bar, QStringLiteral("Bylo nalezeno 3 zařízení!"));
        QAccessibleInterface* network = FindSpoken(bar, QStringLiteral("IP: 192.168.1.20, Maska: 255.255.255.0"));
        QVERIFY(status);
        QVERIFY(network);
        QCOMPARE(status->text(QAccessible::Description), QStringLiteral("Stavová zpráva"));
        QCOMPARE(network->text(QAccessible::Description), QStringLiteral("Místní síť"));

        // The same elements follow every new text.
        f.form.ShowStatus(QStringLiteral("Nastavení bylo načteno."));
        f.form.MainStatusBar()->SetNetworkText(QStringLiteral("Bez připojení k síti!"));
        QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Nastavení bylo načteno."));
        QCOMPARE(network->text(QAccessible::Name), QStringLiteral("Bez připojení k síti!"));

        QAccessibleInterface* version = FindSpoken(Accessible(f.form.PageInfo), QStringLiteral(QRA_VERSION));
        QVERIFY(version);
        QCOMPARE(version->text(QAccessible::Description), QStringLiteral("Verze programu"));
    }

    // A status naming a device's text: its tooltip shows that text, not markup.
    void statusTooltipShowsDeviceTextAsText()
    {
        TWindowFixture f;
        const QString text = QStringLiteral("Nastavení se nezdařilo - Zařízení \"<img width=30000 height=30000>\" "
                                            "nelze nastavit jako \"NBQ-100\"!");
        f.form.ShowStatus(text);
        auto* panel = f.form.MainStatusBar()->findChild<QLabel*>(QStringLiteral("StatusText"));
        QVERIFY(panel);
        QTextDocument shown;
        shown.setHtml(panel->toolTip());
        QCOMPARE(shown.toPlainText(), text);
    }

    // ---- Names -------------------------------------------------------------------

    void namesTellControlsApart()
    {
        TSilentDialogs dialogs;
        TAppContext context(dialogs);
        TNetworkPage page(context);
        TNetworkParamsPanel* panel = page.LowerPanel;
        // Two fields captioned "IP:", four controls showing "PING" and the test.
        const QList<QPair<QWidget*, QString>> named{
            {panel->EIPAssign, QStringLiteral("IP adresa pro přidělení podle MAC")},
            {panel->EDevIP, QStringLiteral("IP adresa zařízení")},
            {page.BtnDevicePING, QStringLiteral("PING na vybrané zařízení")},
            {panel->BtnPingIP, QStringLiteral("PING na IP adresu zařízení")},
            {panel->BtnPingGW, QStringLiteral("PING na bránu")},
            {page.SetupDevPager->PageZQOld->LPing, QStringLiteral("PING na vzdálenou IP adresu")},
            {page.BtnTest, QStringLiteral("Test komunikace")},
        };
        for (const auto& [control, name] : named) QCOMPARE(Accessible(control)->text(QAccessible::Name), name);
        // The test's hint is markup for the eye; its description is words.
        const QString testHint = Accessible(page.BtnTest)->text(QAccessible::Description);
        QVERIFY(testHint.startsWith(QStringLiteral("Během testu (cca 5s)")));
        QVERIFY2(!testHint.contains(QLatin1Char('<')), qPrintable(testHint));

        // Whichever setup page the right side shows, the reachable controls of
        // the whole page have names, each its own.
        for (int i = 0; i < page.SetupDevPager->count(); ++i) {
            page.SetupDevPager->setCurrentIndex(i);
            const QString where = page.SetupDevPager->currentWidget()->objectName();
            QStringList names;
            for (QWidget* control : ReachableControls(&page)) {
                const QString name = SpokenName(control);
                QVERIFY2(!name.isEmpty(), qPrintable(QStringLiteral("%1: %2 (%3) has no name")
                                                         .arg(where, control->objectName(),
                                                              control->metaObject()->className())));
                QVERIFY2(!names.contains(name), qPrintable(QStringLiteral("%1: \"%2\" twice").arg(where, name)));
                names << name;
            }
        }
    }

    void setupPagesAreNamedByTheirHeadings_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("heading");
        QTest::newRow("NBQ-100") << "PageNBQ100" << "NBQ-100";
        QTest::newRow("NBQ-200") << "PageNBQ200" << "NBQ-200";
        QTest::newRow("NBQ-TQV") << "PageNBQTQV" << "NBQ-TQV";
        QTest::newRow("NBQ-400") << "PageNBQ400" << "NBQ-400";
        QTest::newRow("TQV-500") << "PageTQV500" << "TQV-500";
        QTest::newRow("PMW-60") << "PagePMW60" << "PMW-60";
        QTest::newRow("PMV-70") << "PagePMV70" << "PMV-70";
        QTest::newRow("older ZQ") << "PageZQOld" << "Staré ZQS, ZQR...";
        QTest::newRow("ZQ") << "PageZQ" << "ZQS, ZQR, ZQG";
    }

    void setupPagesAreNamedByTheirHeadings()
    {
        QFETCH(QString, page);
        QFETCH(QString, heading);
        TSilentDialogs dialogs;
        TAppContext context(dialogs);
        TSetupPager pager(context);
        QWidget* p = pager.findChild<QWidget*>(page);
        QVERIFY(p);
        QVERIFY(pager.indexOf(p) >= 0);
        QCOMPARE(Accessible(p)->text(QAccessible::Name), heading);
        QCOMPARE(pager.tabText(pager.indexOf(p)), heading);
        const auto captions = p->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^L.*Caption$")));
        QCOMPARE(captions.size(), 1);
        QCOMPARE(captions.first()->text(), heading);
    }

    // ---- Links -------------------------------------------------------------------

    void networkPageLinksWorkFromTheKeyboard()
    {
        TSilentDialogs dialogs;
        TAppContext context(dialogs);
        TNetworkPage page(context);
        TSetupPager* pager = page.SetupDevPager;
        pager->SetDeviceIP(kDeviceIP);
        TDeviceListItem device;
        device.ip = kDeviceIP;
        pager->UpdateSetupPages(&device);
        pager->PageNBQTQV->EChannel2Port->setText(QStringLiteral("10002"));
        pager->PageTQV500->EChannel2Port->setText(QStringLiteral("10009"));
        pager->PageZQOld->ERemoteIP->setText(QStringLiteral(" 192.168.1.70 "));
        page.resize(1240, 760);
        ShowActive(&page);
        // The link shows for a selected device while the search socket is
        // ready, which this test leaves unbound; the reading it starts is
        // another test's, so only the link's own signal is followed here.
        page.LowerPanel->LLoadConfig->setVisible(true);
        // The links' signals only: what the page starts from them (a read, a
        // ping) would send from this machine, outside any test network.
        QObject::disconnect(page.LowerPanel, nullptr, &page, nullptr);
        QObject::disconnect(pager, nullptr, &page, nullptr);
        page.BtnDeviceList->setFocus();

        QSignalSpy load(page.LowerPanel, &TNetworkParamsPanel::LoadConfigRequested);
        QSignalSpy info(pager, &TSetupPager::DeviceInfoRequested);
        QSignalSpy url(pager, &TSetupPager::InfoURLRequested);
        QSignalSpy ping(pager, &TSetupPager::PingRequested);
        QSignalSpy more(pager, &TSetupPager::ZQS16SettingsRequested);
        const QList<QSignalSpy*> spies{&load, &info, &url, &ping, &more};
        struct TLink {
            QLabel* link;
            TSetupPageId page;  // the setup page shown meanwhile
            QSignalSpy* spy;
            QVariantList arguments;
        };
        const QList<TLink> links{
            {page.LowerPanel->LLoadConfig, TSetupPageId::NBQ100, &load, {}},
            {pager->PageNBQTQV->LInfoLink, TSetupPageId::NBQTQV, &info,
             {kDeviceIP, QStringLiteral("10002"), QVariant::fromValue(pager->PageNBQTQV->LInfo)}},
            {pager->PageNBQ400->LInfoLink, TSetupPageId::NBQ400, &url,
             {QStringLiteral("http://192.168.1.50/request.cgi?rq=INFO"), QVariant::fromValue(pager->PageNBQ400->MInfo)}},
            {pager->PageTQV500->LInfoLink, TSetupPageId::TQV500, &info,
             {kDeviceIP, QStringLiteral("10009"), QVariant::fromValue(pager->PageTQV500->LInfo)}},
            {pager->PageZQOld->LPing, TSetupPageId::ZQOld, &ping, {QStringLiteral("192.168.1.70")}},
            {pager->PageZQOld->LMoreSettings, TSetupPageId::ZQOld, &more, {}},
        };
        for (const TLink& l : links) {
            const QString name = l.link->objectName();
            pager->ShowPage(l.page);
            for (QSignalSpy* spy : spies) spy->clear();
            QVERIFY2(TabTo(l.link), qPrintable(name));
            QVERIFY(SaveScreenshot(&page, QStringLiteral("network_page_focus_on_%1").arg(name)));

            // Enter and Space each follow the link once, as a click does.
            QTest::keyClick(l.link, Qt::Key_Return);
            QCOMPARE(l.spy->size(), 1);
            QCOMPARE(l.spy->first(), l.arguments);
            QTest::keyClick(l.link, Qt::Key_Space);
            QCOMPARE(l.spy->size(), 2);
            // A screen reader meets a link named by its caption, and its press follows it.
            QAccessibleInterface* spoken = Accessible(l.link);
            QCOMPARE(spoken->role(), QAccessible::Link);
            QVERIFY(!l.link->accessibleName().isEmpty());
            QCOMPARE(spoken->text(QAccessible::Name), l.link->accessibleName());
            QVERIFY(spoken->actionInterface());
            spoken->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QCOMPARE(l.spy->size(), 3);
            for (QSignalSpy* spy : spies)
                if (spy != l.spy) QVERIFY2(spy->isEmpty(), qPrintable(name));

            // One Tab stop per link, both ways.
            QTest::keyClick(l.link, Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() != l.link, qPrintable(name));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), l.link);
            QTest::keyClick(l.link, Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(QApplication::focusWidget() != l.link, qPrintable(name));
        }
    }

    // Any setup page is picked by its tab: the arrows along the tab bar, and
    // Ctrl+Tab / Ctrl+Shift+Tab from anywhere in a page, round the ends.
    void setupPagesArePickedByTheirTabsFromTheKeyboard()
    {
        TSilentDialogs dialogs;
        TAppContext context(dialogs);
        TNetworkPage page(context);
        TSetupPager* pager = page.SetupDevPager;
        page.resize(1240, 760);
        ShowActive(&page);
        pager->ShowPage(TSetupPageId::NBQ100);
        QTabBar* tabs = pager->tabBar();
        QVERIFY(TabTo(tabs));
        QTest::keyClick(tabs, Qt::Key_Right);
        QCOMPARE(pager->CurrentPageId(), TSetupPageId::NBQ200);
        QTest::keyClick(tabs, Qt::Key_Left);
        QCOMPARE(pager->CurrentPageId(), TSetupPageId::NBQ100);

        QWidget* field = pager->PageNBQ100->EPort;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pager->CurrentPageId(), TSetupPageId::NBQ200);
        field = pager->PageNBQ200->EPort;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(pager->CurrentPageId(), TSetupPageId::NBQ100);
        QTest::keyClick(tabs, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(pager->CurrentPageId(), TSetupPageId::ZQ);
        QTest::keyClick(tabs, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(pager->CurrentPageId(), TSetupPageId::ZQOld);
        // The page's controls follow in the Tab order.
        QVERIFY(TabTo(pager->PageZQOld->LMoreSettings));
        QVERIFY(SaveScreenshot(&page, QStringLiteral("setup_pager_tabs_older_zq")));
    }

    void infoPageLinksWorkFromTheKeyboard()
    {
        TUrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        TInfoPage page(nullptr, QUrl(QStringLiteral("https://www.korvex.example/qra")));
        ShowActive(&page);
        QSignalSpy goToNetwork(&page, &TInfoPage::GoToNetworkPage);

        QVERIFY(TabTo(page.LGoToSetup));
        QTest::keyClick(page.LGoToSetup, Qt::Key_Return);
        QCOMPARE(goToNetwork.size(), 1);
        QVERIFY(TabTo(page.LWebLink));
        QTest::keyClick(page.LWebLink, Qt::Key_Space);
        QCOMPARE(catcher.Urls, QList<QUrl>{QUrl(QStringLiteral("https://www.korvex.example/qra"))});
        QCOMPARE(goToNetwork.size(), 1);
    }

    // ---- Layout --------------------------------------------------------------------

    // With enough devices for a scroll bar, so the bar cannot hide a column.
    void deviceListShowsAllColumnsAtTheDefaultSize()
    {
        TWindowFixture f;
        for (int i = 0; i < 60; ++i)
            f.form.DeviceListModel().AddDeviceItem(QStringLiteral("192.168.101.%1").arg(100 + i),
                                                   QStringLiteral("00-20-4A-A1-44-%1").arg(i, 2, 10, QLatin1Char('0')),
                                                   QStringLiteral("NBQ-TQV"), QStringLiteral("Regulace TQV hala B"),
                                                   QStringLiteral("6.10"), QStringLiteral("X6"));
        f.form.MainPager->setCurrentWidget(f.form.PageNet);
        const QPixmap picture = f.form.grab();  // lays the window out without showing it
        QCOMPARE(f.form.size(), QSize(1284, 806));

        TDeviceListView* view = f.form.PageNet->DeviceList;
        QVERIFY(view->verticalScrollBar()->isVisibleTo(view));
        const int viewport = view->viewport()->width();
        const int usual[dlcCount] = {120, 110, 80, 180, 40, 30};
        for (int column = 0; column < dlcCount; ++column) {
            const QString what = QStringLiteral("column %1: at %2, %3 wide, viewport %4")
                                     .arg(column)
                                     .arg(view->header()->sectionViewportPosition(column))
                                     .arg(view->header()->sectionSize(column))
                                     .arg(viewport);
            QVERIFY2(!view->isColumnHidden(column), qPrintable(what));
            QVERIFY2(view->header()->sectionSize(column) >= usual[column], qPrintable(what));
            QVERIFY2(view->header()->sectionViewportPosition(column) >= 0, qPrintable(what));
            QVERIFY2(view->header()->sectionViewportPosition(column) + view->header()->sectionSize(column) <= viewport,
                     qPrintable(what));
        }

        // Nothing else gave up room for them: every control of the page is
        // inside it and at least as large as it needs.
        QWidget* page = f.form.PageNet;
        for (QWidget* control : ReachableControls(page)) {
            const QRect placed(control->mapTo(page, QPoint(0, 0)), control->size());
            const QString what = QStringLiteral("%1 (%2) at %3,%4 %5x%6, needs %7x%8")
                                     .arg(control->objectName(), control->metaObject()->className())
                                     .arg(placed.x())
                                     .arg(placed.y())
                                     .arg(placed.width())
                                     .arg(placed.height())
                                     .arg(control->minimumSizeHint().width())
                                     .arg(control->minimumSizeHint().height());
            QVERIFY2(page->rect().contains(placed), qPrintable(what));
            QVERIFY2(control->width() >= control->minimumSizeHint().width(), qPrintable(what));
        }
        QVERIFY(SaveScreenshot(&f.form, QStringLiteral("main_window_default_size")));
    }

    // ---- Description -------------------------------------------------------------

    void descriptionTakesAtMost27Bytes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        const QString c = QStringLiteral("č");  // two bytes in UTF-8
        QTest::newRow("14th č refused") << c.repeated(14) << c.repeated(13);
        QTest::newRow("č after 26 letters refused") << QString(26, 'a') + c << QString(26, 'a');
        QTest::newRow("27 letters accepted") << QString(27, 'a') << QString(27, 'a');
        QTest::newRow("28th letter refused") << QString(28, 'a') << QString(27, 'a');
        QTest::newRow("13 č and a letter accepted") << c.repeated(13) + 'a' << c.repeated(13) + 'a';
        QTest::newRow("letter after 13 č then č refused") << c.repeated(13) + c + 'b' << c.repeated(13) + 'b';
    }

    void descriptionTakesAtMost27Bytes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        TInputQueryForm form(QStringLiteral("Změnit popis"), QStringLiteral("Nový popis"), QString(), 27);
        ShowActive(&form);
        Type(form.EText, typed);
        QCOMPARE(form.Text(), kept);
        QVERIFY(form.BtnOK->isEnabled());
    }

    void descriptionPasteThatDoesNotFitIsRefused()
    {
        const QString c = QStringLiteral("č");
        TInputQueryForm form(QStringLiteral("Změnit popis"), QStringLiteral("Nový popis"), c.repeated(4), 27);
        ShowActive(&form);
        form.EText->end(false);
        QGuiApplication::clipboard()->setText(QString(20, 'x'));  // 8 + 20 bytes
        QTest::keyClick(form.EText, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form.Text(), c.repeated(4));
        QGuiApplication::clipboard()->setText(QString(19, 'x'));  // 8 + 19 bytes
        QTest::keyClick(form.EText, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form.Text(), c.repeated(4) + QString(19, 'x'));
    }

    // A longer text from a list file is shown; OK waits until it fits.
    void descriptionTooLongAlreadyMustBeShortened()
    {
        TInputQueryForm form(QStringLiteral("Změnit popis"), QStringLiteral("Nový popis"), QString(28, 'a'), 27);
        ShowActive(&form);
        QCOMPARE(form.Text(), QString(28, 'a'));
        QVERIFY(!form.BtnOK->isEnabled());
        form.EText->end(false);
        QTest::keyClick(form.EText, Qt::Key_Backspace);
        QVERIFY(form.BtnOK->isEnabled());
    }

    // What "Změna popisu" asks through the main window.
    void mainWindowAsksForTheDescriptionWithTheLimit()
    {
        TWindowFixture f;
        const QString c = QStringLiteral("č");
        const auto ask = [&] {
            return f.form.InputQuery(QStringLiteral("Změnit popis"), QStringLiteral("Nový popis"),
                                     QStringLiteral("Kotelna"));
        };
        QString caption, prompt, shownText;
        {
            const TDialogAnswer typeAndEnter([&](TInputQueryForm* dialog) {
                caption = dialog->windowTitle();
                prompt = dialog->LPrompt->text();
                shownText = dialog->Text();
                Type(dialog->EText, c.repeated(14));  // replaces the selected old text
                QTest::keyClick(dialog->EText, Qt::Key_Return);
            });
            QCOMPARE(ask(), c.repeated(13));
        }
        QCOMPARE(caption, QStringLiteral("Změnit popis"));
        QCOMPARE(prompt, QStringLiteral("Nový popis"));
        QCOMPARE(shownText, QStringLiteral("Kotelna"));

        const TDialogAnswer cancel([](TInputQueryForm* dialog) {
            Type(dialog->EText, QStringLiteral("Sklad"));
            QTest::mouseClick(dialog->BtnCancel, Qt::LeftButton);
        });
        QCOMPARE(ask(), QStringLiteral("Kotelna"));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
