#include "terminals/Ping.h"

#include "app/Activity.h"
#include "xport/XPortDef.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QScopeGuard>

#include <arpa/inet.h>

TPinger::TPinger(TActivity& activity, const TIcmpEchoParams& echo, int waitPassMs, QObject* parent)
    : QObject(parent), FActivity(activity), FEcho(echo), FWaitPassMs(waitPassMs)
{
}

QCoro::Task<bool> TPinger::PingHost(QString address)
{
    const TPingVerdict verdict = co_await TryPingHost(address);
    if (verdict.kind != TPingVerdict::Pending) co_return verdict.kind == TPingVerdict::Answered;
    Q_EMIT refused(QString::fromUtf8("Předchozí příkaz PING nebyl ještě dokončen!"));
    co_return false;
}

QCoro::Task<TPingVerdict> TPinger::TryPingHost(QString address)
{
    if (address.isEmpty()) co_return TPingVerdict{};
    if (FPingPending) co_return TPingVerdict{TPingVerdict::Pending, {}};
    FPingPending = true;
    const auto done = qScopeGuard([this] {
        // A lookup still running when the wait gave up is forgotten, not
        // aborted: its system call cannot be stopped anyway, and Qt 6.4's
        // abortHostLookup leaks the callback. Its late result is ignored.
        FLookupId = -1;
        FResolved.reset();
        FPingPending = false;
    });

    FPingAddress = address;
    FActivity.ShowStatus(QStringLiteral("RESOLVING ") + address + QStringLiteral("..."));
    FActivity.ShowProgress(0);
    FPingResponse.clear();
    FNoSocketReason.clear();
    DnsLookup(address);
    co_await PingResolved();  // a numeric address: no lookup, the echo at once

    for (int pass = 1; FPingResponse.isEmpty() && pass <= kWaitPasses; ++pass) {
        co_await FActivity.Sleep(FWaitPassMs);
        FActivity.ShowProgress(pass);
        co_await PingResolved();  // the lookup may have ended meanwhile
    }

    // Nothing within the wait leaves "<address>: ".
    FActivity.ShowStatus(address + QStringLiteral(": ") + FPingResponse);
    FActivity.ShowProgress(0);
    if (!FNoSocketReason.isEmpty()) co_return TPingVerdict{TPingVerdict::CannotPing, FNoSocketReason};
    co_return TPingVerdict{FPingResponse.contains(QStringLiteral("OK")) ? TPingVerdict::Answered
                                                                        : TPingVerdict::NotAnswered,
                           {}};
}

void TPinger::DnsLookup(const QString& host)
{
    // An address the address fields accept is pinged as a person reads it
    // (the system's resolver would take "192.168.1.050" as octal).
    in_addr numeric{};
    if (StrToIP(host.toStdString(), numeric) || ::inet_pton(AF_INET, host.toLatin1().constData(), &numeric) == 1) {
        FResolved = numeric;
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
            FResolved = in_addr{htonl(found.toIPv4Address())};
            return;
        }
    }
    FPingResponse = QString::fromUtf8("PING: Neznámý hostitel: \"") + FPingAddress + QStringLiteral("\"");
}

QCoro::Task<> TPinger::PingResolved()
{
    if (!FResolved) co_return;
    const in_addr resolved = *FResolved;
    FResolved.reset();
    co_await Ping(resolved);
}

QCoro::Task<> TPinger::Ping(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    FActivity.ShowStatus(QStringLiteral("PING ") + QString::fromLatin1(text));
    const TIcmpEchoResult reply = co_await IcmpEcho(address, FEcho, FActivity);
    PingEchoReply(reply);
}

void TPinger::PingEchoReply(const TIcmpEchoResult& reply)
{
    if (reply.replied && reply.dataSize == FEcho.dataSize) {
        FPingResponse = QStringLiteral("PING OK (%1 msec)!").arg(reply.roundTripMs);
        return;
    }
    if (reply.status == TIcmpStatus::NoSocket) FNoSocketReason = reply.statusText;
    if (!reply.statusText.isEmpty()) FActivity.ShowStatus(reply.statusText);  // until the final text replaces it
    FPingResponse = reply.statusText.isEmpty()
                        ? QStringLiteral("PING ERROR (status=%1)").arg(static_cast<unsigned>(reply.status))
                        : QStringLiteral("PING ERROR: ") + reply.statusText;
}
