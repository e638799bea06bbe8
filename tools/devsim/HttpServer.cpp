/*
 * A one-request-per-connection HTTP server for the simulator. listen or listenTls creates the
 * underlying server, and each accepted socket goes through accept, which wires readyRead to
 * answer. answer gathers bytes in a socket property until the blank line that ends the head, then
 * asks the handler for a reply. It writes the reply in one of four ways: whole, stalled, trickled
 * or endless. The connection is always closed: whole replies disconnect once their bytes are
 * written, and the other kinds keep the socket open until the peer leaves or close aborts it.
 */
#include "HttpServer.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Checked only while no blank line has arrived, so a request whose head ends within the bytes read
// is parsed even if it is longer.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;

}  // namespace

HttpReply HttpReply::notFound()
{
    HttpReply reply;
    reply.status = 404;
    reply.reason = "Not Found";
    reply.body = "not found\n";
    return reply;
}

HttpReply HttpReply::redirect(const QByteArray& location)
{
    HttpReply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headers.append({"Location", location});
    return reply;
}

HttpServer::HttpServer(HttpHandler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler)) {}

HttpServer::~HttpServer() { close(); }

bool HttpServer::listen(const QHostAddress& address, quint16 port, QString& error)
{
    // A second call replaces any server made by an earlier listen or listenTls.
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) accept(socket, false);
    });
    if (m_server->listen(address, port)) return true;
    error = QStringLiteral("http %1:%2: %3").arg(address.toString()).arg(port).arg(m_server->errorString());
    return false;
}

bool HttpServer::listenTls(const QHostAddress& address, quint16 port, const QString& certFile, const QString& keyFile,
                           QString& error)
{
    // The key is read only as an RSA PEM key, and VerifyNone means clients are never asked for a
    // certificate.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    QFile keyIn(keyFile);
    if (chain.isEmpty() || !keyIn.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("https: cannot read %1 or %2").arg(certFile, keyFile);
        return false;
    }
    const QSslKey key(&keyIn, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        error = QStringLiteral("https: %1 holds no RSA key").arg(keyFile);
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    QSslServer* raw = server.get();
    m_server = std::move(server);
    // QSslServer offers a socket through pendingConnectionAvailable rather than newConnection, so
    // this signal drives accept for TLS.
    connect(raw, &QTcpServer::pendingConnectionAvailable, this, [this, raw] {
        while (QTcpSocket* socket = raw->nextPendingConnection()) accept(socket, true);
    });
    if (m_server->listen(address, port)) return true;
    error = QStringLiteral("https %1:%2: %3").arg(address.toString()).arg(port).arg(m_server->errorString());
    return false;
}

// 0 before any listen call.
quint16 HttpServer::port() const { return m_server ? m_server->serverPort() : 0; }

void HttpServer::close()
{
    // QPointer entries become null once a socket is deleted after disconnecting, so only sockets
    // still alive are aborted.
    for (const auto& socket : m_stalled)
        if (socket) socket->abort();
    m_stalled.clear();
    if (m_server) m_server->close();
}

void HttpServer::accept(QTcpSocket* socket, bool tls)
{
    // Parenting to the server ties the socket's lifetime to it; readyRead fires only for later
    // data, so bytes already buffered are answered at once.
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, tls] { answer(socket, tls); });
    if (socket->bytesAvailable() > 0) answer(socket, tls);
}

void HttpServer::answer(QTcpSocket* socket, bool tls)
{
    // After one reply, further bytes are read and thrown away, so each connection handles a single
    // request.
    if (socket->property("answered").toBool()) return socket->readAll(), void();
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) {
        // An unfinished head is stored back on the socket; for example, 10 bytes then 20 more give
        // a 30-byte buffer, and past 16384 bytes without "\r\n\r\n" the connection is aborted.
        if (request.size() > kMaxRequestBytes) socket->abort();
        else socket->setProperty("request", request);
        return;
    }
    socket->setProperty("answered", true);
    // The request line is split on spaces: "GET /a?x=1 HTTP/1.1" gives method "GET" and path "/a".
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    HttpRequest in;
    in.method = words.value(0);
    in.path = words.value(1).split('?').value(0);
    in.local = socket->localAddress();
    in.localPort = socket->localPort();
    in.tls = tls;
    // Methods other than GET and HEAD get 404 without reaching the handler.
    const HttpReply reply = in.method == "GET" || in.method == "HEAD" ? m_handler(in) : HttpReply::notFound();

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    // announcedLength wins over the real size; without it, only whole replies state a
    // Content-Length, so trickle and endless replies send none.
    if (reply.announcedLength >= 0)
        head += "Content-Length: " + QByteArray::number(reply.announcedLength) + "\r\n";
    else if (reply.flow == HttpReply::Flow::whole)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    // An empty body becomes "x" so the trickle modulo never divides by zero and the endless chunk
    // loop always grows.
    const QByteArray body = reply.body.isEmpty() ? QByteArray("x") : reply.body;
    if (reply.flow == HttpReply::Flow::trickle) {
        socket->write(head);
        auto* timer = new QTimer(socket);
        // The offset lives on the heap because the lambda is called repeatedly, and it is freed
        // when the timer dies with its parent socket.
        auto* offset = new qsizetype(0);
        connect(timer, &QObject::destroyed, [offset] { delete offset; });
        connect(timer, &QTimer::timeout, socket, [socket, body, offset] {
            // Sends one byte per tick and wraps around: a body "ab" goes out as a, b, a, b and so
            // on.
            socket->write(body.mid(*offset % body.size(), 1));
            ++*offset;
        });
        timer->start(500);
        return;
    }
    if (reply.flow == HttpReply::Flow::endless) {
        QByteArray chunk;
        while (chunk.size() < 16 * 1024) chunk += body;
        socket->write(head + chunk);
        // Topped up by a timer: a TLS socket's write signals do not follow
        // the plain bytes.
        auto* pump = new QTimer(socket);
        connect(pump, &QTimer::timeout, socket, [socket, chunk] {
            // A peer that has gone takes no more: write fails and the loop ends.
            while (socket->bytesToWrite() < 4 * chunk.size() && socket->write(chunk) > 0) {
            }
        });
        // Every 5 ms the pump keeps up to four chunks queued on the socket.
        pump->start(5);
        return;
    }
    if (reply.stall) {
        // Only the head and the first half of the body are sent (50 bytes of a 101-byte body); the
        // socket then waits in m_stalled until close.
        socket->write(head + reply.body.left(reply.body.size() / 2));
        m_stalled.emplace_back(socket);
        return;
    }
    // HEAD gets the head alone, and the connection is closed once every queued byte has been
    // written.
    socket->write(in.method == "HEAD" ? head : head + reply.body);
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0) socket->disconnectFromHost();
    });
}
