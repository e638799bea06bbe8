// The Telnet page (TTelnetPage, offscreen) against servers on loopback that
// flood it: plain text as fast as it is taken, compression nobody
// negotiated, option requests whose answers are never read, and a
// subnegotiation without end. Measured per server: the event loop's longest
// absence (1 ms probe) and the most CPU time the main thread spent within
// one such absence (what the program itself did, whatever the machine's
// load), how the session ended and when, the bytes sent and shown, the
// largest batch, and the growth of resident memory.
//
//   qra-bench-telnet [SECONDS [SERVERS]]   (inside tests/net/testnet; loopback only)
//
// SECONDS (default 10) is how long the text flood lasts and how long any
// other server may take to be turned away; SERVERS picks some of flood,
// compression, requests, subnegotiation (comma-separated; default all).
// Prints one JSON object with one member per server.
#include "LoopbackTcpServer.h"
#include "ProcessStats.h"
#include "StallProbe.h"

#include "app/Activity.h"
#include "terminals/ui/TelnetPage.h"
#include "terminals/ui/TerminalText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <zlib.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr char kIac = char(255), kSb = char(250), kSe = char(240), kWill = char(251), kDo = char(253);

void RunEventsUntil(const std::function<bool()>& done, qint64 timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}


QJsonObject Measure(const TLoopbackTcpServer::TTalk& talk, const std::atomic<qint64>& sent, double seconds)
{
    TActivity activity;
    TTelnetPage page(activity);
    page.resize(1000, 700);
    page.show();
    RunEventsUntil([] { return false; }, 300);  // the first paint

    qint64 shown = 0, largestBatch = 0;
    QObject::connect(&page.TelnetClient(), &TTelnetSession::dataAvailable, [&](const QByteArray& data) {
        shown += data.size();
        largestBatch = std::max<qint64>(largestBatch, data.size());
    });
    int closedError = -1;
    QObject::connect(&page.TelnetClient(), &TTelnetSession::sessionClosed,
                     [&](int error, const QString&) { closedError = error; });

    TLoopbackTcpServer server(talk);
    const qint64 rssStart = ResidentKiB();
    TStallProbe probe;
    probe.Start();
    qint64 lastCpuNs = ThreadCpuNs(), longestBusyNs = 0;
    QTimer cpuProbe;
    cpuProbe.setTimerType(Qt::PreciseTimer);
    cpuProbe.setInterval(1);
    QObject::connect(&cpuProbe, &QTimer::timeout, [&] {
        const qint64 now = ThreadCpuNs();
        longestBusyNs = std::max(longestBusyNs, now - lastCpuNs);
        lastCpuNs = now;
    });
    cpuProbe.start();
    page.ETelnetIP->setText("127.0.0.1");
    page.ETelnetPort->setText(QString::number(server.Port()));
    page.BtnTelnetConnect->click();
    RunEventsUntil([&] { return closedError >= 0; }, qint64(seconds * 1000) + 20000);
    const double closeMs = probe.ElapsedMs();
    const double longestStallMs = probe.LongestGapMs();
    const qint64 rssEnd = ResidentKiB();
    page.TelnetClient().Close();
    RunEventsUntil([&] { return page.TelnetClient().IsClosed(); }, 2000);
    return QJsonObject{
        {"closed", closedError >= 0},
        {"error", closedError},
        {"close_ms", closeMs},
        {"longest_stall_ms", longestStallMs},
        {"longest_busy_ms", longestBusyNs / 1e6},
        {"probe_ticks", probe.Ticks()},
        {"bytes_sent", sent.load()},
        {"bytes_shown", shown},
        {"largest_batch", largestBatch},
        {"text_chars", page.MemoTelnet->document()->characterCount() - 1},
        {"rss_kib_growth", rssEnd - rssStart},
    };
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 10;
    const QByteArrayList servers =
        QByteArray(argc > 2 ? argv[2] : "flood,compression,requests,subnegotiation").split(',');
    std::atomic<qint64> sent{0};
    auto counted = [&](TLoopbackTcpServer& server, int fd, const QByteArray& block) {
        if (!server.Send(fd, block)) return false;
        sent += block.size();
        return true;
    };
    QJsonObject result{{"seconds", seconds}};
    auto run = [&](const char* name, const TLoopbackTcpServer::TTalk& talk) {
        if (!servers.contains(name)) return;
        sent = 0;
        result[QString::fromLatin1(name)] = Measure(talk, sent, seconds);
    };

    QByteArray lines;
    for (int i = 0; lines.size() < 16 * 1024; ++i)
        lines += QByteArray::number(100000 + i) + " Telnet flood of plain text, a line of about eighty characters\r\n";
    run("flood", [&](TLoopbackTcpServer& server, int fd) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(seconds * 1000))
            if (!counted(server, fd, lines)) return;
        ::shutdown(fd, SHUT_WR);
    });

    const QByteArray mebibyte = CompressedMebibyte();
    run("compression", [&](TLoopbackTcpServer& server, int fd) {
        const QByteArray start = QByteArray("Hello\r\n") + kIac + kWill + char(86) + kIac + kSb + char(86) + kIac + kSe;
        if (!counted(server, fd, start + mebibyte)) return;
        for (int i = 1; i < 512; ++i)
            if (!counted(server, fd, mebibyte.mid(2))) return;
    });

    QByteArray requests;
    for (int i = 0; i < 1365; ++i) requests += QByteArray() + kIac + kDo + char(100 + i % 100);
    run("requests", [&](TLoopbackTcpServer& server, int fd) {
        while (counted(server, fd, requests)) {
        }
    });

    run("subnegotiation", [&](TLoopbackTcpServer& server, int fd) {
        if (!counted(server, fd, QByteArray("Hello\r\n") + kIac + kSb + char(24))) return;
        const QByteArray x(4096, 'x');
        while (counted(server, fd, x)) {
        }
    });

    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
