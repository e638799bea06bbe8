// The network page and the main window as a screen-reader user meets them:
// texts that change are spoken as what they say, and no two controls of a
// page share a name.
//
// The main window is built but never shown (showing it binds the discovery
// port).
#include "app/ui/FormMain.h"
#include "app/ui/InfoPage.h"
#include "app/ui/MainStatusBar.h"
#include "devicelist/DeviceList.h"
#include "devicesetup/ui/SetupPage.h"
#include "devicesetup/ui/SetupPager.h"
#include "xport/ui/IPAddressEdit.h"
#include "xport/ui/NetworkPage.h"
#include "xport/ui/NetworkParamsPanel.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "GuiTestSupport.h"

namespace {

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

// A main window that is never shown, with its settings in a folder of its own.
struct TWindowFixture {
    QTemporaryDir dir;
    TMainForm form{TMainForm::TOptions{dir.filePath(QStringLiteral("qra.ini"))}};
};

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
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

    // ---- Names -------------------------------------------------------------------

    void namesTellControlsApart()
    {
        TDeviceList list;
        TNetworkPage page(list);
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
        QTest::newRow("ZQ") << "PageZQ" << "ZQ";
    }

    void setupPagesAreNamedByTheirHeadings()
    {
        QFETCH(QString, page);
        QFETCH(QString, heading);
        TSetupPager pager;
        QWidget* p = pager.findChild<QWidget*>(page);
        QVERIFY(p);
        QVERIFY(pager.indexOf(p) >= 0);
        QCOMPARE(Accessible(p)->text(QAccessible::Name), heading);
        const auto captions = p->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^L.*Caption$")));
        QCOMPARE(captions.size(), 1);
        QCOMPARE(captions.first()->text(), heading);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
