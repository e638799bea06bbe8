// The XPort's web server and TFTP server, for devices with a "web" object:
//
//   "web": {"version": "1.4s",            manifest.json's version (none: 404)
//           "manifest": "broken",         answer text that is no JSON ("endless": never ends)
//           "info": {...},                the INFO answer's "data" (else ver_cgi of device_info;
//                                         "endless": the answer never ends)
//           "silent": true,               accept connections and never answer
//           "silent_after_update": true}  after a CGI image the device never answers again
//
// HTTP on port 80 of the device address: /manifest.json, /request.cgi?rq=INFO
// and a small index page. TFTP on port 69: writes under the XPort
// identification (the CGI image: the device restarts and then reports the
// image's "version=" line as its version) or "WEB1" (the web manager: the
// manifest then reports the image's version); other names are refused. Each
// transfer is logged with its name, size, options and CRC-32.
#pragma once

#include "SimProtocol.h"

#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>

#include <map>
#include <memory>

class DatagramLog;
class SimDevice;
class SimPlant;

class WebServer : public QObject, public SimProtocol {
    Q_OBJECT
public:
    WebServer(SimPlant& plant, DatagramLog& log, quint16 port, QObject* parent = nullptr);
    QString name() const override { return QStringLiteral("http"); }
    bool start(QString& error) override;
    void deviceMoved(SimDevice& device, const QHostAddress& from) override;

private:
    bool listen(SimDevice& device, QString& error);
    void serve(SimDevice& device, QTcpSocket* socket);
    SimPlant& m_plant;
    DatagramLog& m_log;
    quint16 m_port;
    std::map<SimDevice*, std::unique_ptr<QTcpServer>> m_servers;
};

class TftpServer : public QObject, public SimProtocol {
    Q_OBJECT
public:
    TftpServer(SimPlant& plant, DatagramLog& log, quint16 port, QObject* parent = nullptr);
    ~TftpServer() override;
    QString name() const override { return QStringLiteral("tftp"); }
    bool start(QString& error) override;
    void deviceMoved(SimDevice& device, const QHostAddress& from) override;

private:
    struct Transfer;
    bool bindSocket(SimDevice& device, QString& error);
    void readRequests(SimDevice& device, QUdpSocket& socket);
    void readData(Transfer* transfer);
    void finish(Transfer* transfer);
    SimPlant& m_plant;
    DatagramLog& m_log;
    quint16 m_port;
    std::map<SimDevice*, std::unique_ptr<QUdpSocket>> m_sockets;
    std::map<Transfer*, std::unique_ptr<Transfer>> m_transfers;
};
