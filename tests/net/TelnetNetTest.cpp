// The Telnet page against qra-devsim's setup console on port 9999 of a
// simulated device: negotiation without option bytes in the text, keys
// reaching the device, "Odpojit", the device closing, the address of the
// selected device; connects that fail (refused, unreachable, timed out)
// with the system's code and text; and hostile servers on loopback that
// must neither hold the window nor fill the memory.
#include "DevSimProcess.h"
#include "GuiTestSupport.h"
#include "LoopbackTcpServer.h"
#include "PlantBuilder.h"

#include "app/Activity.h"
#include "terminals/ui/TelnetPage.h"
#include "terminals/ui/TerminalText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <optional>

namespace {

// Each wait in these tests gives up after 8000 ms. Waits that cover a system time-out or a large
// transfer use 30000 or 60000 ms instead.
constexpr int kWaitMs = 8000;
// MAC of the single simulated device, which every test reaches at LanIp(50).
const char* kMac = "00-20-4A-A1-44-B3";

// Each test gets a fresh simulator and a shown page. The members are built in declaration order
// (sim, activity, page) and destroyed in reverse, so the page, which holds the activity, goes
// first.
class TelnetNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs when the simulator does not start.
        ASSERT_TRUE(sim.start(SimPlant({SimDevice(50, kMac)}))) << sim.errorString().toStdString();
        // Failures go into statuses as well as failures. Status() therefore shows the last text of
        // either kind, as the status line would after an error.
        QObject::connect(&activity, &TActivity::statusChanged, [this](const QString& t) { statuses << t; });
        QObject::connect(&activity, &TActivity::failed, [this](const QString& t) {
            statuses << t;
            failures << t;
        });
        page.resize(900, 600);
        page.show();
    }
    // Returns an empty QString until anything has been reported.
    QString Status() const { return statuses.isEmpty() ? QString() : statuses.last(); }
    // Returns true once sessionConnected has fired. It also fires when the connect fails, with the
    // error code as its argument, so callers judge the outcome by failures or that argument.
    bool Connect(const QString& port)
    {
        page.ETelnetIP->setText(LanIp(50));
        page.ETelnetPort->setText(port);
        // The spy exists before the click, so an emission during click() is still counted.
        QSignalSpy connected(&page.TelnetClient(), &TTelnetSession::sessionConnected);
        page.BtnTelnetConnect->click();
        return WaitUntil([&] { return connected.size() == 1; }, kWaitMs);
    }

    // What the status shows for a failure with the system's code.
    static QString SystemText(int error) { return QStringLiteral("%1 (%2)").arg(qt_error_string(error)).arg(error); }

    DevSimProcess sim;
    TActivity activity;
    TTelnetPage page{activity};
    // Keeps every text in order, including the empty ones that clear the status line.
    QStringList statuses;
    QStringList failures;
};

}  // namespace

