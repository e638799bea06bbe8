// The event loop's longest absence: a 1 ms timer whose longest gap between
// two ticks is the longest time nothing else could run.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class TStallProbe {
public:
    TStallProbe()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            if (FLastTickNs >= 0) FLongestGapNs = std::max(FLongestGapNs, now - FLastTickNs);
            FLastTickNs = now;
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
    double ElapsedMs() const { return FClock.nsecsElapsed() / 1e6; }
    qint64 Ticks() const { return FTicks; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastTickNs = -1;
    qint64 FLongestGapNs = 0;
    qint64 FTicks = 0;
};
