// The XPort module's UDP protocol, device side: identification, reading and
// writing the configuration record, and IP-SETUP by MAC.
//
// One socket on the wildcard address receives broadcasts; one socket per
// device, bound to the device's address, receives its unicasts and sends every
// reply, so each device answers from its own address.
#pragma once

#include "SimProtocol.h"

#include <QObject>
#include <QUdpSocket>

#include <netinet/in.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class DatagramLog;
class SimDevice;
class SimPlant;

class XPortResponder : public QObject, public SimProtocol {
    Q_OBJECT
public:
    XPortResponder(SimPlant& plant, DatagramLog& log, quint16 port, QObject* parent = nullptr);
    ~XPortResponder() override;

    QString name() const override { return QStringLiteral("xport"); }
    bool start(QString& error) override;
    void deviceMoved(SimDevice& device, const QHostAddress& from) override;

    // Sort of a received datagram: its type when a device acts on it, and a
    // text for the log ("F8 config request", "ignored: short (3 bytes)").
    struct Classified {
        std::optional<uint8_t> type;
        QString what;
    };
    static Classified Classify(const QByteArray& bytes);

private:
    struct Request {
        QByteArray bytes;
        uint8_t type = 0;
        QHostAddress sender;
        quint16 senderPort = 0;
    };

    bool bindDeviceSocket(SimDevice& device, QString& error);
    void readBroadcastSocket();
    void readDeviceSocket(SimDevice& device, QUdpSocket& socket);

    // Why the device does not act on the request now, or empty when it does.
    QString refusal(SimDevice& device, const Request& request) const;
    void act(SimDevice& device, const Request& request);
    void reply(SimDevice& device, const Request& request, QByteArray bytes, const QString& what,
               std::function<void()> afterSent = {});
    // The address a write or IP-SETUP asks for; 0.0.0.0 draws one from the pool.
    std::optional<QHostAddress> newAddressFor(SimDevice& device, in_addr requested);

    SimPlant& m_plant;
    DatagramLog& m_log;
    quint16 m_port;
    QUdpSocket m_broadcastSocket;
    std::map<SimDevice*, std::unique_ptr<QUdpSocket>> m_deviceSockets;
};
