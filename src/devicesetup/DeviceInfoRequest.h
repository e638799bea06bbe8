// The device_info request of the NBQ-TQV and TQV-500 pages: a JSON datagram
// to the device's second-channel port, its answer rendered as the page's
// information label.
#pragma once

#include "devicesetup/DeviceInfoText.h"

#include <QCoroTask>
#include <QString>

class TActivity;

// Sends the request and renders the answer or the failure; never throws.
QCoro::Task<QString> RequestDeviceInfo(TActivity& activity, QString ip, QString portText, int timeoutMs = 2000);
