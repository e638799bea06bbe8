// The device's own software over UDP: the device_info service on the
// second channel's port, and the ZQ module (binary frames and its JSON
// information request) on the first channel's port.
//
// "zq" of a device: platform ("0x2240"), name, fw (number), status, config,
// address, desc, access_code ("0x..."; frames with another code are
// ignored), bldr_after_upload, fw_after_upload (default: the image's
// "version=" line, else fw + 1), and the faults bad_checksum_reply (the nth
// reply carries a wrong checksum), refuse_block (that block is answered with
// result 4), silent_after_restart (true: never answers again after a restart).
#pragma once

#include "SimProtocol.h"

#include <QObject>
#include <QUdpSocket>

#include <map>
#include <memory>

class DatagramLog;
class SimDevice;
class SimPlant;

class ModuleResponder : public QObject, public SimProtocol {
    Q_OBJECT
public:
    ModuleResponder(SimPlant& plant, DatagramLog& log, QObject* parent = nullptr);
    ~ModuleResponder() override;

    QString name() const override { return QStringLiteral("module"); }
    bool start(QString& error) override;
    void deviceMoved(SimDevice& device, const QHostAddress& from) override;
    // Plays the ZQ module of `device` on a pseudo-terminal too (9600 Bd frames
    // back to back); its path goes to pathFile.
    bool startSerial(SimDevice& device, const QString& pathFile, QString& error);

private:
    struct ZqState {
        QByteArray image = QByteArray(65536, '\xFF');
        int replies = 0;
        bool restarting = false;
        bool silent = false;
    };
    bool bindSockets(SimDevice& device, QString& error);
    void readInfoSocket(SimDevice& device, QUdpSocket& socket);
    void readZqSocket(SimDevice& device, QUdpSocket& socket);
    QByteArray zqAnswer(SimDevice& device, const QByteArray& frame);
    QByteArray zqJsonAnswer(SimDevice& device) const;

    void readSerial(SimDevice& device);

    int m_master = -1;
    int m_slave = -1;
    QByteArray m_serialPending;
    std::unique_ptr<class QSocketNotifier> m_serialNotifier;
    SimPlant& m_plant;
    DatagramLog& m_log;
    std::map<SimDevice*, std::unique_ptr<QUdpSocket>> m_infoSockets;
    std::map<SimDevice*, std::unique_ptr<QUdpSocket>> m_zqSockets;
    std::map<SimDevice*, ZqState> m_zq;
};
