// Reading and writing a device's configuration record: a request from a
// socket of its own, pointed at the device, and one reply awaited for at most
// three seconds. Blocks the calling thread; nothing survives an exchange.
#pragma once

#include "xport/XPortDef.h"

#include <QByteArray>
#include <QString>

#include <optional>

class TConfigExchange {
public:
    static constexpr int DefaultTimeoutMs = 3000;
    static constexpr int MaxReplyBytes = 1024;

    explicit TConfigExchange(quint16 port = XPORT_UDP_PORT, int timeoutMs = DefaultTimeoutMs);
    quint16 Port() const { return FPort; }

    // F8 -> F9. Throws QraError "Zařízení (%s) není připojeno!" without a reply
    // and "Neočekávaná odpověď od zařízení (%s)!" for a short or foreign one.
    TXPORTConfiguration ReadDeviceConfig(const QString& address) const;
    // FA (or FD when the network parameters change) -> FB; the same errors.
    void WriteDeviceConfig(const QString& address, const TXPORTConfiguration& config, bool network) const;

    // One request from a fresh socket pointed at the device; the reply (at
    // most 1024 bytes), or nothing when none came within timeoutMs.
    std::optional<QByteArray> Request(const QString& address, const std::vector<uint8_t>& request,
                                      int timeoutMs) const;

private:
    QByteArray Exchange(const QString& address, const std::vector<uint8_t>& request) const;

    const quint16 FPort;
    const int FTimeoutMs;
};
