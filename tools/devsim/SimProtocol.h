// One device-side protocol of the simulator (the XPort UDP protocol now;
// device_info, HTTP, TFTP, the module protocol and the Telnet console later).
// Each opens its own sockets per device and follows a device when it moves.
#pragma once

#include <QHostAddress>
#include <QString>

class SimDevice;

class SimProtocol {
public:
    virtual ~SimProtocol() = default;

    virtual QString name() const = 0;
    // Opens the sockets; false with a message when one cannot be opened.
    virtual bool start(QString& error) = 0;
    // The device answers on its new address from now on.
    virtual void deviceMoved(SimDevice& device, const QHostAddress& from) = 0;
};