TEST_F(TelnetNetTest, ShowsTheSetupConsoleAndSendsKeys)
{
    ASSERT_TRUE(Connect("9999"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(" | ").toStdString();
    // The connecting text shows only during the attempt and is then replaced by an empty status.
    // It is therefore looked for in the history, not as the last entry.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Probíhá připojování přes TELNET...")));
    EXPECT_EQ(Status(), QString());
    EXPECT_FALSE(page.BtnTelnetConnect->isEnabled());
    EXPECT_FALSE(page.ETelnetIP->isEnabled());
    EXPECT_TRUE(page.BtnTelnetDisconnect->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return page.MemoTelnet->toPlainText().contains("Press Enter for Setup Mode"); }, kWaitMs));
    // The simulator logs the terminal type the page announced during negotiation. Start index 0
    // searches the whole log.
    const auto ttype = sim.waitForLog([](const DevSimLogLine& l) { return l.what == "telnet terminal type"; }, 0, kWaitMs);
    ASSERT_TRUE(ttype);
    EXPECT_EQ(ttype->json.value("ttype").toString(), "VT100");

    // The wait below ignores log lines before this mark, so only what the key sends can match.
    const std::size_t mark = sim.log().size();
    QTest::keyClick(page.MemoTelnet, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return page.MemoTelnet->toPlainText().endsWith("Your choice ? "); }, kWaitMs));
    QTest::keyClick(page.MemoTelnet, Qt::Key_1);
    // bytes == "1" means the key went out as one byte with nothing appended.
    ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.what == "telnet data" && l.dir == "in" && l.bytes == "1"; },
                               mark, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return page.MemoTelnet->toPlainText().endsWith("Your choice ? 1"); }, kWaitMs))
        << "the device's echo, once: nothing is echoed locally";
    // Option bytes (IAC 255, WILL 251, DO 253, ...) never reach the text.
    EXPECT_FALSE(page.MemoTelnet->toPlainText().contains("<#")) << page.MemoTelnet->toPlainText().toStdString();
    EXPECT_TRUE(SaveScreenshot(&page, "telnet-page"));

    // The address follows the selected device only while no session is open.
    page.SelectedDeviceChanged(LanIp(77));
    // While connected, the field keeps the address of the open session although .77 was selected.
    EXPECT_EQ(page.ETelnetIP->text(), LanIp(50));

    QSignalSpy closed(&page.TelnetClient(), &TTelnetSession::sessionClosed);
    page.BtnTelnetDisconnect->click();
    ASSERT_TRUE(WaitUntil([&] { return closed.size() == 1; }, kWaitMs));
    // A disconnect by the user leaves the cancelled text as the status.
    EXPECT_EQ(Status(), QStringLiteral("Připojení přes TELNET bylo zrušeno!"));
    EXPECT_TRUE(page.BtnTelnetConnect->isEnabled());
    EXPECT_TRUE(page.MemoTelnet->toPlainText().contains("Your choice ?")) << "the text stays";
    // With no session open, the field now follows the selected device.
    page.SelectedDeviceChanged(LanIp(77));
    EXPECT_EQ(page.ETelnetIP->text(), LanIp(77));
}

TEST_F(TelnetNetTest, TheDeviceClosingEndsTheSession)
{
    ASSERT_TRUE(Connect("9999"));
    ASSERT_TRUE(WaitUntil([&] { return page.MemoTelnet->toPlainText().contains("Press Enter"); }, kWaitMs));
    QSignalSpy closed(&page.TelnetClient(), &TTelnetSession::sessionClosed);
    // Enter opens the menu and 8 makes the simulator print "Exiting without save" and close the
    // connection.
    QTest::keyClick(page.MemoTelnet, Qt::Key_Return);
    QTest::keyClick(page.MemoTelnet, Qt::Key_8);
    QTest::keyClick(page.MemoTelnet, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return closed.size() == 1; }, kWaitMs));
    // The close argument is 0 when the remote ends the connection in order, unlike the error codes
    // of the hostile cases.
    EXPECT_EQ(closed[0][0].toInt(), 0);
    EXPECT_EQ(Status(), QStringLiteral("Připojení přes TELNET bylo zrušeno!"));
    EXPECT_TRUE(page.MemoTelnet->toPlainText().contains("Exiting without save"));
    // The page adds its own marker line to the text when the remote closes.
    EXPECT_TRUE(page.MemoTelnet->toPlainText().contains("\n**** Remote has closed ****\n"));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(TelnetNetTest, ARefusedConnectionIsReportedOnceWithTheSystemsCode)
{
    // Nothing listens on 9998 of the simulated device. Connect still returns true because
    // sessionConnected fires with the error.
    ASSERT_TRUE(Connect("9998"));
    // Leaves time for a second report to arrive, so the single entry below means exactly one.
    RunEventsFor(300);
    const QString refused = SystemText(ECONNREFUSED);
    EXPECT_EQ(failures, QStringList{refused}) << "status text and error box";
    EXPECT_EQ(Status(), refused) << "no \"bylo zrušeno\" follows";
    EXPECT_TRUE(page.BtnTelnetConnect->isEnabled());
    EXPECT_FALSE(page.BtnTelnetDisconnect->isEnabled());

    // A port that is no port fails the same way, and so does a name that
    // does not resolve (no errno names that: the system's nearest one).
    failures.clear();
    // 99999 is above the highest port, 65535, so the attempt fails with EINVAL.
    ASSERT_TRUE(Connect("99999"));
    EXPECT_EQ(failures, QStringList{SystemText(EINVAL)});
    failures.clear();
    // The .invalid top-level domain is reserved and never resolves.
    page.ETelnetIP->setText("zarizeni.invalid");
    page.ETelnetPort->setText("9999");
    QSignalSpy connected(&page.TelnetClient(), &TTelnetSession::sessionConnected);
    page.BtnTelnetConnect->click();
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }, kWaitMs));
    EXPECT_EQ(failures, QStringList{SystemText(EHOSTUNREACH)});
}

