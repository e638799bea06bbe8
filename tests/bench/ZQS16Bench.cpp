// The ZQS-16 dialog receiving a transmitter that fills its line: qra-devsim's
// transmitter sends a 96-byte A4 frame every 100 ms (9600 Bd carries about
// 960 bytes a second), optionally each behind an A4 frame too large for the
// receive buffer (then four times what the line could carry). Measured: the
// dialog's making and first showing (both happen at its first use), the frames shown
// against the frames sent, the main thread's time per 100 ms tick and the
// event loop's longest absence.
//
//   qra-bench-zqs16 [SECONDS] [PERIOD_MS] [oversized]   (inside tests/net/testnet)
//
// Prints one JSON line.
#include "DevSimProcess.h"
#include "ProcessStats.h"
#include "StallProbe.h"

#include "terminals/SerEnum.h"
#include "terminals/ui/FormCfgZQS16.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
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

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 10;
    const int periodMs = argc > 2 ? QByteArray(argv[2]).toInt() : 100;
    const bool oversized = argc > 3 && QByteArray(argv[3]) == "oversized";

    QTemporaryDir dir;
    const QString pathFile = dir.filePath("zqs16-path");
    QStringList arguments{"--telnet-port", "0", "--zqs16-serial", pathFile, "--zqs16-mode", "tqv",
                          "--zqs16-period-ms", QString::number(periodMs)};
    if (oversized) arguments << "--zqs16-fault" << "oversized-a4";
    DevSimProcess sim;
    if (!sim.start(QJsonObject{{"devices", QJsonArray{QJsonObject{
                       {"ip", qEnvironmentVariable("QRA_SUBNET", "192.168.1") + ".50"}, {"mac", "00-20-4A-A1-44-B3"}}}}},
                   arguments)) {
        std::fprintf(stderr, "qra-bench-zqs16: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    QFile file(pathFile);
    file.open(QIODevice::ReadOnly);
    const QString ptyPath = QString::fromLocal8Bit(file.readAll()).trimmed();

    // What the running program has done long before: the fonts, the style,
    // the SVG icon engine (its window icon and logo are SVG).
    {
        QLabel warm(QStringLiteral("QRA"));
        warm.show();
        app.processEvents();
        QFile svg(dir.filePath("warm.svg"));
        svg.open(QIODevice::WriteOnly);
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\"/></svg>");
        svg.close();
        (void)QIcon(svg.fileName()).pixmap(8, 8);
    }
    // What listing the ports costs by itself (the dialog lists them once).
    QElapsedTimer listing;
    listing.start();
    QStringList ports;
    EnumComPorts(ports, {});
    const double listMs = listing.nsecsElapsed() / 1e6;
    QElapsedTimer making;
    making.start();
    TCfgZQS16Form dialog({{7, ptyPath}});
    const double makeMs = making.nsecsElapsed() / 1e6;
    QElapsedTimer showing;
    showing.start();
    dialog.show();
    app.processEvents();
    const double showMs = showing.nsecsElapsed() / 1e6;

    // The dialog's own tick, timed: the 100 ms timer calls it through here.
    std::vector<double> tickMs;
    QObject::disconnect(&dialog.Timer1, nullptr, &dialog, nullptr);
    QObject::connect(&dialog.Timer1, &QTimer::timeout, &dialog, [&] {
        QElapsedTimer wall;
        wall.start();
        dialog.Timer1Timer();
        tickMs.push_back(wall.nsecsElapsed() / 1e6);
    });
    qint64 frames = 0;
    QObject::connect(&dialog.Link(), &TZQS16Link::inputsReceived, [&] { ++frames; });
    dialog.CBCOMPort->setEditText("COM7");
    dialog.BtnCOM->click();
    if (!dialog.COM().Opened()) {
        std::fprintf(stderr, "qra-bench-zqs16: the port did not open\n");
        return 1;
    }
    RunEventsFor(1000);  // connected and configured before anything is measured
    tickMs.clear();
    frames = 0;
    TStallProbe probe;
    probe.Start();
    const qint64 cpu = ThreadCpuNs();
    RunEventsFor(int(seconds * 1000));
    const double elapsedMs = probe.ElapsedMs();
    const QJsonObject result{
        {"seconds", seconds},
        {"period_ms", periodMs},
        {"oversized", oversized},
        {"list_ports_ms", listMs},
        {"make_dialog_ms", makeMs},
        {"first_show_ms", showMs},
        {"frames_expected", elapsedMs / periodMs},
        {"frames_shown", frames},
        {"ticks", qint64(tickMs.size())},
        {"tick_ms_median", Median(tickMs)},
        {"tick_ms_max", tickMs.empty() ? 0.0 : *std::max_element(tickMs.begin(), tickMs.end())},
        {"main_thread_cpu_percent", (ThreadCpuNs() - cpu) / 1e4 / elapsedMs},
        {"longest_stall_ms", probe.LongestGapMs()},
        {"state", dialog.LZQSState->text()},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
