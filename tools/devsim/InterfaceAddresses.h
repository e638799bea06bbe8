// Puts device addresses on a network interface (with `ip -4 addr`), so the
// kernel answers ARP and ping for them, and takes back what it added.
// Without an interface name every call does nothing.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

class DatagramLog;

class InterfaceAddresses {
public:
    InterfaceAddresses(QString interfaceName, DatagramLog& log);
    ~InterfaceAddresses();

    static bool IsValidInterfaceName(const QString& name);

    bool enabled() const { return !m_interface.isEmpty(); }
    // An address already on the interface counts as success and is left
    // there on exit.
    bool add(const QHostAddress& address, int prefixLength, QString& error);
    void remove(const QHostAddress& address);
    void removeAll();

private:
    bool runIp(const QStringList& arguments, QString& error);

    QString m_interface;
    DatagramLog& m_log;
    QList<QPair<QHostAddress, int>> m_added;
};
