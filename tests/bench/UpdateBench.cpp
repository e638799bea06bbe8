// Device update transfers against the simulator: a 185 KB CGI image by TFTP
// (ours at block size 1500 and 512, and tftp-hpa's command-line client, which
// knows only 512), and a 60 KB ZQ firmware over UDP. Prints one JSON line:
// times, progress updates per second and the event loop's longest absence.
// Runs in the pc namespace of tests/net/testnet.
#include "DevSimProcess.h"
#include "PlantBuilder.h"
#include "StallProbe.h"

#include "AwaitTask.h"
#include "app/Activity.h"
#include "app/CurlRunner.h"
#include "firmware/ZQ.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <tuple>
#include <memory>

namespace {

// Starts the image with a short header of text lines ending in an empty line, then repeats the
// filler word until the size is reached; left() cuts the last repeat so the result is exactly size
// bytes. For example, 185 * 1024 gives 189440 bytes.
QByteArray Image(int size)
{
    QByteArray head = "QRA SAMPLE IMAGE\nkind=CGI\npackage=NBQ\nversion=6.9.0b\n\n";
    QByteArray image = head;
    while (image.size() < size) image += "QRA-BENCH-CGI ";
    return image.left(size);
}

// Builds Intel HEX data records of up to 16 bytes each (type 00), followed by the end-of-file
// record. Each data byte is its address times 7, truncated to 8 bits. The address field holds only
// 16 bits, so sizes up to 64 KiB are addressed exactly; 60 KiB gives 3840 full records.
QStringList HexLines(int size)
{
    QStringList lines;
    for (int a = 0; a < size; a += 16) {
        const int n = qMin(16, size - a);
        QByteArray rec;
        // Record header: byte count, address high and low byte, and record type 0. For a = 16 and
        // n = 16 this is 10 00 10 00.
        rec.append(char(n)).append(char(a >> 8)).append(char(a)).append(char(0));
        for (int i = 0; i < n; ++i) rec.append(char((a + i) * 7));
        uint8_t sum = 0;
        for (char c : rec) sum = uint8_t(sum + uint8_t(c));
        // The checksum is the two's complement of the byte sum, so all bytes of the record,
        // checksum included, add up to zero modulo 256.
        lines << ":" + QString::fromLatin1(rec.toHex().toUpper()) + QString::asprintf("%02X", uint8_t(-sum));
    }
    lines << ":00000001FF";
    return lines;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    DevSimProcess sim;
    const QJsonObject zq{{"platform", "0x2240"}, {"name", "ZQS-16"}, {"fw", 300}};
    if (!sim.start(SimPlant({SimDevice(50, "00-20-4A-00-00-50", {{"type", "NBQ-100"}, {"web", QJsonObject{{"version", "1.0"}}}}),
                             SimDevice(51, "00-20-4A-00-00-51", {{"type", "ZQS-16"}, {"zq", zq}}),
                             // 4 ms more per block: as across a routed site network
                             SimDevice(52, "00-20-4A-00-00-52", {{"type", "NBQ-100"}, {"delay_ms", 4},
                                                                 {"web", QJsonObject{{"version", "1.0"}}}})},
                            {{"restart_ms", 100}}))) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.errorString()));
        return 1;
    }
    TActivity activity;
    const QByteArray image = Image(185 * 1024);
    QJsonObject out;
    out["cgi_bytes"] = image.size();

    // Four TFTP writes of the same image: device 50 answers at once and device 52 adds its delay
    // per block, each at block size 1500 and 512. The name is the prefix of the three JSON keys
    // written for that run.
    for (const auto& [device, block, name] : {std::tuple{50, 1500, "ours_1500"}, std::tuple{50, 512, "ours_512"},
                                              std::tuple{52, 1500, "slow_ours_1500"}, std::tuple{52, 512, "slow_ours_512"}}) {
        auto progress = std::make_shared<TTransferProgress>();
        QTimer sampler;  // the dialog's 100 ms progress timer
        int updates = 0;
        qint64 last = -1;
        // Counts only the ticks on which Done has moved, the way a dialog that redraws on change
        // would see it. For example, 20 changed ticks in a 2000 ms write give 10 updates per
        // second.
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (progress->Done != last) ++updates, last = progress->Done;
        });
        TStallProbe probe;
        probe.Start();
        sampler.start(100);
        QElapsedTimer t;
        t.start();
        TTftpOptions options;
        options.BlockSize = block;
        TCurlRunner curl;
        // The time, the sampler's count and the probe's longest gap all cover the whole awaited
        // write. The progress object is shared with the write, which updates Done while it runs.
        Await(curl.TftpWrite(activity, LanIp(device), "X5", image, options, progress, "CGI"));
        const double ms = t.nsecsElapsed() / 1e6;
        sampler.stop();
        out[QLatin1String(name) + "_ms"] = ms;
        out[QLatin1String(name) + "_progress_per_s"] = updates / (ms / 1000.0);
        out[QLatin1String(name) + "_stall_ms"] = probe.LongestGapMs();
        // Without this pause, the next write would reach a device that is still restarting.
        RunEventsFor(300);  // the simulated device restarts after a CGI image
    }

    QTemporaryDir dir;
    QFile file(dir.filePath("cgi.bin"));
    file.open(QIODevice::WriteOnly);
    file.write(image);
    file.close();
    QElapsedTimer t;
    t.start();
    // QProcess::execute waits for the client to finish and returns its exit code, -2 if it could
    // not be started and -1 if it crashed. The result is stored next to the time so that a failed
    // run is visible.
    const int rc = QProcess::execute("tftp", {"-m", "octet", LanIp(50), "-c", "put", file.fileName(), "X5"});
    out["tftp_hpa_512_ms"] = t.nsecsElapsed() / 1e6;
    out["tftp_hpa_rc"] = rc;
    RunEventsFor(300);
    t.restart();
    const int slowRc = QProcess::execute("tftp", {"-m", "octet", LanIp(52), "-c", "put", file.fileName(), "X5"});
    out["slow_tftp_hpa_512_ms"] = t.nsecsElapsed() / 1e6;
    out["slow_tftp_hpa_rc"] = slowRc;
    RunEventsFor(300);

    TZQTimings timings;
    timings.RestartStepMs = 1;
    TZQModule module(activity, kDefaultZQAccessCode, timings);
    module.OpenPort(LanIp(51), "10001");
    QElapsedTimer zqClock;
    double transferMs = 0;
    // transferMs is fixed at the first progress message with this prefix, so zq_transfer_ms leaves
    // out what follows; it stays 0 if no such message comes.
    QObject::connect(&module, &TZQModule::onProgress, [&](TZQModule* m) {
        if (transferMs == 0 && m->ProgressMsg().startsWith("Probíhá restart")) transferMs = zqClock.nsecsElapsed() / 1e6;
    });
    TStallProbe probe;
    probe.Start();
    zqClock.start();
    // 60 KiB becomes 3840 data records plus the end record.
    Await(module.UploadFirmWare(HexLines(60 * 1024)));
    out["zq_bytes"] = 60 * 1024;
    out["zq_transfer_ms"] = transferMs;
    out["zq_stall_ms"] = probe.LongestGapMs();
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
