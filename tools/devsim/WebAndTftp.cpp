/*
 * Runs, for each device that has a non-empty "web" object, an HTTP server on its address and a
 * TFTP write-only server. WebServer answers fixed paths from the device's web settings; a web
 * setting can make the server stay silent or send an answer that never ends. TftpServer takes
 * write requests on one socket per device. For each accepted request it opens a Transfer with its
 * own UDP socket on an ephemeral port, collects the data blocks in order with a timeout and
 * resends, and then calls finish. finish changes the device: a WEB1 image sets the manifest
 * version, while the identification image sets the firmware version and restarts the device. The
 * m_transfers map owns every live Transfer, and erasing an entry ends that transfer.
 */
#include "WebAndTftp.h"

#include "DatagramLog.h"
#include "SimPlant.h"

#include "firmware/CRC.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace {

QString ImageVersion(const QByteArray& image)
{
    // Only the first 256 bytes are searched, as Latin-1. For example, an image starting
    // "NAME\nversion=1.5s\n..." gives "1.5s". A version line that lies past byte 256 gives an
    // empty string, and callers then leave the version unchanged.
    const auto m = QRegularExpression(QStringLiteral("version=([^\\n]*)")).match(QString::fromLatin1(image.left(256)));
    return m.hasMatch() ? m.captured(1) : QString();
}

// The usual CRC-32 (zlib's), so a test can compare with a package entry.
quint32 Crc32(const QByteArray& bytes)
{
    // An empty buffer gives 0 without calling CalcCRC32. Otherwise the result is complemented.
    return bytes.isEmpty() ? 0 : ~CalcCRC32(bytes.constData(), std::size_t(bytes.size()));
}

QByteArray Packet(quint16 opcode, quint16 number, const QByteArray& rest = {})
{
    QByteArray p;
    // The opcode and number are written big-endian, two bytes each. For example, Packet(4, 7)
    // gives 00 04 00 07, followed by rest.
    p.append(char(opcode >> 8)).append(char(opcode)).append(char(number >> 8)).append(char(number));
    return p + rest;
}

}  // namespace

WebServer::WebServer(SimPlant& plant, DatagramLog& log, quint16 port, QObject* parent)
    : QObject(parent), m_plant(plant), m_log(log), m_port(port)
{
}

bool WebServer::start(QString& error)
{
    // Devices without a "web" object get no HTTP server. The first device that fails to listen
    // stops start and returns its error.
    for (SimDevice* device : m_plant.devices())
        if (!device->web().isEmpty() && !listen(*device, error)) return false;
    return true;
}

void WebServer::deviceMoved(SimDevice& device, const QHostAddress&)
{
    QString error;
    // When listen succeeds, assigning into the map destroys the server on the old address. When it
    // fails, the error is only logged.
    if (!device.web().isEmpty() && !listen(device, error)) m_log.event(device.macText(), QStringLiteral("error: ") + error);
}

bool WebServer::listen(SimDevice& device, QString& error)
{
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(device.address(), m_port)) {
        error = QStringLiteral("cannot listen on %1:%2: %3").arg(device.address().toString()).arg(m_port).arg(server->errorString());
        return false;
    }
    QTcpServer* raw = server.get();
    connect(raw, &QTcpServer::newConnection, this, [this, &device, raw] {
        while (QTcpSocket* socket = raw->nextPendingConnection()) {
            // Each connection is deleted when it closes. serve runs on every readyRead, because a
            // request can arrive in pieces.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, &device, socket] { serve(device, socket); });
        }
    });
    m_servers[&device] = std::move(server);
    return true;
}

void WebServer::serve(SimDevice& device, QTcpSocket* socket)
{
    // The partial request is kept as a dynamic property on the socket until a blank line ends the
    // header. The path is the second word of the request line; for example, "GET /manifest.json
    // HTTP/1.1" gives "/manifest.json".
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n")) return;
    const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
    m_log.event(device.macText(), QStringLiteral("http request"), {{"path", QString::fromLatin1(path)}});
    const QJsonObject web = device.web();
    // The request is logged before this check, so a silent or restarting device still shows what
    // it was asked for. The connection then stays open with no answer.
    if (device.isRestarting() || web.value("silent").toBool()) return;
    QByteArray status = "200 OK", type = "application/json", body;
    // "endless": the answer never ends (a broken CGI that loops).
    const bool endless = (path == "/manifest.json" && web.value("manifest").toString() == QLatin1String("endless")) ||
                         (path == "/request.cgi?rq=INFO" && web.value("info").toString() == QLatin1String("endless"));
    // The header and the start of a JSON string go out once. After that, each bytesWritten signal
    // adds 16 KiB chunks of spaces until 64 KiB is queued. The string is never closed and there is
    // no Content-Length, so a reader that waits for the end never gets it.
    if (endless) {
        const QByteArray chunk = QByteArray(16 * 1024, ' ');
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"version\":\"" + chunk);
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
            // A peer that has gone takes no more: write fails and the loop ends.
            while (socket->bytesToWrite() < 4 * chunk.size() && socket->write(chunk) > 0) {
            }
        });
        return;
    }
    if (path == "/manifest.json") {
        if (web.value("manifest").toString() == QLatin1String("broken")) body = "<html>not json";
        else if (web.contains("version")) body = QJsonDocument(QJsonObject{{"version", web.value("version")}}).toJson(QJsonDocument::Compact);
        else status = "404 Not Found", body = "{}";
    } else if (path == "/request.cgi?rq=INFO") {
        // Without an "info" object, the data carries only ver_cgi from device_info. After a CGI
        // image, that holds the version that finish stored.
        const QJsonObject data = web.contains("info") ? web.value("info").toObject()
                                                      : QJsonObject{{"ver_cgi", device.deviceInfo().value("ver_cgi")}};
        body = QJsonDocument(QJsonObject{{"response", "INFO"}, {"data", data}}).toJson(QJsonDocument::Compact);
    } else if (path == "/" || path == "/index.html") {
        type = "text/html; charset=utf-8";
        body = "<html><head><title>" + device.macText().toLatin1() + "</title></head><body><h1>Simulated device</h1></body></html>";
    } else {
        status = "404 Not Found", body = "{}";
    }
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // disconnectFromHost waits until the queued reply is written before it closes. This matches
    // the reply's "Connection: close".
    socket->disconnectFromHost();
}

