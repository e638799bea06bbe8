// The serial terminal receiving continuous output at a set rate (115200 Bd
// is about 11.5 KB/s) through a pseudo-terminal, to the real page
// (TSerialTermPage). The stream, by PATTERN:
//   lines   qra-devsim's serial console sends numbered 64-byte lines;
//   ff      0xFF bytes, each shown as the mark <#729>;
//   nul     NUL bytes (a line held in BREAK), shown as nothing, then "ok";
//   long    one line of hex digits that never ends.
// Measured: whether every byte was shown, the main thread's time per 50 ms
// tick, the event loop's longest absence (and the main thread's CPU time in
// its longest busy stretch, which the machine's load does not lengthen), the
// one-minute load average, the memory against the text and,
// for "lines", the time of one tick's append once 10 MB of text have
// accumulated.
//
//   qra-bench-serial [SECONDS] [BYTES_PER_S] [PATTERN]   (inside tests/net/testnet)
//
// Prints one JSON line.
#include "DevSimProcess.h"
#include "ProcessStats.h"
#include "PtyLineWriter.h"
#include "StallProbe.h"

#include "BurstText.h"

#include "app/Activity.h"
#include "terminals/ui/SerialTermPage.h"
#include "terminals/ui/TerminalText.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <unistd.h>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Load1()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

QString Rendered(const QByteArray& bytes)
{
    QByteArray text = bytes;
    text.replace("\r\n", "\n");
    return QString::fromLatin1(text);
}

// The bytes of a flood pattern and the text they show.
QByteArray FloodBytes(const QByteArray& pattern, qsizetype size)
{
    if (pattern == "ff") return QByteArray(size, '\xff');
    if (pattern == "nul") return QByteArray(size - 2, '\0') + "ok";  // and then the line still works
    QByteArray hex;
    while (hex.size() < size) hex.append("0123456789ABCDEF");
    hex.truncate(size);
    return hex;
}

