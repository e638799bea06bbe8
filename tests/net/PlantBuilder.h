// Building simulated plants for network tests: addresses in the test
// network's subnet and device descriptions for qra-devsim.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <QtGlobal>

// An address of the lan subnet (QRA_SUBNET, 192.168.1 by default).
inline QString LanIp(int lastOctet, const char* subnetVariable = "QRA_SUBNET")
{
    return QStringLiteral("%1.%2")
        .arg(qEnvironmentVariable(subnetVariable, QStringLiteral("192.168.1")))
        .arg(lastOctet);
}

inline QJsonObject SimDevice(const QString& ip, const char* mac, QJsonObject fields = {})
{
    fields.insert("ip", ip);
    fields.insert("mac", mac);
    return fields;
}

inline QJsonObject SimDevice(int lastOctet, const char* mac, QJsonObject fields = {})
{
    return SimDevice(LanIp(lastOctet), mac, std::move(fields));
}

inline QJsonObject SimPlant(const QJsonArray& devices, QJsonObject top = {})
{
    top.insert("devices", devices);
    return top;
}
