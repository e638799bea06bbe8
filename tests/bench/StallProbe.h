// The event loop's longest absence: a 1 ms timer whose longest gap between
// two ticks is the longest time nothing else could run. On a loaded machine
// that gap includes time the thread waited for a CPU; the longest busy
// stretch (the thread's CPU time between two ticks) is the program's own part.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

class TStallProbe {
public:
    TStallProbe()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            const qint64 cpu = ThreadCpuNow();
            if (FLastTickNs >= 0) {
                FLongestGapNs = std::max(FLongestGapNs, now - FLastTickNs);
                FLongestBusyNs = std::max(FLongestBusyNs, cpu - FLastCpuNs);
            }
            FLastTickNs = now;
            FLastCpuNs = cpu;
            ++FTicks;
        });
    }

    void Start()
    {
        FClock.start();
        FTimer.start();
    }
    bool Ticked() const { return FLastTickNs >= 0; }
    double LongestGapMs() const { return FLongestGapNs / 1e6; }
    double LongestBusyMs() const { return FLongestBusyNs / 1e6; }
    double ElapsedMs() const { return FClock.nsecsElapsed() / 1e6; }
    qint64 Ticks() const { return FTicks; }

private:
    static qint64 ThreadCpuNow()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastTickNs = -1;
    qint64 FLongestGapNs = 0;
    qint64 FLastCpuNs = 0;
    qint64 FLongestBusyNs = 0;
    qint64 FTicks = 0;
};
