/*
 * Answers the XPort UDP discovery and configuration protocol on one port. One socket is bound to
 * every IPv4 address and receives broadcasts; each device also has its own socket bound to its
 * address, which receives unicasts and sends all replies. Every datagram is first classified as a
 * request or rejected with a reason for the log. refusal then applies the device's fault settings,
 * and act builds the answer or applies a configuration. reply can alter the answer, delay it and
 * then run a follow-up step; config writes use this to restart the device only after the
 * acknowledgement has gone out. newAddressFor picks the address a device restarts on, and SimPlant
 * supplies the pool and address owners for it.
 */
#include "XPortResponder.h"

#include "DatagramLog.h"
#include "Ipv4.h"
#include "SimPlant.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTimer>

#include <span>

namespace {

constexpr auto kBindMode = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;

// This returns a view of the QByteArray's bytes, not a copy. It is valid only while that array is
// alive and unchanged.
std::span<const uint8_t> Bytes(const QByteArray& data)
{
    return {reinterpret_cast<const uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

QByteArray ToByteArray(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QString TypeName(uint8_t type)
{
    switch (type) {
    case xptFWInfoRequest: return QStringLiteral("F6 identification request");
    case xptFWInfoExtRequest: return QStringLiteral("F4 extended identification request");
    case xptConfigRequest: return QStringLiteral("F8 config request");
    case xptConfigWrite: return QStringLiteral("FA config write");
    case xptNetConfigWrite: return QStringLiteral("FD network config write");
    case xptIPSetup: return QStringLiteral("FC IP-SETUP");
    case xptFWInfoReply: return QStringLiteral("F7 identification reply");
    case xptFWInfoExtReply: return QStringLiteral("F5 extended identification reply");
    case xptConfigReply: return QStringLiteral("F9 config reply");
    case xptConfigAck: return QStringLiteral("FB config acknowledgement");
    // An unknown type is shown as two upper-case hex digits. For example, type 3 gives "type 03".
    default: return QStringLiteral("type %1").arg(QString::number(type, 16).rightJustified(2, QLatin1Char('0')).toUpper());
    }
}

bool IsRequest(uint8_t type)
{
    return type == xptFWInfoRequest || type == xptFWInfoExtRequest || type == xptConfigRequest ||
           type == xptConfigWrite || type == xptNetConfigWrite || type == xptIPSetup;
}

bool IsIPSetupFor(const SimDevice& device, const QByteArray& bytes)
{
    const auto packet = ReadXPortPacket<TXPORTPacket_IPSetup>(Bytes(bytes));
    // Only the last two MAC bytes are compared. Every device whose fifth and sixth bytes match
    // takes the packet.
    return packet.mac5 == device.mac()[4] && packet.mac6 == device.mac()[5];
}

}  // namespace

XPortResponder::XPortResponder(SimPlant& plant, DatagramLog& log, quint16 port, QObject* parent)
    : QObject(parent), m_plant(plant), m_log(log), m_port(port)
{
}

XPortResponder::~XPortResponder() = default;

// The checks run in this order: header length, three zero bytes, a known type, a request type, the
// minimum size for that type, and the IP-SETUP text. The first check that fails gives a type of
// nullopt and the reason for the log. A datagram that passes all of them gives its type and its
// name.
XPortResponder::Classified XPortResponder::Classify(const QByteArray& bytes)
{
    const auto data = Bytes(bytes);
    if (data.size() < sizeof(TXPORTPacket_Header))
        return {std::nullopt, QStringLiteral("ignored: short (%1 bytes)").arg(data.size())};
    if (data[0] != 0 || data[1] != 0 || data[2] != 0)
        return {std::nullopt, QStringLiteral("ignored: header bytes not zero")};
    const uint8_t type = data[3];
    if (XPortMinPacketSize(type) == 0)
        return {std::nullopt, QStringLiteral("ignored: unknown %1").arg(TypeName(type))};
    if (!IsRequest(type)) return {std::nullopt, QStringLiteral("ignored: %1 is a reply").arg(TypeName(type))};
    if (!XPortPacketType(data))
        return {std::nullopt, QStringLiteral("ignored: short %1 (%2 of %3 bytes)")
                                  .arg(TypeName(type))
                                  .arg(data.size())
                                  .arg(XPortMinPacketSize(type))};
    if (type == xptIPSetup) {
        const auto packet = ReadXPortPacket<TXPORTPacket_IPSetup>(data);
        if (std::memcmp(packet.tag, "IP-SETUP", sizeof packet.tag) != 0)
            return {std::nullopt, QStringLiteral("ignored: FC without the IP-SETUP text")};
    }
    return {type, TypeName(type)};
}

bool XPortResponder::start(QString& error)
{
    // The shared bind mode lets this wildcard socket and each device's socket on a specific
    // address all hold the same port.
    if (!m_broadcastSocket.bind(QHostAddress::AnyIPv4, m_port, kBindMode)) {
        error = QStringLiteral("cannot bind 0.0.0.0:%1: %2").arg(m_port).arg(m_broadcastSocket.errorString());
        return false;
    }
    connect(&m_broadcastSocket, &QUdpSocket::readyRead, this, &XPortResponder::readBroadcastSocket);
    for (SimDevice* device : m_plant.devices())
        if (!bindDeviceSocket(*device, error)) return false;
    return true;
}

bool XPortResponder::bindDeviceSocket(SimDevice& device, QString& error)
{
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(device.address(), m_port, kBindMode)) {
        error = QStringLiteral("device %1: cannot bind %2: %3")
                    .arg(device.macText(), EndpointText(device.address(), m_port), socket->errorString());
        // On failure, any older socket for the device is removed too. A later reply then logs "no
        // socket to reply from" instead of sending from a stale address.
        m_deviceSockets.erase(&device);
        return false;
    }
    QUdpSocket* raw = socket.get();
    connect(raw, &QUdpSocket::readyRead, this, [this, &device, raw] { readDeviceSocket(device, *raw); });
    m_deviceSockets[&device] = std::move(socket);
    return true;
}

void XPortResponder::deviceMoved(SimDevice& device, const QHostAddress& /*from*/)
{
    m_deviceSockets.erase(&device);
    QString error;
    if (!bindDeviceSocket(device, error)) m_log.event(device.macText(), QStringLiteral("error: ") + error);
}

void XPortResponder::readBroadcastSocket()
{
    while (m_broadcastSocket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_broadcastSocket.receiveDatagram();
        const QHostAddress dst = datagram.destinationAddress();
        const Classified what = Classify(datagram.data());

        // Unicasts to other addresses of the host land here too; only
        // broadcasts are for the devices.
        std::vector<SimDevice*> addressed;
        for (SimDevice* device : m_plant.devices())
            if (dst.isNull() || IsBroadcastFor(dst, device->address(), device->maskBits())) addressed.push_back(device);

        // Each datagram is logged once, whatever happens to it. Its reason is "not addressed" when
        // no device matched, or else the classification result.
        m_log.received(datagram.senderAddress(), datagram.senderPort(), dst, datagram.destinationPort(), QString(),
                       datagram.data(), addressed.empty() ? QStringLiteral("ignored: not addressed to a device") : what.what);
        if (!what.type) continue;

        const Request request{datagram.data(), *what.type, datagram.senderAddress(), quint16(datagram.senderPort())};
        for (SimDevice* device : addressed) {
            // An IP-SETUP for another MAC is skipped without a log entry for that device. Each
            // other device is refused or acted on separately, so one broadcast can get several
            // replies.
            if (request.type == xptIPSetup && !IsIPSetupFor(*device, request.bytes)) continue;
            const QString refused = refusal(*device, request);
            if (refused.isEmpty())
                act(*device, request);
            else
                m_log.event(device->macText(), refused);
        }
    }
}

void XPortResponder::readDeviceSocket(SimDevice& device, QUdpSocket& socket)
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram();
        const Classified what = Classify(datagram.data());
        // An unclassified datagram gets type 0. In that case refused holds the classification
        // reason, so act is never called with it.
        const Request request{datagram.data(), what.type.value_or(0), datagram.senderAddress(),
                              quint16(datagram.senderPort())};
        QString refused = what.type ? refusal(device, request) : what.what;
        if (refused.isEmpty() && request.type == xptIPSetup && !IsIPSetupFor(device, request.bytes))
            refused = QStringLiteral("ignored: IP-SETUP for another MAC");
        m_log.received(datagram.senderAddress(), datagram.senderPort(), datagram.destinationAddress(),
                       datagram.destinationPort(), device.macText(), datagram.data(),
                       refused.isEmpty() ? what.what : refused);
        if (refused.isEmpty()) act(device, request);
    }
}

