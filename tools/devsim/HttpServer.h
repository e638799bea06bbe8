// A small HTTP/1.1 server for the simulator and the update server: one GET
// per connection, answered by a handler, over plain TCP or TLS. A reply can
// stall (headers and half the body, then silence), as a hung server does,
// trickle (a byte every half second, for ever) or never end (the body again
// and again, as fast as the peer takes it), as broken servers do.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QByteArray path;  // without the query
    QHostAddress local;  // the address the request came to
    quint16 localPort = 0;
    bool tls = false;
};

struct HttpReply {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "text/plain";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool stall = false;
    enum class Flow { whole, trickle, endless } flow = Flow::whole;
    qint64 announcedLength = -1;  // Content-Length to send instead of the body's; trickle/endless send none unless set

    static HttpReply notFound();
    static HttpReply redirect(const QByteArray& location);
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(HttpHandler handler, QObject* parent = nullptr);
    ~HttpServer() override;

    // Plain HTTP; false with a message when the port cannot be bound.
    bool listen(const QHostAddress& address, quint16 port, QString& error);
    // HTTPS with a PEM certificate (chain) and key.
    bool listenTls(const QHostAddress& address, quint16 port, const QString& certFile, const QString& keyFile,
                   QString& error);
    quint16 port() const;
    void close();

private:
    void accept(QTcpSocket* socket, bool tls);
    void answer(QTcpSocket* socket, bool tls);

    HttpHandler m_handler;
    std::unique_ptr<QTcpServer> m_server;
    std::vector<QPointer<QTcpSocket>> m_stalled;  // kept open, never answered further
};
