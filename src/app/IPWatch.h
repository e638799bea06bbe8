// Follows the computer's connectivity: every interval it looks for an IPv4
// address on an interface other than the loopback that is up and has a
// carrier (LocalIPv4Address). It starts offline, so a computer with an
// address goes online at the first check.
//
// StatusChanged() is emitted when the computer goes online or offline, and
// also when the address in use changes while online (a new lease, the first
// adapter unplugged while a second one carries on): the adapter list and the
// local network depend on that address as much as on the online flag.
// Unchanged checks emit nothing.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class TIPWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 1000;

    explicit TIPWatch(int intervalMs = kDefaultIntervalMs, QObject* parent = nullptr);

    // Checks every interval from now on; the first check comes after one
    // interval.
    void Start();
    void Stop();
    bool Active() const { return FTimer.isActive(); }

    // Checks at once, emitting StatusChanged() if something changed.
    void ForceCheck();

    bool Online() const { return FOnline; }
    QString CurrentIP() const { return FCurrentIP; }  // empty while offline

signals:
    void StatusChanged();

private:
    QTimer FTimer;
    bool FOnline = false;
    QString FCurrentIP;
};
