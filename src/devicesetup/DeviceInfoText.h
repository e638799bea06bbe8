// The device_info exchange of the NBQ-TQV and TQV-500 pages as text: the
// request datagram and the answer rendered as the page's information label
// (a small HTML subset with real colours).
#pragma once

#include <QByteArray>
#include <QString>

inline constexpr int kTQVVersionThreshold = 3170901;

// The request datagram, byte for byte.
QByteArray DeviceInfoRequestText();
// The label text of an answer; QraError when the answer is not one.
QString DeviceInfoLabelText(const QByteArray& answer);
// The label text of a failure.
QString DeviceInfoErrorText(const QString& message);
