// The XPort's setup console over Telnet, TCP port 9999 of every device
// address. A session negotiates as the device does (WILL ECHO, DO TTYPE and
// a terminal type request), shows "Press Enter for Setup Mode" and, after
// CR, the setup menu, echoing what is typed; 8 or 9 in the menu end it.
#pragma once

#include "SetupConsole.h"
#include "SimProtocol.h"

#include <QObject>
#include <QTcpServer>

#include <map>
#include <memory>

class DatagramLog;
class QTcpSocket;
class SimPlant;
struct telnet_t;

class TelnetConsole : public QObject, public SimProtocol {
    Q_OBJECT
public:
    TelnetConsole(SimPlant& plant, DatagramLog& log, quint16 port, QObject* parent = nullptr);
    ~TelnetConsole() override;

    QString name() const override { return QStringLiteral("telnet"); }
    bool start(QString& error) override;
    void deviceMoved(SimDevice& device, const QHostAddress& from) override;

private:
    struct Session;

    bool listen(SimDevice& device, QString& error);
    void accept(SimDevice& device, QTcpServer& server);

    SimPlant& m_plant;
    DatagramLog& m_log;
    quint16 m_port;
    std::map<SimDevice*, std::unique_ptr<QTcpServer>> m_servers;
};
