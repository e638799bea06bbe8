/*
 * Simulates the ZQ module behind each device and the device_info service. bindSockets opens UDP
 * sockets on the record's Channel2 port (device_info) and Channel1 port (ZQ), only for devices
 * with the matching JSON object. startSerial can also serve one device's ZQ frames over a
 * pseudo-terminal. Binary frames from both paths go through zqAnswer, which validates them and
 * acts on the command code. The handled commands report module info, store firmware blocks, check
 * the image CRC and restart the module. The per-device ZqState in m_zq (image, reply count,
 * restart and silence flags) is shared by serial and UDP. Edits made to the device's zq JSON, such
 * as firmware, platform and name, persist and show in later answers.
 */
#include "ModuleResponder.h"

#include "DatagramLog.h"
#include "RawPty.h"
#include "SimPlant.h"

#include "firmware/CRC.h"
#include "firmware/ZQFrames.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

namespace {

// Numbers may be JSON numbers (truncated) or strings parsed with base 0, so "0x1F" and "31" both
// give 31; anything else, or a bad string, yields def.
uint32_t Number(const QJsonValue& v, uint32_t def)
{
    if (v.isDouble()) return uint32_t(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const uint value = v.toString().toUInt(&ok, 0);
        if (ok) return value;
    }
    return def;
}

// Layout: "ZQ", address, total length, the byte 3, code, body, checksum over all earlier bytes;
// the length is body plus 7, so a 25-byte body gives 32 and the body must stay under 249 bytes.
QByteArray Frame(uint8_t address, uint8_t code, const QByteArray& body)
{
    QByteArray f("ZQ");
    f.append(char(address));
    f.append(char(body.size() + 7));
    f.append(char(3));
    f.append(char(code));
    f.append(body);
    f.append(char(ZQChecksum(f.constData(), int(f.size()))));
    return f;
}

// Little-endian: value 0x1234 with 2 bytes writes 0x34 then 0x12; out must already reach offset +
// bytes.
void PutLE(QByteArray& out, int offset, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[offset + i] = char(value >> (8 * i));
}

}  // namespace

ModuleResponder::ModuleResponder(SimPlant& plant, DatagramLog& log, QObject* parent)
    : QObject(parent), m_plant(plant), m_log(log)
{
}

ModuleResponder::~ModuleResponder()
{
    // The notifier goes first so it never watches a descriptor that has just been closed.
    m_serialNotifier.reset();
    if (m_master >= 0) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
}

bool ModuleResponder::startSerial(SimDevice& device, const QString& pathFile, QString& error)
{
    RawPty pty;
    const bool opened = OpenRawPty(pathFile, pty, error);
    m_master = pty.master;  // closed by the destructor either way
    m_slave = pty.slave;
    if (!opened) return false;
    m_serialNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    // The notifier reads the master side; the device is captured by reference for every later
    // read.
    connect(m_serialNotifier.get(), &QSocketNotifier::activated, this, [this, &device] { readSerial(device); });
    return true;
}

void ModuleResponder::readSerial(SimDevice& device)
{
    char buffer[4096];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    // Errors and end of file are ignored; the notifier will fire again.
    if (n <= 0) return;
    m_serialPending.append(buffer, n);
    // Frames come back to back; a byte that cannot start one is dropped.
    while (!m_serialPending.isEmpty()) {
        // Junk is dropped one byte at a time until "ZQ" leads the buffer; a single leftover byte
        // is kept, since it may be the first half of "ZQ".
        if (!m_serialPending.startsWith("ZQ") && m_serialPending.size() >= 2) {
            m_serialPending.remove(0, 1);
            continue;
        }
        // Byte 3 is the frame's total length, so the loop waits until that many bytes have
        // arrived.
        if (m_serialPending.size() < 4 || m_serialPending.size() < uint8_t(m_serialPending[3])) break;
        const QByteArray frame = m_serialPending.left(uint8_t(m_serialPending[3]));
        m_serialPending.remove(0, frame.size());
        m_log.event(device.macText(), QStringLiteral("zq serial frame"), {{"hex", QString::fromLatin1(frame.toHex())}});
        ZqState& state = m_zq[&device];
        // While silent or restarting, frames are consumed and logged but get no answer.
        if (state.silent || state.restarting) continue;
        QByteArray out = zqAnswer(device, frame);
        if (out.isEmpty()) continue;
        // The reply counter is shared with the UDP path; when it reaches bad_checksum_reply (say
        // 2, the second answer) that answer's last byte is bumped by one.
        if (++state.replies == int(Number(device.zq().value("bad_checksum_reply"), 0)))
            out[out.size() - 1] = char(out[out.size() - 1] + 1);
        (void)!::write(m_master, out.constData(), std::size_t(out.size()));
    }
}

