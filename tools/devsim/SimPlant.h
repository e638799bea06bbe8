// All simulated devices and the address pool they draw from.
#pragma once

#include "SimDevice.h"

#include <memory>
#include <optional>
#include <vector>

class SimPlant {
public:
    SimPlant(const DevSimConfig& config, QObject* deviceParent);

    const std::vector<SimDevice*>& devices() const { return m_devices; }

    // The first pool address that no device has or is about to take.
    std::optional<QHostAddress> freePoolAddress() const;
    // Another device has the address now or takes it at the end of its restart.
    const SimDevice* addressOwner(const QHostAddress& address, const SimDevice* except = nullptr) const;

private:
    std::vector<SimDevice*> m_devices;  // owned by deviceParent
    QList<QHostAddress> m_ipPool;
};
