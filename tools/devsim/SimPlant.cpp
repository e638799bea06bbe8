/*
 * Builds the devices from the description and answers which addresses are taken, counting both
 * current and pending ones.
 */
#include "SimPlant.h"

SimPlant::SimPlant(const DevSimConfig& config, QObject* deviceParent) : m_ipPool(config.ipPool)
{
    for (const SimDeviceSetup& setup : config.devices)
        m_devices.push_back(new SimDevice(setup, config.restartMs, deviceParent));
}

std::optional<QHostAddress> SimPlant::freePoolAddress() const
{
    for (const QHostAddress& address : m_ipPool)
        if (!addressOwner(address)) return address;
    return std::nullopt;
}

const SimDevice* SimPlant::addressOwner(const QHostAddress& address, const SimDevice* except) const
{
    for (const SimDevice* device : m_devices) {
        if (device == except) continue;
        // Counting pending addresses keeps the pool from handing out an address that a restarting
        // device is about to take.
        if (device->address() == address || device->pendingAddress() == address) return device;
    }
    return nullptr;
}
