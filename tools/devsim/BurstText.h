// The continuous output of the serial console's bursts: numbered lines of
// 64 bytes ("L0000042 ABC...\r\n"), so a receiver can check every byte.
#pragma once

#include <QByteArray>

// `count` bytes of the endless stream from position `offset`.
QByteArray BurstBytes(qint64 offset, qint64 count);