TEST_F(TelnetNetTest, TheShortcutConnectsToTheSetupPortButNeverReconnects)
{
    // Port 23 is set first to show that the shortcut replaces it with 9999.
    page.ETelnetPort->setText("23");
    QSignalSpy connected(&page.TelnetClient(), &TTelnetSession::sessionConnected);
    page.TelnetSetup(LanIp(50));
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }, kWaitMs));
    // A successful connect gives code 0 as the signal's argument.
    EXPECT_EQ(connected[0][0].toInt(), 0);
    EXPECT_EQ(page.ETelnetPort->text(), "9999");
    ASSERT_TRUE(WaitUntil([&] { return page.MemoTelnet->toPlainText().contains("Press Enter"); }, kWaitMs));
    const QString shown = page.MemoTelnet->toPlainText();

    // A second call while the session is open rewrites the fields but starts no second connect.
    page.TelnetSetup(LanIp(77));
    RunEventsFor(300);
    EXPECT_EQ(page.ETelnetIP->text(), LanIp(77)) << "the fields are rewritten";
    EXPECT_EQ(connected.size(), 1) << "but the session stays";
    EXPECT_EQ(page.MemoTelnet->toPlainText(), shown);
}

namespace {

// The system's SYN retries of this (the test's own) network namespace, for
// the time a test runs: the system's connect time-out stands, made short.
class TSynRetries {
public:
    // FOld is read in the initializer before the new value is written, so the destructor puts back
    // what the system had.
    explicit TSynRetries(int retries) : FOld(Read()) { Write(QByteArray::number(retries)); }
    ~TSynRetries() { Write(FOld); }
    // False when the setting could not be read. FOld is then empty, and Write skips an empty value
    // on both ends, so the system's value stays untouched.
    bool Ok() const { return !FOld.isEmpty(); }

private:
    static constexpr const char* kPath = "/proc/sys/net/ipv4/tcp_syn_retries";
    static QByteArray Read()
    {
        QFile file(QString::fromLatin1(kPath));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    static void Write(const QByteArray& value)
    {
        QFile file(QString::fromLatin1(kPath));
        // A failed open writes nothing; the value is written with a trailing newline.
        if (!value.isEmpty() && file.open(QIODevice::WriteOnly)) file.write(value + '\n');
    }
    QByteArray FOld;
};

}  // namespace

TEST_F(TelnetNetTest, UnreachableAndSilentHostsFailWithTheSystemsCodeWhileConnectingShows)
{
    struct Case {
        const char* what;
        QString address;
        int error;
        int synRetries;  // 0: the system's
    };
    // A case with synRetries 0 makes no TSynRetries, so the system's own retries decide how long
    // it takes.
    const Case cases[] = {
        // Nobody owns it: ARP fails after about 3 s and the system reports
        // the host unreachable.
        {"unreachable", LanIp(201), EHOSTUNREACH, 0},
        // Beyond the gateway, which forwards nothing: the SYNs go unanswered
        // (a SYN and one retry: about 3 s).
        {"silent", QStringLiteral("192.0.2.1"), ETIMEDOUT, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The optional is destroyed at the end of each iteration, so the changed retries hold only
        // for the case that set them.
        std::optional<TSynRetries> retries;
        if (c.synRetries > 0) {
            retries.emplace(c.synRetries);
            ASSERT_TRUE(retries->Ok());
        }
        failures.clear();
        page.ETelnetIP->setText(c.address);
        page.ETelnetPort->setText("9999");
        QSignalSpy connected(&page.TelnetClient(), &TTelnetSession::sessionConnected);
        page.BtnTelnetConnect->click();
        // After 500 ms the attempt is still pending. The connecting text must be the last status,
        // Disconnect enabled and the address field locked.
        RunEventsFor(500);
        ASSERT_TRUE(connected.isEmpty());
        EXPECT_EQ(Status(), QStringLiteral("Probíhá připojování přes TELNET..."));
        EXPECT_TRUE(page.BtnTelnetDisconnect->isEnabled());
        EXPECT_FALSE(page.ETelnetIP->isEnabled());
        // Allows up to 30 s for the system to give up. The signal's argument is the errno,
        // compared with the case's code.
        ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }, 30000));
        EXPECT_EQ(connected[0][0].toInt(), c.error);
        EXPECT_EQ(failures, QStringList{SystemText(c.error)});
        EXPECT_EQ(Status(), SystemText(c.error));
        EXPECT_TRUE(page.BtnTelnetConnect->isEnabled());
    }

    // Given up while connecting: closed at once, and the attempt is gone
    // (it would fail after about 3 s).
    TSynRetries retries(1);
    failures.clear();
    page.ETelnetIP->setText("192.0.2.1");
    QSignalSpy closed(&page.TelnetClient(), &TTelnetSession::sessionClosed);
    page.BtnTelnetConnect->click();
    // 200 ms in, the connect to the silent address is still pending when Disconnect is clicked.
    RunEventsFor(200);
    page.BtnTelnetDisconnect->click();
    ASSERT_TRUE(WaitUntil([&] { return closed.size() == 1; }, kWaitMs));
    EXPECT_TRUE(page.BtnTelnetConnect->isEnabled());
    // 4000 ms outlasts the roughly 3 s after which the abandoned attempt would fail, so a late
    // failure report would land in failures.
    RunEventsFor(4000);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(" | ").toStdString();
}

