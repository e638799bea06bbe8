/*
 * Holds one simulated device's state. A restart runs on a single-shot timer: restart arms it along
 * with any new address, and finishRestart moves the address and emits addressChanged, then clears
 * the restarting flag and emits restartEnded.
 */
#include "SimDevice.h"

#include <cstring>

// A restartMs in the device's own setup wins over the plant-wide value.
SimDevice::SimDevice(const SimDeviceSetup& setup, int restartMs, QObject* parent)
    : QObject(parent),
      m_index(setup.index),
      m_mac(setup.mac),
      m_address(setup.address),
      m_record(setup.record),
      m_fwInfo(setup.fwInfo),
      m_fwInfoExt(setup.fwInfoExt),
      m_faults(setup.faults),
      m_deviceInfo(setup.deviceInfo),
      m_web(setup.web),
      m_zq(setup.zq),
      m_restartMs(setup.restartMs.value_or(restartMs))
{
    m_restartTimer.setSingleShot(true);
    m_restartTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_restartTimer, &QTimer::timeout, this, &SimDevice::finishRestart);
}

QString SimDevice::macText() const
{
    return QString::fromStdString(MACToStr(m_mac));
}

void SimDevice::applyRecord(const TXPORTConfiguration& record, bool withNetworkFields)
{
    // The old record is copied first so its network fields survive the overwrite.
    const TXPORTConfiguration old = m_record;
    m_record = record;
    if (!withNetworkFields) {
        m_record.IPAddress = old.IPAddress;
        m_record.mask_bits_count = old.mask_bits_count;
        m_record.GWAddress = old.GWAddress;
    }
}

void SimDevice::restart(std::optional<QHostAddress> newAddress)
{
    // Restarting onto the current address counts as no move, so no addressChanged follows.
    if (newAddress && *newAddress == m_address) newAddress.reset();
    m_pendingAddress = newAddress;
    m_restarting = true;
    m_restartTimer.start(m_restartMs);
    emit restartBegan();
}

void SimDevice::finishRestart()
{
    if (m_pendingAddress) {
        const QHostAddress from = m_address;
        m_address = *m_pendingAddress;
        m_pendingAddress.reset();
        emit addressChanged(from, m_address);
    }
    m_restarting = false;
    emit restartEnded();
}

void SimDevice::setFwExtVersion(const QByteArray& version)
{
    // Zeroing first pads a shorter version; a longer one is cut to the field's size with no
    // terminating zero.
    std::memset(m_fwInfoExt.version, 0, sizeof m_fwInfoExt.version);
    std::memcpy(m_fwInfoExt.version, version.constData(), qMin<std::size_t>(version.size(), sizeof m_fwInfoExt.version));
}
