// What opening the web page costs: the main window is shown, then its web
// page for the first time, which starts the browser engine, and a small page
// is loaded. Measured: the event loop's longest absence from the click until
// the page has loaded (and every absence over 50 ms), when the page's loading
// state was painted and the view existed, whether the main window kept its
// native window, and the memory of the program with the engine's helper
// processes before, with the engine started and after the page has loaded.
// Run under a display inside tests/net/testnet (the page is a data: URL; the
// engine still may look at the network). One JSON line on stdout.
#include "app/ui/FormMain.h"
#include "terminals/ui/WebPage.h"
#include "xport/ui/NetworkPage.h"

#include "StallProbe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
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

// Times of the first paint of the loading state and of the view's
// appearing, from the click, in ms (-1: never).
class TMilestones : public QObject {
public:
    TMilestones(TWebPage& page, const QElapsedTimer& clock) : FPage(page), FClock(clock)
    {
        if (auto* loading = page.findChild<QLabel*>(QStringLiteral("LWebLoading"))) loading->installEventFilter(this);
        FPoll.setInterval(1);
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            if (BrowserMs < 0 && FPage.Browser()) BrowserMs = FClock.elapsed();
        });
        FPoll.start();
    }
    qint64 LoadingPaintedMs = -1;
    qint64 BrowserMs = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && LoadingPaintedMs < 0) LoadingPaintedMs = FClock.elapsed();
        return false;
    }

private:
    TWebPage& FPage;
    const QElapsedTimer& FClock;
    QTimer FPoll;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TWebPage::SetBrowserModule(QRA_WEBENGINE_MODULE);
    QTemporaryDir dir;
    TMainForm::TOptions options;
    options.iniFile = dir.filePath(QStringLiteral("qra.ini"));
    options.startDelayMs = 600000;  // no start-up search: this is about the window
    TMainForm form(options);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.MainPager->setCurrentWidget(form.PageNet);  // not the information page of a first start
    QTest::qWait(1000);
    const WId windowBefore = form.winId();
    const qint64 before = TreeResidentKiB();

    // Every absence of the event loop over 50 ms, in order.
    QList<std::pair<qint64, qint64>> stalls;  // start, length
    QElapsedTimer clock;
    QTimer gaps;
    gaps.setTimerType(Qt::PreciseTimer);
    gaps.setInterval(1);
    qint64 lastTick = -1;
    QObject::connect(&gaps, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick >= 0 && now - lastTick > 50) stalls.append({lastTick, now - lastTick});
        lastTick = now;
    });
    TStallProbe probe;
    probe.Start();
    clock.start();
    gaps.start();
    TMilestones milestones(*form.PageWeb, clock);
    QTest::qWait(20);

    const qint64 clickMs = clock.elapsed();
    form.PageNet->RightPager->setCurrentWidget(form.PageWeb);
    if (!QTest::qWaitFor([&] { return form.PageWeb->Browser() != nullptr; }, 30000)) return 1;
    const qint64 engineStarted = TreeResidentKiB();
    QWidget* browser = form.PageWeb->Browser();
    QSignalSpy loaded(browser, SIGNAL(loadFinished(bool)));
    form.PageWeb->NavigateTo(QStringLiteral("data:text/html,<h1>QRA</h1>"));
    const bool ok = loaded.wait(30000);
    const qint64 loadedMs = clock.elapsed() - clickMs;
    const double longestStallMs = probe.LongestGapMs();
    const bool sameWindow = form.winId() == windowBefore;
    QTest::qWait(3000);
    const qint64 after = TreeResidentKiB();

    const auto fromClick = [clickMs](qint64 ms) { return ms < 0 ? QJsonValue() : QJsonValue(ms - clickMs); };
    QJsonArray stallsFromClick;
    for (const auto& [start, length] : stalls) stallsFromClick.append(QJsonArray{start - clickMs, length});
    const QJsonObject line{{"loaded", ok},
                           {"longest_stall_ms", longestStallMs},
                           {"stalls_over_50ms", stallsFromClick},
                           {"loading_painted_ms", fromClick(milestones.LoadingPaintedMs)},
                           {"browser_ms", fromClick(milestones.BrowserMs)},
                           {"loaded_ms", loadedMs},
                           {"same_main_window", sameWindow},
                           {"rss_before_kib", before},
                           {"rss_engine_started_kib", engineStarted},
                           {"rss_after_kib", after}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    form.close();
    return ok ? 0 : 1;
}