// These fields hold the state of one write transfer. blksize starts at 512 and changes only
// through the option. tsize stays -1 unless the client sends one. expected is the next data block
// wanted, starting at 1. lastAck is the packet that the timer resends. retries counts timeouts
// since the last block that moved the transfer forward.
struct TftpServer::Transfer {
    SimDevice* device = nullptr;
    QString name;
    QUdpSocket socket;
    QHostAddress peer;
    quint16 peerPort = 0;
    int blksize = 512;
    qint64 tsize = -1;
    quint16 expected = 1;
    QByteArray data;
    QByteArray lastAck;
    QTimer timer;
    int retries = 0;
};

TftpServer::TftpServer(SimPlant& plant, DatagramLog& log, quint16 port, QObject* parent)
    : QObject(parent), m_plant(plant), m_log(log), m_port(port)
{
}

TftpServer::~TftpServer() = default;

bool TftpServer::start(QString& error)
{
    for (SimDevice* device : m_plant.devices())
        if (!device->web().isEmpty() && !bindSocket(*device, error)) return false;
    return true;
}

void TftpServer::deviceMoved(SimDevice& device, const QHostAddress&)
{
    QString error;
    if (!device.web().isEmpty() && !bindSocket(device, error)) m_log.event(device.macText(), QStringLiteral("error: ") + error);
}

bool TftpServer::bindSocket(SimDevice& device, QString& error)
{
    auto socket = std::make_unique<QUdpSocket>();
    // ShareAddress lets this socket share port 69 with other sockets bound to the same port.
    if (!socket->bind(device.address(), m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        error = QStringLiteral("cannot bind %1:%2: %3").arg(device.address().toString()).arg(m_port).arg(socket->errorString());
        return false;
    }
    QUdpSocket* raw = socket.get();
    connect(raw, &QUdpSocket::readyRead, this, [this, &device, raw] { readRequests(device, *raw); });
    m_sockets[&device] = std::move(socket);
    return true;
}

void TftpServer::readRequests(SimDevice& device, QUdpSocket& socket)
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket.receiveDatagram();
        const QByteArray in = d.data();
        if (device.isRestarting() || device.faults().silent || in.size() < 4) continue;
        // After the two opcode bytes, fields come separated by NUL: file name, mode, then option
        // and value pairs. Fields are counted from the start, so options begin at index 2.
        const QList<QByteArray> fields = in.mid(2).split('\0');
        auto transfer = std::make_unique<Transfer>();
        Transfer* t = transfer.get();
        t->device = &device;
        t->name = QString::fromLatin1(fields.value(0));
        t->peer = d.senderAddress();
        t->peerPort = quint16(d.senderPort());
        // Binding to port 0 gives each transfer its own ephemeral port, which is the transfer's
        // own endpoint. All later packets are sent from this socket.
        t->socket.bind(device.address(), 0);
        const quint16 opcode = quint16((uint8_t(in[0]) << 8) | uint8_t(in[1]));
        const QString xid = QString::fromLatin1(QByteArray().append(char(device.fwInfo().x)).append(char(device.fwInfo().x_code)));
        // Only a write request (opcode 2) is accepted. Its name must be the two identification
        // characters from fwInfo, or "WEB1". A refused request gets error code 2 from the new
        // socket, and its Transfer is destroyed when the loop continues.
        if (opcode != 2 || (t->name != xid && t->name != QLatin1String("WEB1"))) {
            m_log.event(device.macText(), QStringLiteral("tftp refused"), {{"name", t->name}, {"opcode", opcode}});
            t->socket.writeDatagram(Packet(5, 2, "Access violation" + QByteArray(1, '\0')), t->peer, t->peerPort);
            continue;
        }
        QByteArray options;
        for (int i = 2; i + 1 < fields.size(); i += 2) {
            const QByteArray key = fields[i].toLower();
            if (key == "blksize") {
                // The block size is clamped to 8..65464. For example, a request for 100000 gets
                // 65464, and the clamped value is what goes back to the client. tsize is echoed
                // back as the client sent it.
                t->blksize = qBound(8, fields[i + 1].toInt(), 65464);
                options += "blksize" + QByteArray(1, '\0') + QByteArray::number(t->blksize) + QByteArray(1, '\0');
            } else if (key == "tsize") {
                t->tsize = fields[i + 1].toLongLong();
                options += "tsize" + QByteArray(1, '\0') + fields[i + 1] + QByteArray(1, '\0');
            }
        }
        // With no options, the first answer is ACK 0. With options, it is an option
        // acknowledgement, opcode 6, listing what was accepted. For example: "\0\6blksize\0"
        // "1428\0tsize\0" "5000\0".
        t->lastAck = options.isEmpty() ? Packet(4, 0) : QByteArray("\0\x06", 2) + options;
        connect(&t->socket, &QUdpSocket::readyRead, this, [this, t] { readData(t); });
        t->timer.setInterval(2000);
        // Every 2 s without progress, lastAck is sent again. The sixth timeout in a row, about 12
        // s, drops the transfer and logs how much data arrived.
        connect(&t->timer, &QTimer::timeout, this, [this, t] {
            if (++t->retries > 5) {
                m_log.event(t->device->macText(), QStringLiteral("tftp abandoned"), {{"name", t->name}, {"size", t->data.size()}});
                m_transfers.erase(t);
                return;
            }
            t->socket.writeDatagram(t->lastAck, t->peer, t->peerPort);
        });
        m_log.event(device.macText(), QStringLiteral("tftp write request"),
                    {{"name", t->name}, {"blksize", t->blksize}, {"tsize", double(t->tsize)}});
        t->socket.writeDatagram(t->lastAck, t->peer, t->peerPort);
        t->timer.start();
        m_transfers[t] = std::move(transfer);
    }
}

