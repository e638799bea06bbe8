// One ICMP echo request to an IPv4 address and what came of it: the reply, an
// ICMP error about the request, or the time-out, awaited while the event loop
// runs.
//
// Uses an unprivileged ICMP socket (SOCK_DGRAM, IPPROTO_ICMP) when
// net.ipv4.ping_group_range admits the process's group, else a raw socket
// (needs CAP_NET_RAW).
#pragma once

#include <QString>

#include <QCoroTask>

#include <netinet/in.h>

class TActivity;

struct TIcmpEchoParams {
    int dataSize = 56;  // data bytes after the ICMP header, 0..65507
    int ttl = 64;       // 1..255
    int timeoutMs = 4000;
};

enum class TIcmpStatus : unsigned {
    Success,
    TimedOut,
    NetUnreachable,
    HostUnreachable,
    ProtocolUnreachable,
    PortUnreachable,
    FragmentationNeeded,
    Prohibited,
    TimeExceeded,
    ParameterProblem,
    SourceQuench,
    WrongDataSize,  // a reply came, with another data size than sent
    SocketError,    // sending or receiving failed; the text is the system's
    NoSocket,       // neither kind of ICMP socket could be opened
};

enum class TIcmpSocketKind { None, Datagram, Raw };

struct TIcmpEchoResult {
    bool replied = false;  // an echo reply to this very request came back
    unsigned roundTripMs = 0;
    int dataSize = 0;  // data bytes of that reply
    TIcmpStatus status = TIcmpStatus::TimedOut;
    QString statusText;  // empty on success; otherwise a Czech, system-like text
    TIcmpSocketKind socketKind = TIcmpSocketKind::None;
};

QCoro::Task<TIcmpEchoResult> IcmpEcho(in_addr address, TIcmpEchoParams params, TActivity& activity);
