// The ZQ page without a module: the model list and what its items mean, an
// item that is no model refused before any port opens, the service group's
// two toggles, and the package description box. The page against
// simulated modules is tested in tests/net (PageZQNetTest).
#include "app/Activity.h"
#include "app/AppContext.h"
#include "app/Settings.h"
#include "app/UserDialogs.h"
#include "firmware/FWZIP.h"
#include "firmware/PackagePassword.h"
#include "firmware/ZQ.h"
#include "firmware/ZQFrames.h"
#include "firmware/ui/PageZQ.h"
#include "devicesetup/ui/SetupPager.h"
#include "terminals/ui/TelnetPage.h"
#include "xport/ui/NetworkPage.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "GuiTestSupport.h"
#include "ScriptedDialogs.h"

namespace {

// Members are built in declaration order, so activity and dialogs exist before zq and page take
// references to them, and page is destroyed first.
struct TPageHost {
    TActivity activity;
    TScriptedDialogs dialogs;
    TZQModule zq{activity};
    TPageZQ page{activity, dialogs, zq};
    QStringList statuses;
    TPageHost()
    {
        // Every host starts with answerOK false. The hex test builds its own TScriptedDialogs and
        // keeps that class's default.
        dialogs.answerOK = false;
        // Every status text is collected in order, so a test can check the last one or search them
        // all.
        QObject::connect(&activity, &TActivity::statusChanged, [this](const QString& s) { statuses << s; });
    }
};

// If the QVERIFY here fails, it returns only from this helper. The test is marked failed but the
// caller goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

class PageZQTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modelListItemsGiveNameAndPlatform_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("platform");
        QTest::addColumn<bool>("valid");
        // Indexes 0 to 7 and 9 to 12 are models, and index 8 is the separator between the two
        // groups.
        const QStringList items = ZQPlatformItems();
        QCOMPARE(items.size(), 13);
        const std::tuple<int, const char*, int> listed[] = {
            {0, "ZQS-16", 0x2240}, {1, "ZQS-8", 0x2220},  {2, "ZQS-4", 0x2210},  {3, "ZQR-16", 0x2104},
            {4, "ZQR-8", 0x2102},  {5, "ZQR-4", 0x2101},  {6, "ZQG-8", 0x2322},  {7, "ZQG-4", 0x2311},
            {9, "ZQS-16", 0x1240}, {10, "ZQR-16", 0x1104}, {11, "ZQR-4", 0x1101}, {12, "ZQG-4", 0x1311}};
        for (const auto& [index, name, platform] : listed)
            QTest::newRow(qPrintable(items[index])) << items[index] << name << platform << true;
        QTest::newRow("separator") << items[8] << "" << 0 << false;
        QTest::newRow("nothing chosen") << "" << "" << 0 << false;
        // The name is the first word after trimming, and the platform is exactly four hex digits
        // after a lowercase 0x. In every row here, Valid is false when the name is empty or the
        // platform is zero.
        QTest::newRow("blanks around") << "  ZQS-8  (AVR, Platform ID: 0x2220)  " << "ZQS-8" << 0x2220 << true;
        // Without a blank before the parenthesis the name comes out empty, yet the platform is
        // still read.
        QTest::newRow("no blank") << "ZQS-8(0x2220)" << "" << 0x2220 << false;
        QTest::newRow("three digits") << "ZQS-8 (0x222)" << "ZQS-8" << 0 << false;
        QTest::newRow("not hex") << "ZQS-8 (0x22G0)" << "ZQS-8" << 0 << false;
        QTest::newRow("capital X") << "ZQS-8 (0X2220)" << "ZQS-8" << 0 << false;
        // Only the first 0x is read, so 0x0000 gives platform 0 and the later value is ignored.
        QTest::newRow("first 0x counts") << "A 0x0000 0x2220" << "A" << 0 << false;
    }

    void modelListItemsGiveNameAndPlatform()
    {
        QFETCH(QString, item);
        const TZQPlatformChoice choice = ParseZQPlatformItem(item);
        QTEST(choice.Name, "name");
        QTEST(int(choice.Platform), "platform");
        QTEST(choice.Valid(), "valid");
    }

    void pageOffersTheModelList()
    {
        TPageHost host;
        QCOMPARE(host.page.CBZQPlatform->count(), 13);
        QCOMPARE(host.page.CBZQPlatform->currentIndex(), -1);
        // The separator item is 41 hyphens.
        QCOMPARE(host.page.CBZQPlatform->itemText(8), QString(41, QLatin1Char('-')));
        QCOMPARE(host.page.CBZQPlatform->maxVisibleItems(), 16);
        // isVisibleTo checks the group relative to the page, which works even though the page is
        // never shown.
        QVERIFY(!host.page.GB_ZQ_Servis->isVisibleTo(&host.page));
        QVERIFY(host.page.LHZQInfo->text().contains("Zadejte adresu a port modulu"));
        QVERIFY2(!host.page.LHZQInfo->text().contains("clNavy"), "colour names are mapped");
    }

    // The separator and an empty choice never reach the module: a port that
    // would fail to open is not even tried.
    void noModelIsRefusedBeforeThePortOpens()
    {
        // 8 is the separator and -1 is no selection.
        for (int index : {8, -1}) {
            TPageHost host;
            QTemporaryDir dir;
            // Port 7 maps to a path that does not exist, so any real open would fail and report
            // "nelze otevřít". The test checks that this text never appears.
            host.zq.SetPortPaths({{7, dir.filePath("no-such-tty")}});
            // With the host empty, the port field is read as a COM name; the hex test below relies
            // on the same rule.
            host.page.EZQHost->clear();
            host.page.EZQPort->setText("COM7");
            host.page.CBZQPlatform->setCurrentIndex(index);
            host.page.BitBtn1->click();
            // The click starts an activity, so the test waits for it to end before reading the
            // statuses.
            QTRY_VERIFY(!host.activity.Running());
            QCOMPARE(host.statuses.value(host.statuses.size() - 1), QStringLiteral("Naplatné zadání!"));
            QVERIFY(!host.statuses.join('\n').contains("nelze otevřít"));
            // An empty receive log shows that no exchange with a module took place.
            QCOMPARE(host.zq.RcvLOG(), QString());
            QVERIFY(host.dialogs.errors.isEmpty());
            QVERIFY(host.dialogs.infos.isEmpty());
        }
    }

    void serviceGroupTogglesOnlyOnItsGestureAndKeys()
    {
        TPageHost host;
        TPageZQ& page = host.page;
        // Real mouse and key events only reach a page that is shown and active.
        page.resize(700, 600);
        page.show();
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
        auto shown = [&] { return page.GB_ZQ_Servis->isVisible(); };
        const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

        // Ctrl+Alt alone, the right button, and the extra Meta key each leave the group hidden.
        // Only a left click with exactly Shift, Ctrl and Alt toggles it.
        QTest::mouseClick(page.Image9, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
        QTest::mouseClick(page.Image9, Qt::RightButton, all);
        QTest::mouseClick(page.Image9, Qt::LeftButton, all | Qt::MetaModifier);
        QVERIFY(!shown());
        QTest::mouseClick(page.Image9, Qt::LeftButton, all);
        QVERIFY(shown());
        // The handler is called directly because QTest cannot hold two buttons at once. With both
        // held it does nothing.
        page.Image9MouseDown(Qt::LeftButton | Qt::RightButton, all);  // another button held too
        QVERIFY(shown());
        QTest::mouseClick(page.Image9, Qt::LeftButton, all);
        QVERIFY(!shown());

        // Shift+Ctrl+Alt+S works from any focused child of the page, and each press flips the
        // group. Ctrl+Alt+S does nothing.
        page.LZQWebSetup->setFocus();
        QTest::keyClick(page.LZQWebSetup, Qt::Key_S, all);
        QVERIFY(shown());
        page.EZQHost->setFocus();
        QTest::keyClick(page.EZQHost, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(shown());
        QTest::keyClick(page.EZQHost, Qt::Key_S, all);
        QVERIFY(!shown());
    }

    // "i": the package's own description, or why the file is none.
    void descriptionBoxShowsThePackageOrWhyNot()
    {
        QTemporaryDir dir;
        const QString hex = dir.filePath("fw.hex");
        WriteFile(hex, ":0400000001020304F2\r\n:00000001FF\r\n");
        const QString package = dir.filePath("zq.fwz");
        const QByteArray info = "[Info]\nDescription=Zkušební balíček\nPlatform=ZQ\n";
        {
            TFWZIP fwz;
            // The package is built with the default password, so the page can open it.
            fwz.CreateArchive(package, QString::fromLatin1(kDefaultPackagePassword));
            fwz.Add("Info", info);
            fwz.CloseArchive();
        }
        const QString huge = dir.filePath("huge.fwz");
        {
            QFile file(huge);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is one byte over the limit, so the message gives the actual size and the
            // maximum.
            QVERIFY(file.resize(TFWZIP::MaxFileSize + 1));  // sparse: nothing is written
        }
        struct Case {
            QString file;
            QStringList boxes;
        };
        // Each case lists the info boxes it expects. The package's box shows its Info text with
        // the trailing newline trimmed, and a missing file or an empty name shows none.
        const Case cases[] = {
            {hex, {"Soubor nemá očekávaný formát!"}},
            {" " + package + " ", {QString::fromUtf8(info).trimmed()}},
            {dir.filePath("missing.fwz"), {}},
            {"", {}},
            {huge, {QStringLiteral("Soubor \"%1\" je příliš velký (%2 B, nejvýše %3 B)!")
                        .arg(huge)
                        .arg(TFWZIP::MaxFileSize + 1)
                        .arg(TFWZIP::MaxFileSize)}},
            {"/dev/zero", {QStringLiteral("Nelze načíst soubor \"/dev/zero\": nejde o běžný soubor.")}},
        };
        for (const Case& c : cases) {
            // A fresh host per case means infos holds only that case's boxes.
            TPageHost host;
            host.page.EZQFWFileName->setText(c.file);
            host.page.BtnZQUInfo->click();
            QTRY_VERIFY(!host.activity.Running());  // the package is read off the main thread
            QCOMPARE(host.dialogs.infos, c.boxes);
        }
    }

    // An Intel HEX file that does not parse whole sends nothing: lines
    // ended by CR alone once read as a single line, whose first record
    // became a 16-byte "firmware" that was flashed and reported as done.
    // The module (a pseudo-terminal here) sees only the information request.
    void hexFileThatDoesNotParseWholeSendsNoBlock()
    {
        QStringList records;
        // Records start at 0 and go up by 16 below 3000, which gives 188 records of 16 bytes, each
        // filled with its index. For a = 16, every byte is 01, the sum is 0x10 + 0x00 + 0x10 + 16
        // = 0x30, and the checksum is 0xD0.
        for (int a = 0; a < 3000; a += 16) {
            QByteArray bytes(16, char(a / 16));
            QString line = QStringLiteral(":10%1%2").arg(a, 4, 16, QLatin1Char('0')).arg("00");
            int sum = 0x10 + (a >> 8) + (a & 0xFF);
            for (char b : bytes) {
                line += QStringLiteral("%1").arg(uint8_t(b), 2, 16, QLatin1Char('0'));
                sum += uint8_t(b);
            }
            // The checksum is the low byte of the negated sum. The line is uppercased, so the hex
            // digits match the usual Intel HEX form.
            records << (line + QStringLiteral("%1").arg(uint8_t(-sum), 2, 16, QLatin1Char('0'))).toUpper();
        }
        QStringList garbage = records;
        garbage[5] += " x";
        QStringList early = records;
        early.insert(3, ":00000001FF");
        const std::pair<QString, QByteArray> files[] = {
            {"CR alone, with a record after the end record", (early.join('\r') + '\r').toLatin1()},
            {"text after a record", garbage.join("\r\n").toLatin1()},
        };
        QTemporaryDir dir;
        for (const auto& [what, text] : files) {
            int master = -1, slave = -1;
            char name[128] = {};
            termios raw{};
            cfmakeraw(&raw);
            QCOMPARE(openpty(&master, &slave, name, &raw, nullptr), 0);
            ::fcntl(master, F_SETFL, O_NONBLOCK);
            const QString hex = dir.filePath("fw.hex");
            WriteFile(hex, text);

            TActivity activity;
            TScriptedDialogs dialogs;  // the silent module reads as an older one: go on
            TZQTimings timings;
            // A 100 ms timeout makes each unanswered request give up quickly.
            timings.SerialTimeoutMs = 100;
            TZQModule zq{activity, kDefaultZQAccessCode, timings};
            zq.SetPortPaths({{7, QString::fromLocal8Bit(name)}});
            TPageZQ page{activity, dialogs, zq};
            QStringList statuses;
            QObject::connect(&activity, &TActivity::statusChanged, [&](const QString& s) { statuses << s; });
            page.EZQHost->clear();
            page.EZQPort->setText("COM7");
            page.EZQFWFileName->setText(hex);
            // The slot is called directly, as the link would call it.
            page.LZQUpdateFWClick();
            QTRY_VERIFY_WITH_TIMEOUT(!activity.Running(), 10000);

            QByteArray sent;
            char buffer[4096];
            // Reading stops at 0 or at -1 (EAGAIN once the master side is empty).
            for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) sent.append(buffer, n);
            ::close(slave);
            ::close(master);
            const QByteArray request = MakeZQInfoRequest(kDefaultZQAccessCode);
            // Repeated information requests are allowed, but the bytes sent must be only whole
            // copies of that request, with no firmware block among them.
            QVERIFY2(!sent.isEmpty() && sent == request.repeated(sent.size() / request.size()), qPrintable(what));
            QVERIFY2(statuses.last().startsWith("Error in intelhex record ") ||
                         statuses.last().startsWith("Intelhex record after the end of file record (line 5): "),
                     qPrintable(what + ": " + statuses.last()));
            QVERIFY(!statuses.join('\n').contains("dokončena"));
            // The page's update label shows the same last status.
            QCOMPARE(page.LZQFWUpdInfo->text(), statuses.last());
        }
    }

    // In the network page: ">> Adresa" takes the selected device's address
    // and first channel's port; the text's links show the Telnet and web
    // pages, and open the device only when the module has a host.
    void networkPageAnswersTheLinks()
    {
        TScriptedDialogs dialogs;
        TAppContext context(dialogs);
        TNetworkPage page(context);
        TPageZQ* zq = page.SetupDevPager->PageZQ;
        zq->EZQHost->setText("10.0.0.9");
        zq->EZQPort->setText("10001");
        // With no device selected, the link leaves the typed fields as they are.
        QTest::keyClick(zq->LZQAddress, Qt::Key_Return);  // nothing selected: the fields stay
        QCOMPARE(zq->EZQHost->text(), QStringLiteral("10.0.0.9"));

        TDeviceListItem* item = context.DeviceList().AddDeviceItem("192.168.1.50", "00-20-4A-00-00-50", "ZQS-16");
        TXPORTConfiguration config{};
        config.Channel1.InterfaceMode = 0x4C;
        config.Channel1.LocalPort = 10005;
        context.DeviceList().UpdateDeviceItemConfig(item, config);
        page.SetSelectedDeviceIP("192.168.1.50");
        QCOMPARE(page.SelectedDeviceIP(), QStringLiteral("192.168.1.50"));
        // The port field takes channel 1's local port from the device's stored configuration.
        QTest::keyClick(zq->LZQAddress, Qt::Key_Return);
        QCOMPARE(zq->EZQHost->text(), QStringLiteral("192.168.1.50"));
        QCOMPARE(zq->EZQPort->text(), QStringLiteral("10005"));

        QSignalSpy navigation(&page, &TNetworkPage::webNavigationRequested);
        zq->EZQHost->clear();
        // With the host empty, the Telnet and web links only switch the right pager and request no
        // navigation.
        QTest::keyClick(zq->LZQTelnetSetup, Qt::Key_Return);
        QCOMPARE(page.RightPager->currentWidget(), static_cast<QWidget*>(page.TelnetPage));
        QTest::keyClick(zq->LZQWebSetup, Qt::Key_Return);
        QCOMPARE(page.RightPager->currentWidget(), page.WebPage);
        QCOMPARE(navigation.size(), 0);
        zq->EZQHost->setText(" 10.0.0.9 ");
        QTest::keyClick(zq->LZQWebSetup, Qt::Key_Return);
        QCOMPARE(navigation.size(), 1);
        // Once a host is typed, blanks around it included, the web link requests navigation. The
        // address emitted is the selected device's, not the typed host.
        QCOMPARE(navigation[0][0].toString(), QStringLiteral("192.168.1.50"));
        // None of these links started an update.
        QVERIFY(!page.UpdateRunning());
    }

    void settingsKeysRoundTrip()
    {
        TPageHost host;
        TZQSettings settings;
        settings.ZQHost = "10.0.0.7";
        settings.ZQPort = "COM3";
        settings.ZQUpdateFWFileName = "/tmp/ZQ.fwz";
        host.page.LoadSettings(settings);
        QCOMPARE(host.page.EZQPort->text(), QStringLiteral("COM3"));
        // LoadSettings followed by SaveSettings must give back an equal struct, so every key
        // survives the round trip.
        QVERIFY(host.page.SaveSettings() == settings);
    }
};

// QTEST_MAIN creates the QApplication that the pages need before any slot runs.
QTEST_MAIN(PageZQTest)
#include "PageZQTest.moc"
