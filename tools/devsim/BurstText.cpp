/*
 * Builds any window of the endless stream by remaking each 64-byte line it touches and copying
 * only the slice it needs.
 */
#include "BurstText.h"

#include <algorithm>

QByteArray BurstBytes(qint64 offset, qint64 count)
{
    // Lines of 64 bytes: "L" + 7 digits + ' ' + 53 pattern characters + CR LF.
    constexpr qint64 kLine = 64;
    static const QByteArray pattern = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0";
    QByteArray out;
    out.reserve(count);
    for (qint64 position = offset; position < offset + count;) {
        const qint64 line = position / kLine;
        const QByteArray text = "L" + QByteArray::number(line % 10000000).rightJustified(7, '0') + " " + pattern + "\r\n";
        const qint64 from = position % kLine;
        const qint64 take = std::min(kLine - from, offset + count - position);
        out += text.mid(from, take);
        position += take;
    }
    return out;
}
