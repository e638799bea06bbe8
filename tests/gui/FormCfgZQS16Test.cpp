// The ZQS-16 transmitter dialog without a transmitter: how the main window
// opens it, its texts before a port is open, keyboard and screen-reader
// access, and a port that fails under it (a pseudo-terminal whose other side
// goes away). Frames from a transmitter are the network test's, against the
// simulator.
#include "app/TickClock.h"
#include "app/ui/FormMain.h"
#include "devicesetup/ui/SetupPager.h"
#include "terminals/ui/FormCfgZQS16.h"
#include "xport/ui/NetworkPage.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "GuiTestSupport.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// Each slot builds its own dialog or main window and shares no fields with the others, so the
// tests can run in any order.
class FormCfgZQS16Test : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void MainWindowMakesItOnceAndClosingOnlyHidesIt()
    {
        // The main window gets a settings file inside a temporary directory, which is removed when
        // dir goes out of scope, so nothing is left behind.
        QTemporaryDir dir;
        TMainForm::TOptions options;
        options.iniFile = dir.filePath(QStringLiteral("qra.ini"));
        TMainForm form(options);
        // The window makes the dialog only when the pager first asks for it, so the accessor
        // returns null until then.
        QVERIFY(!form.CfgZQS16Form());
        // The pager's signal is emitted directly, as the pager would on a user's request, so no
        // button has to be found or clicked.
        Q_EMIT form.PageNet->SetupDevPager->ZQS16SettingsRequested();
        TCfgZQS16Form* dialog = form.CfgZQS16Form();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Rozšířené možnosti nastavení vysílače ZQS-16"));
        // Text typed before closing has to survive the reopen. That only holds if closing hides
        // the same object, and the pointer compared below proves that the second request reused
        // it.
        dialog->CBCOMPort->setEditText(QStringLiteral("COM3"));
        dialog->close();
        QVERIFY(!dialog->isVisible());
        Q_EMIT form.PageNet->SetupDevPager->ZQS16SettingsRequested();
        QCOMPARE(form.CfgZQS16Form(), dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->CBCOMPort->currentText(), QStringLiteral("COM3"));
        dialog->close();
    }

    void TextsBeforeAPortIsOpen()
    {
        // The port table is empty, so no COM name resolves to a device and every open attempt
        // below fails.
        TCfgZQS16Form dialog({});
        dialog.show();
        // With no name entered, the label asks for a port and the connect button stays disabled.
        QCOMPARE(dialog.LPortState->text(), QStringLiteral("Zadejte COM port!"));
        QCOMPARE(dialog.LZQSState->text(), QString());
        QVERIFY(!dialog.BtnCOM->isEnabled());
        QCOMPARE(dialog.BtnCOM->text(), QStringLiteral("Připojit"));
        // Both protocol items exist, but none is preselected.
        QCOMPARE(dialog.CBProto->currentIndex(), -1);
        QCOMPARE(dialog.CBProto->itemText(0), QStringLiteral("ZQS -> ZQR"));
        QCOMPARE(dialog.CBProto->itemText(1), QStringLiteral("ZQS -> TQV"));
        QCOMPARE(dialog.EAddr->value(), 0);
        QVERIFY(!dialog.BtnSetup->isEnabled());
        QVERIFY(!dialog.PanelData->isVisible());
        QCOMPARE(dialog.Pager->tabText(0), QStringLiteral("Připojení a nastavení"));
        QCOMPARE(dialog.Pager->tabText(1), QStringLiteral("Informace"));
        // Both input grids share one layout. Grid1's first header is 1 and Grid2's last is 16, so
        // together they cover sixteen inputs, eight each.
        for (QTableWidget* grid : {dialog.Grid1, dialog.Grid2}) {
            QCOMPARE(grid->columnCount(), 8);
            QCOMPARE(grid->rowCount(), 3);
            QCOMPARE(grid->verticalHeaderItem(0)->text(), QStringLiteral("Stav"));
            QCOMPARE(grid->verticalHeaderItem(2)->text(), QStringLiteral("Interv"));
            QCOMPARE(grid->columnWidth(0), 50);
            QCOMPARE(grid->rowHeight(0), 22);
        }
        QCOMPARE(dialog.Grid1->horizontalHeaderItem(0)->text(), QStringLiteral("1"));
        QCOMPARE(dialog.Grid2->horizontalHeaderItem(7)->text(), QStringLiteral("16"));
        QVERIFY(dialog.HTMLabelInfo->text().startsWith(QStringLiteral("Vysílač stavových a impulzních signálů")));
        QVERIFY(!dialog.ImageWiring->pixmap().isNull());

        // Typing a name is enough to enable the button and change the state text; no click is
        // needed.
        dialog.CBCOMPort->setEditText(QStringLiteral("COM55"));
        QCOMPARE(dialog.LPortState->text(), QStringLiteral("Port není otevřen!"));
        QVERIFY(dialog.BtnCOM->isEnabled());
        // A name without a number opens nothing, not the port used last.
        for (const QString& name : {QStringLiteral("COM55"), QStringLiteral("USB")}) {
            dialog.CBCOMPort->setEditText(name);
            // COM55 has no entry in the empty table and USB has no number, so both fail. The box
            // names the text as typed, for example "USB".
            TBoxAnswerer boxes({{QStringLiteral("Sériový port %1 se nepodařilo otevřít!").arg(name), "OK"}});
            dialog.BtnCOM->click();
            QVERIFY(!dialog.COM().Opened());
            QCOMPARE(boxes.Problems(), QString());
            // After a failed open the label shows the not-open text, not the prompt for a port.
            QCOMPARE(dialog.LPortState->text(), QStringLiteral("Port není otevřen!"));
        }
    }

    void EveryControlIsNamedAndReachable()
    {
        TCfgZQS16Form dialog({});
        dialog.show();
        dialog.CBCOMPort->setEditText(QStringLiteral("COM1"));
        // Every spoken name goes into this set, so a name given to two controls fails at the
        // second one, and the message shows that name.
        QSet<QString> names;
        const QList<QWidget*> controls{dialog.CBCOMPort, dialog.BtnCOM, dialog.CBProto, dialog.EAddr,
                                       dialog.BtnSetup,  dialog.Grid1,  dialog.Grid2,   dialog.Pager};
        for (QWidget* w : controls) {
            const QString name = SpokenName(w);
            QVERIFY2(!name.isEmpty(), qPrintable(w->objectName()));
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
            // This is a bit test, so StrongFocus and any other policy that includes TabFocus also
            // passes.
            QVERIFY2(w->focusPolicy() & Qt::TabFocus, qPrintable(w->objectName()));
        }
        QCOMPARE(SpokenName(dialog.Grid1), QStringLiteral("Stav vstupů 1 až 8"));
        QCOMPARE(SpokenName(dialog.CBProto), QStringLiteral("Protokol"));
        // The state texts are read as what they say.
        QAccessibleInterface* state = QAccessible::queryAccessibleInterface(dialog.LPortState);
        QCOMPARE(state->text(QAccessible::Name), QStringLiteral("Port není otevřen!"));
        QCOMPARE(state->text(QAccessible::Description), QStringLiteral("Stav portu"));
        // The transmitter state label is only text, yet it must still be reachable with Tab.
        QVERIFY(dialog.LZQSState->focusPolicy() & Qt::TabFocus);
        // The cells' numbers are items a screen reader reads.
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(dialog.Grid2);
        // tableInterface is non-null only for widgets exposed as tables, so screen readers get the
        // cells as items and not as painted text.
        QVERIFY(grid->tableInterface());
        QCOMPARE(grid->tableInterface()->columnCount(), 8);
    }

    void PortFailingUnderTheTickClosesItAndSaysWhy()
    {
        // openpty writes the slave device's path into name. Raw mode keeps the terminal layer from
        // changing the bytes.
        int master = -1, slave = -1;
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        QCOMPARE(openpty(&master, &slave, name, &raw, nullptr), 0);
        // Port number 9 maps to the pseudo-terminal, so typing COM9 opens it.
        TCfgZQS16Form dialog({{9, QString::fromLocal8Bit(name)}});
        dialog.show();
        dialog.CBCOMPort->setEditText(QStringLiteral("COM9"));
        dialog.BtnCOM->click();
        QVERIFY(dialog.COM().Opened());
        // Timer1 runs only while the port is open; it is the tick under which the port is read.
        QVERIFY(dialog.Timer1.isActive());
        QCOMPARE(dialog.LPortState->text(), QStringLiteral("Port otevřen."));
        QCOMPARE(dialog.BtnCOM->text(), QStringLiteral("Odpojit"));
        QVERIFY(!dialog.CBCOMPort->isEnabled());
        QCOMPARE(dialog.LZQSState->text(), QStringLiteral("Čeká se na data..."));

        // The answerer is created before the ends close, so it records the box raised when the
        // port fails.
        TBoxAnswerer boxes;
        ::close(slave);
        ::close(master);
        // Once both ends are gone, the port fails on a later tick and the dialog must close it on
        // its own. QTRY keeps processing events, which is what lets Timer1 fire.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.COM().Opened(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts.size(), 1, 5000);
        // The error names the COM port the user typed, not the pseudo-terminal path.
        QVERIFY2(boxes.Texts.first().startsWith(QStringLiteral("COM9")), qPrintable(boxes.Texts.first()));
        QVERIFY(!dialog.Timer1.isActive());
        QCOMPARE(dialog.BtnCOM->text(), QStringLiteral("Připojit"));
        QCOMPARE(dialog.LPortState->text(), QStringLiteral("Port není otevřen!"));
        // The transmitter state text is not reset when the port fails.
        QCOMPARE(dialog.LZQSState->text(), QStringLiteral("Čeká se na data..."));
    }
};

// QTEST_MAIN creates the QApplication that widgets need before any slot runs.
QTEST_MAIN(FormCfgZQS16Test)
#include "FormCfgZQS16Test.moc"