QString XPortResponder::refusal(SimDevice& device, const Request& /*request*/) const
{
    if (device.isRestarting()) return QStringLiteral("restarting: silent");
    if (device.faults().silent) return QStringLiteral("silent");
    // drop is a probability per packet. For example, 0.25 refuses about one request in four, and
    // each device rolls separately.
    if (device.faults().drop > 0 && QRandomGenerator::global()->generateDouble() < device.faults().drop)
        return QStringLiteral("dropped");
    return {};
}

void XPortResponder::act(SimDevice& device, const Request& request)
{
    const auto data = Bytes(request.bytes);
    switch (request.type) {
    case xptFWInfoRequest:
        reply(device, request, ToByteArray(MakeFWInfoReply(device.fwInfo())), TypeName(xptFWInfoReply));
        break;
    case xptFWInfoExtRequest:
        reply(device, request, ToByteArray(MakeFWInfoExtReply(device.fwInfoExt())), TypeName(xptFWInfoExtReply));
        break;
    case xptConfigRequest:
        reply(device, request, ToByteArray(MakeConfigReply(device.record())), TypeName(xptConfigReply));
        break;
    case xptConfigWrite:
    case xptNetConfigWrite: {
        const bool withNetwork = request.type == xptNetConfigWrite;
        const auto packet = ReadXPortPacket<TXPORTPacket_Configuration>(data);
        // The record is applied before the acknowledgement is built. newAddressFor returns nullopt
        // when the requested address is refused, and its log then says the device keeps its
        // current address.
        device.applyRecord(packet.config, withNetwork);
        std::optional<QHostAddress> moveTo;
        if (withNetwork) moveTo = newAddressFor(device, packet.config.IPAddress);
        reply(device, request, ToByteArray(MakeXPortRequest(xptConfigAck)), TypeName(xptConfigAck),
              [&device, moveTo] { device.restart(moveTo); });
        break;
    }
    case xptIPSetup: {
        const auto packet = ReadXPortPacket<TXPORTPacket_IPSetup>(data);
        // The record keeps what was asked for: 0.0.0.0 means "obtain one".
        TXPORTConfiguration record = device.record();
        record.IPAddress = packet.ip;
        device.applyRecord(record, true);
        device.restart(newAddressFor(device, packet.ip));
        break;
    }
    default: break;
    }
}

