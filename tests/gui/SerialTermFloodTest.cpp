// The serial terminal page under floods a line can carry at 115200 Bd,
// written into a pseudo-terminal at the line's rate: 0xFF bytes (each shown
// as a mark), NUL bytes (a line held in BREAK, nothing shown) and one line
// that never ends. The window keeps answering and every byte is shown.
#include "PtyLineWriter.h"
#include "StallProbe.h"

#include "app/Activity.h"
#include "terminals/ui/SerialTermPage.h"
#include "terminals/ui/TerminalText.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

constexpr double kLineBytesPerS = 11520;  // 115200 Bd, 8N1

QByteArray Repeated(const QByteArray& piece, qsizetype size)
{
    QByteArray bytes;
    while (bytes.size() < size) bytes.append(piece);
    bytes.truncate(size);
    return bytes;
}

}  // namespace

class SerialTermFloodTest : public QObject {
    Q_OBJECT
private slots:
    void KeepsAnsweringAndShowsEveryByte_data()
    {
        // Seconds of the line: enough for each fault to freeze the window for
        // seconds (an endless line's grows with its length).
        const qsizetype size = qsizetype(kLineBytesPerS * 3);
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("shown");
        // 0xFF is ˙ (U+02D9) in the code page.
        QTest::newRow("0xFF") << QByteArray(size, '\xff') << QString(QStringLiteral("<#729>").repeated(size));
        QTest::newRow("NUL, then text") << QByteArray(size, '\0') + "ok" << QStringLiteral("ok");
        const QByteArray hex = Repeated("0123456789ABCDEF", size * 3);
        QTest::newRow("one endless line") << hex << QString::fromLatin1(hex);
    }

    void KeepsAnsweringAndShowsEveryByte()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, shown);
        int master = -1, slave = -1;
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        QCOMPARE(openpty(&master, &slave, name, &raw, nullptr), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);  // a writer never hangs on a reader that stopped

        TActivity activity;
        TSerialTermPage page(activity);
        page.resize(900, 600);
        page.show();
        TTerminalSettings settings;
        settings.COMPortPaths = {{7, QString::fromLocal8Bit(name)}};
        settings.COMPort = QStringLiteral("COM7");
        page.LoadSettings(settings);
        page.CBCOMBaud->setCurrentText(QStringLiteral("115200"));
        page.BtnCOMOpen->click();
        QVERIFY(page.COM().Opened());
        QTest::qWait(100);  // the first paint

        TStallProbe probe;
        probe.Start();
        {
            TPtyLineWriter writer(master, sent, kLineBytesPerS);
            QTRY_VERIFY_WITH_TIMEOUT(writer.Done(), int(sent.size() / kLineBytesPerS * 10000));
            QCOMPARE(writer.Sent(), sent.size());
        }
        QTRY_COMPARE_WITH_TIMEOUT(TerminalShownText(page.MemoCOM).size(), shown.size(), 10000);
        QVERIFY(TerminalShownText(page.MemoCOM) == shown);
        // A probe that waited a second saw the window frozen: the faults
        // this guards against froze it for the whole flood and longer.
        QVERIFY2(probe.LongestGapMs() < 1000, qPrintable(QString::number(probe.LongestGapMs())));

        page.BtnCOMCloseClick();
        ::close(slave);
        ::close(master);
    }
};

QTEST_MAIN(SerialTermFloodTest)
#include "SerialTermFloodTest.moc"