QString FloodShown(const QByteArray& pattern, qsizetype size)
{
    if (pattern == "ff") return QStringLiteral("<#729>").repeated(size);
    if (pattern == "nul") return QStringLiteral("ok");
    return QString::fromLatin1(FloodBytes(pattern, size));
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 60;
    const double rate = argc > 2 ? QByteArray(argv[2]).toDouble() : 11520;

    const QByteArray pattern = argc > 3 ? QByteArray(argv[3]) : QByteArray("lines");
    if (pattern != "lines" && pattern != "ff" && pattern != "nul" && pattern != "long") {
        std::fprintf(stderr, "qra-bench-serial: PATTERN is lines, ff, nul or long\n");
        return 2;
    }

    // The line: the simulator's console, or a pseudo-terminal of our own.
    QTemporaryDir dir;
    DevSimProcess sim;
    QString ptyPath;
    int master = -1, slave = -1;
    if (pattern == "lines") {
        const QString pathFile = dir.filePath("serial-path");
        if (!sim.start(QJsonObject{{"devices", QJsonArray{QJsonObject{
                           {"ip", qEnvironmentVariable("QRA_SUBNET", "192.168.1") + ".50"}, {"mac", "00-20-4A-A1-44-B3"}}}}},
                       {"--serial", pathFile, "--telnet-port", "0"})) {
            std::fprintf(stderr, "qra-bench-serial: %s\n", qPrintable(sim.errorString()));
            return 1;
        }
        QFile file(pathFile);
        file.open(QIODevice::ReadOnly);
        ptyPath = QString::fromLocal8Bit(file.readAll()).trimmed();
    } else {
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
            std::perror("qra-bench-serial: openpty");
            return 1;
        }
        fcntl(master, F_SETFL, O_NONBLOCK);
        ptyPath = QString::fromLocal8Bit(name);
    }

    TActivity activity;
    TSerialTermPage page(activity);
    page.resize(1000, 700);
    page.show();
    TTerminalSettings settings;
    settings.COMPortPaths = {{7, ptyPath}};
    settings.COMPort = "COM7";
    page.LoadSettings(settings);
    page.CBCOMBaud->setCurrentText("115200");

    // The page's own tick, timed: the 50 ms timer calls it through here.
    std::vector<double> tickMs;
    std::vector<double> tickCpuMs;
    QObject::disconnect(&page.SerialTermTimer, nullptr, &page, nullptr);
    QObject::connect(&page.SerialTermTimer, &QTimer::timeout, &page, [&] {
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = ThreadCpuNs();
        page.SerialTermTimerTimer();
        tickMs.push_back(wall.nsecsElapsed() / 1e6);
        tickCpuMs.push_back((ThreadCpuNs() - cpu) / 1e6);
    });
    page.BtnCOMOpen->click();
    if (!page.COM().Opened()) {
        std::fprintf(stderr, "qra-bench-serial: the port did not open\n");
        return 1;
    }

    RunEventsFor(500);  // the first paint, before anything is measured
    TStallProbe probe;
    probe.Start();
    const qint64 rssStart = ResidentKiB();
    qint64 sent = -1;
    QString expected;
    double longestStallMs = 0;
    double longestBusyMs = 0;
    if (pattern == "lines") {
        const std::size_t mark = sim.log().size();
        sim.command(QStringLiteral("burst %1 %2").arg(rate).arg(seconds).toUtf8());
        const auto end = sim.waitForLog([](const DevSimLogLine& l) { return l.what == "burst end"; }, mark,
                                        int(seconds * 1000) + 20000);
        sent = end ? end->json.value("bytes").toInteger() : -1;
        // Up to the burst's end: building the expected text below is the bench's own work.
        WaitUntil([&] { return page.MemoCOM->document()->characterCount() - 1 >= sent * 63 / 64; }, 5000);
        longestStallMs = probe.LongestGapMs();
        longestBusyMs = probe.LongestBusyMs();
        expected = Rendered(BurstBytes(0, std::max<qint64>(sent, 0)));
    } else {
        const qsizetype size = qsizetype(rate * seconds);
        expected = FloodShown(pattern, size);
        auto writer = std::make_unique<TPtyLineWriter>(master, FloodBytes(pattern, size), rate);
        WaitUntil([&] { return writer->Done(); }, int(seconds * 1000) + 20000);
        sent = writer->Sent();
        writer.reset();
        WaitUntil([&] { return page.MemoCOM->document()->characterCount() - 1 >= expected.size(); }, 5000);
        longestStallMs = probe.LongestGapMs();
        longestBusyMs = probe.LongestBusyMs();
    }
    WaitUntil([&] { return TerminalShownText(page.MemoCOM).size() >= expected.size(); }, 5000);
    RunEventsFor(200);
    const QString shown = TerminalShownText(page.MemoCOM);
    const qint64 rssAfterBurst = ResidentKiB();
    const double maxTick = tickMs.empty() ? 0 : *std::max_element(tickMs.begin(), tickMs.end());
    const double maxTickCpu = tickCpuMs.empty() ? 0 : *std::max_element(tickCpuMs.begin(), tickCpuMs.end());
    page.BtnCOMClose->click();
    if (master >= 0) {
        ::close(slave);
        ::close(master);
    }

    QJsonObject result{
        {"pattern", QString::fromLatin1(pattern)},
        {"seconds", seconds},
        {"rate_bytes_per_s", rate},
        {"bytes_sent", sent},
        {"chars_expected", expected.size()},
        {"chars_shown", shown.size()},
        {"every_byte_shown", sent > 0 && shown == expected},
        {"ticks", qint64(tickMs.size())},
        {"tick_ms_median", Median(tickMs)},
        {"tick_ms_max", maxTick},
        {"tick_cpu_ms_median", Median(tickCpuMs)},
        {"tick_cpu_ms_max", maxTickCpu},
        {"longest_stall_ms", longestStallMs},
        {"longest_busy_ms", longestBusyMs},
        {"load1", Load1()},
        {"rss_kib_start", rssStart},
        {"rss_kib_after_burst", rssAfterBurst},
        {"rss_kib_per_text_mb_burst", shown.isEmpty() ? 0.0 : (rssAfterBurst - rssStart) / (shown.size() / 1e6)},
    };
    if (pattern != "lines") {
        std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
        return 0;
    }

    // Ten megabytes of text, then one tick's worth (50 ms at 11.5 KB/s).
    const qint64 tenMB = 10 * 1000 * 1000;
    qint64 filled = shown.size();
    const qint64 rssBeforeFill = ResidentKiB();
    while (filled < tenMB) {
        const QByteArray chunk = BurstBytes(filled, 64 * 1024);
        AppendTerminalText(page.MemoCOM, QString::fromLatin1(chunk));
        filled += chunk.size();
    }
    app.processEvents();
    const qint64 rssAfterFill = ResidentKiB();
    std::vector<double> appendMs;
    for (int i = 0; i < 40; ++i) {
        const QByteArray chunk = BurstBytes(filled, 576);
        filled += chunk.size();
        QElapsedTimer wall;
        wall.start();
        AppendTerminalText(page.MemoCOM, QString::fromLatin1(chunk));
        app.processEvents();  // the repaint that follows
        appendMs.push_back(wall.nsecsElapsed() / 1e6);
    }

    result.insert("text_chars_after_fill", filled);
    result.insert("rss_kib_per_text_mb_fill", (rssAfterFill - rssBeforeFill) / ((filled - shown.size()) / 1e6));
    result.insert("append_tick_ms_median_after_10mb", Median(appendMs));
    result.insert("append_tick_ms_max_after_10mb", *std::max_element(appendMs.begin(), appendMs.end()));
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
