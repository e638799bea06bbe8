#include "SimulatorHost.h"

#include "HttpResponder.h"
#include "Ipv4.h"
#include "SerialConsole.h"
#include "ModuleResponder.h"
#include "TelnetConsole.h"
#include "WebAndTftp.h"
#include "XPortResponder.h"

SimulatorHost::SimulatorHost(DevSimConfig config, DevSimOptions options, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_options(std::move(options)),
      m_addresses(m_options.interfaceName, m_log)
{
    // A restart time given on the command line replaces the description's, and it is in place
    // before start passes the config to the plant.
    if (m_options.restartMs) m_config.restartMs = *m_options.restartMs;
}

SimulatorHost::~SimulatorHost()
{
    // The protocols and their sockets are destroyed before the interface addresses are taken back.
    m_protocols.clear();
    stop();
}

bool SimulatorHost::start(QString& error)
{
    if (!m_options.logPath.isEmpty() && !m_log.open(m_options.logPath, error)) return false;

    m_plant = std::make_unique<SimPlant>(m_config, this);
    for (SimDevice* device : m_plant->devices()) {
        if (device->address().toIPv4Address() == 0) {
            const auto pooled = m_plant->freePoolAddress();
            if (!pooled) {
                error = QStringLiteral("devices[%1].ip: 0.0.0.0 asks for a pool address, but ip_pool has none left")
                            .arg(device->index());
                return false;
            }
            device->setAddress(*pooled);
        }
        if (!m_addresses.add(device->address(), prefixLength(*device), error)) return false;
        watch(*device);
    }

    m_protocols.push_back(std::make_unique<XPortResponder>(*m_plant, m_log, m_options.port));
    auto modules = std::make_unique<ModuleResponder>(*m_plant, m_log);
    // The serial module goes to the first device with a non-empty zq object, and it is started
    // before any protocol opens its UDP sockets.
    if (!m_options.zqSerialPathFile.isEmpty()) {
        SimDevice* zqDevice = nullptr;
        for (SimDevice* d : m_plant->devices())
            if (!zqDevice && !d->zq().isEmpty()) zqDevice = d;
        if (!zqDevice) {
            error = QStringLiteral("--zq-serial: no device has a \"zq\" module");
            return false;
        }
        if (!modules->startSerial(*zqDevice, m_options.zqSerialPathFile, error)) return false;
    }
    m_protocols.push_back(std::move(modules));
    // An HTTP port of 0 leaves out both web responders; TFTP always runs.
    if (m_options.httpPort != 0)
        m_protocols.push_back(std::make_unique<WebServer>(*m_plant, m_log, m_options.httpPort));
    m_protocols.push_back(std::make_unique<TftpServer>(*m_plant, m_log, m_options.tftpPort));
    if (m_options.httpPort != 0)
        m_protocols.push_back(std::make_unique<HttpResponder>(*m_plant, m_log, m_options.httpPort));
    if (m_options.telnetPort != 0)
        m_protocols.push_back(std::make_unique<TelnetConsole>(*m_plant, m_log, m_options.telnetPort));
    // The first protocol that fails ends start; the ones before it stay open until the host is
    // destroyed.
    for (auto& protocol : m_protocols)
        if (!protocol->start(error)) return false;
    if (!m_options.serialPathFile.isEmpty()) {
        // The serial console plays the plant's first device.
        const SimDevice* device = m_plant->devices().empty() ? nullptr : m_plant->devices().front();
        // With no devices, the console runs with a null device, and its banner and parameters
        // leave out the device's lines.
        m_serial = new SerialConsole(m_log, device, m_options.serialWindowMs, this);
        if (!m_serial->start(m_options.serialPathFile, error)) return false;
    }
    if (!m_options.zqs16.pathFile.isEmpty()) {
        m_zqs16 = new Zqs16Transmitter(m_log, m_options.zqs16, this);
        if (!m_zqs16->start(error)) return false;
    }

    m_log.event(QString(), QStringLiteral("ready"),
                {{"devices", int(m_plant->devices().size())}, {"port", m_options.port}, {"restart_ms", m_config.restartMs}});
    return true;
}

void SimulatorHost::stop()
{
    m_addresses.removeAll();
}

void SimulatorHost::command(const QString& line)
{
    const QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
    // Only a first word of "zqs16" goes to the transmitter; a command it rejects is logged as
    // unknown.
    if (!words.isEmpty() && words[0] == QStringLiteral("zqs16")) {
        if (!m_zqs16 || !m_zqs16->command(words))
            m_log.event(QString(), QStringLiteral("error: unknown command"), {{"command", line}});
        return;
    }
    if (m_serial) m_serial->command(line);
    else m_log.event(QString(), QStringLiteral("error: no serial console for the command"), {{"command", line}});
}

void SimulatorHost::watch(SimDevice& device)
{
    connect(&device, &SimDevice::restartBegan, this, [this, &device] {
        QJsonObject details{{"restart_ms", device.restartMs()}};
        if (device.pendingAddress()) details.insert("to", device.pendingAddress()->toString());
        m_log.event(device.macText(), QStringLiteral("restart begin"), details);
    });
    connect(&device, &SimDevice::addressChanged, this,
            [this, &device](const QHostAddress& from, const QHostAddress& to) { deviceMoved(device, from, to); });
    connect(&device, &SimDevice::restartEnded, this, [this, &device] {
        m_log.event(device.macText(), QStringLiteral("restart end"), {{"address", device.address().toString()}});
    });
}

void SimulatorHost::deviceMoved(SimDevice& device, const QHostAddress& from, const QHostAddress& to)
{
    QString error;
    // A failure to add the new address is logged, but the move goes on.
    if (!m_addresses.add(to, prefixLength(device), error)) m_log.event(device.macText(), QStringLiteral("error: ") + error);
    // The old address is removed only when no other device has it or is about to take it.
    if (!m_plant->addressOwner(from, &device)) m_addresses.remove(from);
    for (auto& protocol : m_protocols) protocol->deviceMoved(device, from);
    m_log.event(device.macText(), QStringLiteral("address moved"), {{"from", from.toString()}, {"to", to.toString()}});
}

int SimulatorHost::prefixLength(const SimDevice& device) const
{
    // A mask of all zeros would claim every address for this link; a host
    // route does no harm instead.
    const int prefix = PrefixLengthOfMaskBits(device.maskBits());
    // For example, a prefix of 0 becomes 32, while 24 passes through unchanged.
    return prefix == 0 ? 32 : prefix;
}