void TftpServer::readData(Transfer* t)
{
    while (t->socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = t->socket.receiveDatagram();
        const QByteArray in = d.data();
        // Datagrams from any endpoint other than the one that made the request are skipped, as are
        // datagrams shorter than 4 bytes and any that are not DATA (opcode 3).
        if (d.senderAddress() != t->peer || quint16(d.senderPort()) != t->peerPort || in.size() < 4 || in[1] != 3) continue;
        const quint16 block = quint16((uint8_t(in[2]) << 8) | uint8_t(in[3]));
        // Only the expected block is appended. Any other block adds nothing, but the last
        // acknowledgement is still sent again below.
        if (block == t->expected) {
            t->data += in.mid(4);
            t->lastAck = Packet(4, block);
            ++t->expected;
            t->retries = 0;
            t->timer.start();
        }
        // A repeated block is acknowledged again; "delay_ms" makes a slow link.
        const int delay = t->device->faults().delayMs;
        if (delay > 0)
            QTimer::singleShot(delay, &t->socket, [socket = &t->socket, ack = t->lastAck, peer = t->peer, port = t->peerPort] {
                socket->writeDatagram(ack, peer, port);
            });
        else
            t->socket.writeDatagram(t->lastAck, t->peer, t->peerPort);
        // A block shorter than blksize ends the transfer. With blksize 512, a 300-byte block 3
        // ends it, while exactly 1024 bytes of data also need an empty block 3. The quint16 cast
        // keeps this comparison correct when expected wraps past 65535.
        if (block == quint16(t->expected - 1) && in.size() - 4 < t->blksize) {
            if (delay > 0) {
                // finish runs one millisecond after the delayed ack, so the last acknowledgement
                // is sent before the Transfer and its socket are destroyed.
                QTimer::singleShot(delay + 1, this, [this, t] { finish(t); });
                return;
            }
            finish(t);
            return;
        }
    }
}

void TftpServer::finish(Transfer* t)
{
    SimDevice& device = *t->device;
    const QString version = ImageVersion(t->data);
    m_log.event(device.macText(), QStringLiteral("tftp transfer"),
                {{"name", t->name}, {"size", t->data.size()}, {"blksize", t->blksize}, {"tsize", double(t->tsize)},
                 {"crc32", QString::number(Crc32(t->data), 16)}, {"version", version}});
    // A WEB1 image changes only the version the manifest reports, and the device does not restart.
    if (t->name == QLatin1String("WEB1")) {
        if (!version.isEmpty()) device.web().insert("version", version);
    } else {
        // The XPort flashes the CGI image and restarts with its version.
        if (!version.isEmpty()) {
            device.setFwExtVersion(version.toLatin1());
            device.deviceInfo().insert("ver_cgi", version);
        }
        // "silent_after_update": the device does not come back.
        const bool dead = device.web().value("silent_after_update").toBool();
        // The restart happens even when the image has no version line. The 50 ms delay gives the
        // last acknowledgement time to leave first.
        QTimer::singleShot(50, &device, [&device, dead] {
            device.restart();
            if (dead) device.setSilent(true);
        });
    }
    // This destroys t, so no code after it may touch the transfer.
    m_transfers.erase(t);
}
