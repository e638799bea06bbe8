// The items of the serial-line lists shared by the setup pages and the I/F
// Mode calculator. Item n (1-based) is the code the record helpers take.
#pragma once

#include "xport/XPortDef.h"

#include <QString>
#include <QStringList>

inline QStringList BaudRateItems()
{
    QStringList items;
    for (unsigned rate : XPortBaudRates) items << QString::number(rate);
    return items;
}

inline QStringList ParityItems()
{
    return {QStringLiteral("žádná"), QStringLiteral("lichá (odd)"), QStringLiteral("sudá (even)")};
}

inline QStringList ProtocolItems()
{
    return {QStringLiteral("RS232"), QStringLiteral("RS422 (4-drát)"), QStringLiteral("RS485 (2-drát)")};
}

// An I/F Mode byte as the pages and the calculator show it: two upper-case hex digits.
inline QString IFModeHex(uint8_t interfaceMode)
{
    return QStringLiteral("%1").arg(interfaceMode, 2, 16, QLatin1Char('0')).toUpper();
}

// The code of a list's selection: its index + 1, or 0 when nothing is selected.
inline int ItemCode(int currentIndex)
{
    return currentIndex < 0 ? 0 : currentIndex + 1;
}
