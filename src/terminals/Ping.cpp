#include "terminals/Ping.h"

#include "app/QraError.h"
#include "app/Wait.h"
#include "xport/XPortDef.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QScopeGuard>

#include <arpa/inet.h>

TPinger::TPinger(IStatusReporter& reporter, const TIcmpEchoParams& echo, int waitSliceMs, QObject* parent)
    : QObject(parent), FReporter(reporter), FEcho(echo), FWaitSliceMs(waitSliceMs)
{
}

bool TPinger::PingHost(const QString& address)
{
    if (const std::optional<bool> answered = TryPingHost(address)) return *answered;
    const QString message = QString::fromUtf8("Předchozí příkaz PING nebyl ještě dokončen!");
    if (ShowError)
        ShowError(message);
    else
        FReporter.HandleException(QraError(message.toStdString()));
    return false;
}

std::optional<bool> TPinger::TryPingHost(const QString& address)
{
    if (address.isEmpty()) return false;
    if (FPingPending) return std::nullopt;
    FPingPending = true;
    const auto done = qScopeGuard([this] {
        // A lookup still running when the wait gave up is forgotten, not
        // aborted: its system call cannot be stopped anyway, and Qt 6.4's
        // abortHostLookup leaks the callback. Its late result is ignored.
        FLookupId = -1;
        FPingPending = false;
    });

    FPingAddress = address;
    FReporter.ShowStatus(QStringLiteral("RESOLVING ") + address + QStringLiteral("..."));
    FReporter.ShowProgress(0);
    FPingResponse.clear();
    WaitSlice(0);  // lets the window show the above before a numeric address blocks it
    DnsLookup(address);
    WaitSlice(0);

    for (int pass = 1; FPingResponse.isEmpty() && pass <= kWaitPasses; ++pass) {
        if (!WaitSlice(FWaitSliceMs)) break;  // the application is closing
        FReporter.ShowProgress(pass);
    }

    // Nothing within the wait leaves "<address>: ".
    FReporter.ShowStatus(address + QStringLiteral(": ") + FPingResponse);
    FReporter.ShowProgress(0);
    return FPingResponse.contains(QStringLiteral("OK"));
}

void TPinger::DnsLookup(const QString& host)
{
    // An address the address fields accept is pinged as a person reads it
    // (the system's resolver would take "192.168.1.050" as octal).
    in_addr numeric{};
    if (StrToIP(host.toStdString(), numeric) || ::inet_pton(AF_INET, host.toLatin1().constData(), &numeric) == 1) {
        Ping(numeric);
        return;
    }
    // The result arrives through the event loop, during the wait of PingHost.
    FLookupId = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) { PingDnsLookupDone(info); });
}

void TPinger::PingDnsLookupDone(const QHostInfo& info)
{
    if (FLookupId < 0 || info.lookupId() != FLookupId) return;  // of a call that has given up
    FLookupId = -1;
    if (info.error() == QHostInfo::NoError) {
        for (const QHostAddress& found : info.addresses()) {
            if (found.protocol() != QAbstractSocket::IPv4Protocol) continue;  // the echo is IPv4 only
            Ping(in_addr{htonl(found.toIPv4Address())});
            return;
        }
    }
    FPingResponse = QString::fromUtf8("PING: Neznámý hostitel: \"") + FPingAddress + QStringLiteral("\"");
}

void TPinger::Ping(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    FReporter.ShowStatus(QStringLiteral("PING ") + QString::fromLatin1(text));
    PingEchoReply(IcmpEcho(address, FEcho));
}

void TPinger::PingEchoReply(const TIcmpEchoResult& reply)
{
    if (reply.replied && reply.dataSize == FEcho.dataSize) {
        FPingResponse = QStringLiteral("PING OK (%1 msec)!").arg(reply.roundTripMs);
        return;
    }
    if (!reply.statusText.isEmpty()) FReporter.ShowStatus(reply.statusText);  // until the final text replaces it
    FPingResponse = reply.statusText.isEmpty()
                        ? QStringLiteral("PING ERROR (status=%1)").arg(static_cast<unsigned>(reply.status))
                        : QStringLiteral("PING ERROR: ") + reply.statusText;
}