bool ModuleResponder::start(QString& error)
{
    // Stops at the first device whose sockets cannot be bound.
    for (SimDevice* device : m_plant.devices())
        if (!bindSockets(*device, error)) return false;
    return true;
}

void ModuleResponder::deviceMoved(SimDevice& device, const QHostAddress&)
{
    QString error;
    // Assigning into the socket maps destroys the sockets bound to the old address; a bind failure
    // is only logged.
    if (!bindSockets(device, error)) m_log.event(device.macText(), QStringLiteral("error: ") + error);
}

bool ModuleResponder::bindSockets(SimDevice& device, QString& error)
{
    // Shared by both sockets; reader is a member-function pointer, so each socket's readyRead
    // calls its own reader. ShareAddress lets other sockets bind the same address and port.
    auto open = [&](std::map<SimDevice*, std::unique_ptr<QUdpSocket>>& sockets, quint16 port, auto reader) {
        auto socket = std::make_unique<QUdpSocket>();
        if (!socket->bind(device.address(), port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            error = QStringLiteral("cannot bind %1:%2: %3").arg(device.address().toString()).arg(port).arg(socket->errorString());
            return false;
        }
        QUdpSocket* raw = socket.get();
        connect(raw, &QUdpSocket::readyRead, this, [this, &device, raw, reader] { (this->*reader)(device, *raw); });
        sockets[&device] = std::move(socket);
        return true;
    };
    if (!device.deviceInfo().isEmpty() && !open(m_infoSockets, device.record().Channel2.LocalPort, &ModuleResponder::readInfoSocket))
        return false;
    if (!device.zq().isEmpty() && !open(m_zqSockets, device.record().Channel1.LocalPort, &ModuleResponder::readZqSocket))
        return false;
    return true;
}

void ModuleResponder::readInfoSocket(SimDevice& device, QUdpSocket& socket)
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket.receiveDatagram();
        m_log.received(d.senderAddress(), quint16(d.senderPort()), d.destinationAddress(), quint16(d.destinationPort()),
                       device.macText(), d.data(), QStringLiteral("device_info request"));
        // Every request is logged, but while the device restarts or is silent none is answered.
        if (device.isRestarting() || device.faults().silent) continue;
        const QJsonObject request = QJsonDocument::fromJson(d.data()).object();
        // The answer echoes the request's "request" field, or an empty string when the datagram is
        // not a JSON object. "message" and "response" from device_info override it, and the other
        // keys become "data". For example, {"message":"ok","ver_xpt":"1"} gives
        // {"response":...,"message":"ok","data":{"ver_xpt":"1"}}.
        QJsonObject answer{{"response", request.value("request").toString()}};
        const QJsonObject info = device.deviceInfo();
        if (info.contains("message")) answer.insert("message", info.value("message"));
        if (info.contains("response")) answer.insert("response", info.value("response"));
        QJsonObject data = info;
        data.remove("message");
        data.remove("response");
        answer.insert("data", data);
        const QByteArray bytes = QJsonDocument(answer).toJson(QJsonDocument::Compact);
        socket.writeDatagram(bytes, d.senderAddress(), quint16(d.senderPort()));
        m_log.sent(device.address(), socket.localPort(), d.senderAddress(), quint16(d.senderPort()), device.macText(), bytes,
                   QStringLiteral("device_info answer"));
    }
}

