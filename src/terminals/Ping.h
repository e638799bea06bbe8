// PingHost: whether a device or any host answers one ICMP echo request, for
// every "PING" control of the main window and for the check that an address
// is free before it is assigned. The outcome goes to the status bar.
//
// Blocks its caller, but keeps the window alive: a host name is looked up
// asynchronously while the event loop runs. A numeric IPv4 address needs no
// lookup, so the whole exchange (up to the echo time-out) happens at once.
// Only one call may run; a second one started from the event processing of
// the first is refused with an error message.
#pragma once

#include "app/StatusReporter.h"
#include "terminals/IcmpEcho.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QHostInfo;

class TPinger : public QObject {
    Q_OBJECT
public:
    // Passes of the wait for an asynchronous result; the progress counts them.
    static constexpr int kWaitPasses = 100;

    explicit TPinger(IStatusReporter& reporter, const TIcmpEchoParams& echo = {}, int waitSliceMs = 100,
                     QObject* parent = nullptr);

    // True exactly when the host answered. Reports "RESOLVING <address>...",
    // "PING <ip>" and at the end "<address>: <response>", where the response
    // is "PING OK (n msec)!", "PING ERROR: <reason>" or the lookup failure
    // (empty when nothing arrived within the wait). An empty address returns
    // false and reports nothing.
    bool PingHost(const QString& address);
    // The same, but a call refused because another one runs gives nullopt
    // and shows nothing: a check that could not ping must not pass.
    std::optional<bool> TryPingHost(const QString& address);
    bool PingPending() const { return FPingPending; }

    // Shows the refusal of a second call (the main window's ErrorBox). When
    // unset, the message goes to the reporter's HandleException.
    std::function<void(const QString& message)> ShowError;

private:
    void DnsLookup(const QString& host);
    void PingDnsLookupDone(const QHostInfo& info);
    void Ping(in_addr address);
    void PingEchoReply(const TIcmpEchoResult& reply);

    IStatusReporter& FReporter;
    const TIcmpEchoParams FEcho;
    const int FWaitSliceMs;
    bool FPingPending = false;
    QString FPingAddress;
    QString FPingResponse;
    int FLookupId = -1;  // of the asynchronous lookup the running call waits for
};
