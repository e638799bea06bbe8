// Reading and writing a device's configuration record: a request from a
// socket of its own, pointed at the device, and one reply awaited for at most
// three seconds while the event loop runs; nothing survives an exchange.
#pragma once

#include "xport/XPortDef.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

class TActivity;

class TConfigExchange {
public:
    static constexpr int DefaultTimeoutMs = 3000;
    static constexpr int MaxReplyBytes = 1024;

    explicit TConfigExchange(TActivity& activity, quint16 port = XPORT_UDP_PORT, int timeoutMs = DefaultTimeoutMs);
    quint16 Port() const { return FPort; }

    // F8 -> F9. Throws QraError "Zařízení (%s) není připojeno!" without a reply
    // and "Neočekávaná odpověď od zařízení (%s)!" for a short or foreign one.
    QCoro::Task<TXPORTConfiguration> ReadDeviceConfig(QString address) const;
    // FA (or FD when the network parameters change) -> FB; the same errors.
    QCoro::Task<> WriteDeviceConfig(QString address, TXPORTConfiguration config, bool network) const;

    // One request from a fresh socket pointed at the device; the reply (at
    // most 1024 bytes), or nothing when none came within timeoutMs.
    QCoro::Task<std::optional<QByteArray>> Request(QString address, std::vector<uint8_t> request, int timeoutMs) const;

private:
    QCoro::Task<QByteArray> Exchange(QString address, std::vector<uint8_t> request) const;

    TActivity& FActivity;
    const quint16 FPort;
    const int FTimeoutMs;
};
