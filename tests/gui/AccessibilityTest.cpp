// The main window as a screen-reader user meets it: texts that change are
// spoken as what they say.
//
// The main window is built but never shown (showing it binds the discovery
// port).
#include "app/ui/FormMain.h"
#include "app/ui/InfoPage.h"
#include "app/ui/MainStatusBar.h"

#include <QAccessible>
#include <QTemporaryDir>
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
};

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
