// The device's own web page over HTTP, one listener per device address, so a
// browser pointed at a device sees a page naming its type and MAC.
#pragma once

#include "SimProtocol.h"

#include <QObject>

#include <map>
#include <memory>

class DatagramLog;
class HttpServer;
class SimPlant;

class HttpResponder : public QObject, public SimProtocol {
    Q_OBJECT
public:
    HttpResponder(SimPlant& plant, DatagramLog& log, quint16 port, QObject* parent = nullptr);
    ~HttpResponder() override;

    QString name() const override { return QStringLiteral("http"); }
    bool start(QString& error) override;
    void deviceMoved(SimDevice& device, const QHostAddress& from) override;

private:
    bool listen(SimDevice& device, QString& error);

    SimPlant& m_plant;
    DatagramLog& m_log;
    quint16 m_port;
    std::map<SimDevice*, std::unique_ptr<HttpServer>> m_servers;
};
