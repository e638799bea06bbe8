// The serial terminal page on a pseudo-terminal, under floods a line can
// carry at 115200 Bd, written at the line's rate: 0xFF bytes (each shown as
// a mark), NUL bytes (a line held in BREAK, nothing shown) and one line that
// never ends. The window keeps answering and every byte is shown; the setup
// prompt is found also where a long line's text is split.
#include "PtyLineWriter.h"
#include "StallProbe.h"

#include "app/Activity.h"
#include "app/ui/LinkLabel.h"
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

// The page connected at 115200 Bd to the slave side of a fresh pty.
struct TPtyPage {
    TPtyPage()
    {
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        Opened = openpty(&Master, &Slave, name, &raw, nullptr) == 0;
        fcntl(Master, F_SETFL, O_NONBLOCK);  // a writer never hangs on a reader that stopped
        Page.resize(900, 600);
        Page.show();
        TTerminalSettings settings;
        settings.COMPortPaths = {{7, QString::fromLocal8Bit(name)}};
        settings.COMPort = QStringLiteral("COM7");
        Page.LoadSettings(settings);
        Page.CBCOMBaud->setCurrentText(QStringLiteral("115200"));
        Page.BtnCOMOpen->click();
    }
    ~TPtyPage()
    {
        Page.BtnCOMCloseClick();
        ::close(Slave);
        ::close(Master);
    }

    int Master = -1;
    int Slave = -1;
    bool Opened = false;
    TActivity Activity;
    TSerialTermPage Page{Activity};
};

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
        TPtyPage pty;
        QVERIFY(pty.Opened);
        TSerialTermPage& page = pty.Page;
        QVERIFY(page.COM().Opened());
        QTest::qWait(100);  // the first paint

        TStallProbe probe;
        probe.Start();
        {
            TPtyLineWriter writer(pty.Master, sent, kLineBytesPerS);
            QTRY_VERIFY_WITH_TIMEOUT(writer.Done(), int(sent.size() / kLineBytesPerS * 10000));
            QCOMPARE(writer.Sent(), sent.size());
        }
        QTRY_COMPARE_WITH_TIMEOUT(TerminalShownText(page.MemoCOM).size(), shown.size(), 10000);
        QVERIFY(TerminalShownText(page.MemoCOM) == shown);
        // A probe that waited a second saw the window frozen: the faults
        // this guards against froze it for the whole flood and longer.
        QVERIFY2(probe.LongestGapMs() < 1000, qPrintable(QString::number(probe.LongestGapMs())));
    }

    void SetupEntryFindsThePromptWhereALongLineIsSplit()
    {
        // The text is split after 4096 characters: "PRESS" before the
        // split, " ENTE" after it in the same read, "R" in a later one.
        TPtyPage pty;
        QVERIFY(pty.Page.COM().Opened());
        Q_EMIT pty.Page.HTMLabel13->linkActivated(QStringLiteral("setup_enter"));
        const QByteArray first = QByteArray(4091, '.') + "PRESS ENTE";
        QCOMPARE(::write(pty.Master, first.constData(), size_t(first.size())), first.size());
        QTRY_VERIFY_WITH_TIMEOUT(TerminalShownText(pty.Page.MemoCOM).endsWith("ENTE"), 5000);
        QVERIFY(pty.Page.SetupEnterRunning());
        QCOMPARE(::write(pty.Master, "R", 1), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!pty.Page.SetupEnterRunning(), 5000);
        // The page confirmed the prompt with a CR.
        QByteArray sent;
        const auto readSent = [&] {
            char chunk[256];
            for (ssize_t n; (n = ::read(pty.Master, chunk, sizeof chunk)) > 0;) sent.append(chunk, n);
            return sent;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readSent().endsWith('\r'), 5000);
    }
};

QTEST_MAIN(SerialTermFloodTest)
#include "SerialTermFloodTest.moc"
