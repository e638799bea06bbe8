// The device_info request of the NBQ-TQV and TQV-500 pages: a JSON datagram
// to the device's second-channel port, its answer rendered as the page's
// information label (a small HTML subset with real colours).
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

class TActivity;

inline constexpr int kTQVVersionThreshold = 3170901;

// The request datagram, byte for byte.
QByteArray DeviceInfoRequestText();
// The label text of an answer; QraError when the answer is not one.
QString DeviceInfoLabelText(const QByteArray& answer);
// The label text of a failure.
QString DeviceInfoErrorText(const QString& message);
// Sends the request and renders the answer or the failure; never throws.
QCoro::Task<QString> RequestDeviceInfo(TActivity& activity, QString ip, QString portText, int timeoutMs = 2000);
