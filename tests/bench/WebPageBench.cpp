// What opening the web page costs: the time from showing the page (which
// makes the browser engine) until a small page has loaded, and the memory of
// the program with the engine's helper processes before and after.
// Run under a display inside tests/net/testnet (the page is a data: URL; the
// engine still may look at the network). One JSON line on stdout.
#include "terminals/ui/WebPage.h"

#include "ProcessStats.h"
#include "TestHost.h"

#include "app/Activity.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

namespace {

// VmRSS of this process and every process below it, in KiB.
qint64 TreeResidentKiB()
{
    QMap<qint64, qint64> parentOf;
    QMap<qint64, qint64> rss;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok) continue;
        QFile status("/proc/" + entry + "/status");
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:")) parentOf[pid] = line.mid(5).trimmed().toLongLong();
            if (line.startsWith("VmRSS:")) rss[pid] = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    const qint64 self = QCoreApplication::applicationPid();
    qint64 total = 0;
    for (auto it = rss.begin(); it != rss.end(); ++it) {
        qint64 p = it.key();
        while (p > 1 && p != self) p = parentOf.value(p, 0);
        if (p == self) total += it.value();
    }
    return total;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TWebPage::SetBrowserModule(QRA_WEBENGINE_MODULE);
    TActivity activity;
    TDeviceList list;
    TTestHost host(list);
    TWebPage page(activity, host);
    page.resize(1000, 700);
    QTest::qWait(500);
    const qint64 before = TreeResidentKiB();

    QElapsedTimer timer;
    timer.start();
    page.show();
    QWidget* browser = page.Browser();
    if (!browser) return 1;
    QSignalSpy loaded(browser, SIGNAL(loadFinished(bool)));
    page.NavigateTo("data:text/html,<h1>QRA</h1>");
    const bool ok = loaded.wait(30000);
    const qint64 loadMs = timer.elapsed();
    QTest::qWait(3000);
    const qint64 after = TreeResidentKiB();

    const QJsonObject line{{"loaded", ok}, {"show_to_loaded_ms", loadMs}, {"rss_before_kib", before},
                           {"rss_after_kib", after}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    return ok ? 0 : 1;
}