QByteArray ModuleResponder::zqJsonAnswer(SimDevice& device) const
{
    const QJsonObject zq = device.zq();
    const QJsonObject info = device.deviceInfo();
    // Each version comes from device_info first, then from the zq object, and is an empty string
    // when neither has it.
    QJsonObject data{{"ver_cgi", info.value("ver_cgi").toString(zq.value("ver_cgi").toString())},
                     {"ver_cpk", info.value("ver_cpk").toString(zq.value("ver_cpk").toString())},
                     {"ver_xpt", info.value("ver_xpt").toString(zq.value("ver_xpt").toString())}};
    QJsonObject answer{{"response", "device_info"},
                       {"saddr", int(Number(zq.value("address"), 1))},
                       {"sdesc", zq.value("desc").toString()},
                       {"data", data}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

void ModuleResponder::readZqSocket(SimDevice& device, QUdpSocket& socket)
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket.receiveDatagram();
        const QByteArray in = d.data();
        // Any datagram beginning with '{' gets the JSON answer, whatever it holds.
        const bool json = in.startsWith('{');
        m_log.received(d.senderAddress(), quint16(d.senderPort()), d.destinationAddress(), quint16(d.destinationPort()),
                       device.macText(), in, json ? QStringLiteral("zq json request") : QStringLiteral("zq frame"));
        ZqState& state = m_zq[&device];
        // Unlike the serial path, the device's own silent fault also mutes this socket.
        if (device.faults().silent || state.silent || state.restarting) continue;
        QByteArray out = json ? zqJsonAnswer(device) : zqAnswer(device, in);
        if (out.isEmpty()) continue;
        // Only binary answers count toward bad_checksum_reply; JSON answers are never corrupted.
        if (!json && ++state.replies == int(Number(device.zq().value("bad_checksum_reply"), 0)))
            out[out.size() - 1] = char(out[out.size() - 1] + 1);
        socket.writeDatagram(out, d.senderAddress(), quint16(d.senderPort()));
        m_log.sent(device.address(), socket.localPort(), d.senderAddress(), quint16(d.senderPort()), device.macText(), out,
                   json ? QStringLiteral("zq json answer") : QStringLiteral("zq answer"));
    }
}

