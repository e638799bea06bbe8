// Builds the plant from its description, gives the devices their addresses,
// starts every device-side protocol and follows devices when they move.
#pragma once

#include "DatagramLog.h"
#include "DevSimConfig.h"
#include "InterfaceAddresses.h"
#include "SimPlant.h"
#include "SimProtocol.h"

#include <QObject>

#include <memory>

#include "Zqs16Transmitter.h"

class SerialConsole;
#include <optional>
#include <vector>

struct DevSimOptions {
    QString logPath;
    QString interfaceName;  // empty: the device addresses must already exist
    quint16 port = XPORT_UDP_PORT;
    std::optional<int> restartMs;  // replaces the description's "restart_ms"
    quint16 telnetPort = 9999;     // the setup console on every device address; 0: none
    QString serialPathFile;        // non-empty: a serial console, its device path written here
    int serialWindowMs = 3000;     // how long after a power cycle "x" brings the prompt
    QString zqSerialPathFile;      // non-empty: the first ZQ module also on a pseudo-terminal
    // The devices' web server; 0: none. A device with a "web" object gets the
    // XPort's (manifest, INFO, TFTP beside it), every other one a plain page.
    quint16 httpPort = 80;
    quint16 tftpPort = 69;         // TFTP server of the same devices
    Zqs16Options zqs16;            // a ZQS-16 transmitter when its pathFile is set
};

class SimulatorHost : public QObject {
    Q_OBJECT
public:
    SimulatorHost(DevSimConfig config, DevSimOptions options, QObject* parent = nullptr);
    ~SimulatorHost() override;

    // False with a message when a socket, the log or an address cannot be set up.
    bool start(QString& error);
    // Takes back the interface addresses it added.
    void stop();
    // A line of the control input (the serial console's commands).
    void command(const QString& line);

private:
    void watch(SimDevice& device);
    void deviceMoved(SimDevice& device, const QHostAddress& from, const QHostAddress& to);
    int prefixLength(const SimDevice& device) const;

    DevSimConfig m_config;
    DevSimOptions m_options;
    DatagramLog m_log;
    InterfaceAddresses m_addresses;
    std::unique_ptr<SimPlant> m_plant;
    std::vector<std::unique_ptr<SimProtocol>> m_protocols;
    SerialConsole* m_serial = nullptr;  // a child
    Zqs16Transmitter* m_zqs16 = nullptr;  // a child
};
