// Keeps the connected marks of the device list current: every 333 ms it asks
// one device, the one not asked for longest, and never the same one twice
// within 10 s.
#pragma once

#include <QObject>
#include <QTimer>

class TActivity;
class TDeviceList;
class TDiscovery;

class TDevicePoller : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 333;

    TDevicePoller(TDeviceList& list, TDiscovery& discovery, TActivity& activity, QObject* parent = nullptr);

    void Start() { FTimer.start(); }
    void Stop() { FTimer.stop(); }

    // One polling step; the timer calls it, tests may too.
    void RefreshTimerTimer();

private:
    TDeviceList& FList;
    TDiscovery& FDiscovery;
    TActivity& FActivity;
    QTimer FTimer;
};