void XPortResponder::reply(SimDevice& device, const Request& request, QByteArray bytes, const QString& what,
                           std::function<void()> afterSent)
{
    const FaultKnobs& faults = device.faults();
    // Faults change a copy of the reply before it is sent. For example, truncateTo 10 on a 30-byte
    // reply sends 10 bytes, and wrongType replaces byte 3, the type byte.
    if (faults.wrongType && bytes.size() > 3) bytes[3] = static_cast<char>(*faults.wrongType);
    if (faults.truncateTo && *faults.truncateTo < bytes.size()) bytes.truncate(*faults.truncateTo);

    // device is captured by reference. The restarting check and the socket lookup run only when
    // the send actually happens, which can be after the delay.
    auto send = [this, &device, request, bytes, what, afterSent] {
        if (device.isRestarting()) {
            m_log.event(device.macText(), QStringLiteral("reply not sent: restarting"));
            return;
        }
        const auto it = m_deviceSockets.find(&device);
        if (it == m_deviceSockets.end()) {
            m_log.event(device.macText(), QStringLiteral("error: no socket to reply from"));
        } else {
            // Logged first: whoever has the reply finds it in the log already.
            QUdpSocket& socket = *it->second;
            m_log.sent(socket.localAddress(), socket.localPort(), request.sender, request.senderPort, device.macText(),
                       bytes, what);
            if (socket.writeDatagram(bytes, request.sender, request.senderPort) != bytes.size())
                m_log.event(device.macText(), QStringLiteral("error: sending %1 failed: %2").arg(what, socket.errorString()));
        }
        // afterSent also runs when there is no socket or the write fails. It does not run when the
        // device was already restarting.
        if (afterSent) afterSent();
    };
    if (faults.delayMs > 0)
        QTimer::singleShot(faults.delayMs, this, send);
    else
        send();
}

std::optional<QHostAddress> XPortResponder::newAddressFor(SimDevice& device, in_addr requested)
{
    if (requested.s_addr == 0) {
        const auto pooled = m_plant.freePoolAddress();
        if (!pooled)
            m_log.event(device.macText(), QStringLiteral("error: ip_pool has no free address; the device keeps %1")
                                              .arg(device.address().toString()));
        return pooled;
    }
    const QHostAddress address = ToHostAddress(requested);
    if (address.isMulticast() || address == QHostAddress(QHostAddress::Broadcast)) {
        m_log.event(device.macText(), QStringLiteral("error: %1 cannot be a device address; the device keeps %2")
                                          .arg(address.toString(), device.address().toString()));
        return std::nullopt;
    }
    // The device itself is passed as the one to exclude, so asking for its own current address
    // finds no other owner and is allowed.
    if (const SimDevice* owner = m_plant.addressOwner(address, &device)) {
        m_log.event(device.macText(), QStringLiteral("error: %1 belongs to %2; the device keeps %3")
                                          .arg(address.toString(), owner->macText(), device.address().toString()));
        return std::nullopt;
    }
    return address;
}
