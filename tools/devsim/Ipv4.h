// Conversions between the records' in_addr fields and Qt's addresses.
#pragma once

#include <QHostAddress>
#include <QString>

#include <netinet/in.h>

QHostAddress ToHostAddress(in_addr ip);
in_addr ToInAddr(const QHostAddress& address);

// "ip:port", as the log writes endpoints.
QString EndpointText(const QHostAddress& address, quint16 port);

// Mask of a record's host-bit count (8 -> 255.255.255.0) as a prefix length.
int PrefixLengthOfMaskBits(unsigned maskBits);

// True for the limited broadcast and for the directed broadcast of the
// subnet that `address` with `maskBits` host bits lies in.
bool IsBroadcastFor(const QHostAddress& destination, const QHostAddress& address, unsigned maskBits);
