// One simulated device, independent of the protocols it speaks: its record,
// identity, current address and restart state.
#pragma once

#include "DevSimConfig.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <optional>

class SimDevice : public QObject {
    Q_OBJECT
public:
    SimDevice(const SimDeviceSetup& setup, int restartMs, QObject* parent = nullptr);

    int index() const { return m_index; }
    const TMACAddress& mac() const { return m_mac; }
    QString macText() const;

    // The address the device answers on now.
    QHostAddress address() const { return m_address; }
    void setAddress(const QHostAddress& address) { m_address = address; }
    unsigned maskBits() const { return m_record.mask_bits_count; }

    const TXPORTConfiguration& record() const { return m_record; }
    // A config write: FA keeps the device's own network fields, FD takes them too.
    void applyRecord(const TXPORTConfiguration& record, bool withNetworkFields);

    const TXPORT_FW_INFO& fwInfo() const { return m_fwInfo; }
    const TXPORT_FW_INFO_EXT& fwInfoExt() const { return m_fwInfoExt; }
    const FaultKnobs& faults() const { return m_faults; }
    // The XPort's version text (F5 reply); a CGI image brings a new one.
    void setFwExtVersion(const QByteArray& version);
    // A device that never answers again (a failed update).
    void setSilent(bool silent) { m_faults.silent = silent; }

    // What the device's own software reports; services change it when an
    // upload brings a new version.
    QJsonObject& deviceInfo() { return m_deviceInfo; }
    QJsonObject& web() { return m_web; }
    QJsonObject& zq() { return m_zq; }

    // While restarting the device ignores everything; afterwards it answers
    // on `newAddress` when one is given.
    bool isRestarting() const { return m_restarting; }
    void restart(std::optional<QHostAddress> newAddress = std::nullopt);
    std::optional<QHostAddress> pendingAddress() const { return m_pendingAddress; }
    int restartMs() const { return m_restartMs; }

signals:
    void restartBegan();
    // Emitted at the end of a restart, before restartEnded, while the device
    // is still silent, so sockets and interface addresses can follow it.
    void addressChanged(const QHostAddress& from, const QHostAddress& to);
    void restartEnded();

private:
    void finishRestart();

    int m_index;
    TMACAddress m_mac;
    QHostAddress m_address;
    TXPORTConfiguration m_record;
    TXPORT_FW_INFO m_fwInfo;
    TXPORT_FW_INFO_EXT m_fwInfoExt;
    FaultKnobs m_faults;
    QJsonObject m_deviceInfo;
    QJsonObject m_web;
    QJsonObject m_zq;
    int m_restartMs;
    QTimer m_restartTimer;
    bool m_restarting = false;
    std::optional<QHostAddress> m_pendingAddress;
};