QByteArray ModuleResponder::zqAnswer(SimDevice& device, const QByteArray& f)
{
    QJsonObject& zq = device.zq();
    ZqState& state = m_zq[&device];
    const uint8_t address = uint8_t(Number(zq.value("address"), 1));
    // A frame is kept only if it has at least 12 bytes, begins with "ZQ", has a length byte equal
    // to the datagram size and passes the checksum over all its bytes.
    if (f.size() < 12 || !f.startsWith("ZQ") || uint8_t(f[3]) != f.size() || ZQChecksum(f.constData(), int(f.size())) != 0) {
        m_log.event(device.macText(), QStringLiteral("zq: ignored a malformed frame"));
        return {};
    }
    uint32_t code = 0;
    // Bytes 6 to 9 hold the access code in little-endian order.
    for (int i = 0; i < 4; ++i) code |= uint32_t(uint8_t(f[6 + i])) << (8 * i);
    if (code != Number(zq.value("access_code"), kDefaultZQAccessCode)) {
        m_log.event(device.macText(), QStringLiteral("zq: ignored a frame with a wrong access code"));
        return {};
    }
    // A 6-byte body with the result at offset 4 and 0xFF at 5, sent with the request code plus
    // one.
    auto result = [&](uint8_t r) {
        QByteArray body(6, '\0');
        body[4] = char(r);
        body[5] = char(0xFF);
        return Frame(address, uint8_t(f[5] + 1), body);
    };
    switch (uint8_t(f[5])) {
    case zqcInfo: {
        // Info body layout: fw (4 bytes at 0), config (2 at 4), status (2 at 6), platform (2 at
        // 8), name up to 10 Latin-1 bytes at 12, bldr_result (2 at 22), 0xFF at 24; bytes 10 and
        // 11 stay zero.
        QByteArray body(25, '\0');
        PutLE(body, 0, Number(zq.value("fw"), 100), 4);
        PutLE(body, 4, Number(zq.value("config"), 0), 2);
        PutLE(body, 6, Number(zq.value("status"), 0), 2);
        PutLE(body, 8, Number(zq.value("platform"), 0), 2);
        const QByteArray name = zq.value("name").toString().toLatin1().left(10);
        for (int i = 0; i < name.size(); ++i) body[12 + i] = name[i];
        PutLE(body, 22, Number(zq.value("bldr_result"), 0), 2);
        body[24] = char(0xFF);
        return Frame(address, 0x11, body);
    }
    case zqcWriteBlock: {
        // Bytes 10 and 11 give the block number; a block equal to refuse_block is answered with
        // result 4 and not stored.
        const uint16_t block = uint16_t(uint8_t(f[10]) | (uint8_t(f[11]) << 8));
        if (zq.contains("refuse_block") && Number(zq.value("refuse_block"), 0) == block) return result(4);
        // Up to kZQBlockSize bytes from offset 12 go to the image at block × kZQBlockSize.
        state.image.replace(block * kZQBlockSize, kZQBlockSize, f.mid(12, kZQBlockSize));
        m_log.event(device.macText(), QStringLiteral("zq block"), {{"block", block}});
        return result(0);
    }
    case zqcImageComplete: {
        const uint16_t size = uint16_t(uint8_t(f[10]) | (uint8_t(f[11]) << 8));
        const uint16_t crc = uint16_t(uint8_t(f[12]) | (uint8_t(f[13]) << 8));
        // The CRC-16 Modbus of the first size bytes must equal the CRC in bytes 12 and 13; a
        // mismatch is answered with result 1 and sets no pending firmware.
        const bool ok = CalcCRC16Modbus(state.image.constData(), size) == crc;
        m_log.event(device.macText(), QStringLiteral("zq image"), {{"size", size}, {"crc_ok", ok}});
        if (ok) {
            const QByteArray image = state.image.left(size);
            const auto m = QRegularExpression(QStringLiteral("version=(\\d+)")).match(QString::fromLatin1(image));
            // With fw 100, an image containing "version=205" gives 205 and one without it gives
            // 101. fw_after_upload, when set, overrides both. The result waits in pending_fw until
            // the restart ends.
            const uint32_t next = m.hasMatch() ? m.captured(1).toUInt() : Number(zq.value("fw"), 100) + 1;
            zq.insert("pending_fw", double(Number(zq.value("fw_after_upload"), next)));
        }
        return result(ok ? 0 : 1);
    }
    case zqcSetPlatform:
        // Platform comes from bytes 13 and 14; the name is up to 9 bytes from offset 15, cut at
        // the first NUL. The module then restarts as for zqcRestart.
        zq.insert("platform", double(uint8_t(f[13]) | (uint8_t(f[14]) << 8)));
        zq.insert("name", QString::fromLatin1(f.mid(15, 9)).section(QChar(0), 0, 0));
        [[fallthrough]];
    case zqcRestart: {
        // The success reply goes out at once; answers stay off until the timer ends the restart
        // after device.restartMs().
        state.restarting = true;
        QTimer::singleShot(device.restartMs(), this, [this, &device] {
            QJsonObject& z = device.zq();
            ZqState& s = m_zq[&device];
            s.restarting = false;
            // The timer is tied to this responder, so it never runs after the responder is gone.
            // On expiry, silent_after_restart can leave the module mute, and a pending firmware
            // becomes fw along with bldr_after_upload (default 0) as bldr_result.
            s.silent = z.value("silent_after_restart").toBool();
            if (z.contains("pending_fw")) {
                z.insert("fw", z.value("pending_fw"));
                z.remove("pending_fw");
                z.insert("bldr_result", double(Number(z.value("bldr_after_upload"), 0)));
            }
            m_log.event(device.macText(), QStringLiteral("zq restart end"), {{"fw", z.value("fw")}});
        });
        return result(0);
    }
    // Unknown codes are logged and get no reply.
    default: m_log.event(device.macText(), QStringLiteral("zq: frame"), {{"code", int(uint8_t(f[5]))}}); return {};
    }
}
