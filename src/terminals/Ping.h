// PingHost: whether a device or any host answers one ICMP echo request, for
// every "PING" control of the main window and for the check that an address
// is free before it is assigned. The outcome goes to the status bar.
//
// A coroutine: the event loop runs while a host name is looked up and while
// the echo is awaited, so the window never freezes. Only one call may run; a
// second one (another "PING" control, the address check of an operation) is
// refused with an error message.
#pragma once

#include "terminals/IcmpEcho.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

class QHostInfo;
class TActivity;

// What a ping that a check relies on found out.
struct TPingVerdict {
    enum TKind {
        Answered,
        NotAnswered,
        Pending,    // another ping runs: nothing was sent
        CannotPing  // no ICMP socket could be opened: nothing was sent
    };
    TKind kind = NotAnswered;
    QString reason;  // CannotPing: why, in the status bar's words
};

class TPinger : public QObject {
    Q_OBJECT
public:
    // Passes of the wait for an asynchronous result; the progress counts them.
    static constexpr int kWaitPasses = 100;

    explicit TPinger(TActivity& activity, const TIcmpEchoParams& echo = {}, int waitPassMs = 100,
                     QObject* parent = nullptr);

    // True exactly when the host answered. Reports "RESOLVING <address>...",
    // "PING <ip>" and at the end "<address>: <response>", where the response
    // is "PING OK (n msec)!", "PING ERROR: <reason>" or the lookup failure
    // (empty when nothing arrived within the wait). An empty address returns
    // false and reports nothing.
    // A second call is refused by `refused` (the window's error box).
    QCoro::Task<bool> PingHost(QString address);
    // The same, but it tells a ping that could not run from a host that is
    // silent, and a call refused because another one runs shows nothing:
    // a check that could not ping must not pass.
    QCoro::Task<TPingVerdict> TryPingHost(QString address);
    bool PingPending() const { return FPingPending; }

Q_SIGNALS:
    void refused(const QString& message);

private:
    void DnsLookup(const QString& host);
    void PingDnsLookupDone(const QHostInfo& info);
    // Pings the address the lookup gave, if it gave one since the last call.
    QCoro::Task<> PingResolved();
    QCoro::Task<> Ping(in_addr address);
    void PingEchoReply(const TIcmpEchoResult& reply);

    TActivity& FActivity;
    const TIcmpEchoParams FEcho;
    const int FWaitPassMs;
    bool FPingPending = false;
    QString FPingAddress;
    QString FPingResponse;
    QString FNoSocketReason;  // set when the echo found no ICMP socket to use
    int FLookupId = -1;  // of the asynchronous lookup the running call waits for
    std::optional<in_addr> FResolved;  // the lookup's address, to be pinged by the waiting call
};
