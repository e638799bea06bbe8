// The plant description qra-devsim reads: a JSON file listing the devices,
// their records and identities, and fault knobs. Every mistake in it is
// reported with the device index and the field, and nothing is guessed.
#pragma once

#include "FaultKnobs.h"

#include "xport/XPortDef.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

struct SimDeviceSetup {
    int index = 0;                   // position in "devices", for messages
    TMACAddress mac{};
    QHostAddress address;            // 0.0.0.0: the device takes one from the pool
    TXPORTConfiguration record{};
    TXPORT_FW_INFO fwInfo{};
    TXPORT_FW_INFO_EXT fwInfoExt{};
    FaultKnobs faults;
    std::optional<int> restartMs;    // overrides the plant's restart time
    QJsonObject deviceInfo;          // "device_info": the data of the device_info answer
    QJsonObject web;                 // "web": the HTTP server (manifest version, INFO answer)
    QJsonObject zq;                  // "zq": the ZQ module behind the device
};

struct DevSimConfig {
    static constexpr int kDefaultRestartMs = 2000;

    int restartMs = kDefaultRestartMs;
    QList<QHostAddress> ipPool;
    std::vector<SimDeviceSetup> devices;

    // Throws QraError naming the field ("devices[2].mac: ...").
    static DevSimConfig Parse(const QByteArray& json);
    static DevSimConfig Load(const QString& path);
};