namespace {

// Telnet command bytes: IAC 255, SB 250, SE 240, WILL 251, DO 253.
constexpr char kIac = char(255), kSb = char(250), kSe = char(240), kWill = char(251), kDo = char(253);


}  // namespace

TEST_F(TelnetNetTest, AHostileServerEndsTheSessionWithoutHoldingTheWindowOrTheMemory)
{
    struct Case {
        const char* what;
        // Called with the server and the accepted socket; it writes whatever the case sends.
        TLoopbackTcpServer::TTalk talk;
        int error;
    };
    const Case cases[] = {
        {"compression nobody negotiated",
         [](TLoopbackTcpServer& server, int fd) {
             // The first copy goes out whole and later copies skip their first two bytes, so only
             // the first carries the header. At most 512 copies are sent, and the loop stops once
             // Send fails.
             const QByteArray block = CompressedMebibyte();
             // Option 86 is announced with WILL, and its subnegotiation is opened and closed at
             // once, although the page never agreed to it.
             QByteArray start = QByteArray("Hello\r\n") + kIac + kWill + char(86) + kIac + kSb + char(86) + kIac + kSe;
             start += block;  // with the header
             if (!server.Send(fd, start)) return;
             for (int i = 1; i < 512; ++i)
                 if (!server.Send(fd, block.mid(2))) return;
         },
         EPROTO},
        {"option requests, answers never read",
         [](TLoopbackTcpServer& server, int fd) {
             QByteArray block;
             // 1365 requests of three bytes make 4095 bytes per block, with option codes cycling
             // through 100 to 199. The block repeats while the page's answers pile up unread.
             for (int i = 0; i < 1365; ++i) block += QByteArray() + kIac + kDo + char(100 + i % 100);
             server.Repeat(fd, block);
         },
         ENOBUFS},
        {"a subnegotiation without end",
         [](TLoopbackTcpServer& server, int fd) {
             // An IAC SB is never followed by IAC SE, then endless 4096-byte runs of 'x' arrive
             // that must not show as text.
             server.Send(fd, QByteArray("Hello\r\n") + kIac + kSb + char(24));
             server.Repeat(fd, QByteArray(4096, 'x'));
         },
         EMSGSIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own loopback server, torn down at the end of its iteration.
        TLoopbackTcpServer server(c.talk);
        // Port 0 means the server could not listen.
        ASSERT_NE(server.Port(), 0);
        // Cleared so that Status() below shows only this case's texts.
        statuses.clear();
        // A probe of the event loop, and of what waits unsent, every 10 ms.
        qint64 ticks = 0, longestGapMs = 0, mostUnsent = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            ++ticks;
            // The first gap is measured from the clock's start, so a stalled loop before the first
            // tick also counts.
            longestGapMs = std::max(longestGapMs, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
            // UnsentBytes is sampled on every tick; its maximum is checked against kMaxUnsentBytes
            // below.
            mostUnsent = std::max(mostUnsent, page.TelnetClient().UnsentBytes());
        });
        probe.start();
        page.ETelnetIP->setText("127.0.0.1");
        page.ETelnetPort->setText(QString::number(server.Port()));
        QSignalSpy closed(&page.TelnetClient(), &TTelnetSession::sessionClosed);
        page.BtnTelnetConnect->click();
        ASSERT_TRUE(WaitUntil([&] { return closed.size() == 1; }, 60000));
        probe.stop();
        // The close argument carries the case's errno: EPROTO, ENOBUFS or EMSGSIZE.
        EXPECT_EQ(closed[0][0].toInt(), c.error);
        EXPECT_EQ(Status(), SystemText(c.error));
        const QString text = page.MemoTelnet->toPlainText();
        EXPECT_LT(text.size(), 64 * 1024) << "nothing inflated, no command shown as text";
        // The closing marker repeats the same code in parentheses.
        EXPECT_TRUE(text.contains(QStringLiteral(": closed (%1) ****").arg(c.error))) << text.left(300).toStdString();
        EXPECT_FALSE(text.contains("xxx"));
        EXPECT_FALSE(text.contains("AAA"));
        EXPECT_LE(mostUnsent, TTelnetSession::kMaxUnsentBytes);
        EXPECT_GT(ticks, 0);
        // A gap of 3 s or more between 10 ms ticks would mean the window stopped processing
        // events.
        EXPECT_LT(longestGapMs, 3000) << "the window kept turning";
        EXPECT_TRUE(page.BtnTelnetConnect->isEnabled());
    }
    // The hostile endings set the status but are never reported as failures.
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(TelnetNetTest, AFloodOfTextArrivesWholeInBoundedBatches)
{
    // Each line is 100 digits plus CR LF: 102 bytes.
    QByteArray line;
    for (int i = 0; i < 100; ++i) line += char('0' + i % 10);
    line += "\r\n";
    // 20000 lines of 102 bytes make 2,040,000 bytes, sent as 200 blocks of 100 lines (10,200 bytes
    // each).
    constexpr int kLines = 20000;  // about 2 MiB
    TLoopbackTcpServer server([&](TLoopbackTcpServer& s, int fd) {
        QByteArray block;
        for (int i = 0; i < 100; ++i) block += line;
        for (int i = 0; i < kLines / 100; ++i)
            if (!s.Send(fd, block)) return;
        // Closing the write side ends the stream with no line end after "THE END", so the page's
        // close marker follows it.
        s.Send(fd, "THE END");
        ::shutdown(fd, SHUT_WR);
    });
    qsizetype received = 0, largestBatch = 0;
    // Counts raw bytes per emission, before the page turns them into text.
    QObject::connect(&page.TelnetClient(), &TTelnetSession::dataAvailable, [&](const QByteArray& data) {
        received += data.size();
        largestBatch = std::max(largestBatch, data.size());
    });
    page.ETelnetIP->setText("127.0.0.1");
    page.ETelnetPort->setText(QString::number(server.Port()));
    QSignalSpy closed(&page.TelnetClient(), &TTelnetSession::sessionClosed);
    page.BtnTelnetConnect->click();
    ASSERT_TRUE(WaitUntil([&] { return closed.size() == 1; }, 60000));
    // 20000 × 102 + 7 bytes of "THE END" = 2,040,007, so nothing was lost or doubled.
    EXPECT_EQ(received, qsizetype(kLines) * line.size() + 7);
    // No single emission exceeds kBatchBytes, however fast the server writes.
    EXPECT_LE(largestBatch, TTelnetSession::kBatchBytes);
    // The page adds the newline before the marker because "THE END" had none.
    EXPECT_TRUE(page.MemoTelnet->toPlainText().contains("THE END\n**** Remote has closed ****"));
}
