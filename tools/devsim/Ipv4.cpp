/*
 * Converts IPv4 addresses between network-order in_addr and QHostAddress, writes endpoints as
 * text, and does the mask arithmetic that the records' host-bit counts need.
 */
#include "Ipv4.h"

#include <arpa/inet.h>

QHostAddress ToHostAddress(in_addr ip)
{
    return QHostAddress(ntohl(ip.s_addr));
}

in_addr ToInAddr(const QHostAddress& address)
{
    in_addr ip{};
    ip.s_addr = htonl(address.toIPv4Address());
    return ip;
}

QString EndpointText(const QHostAddress& address, quint16 port)
{
    // Addresses of IPv4 datagrams may come as IPv4-mapped IPv6 from a dual socket.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    const QString host = isV4 ? QHostAddress(v4).toString() : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

int PrefixLengthOfMaskBits(unsigned maskBits)
{
    // 8 host bits give prefix 24; 32 or more give 0.
    return maskBits >= 32 ? 0 : 32 - static_cast<int>(maskBits);
}

bool IsBroadcastFor(const QHostAddress& destination, const QHostAddress& address, unsigned maskBits)
{
    bool isV4 = false;
    const quint32 dst = destination.toIPv4Address(&isV4);
    if (!isV4) return false;
    if (dst == 0xFFFFFFFFu) return true;
    // Also keeps the shift below 32 bits.
    if (maskBits == 0 || maskBits >= 32) return false;
    const quint32 hostMask = (1u << maskBits) - 1;
    return dst == (address.toIPv4Address() | hostMask);
}
