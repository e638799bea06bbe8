// The serial terminal receiving continuous output: qra-devsim's serial
// console sends numbered lines at a set rate (115200 Bd is about 11.5 KB/s)
// to the real page (TSerialTermPage) through a pseudo-terminal. Measured:
// whether every byte was shown, the main thread's time per 50 ms tick, the
// event loop's longest absence, the memory against the text, and the time
// of one tick's append once 10 MB of text have accumulated.
//
//   qra-bench-serial [SECONDS] [BYTES_PER_S]     (inside tests/net/testnet)
//
// Prints one JSON line.
#include "DevSimProcess.h"
#include "ProcessStats.h"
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
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString Rendered(const QByteArray& bytes)
{
    QByteArray text = bytes;
    text.replace("\r\n", "\n");
    return QString::fromLatin1(text);
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 60;
    const double rate = argc > 2 ? QByteArray(argv[2]).toDouble() : 11520;

    QTemporaryDir dir;
    const QString pathFile = dir.filePath("serial-path");
    DevSimProcess sim;
    if (!sim.start(QJsonObject{{"devices", QJsonArray{QJsonObject{
                       {"ip", qEnvironmentVariable("QRA_SUBNET", "192.168.1") + ".50"}, {"mac", "00-20-4A-A1-44-B3"}}}}},
                   {"--serial", pathFile, "--telnet-port", "0"})) {
        std::fprintf(stderr, "qra-bench-serial: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    QFile file(pathFile);
    file.open(QIODevice::ReadOnly);
    const QString ptyPath = QString::fromLocal8Bit(file.readAll()).trimmed();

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
    const std::size_t mark = sim.log().size();
    sim.command(QStringLiteral("burst %1 %2").arg(rate).arg(seconds).toUtf8());
    const auto end = sim.waitForLog([](const DevSimLogLine& l) { return l.what == "burst end"; }, mark,
                                    int(seconds * 1000) + 20000);
    const qint64 sent = end ? end->json.value("bytes").toInteger() : -1;
    // Up to the burst's end: building the expected text below is the bench's own work.
    WaitUntil([&] { return page.MemoCOM->document()->characterCount() - 1 >= sent * 63 / 64; }, 5000);
    const double longestStallMs = probe.LongestGapMs();
    const QString expected = Rendered(BurstBytes(0, std::max<qint64>(sent, 0)));
    WaitUntil([&] { return page.MemoCOM->document()->characterCount() - 1 >= expected.size(); }, 5000);
    RunEventsFor(200);
    const QString shown = page.MemoCOM->toPlainText();
    const qint64 rssAfterBurst = ResidentKiB();
    const double maxTick = tickMs.empty() ? 0 : *std::max_element(tickMs.begin(), tickMs.end());
    const double maxTickCpu = tickCpuMs.empty() ? 0 : *std::max_element(tickCpuMs.begin(), tickCpuMs.end());
    page.BtnCOMClose->click();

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

    const QJsonObject result{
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
        {"rss_kib_start", rssStart},
        {"rss_kib_after_burst", rssAfterBurst},
        {"rss_kib_per_text_mb_burst", shown.isEmpty() ? 0.0 : (rssAfterBurst - rssStart) / (shown.size() / 1e6)},
        {"text_chars_after_fill", filled},
        {"rss_kib_per_text_mb_fill", (rssAfterFill - rssBeforeFill) / ((filled - shown.size()) / 1e6)},
        {"append_tick_ms_median_after_10mb", Median(appendMs)},
        {"append_tick_ms_max_after_10mb", *std::max_element(appendMs.begin(), appendMs.end())},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
