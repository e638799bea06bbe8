// The answers of a device's own software as text: the device_info request
// datagram, its answer rendered as the information label of the NBQ-TQV and
// TQV-500 pages (a small HTML subset with real colours), and the versions the
// update identification takes from it.
//
// Everything a device sends is shown as text: it is escaped before it enters
// a label's markup, and its numbers are formatted without any undefined
// conversion whatever their size.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QJsonValue;

inline constexpr int kTQVVersionThreshold = 3170901;

// The request datagram, byte for byte.
QByteArray DeviceInfoRequestText();
// The label text of an answer; QraError when the answer is not one.
QString DeviceInfoLabelText(const QByteArray& answer);
// The label text of a failure.
QString DeviceInfoErrorText(const QString& message);

// A member of a device's answer as the program shows it: a text as it is, a
// whole number as an integer while a double holds it exactly, any other
// number in its shortest form ("1e+300"); empty for anything else.
QString DeviceValueText(const QJsonValue& value);

// The versions the update identification shows from a device_info answer.
struct TDeviceVersions {
    QString VerCGI;  // "data.ver_cgi"
    QString VerFW;   // "data.ver_tqv"
};
// Nothing when the answer is not one ("response" is not "device_info").
std::optional<TDeviceVersions> DeviceInfoVersions(const QByteArray& answer);
