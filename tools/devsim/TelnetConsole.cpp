/*
 * Runs the device's setup console over Telnet, with one TCP server per simulated device on that
 * device's address. TelnetConsole keeps the servers in a map keyed by device. Each accepted socket
 * gets a Session, which is parented to the console. A Session feeds incoming bytes through
 * libtelnet; negotiation is answered inside libtelnet, while plain data goes to a SetupConsole,
 * and the console's answer goes back out through libtelnet. When its socket disconnects, a Session
 * deletes itself, so nothing else keeps track of open sessions.
 */
#include "TelnetConsole.h"

#include "DatagramLog.h"
#include "Ipv4.h"
#include "SimPlant.h"

#include <QTcpSocket>

#include <cstddef>

#include <libtelnet.h>

namespace {

// This is libtelnet's option table, one entry per option with our own answer and the answer we
// give the peer. We offer ECHO and SGA ourselves and refuse to let the peer do them. For TTYPE we
// refuse it for ourselves and accept it from the peer. The -1 entry ends the table.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

// One connection: the socket, its protocol state and the console behind it.
struct TelnetConsole::Session : QObject {
    Session(TelnetConsole& owner, SimDevice& device, QTcpSocket* socket)
        : QObject(&owner), owner(owner), device(device), socket(socket), console(&device),
          peer(EndpointText(socket->peerAddress(), socket->peerPort()))
    {
        // The socket is reparented from its QTcpServer to the Session. Because of that, erasing
        // the server in deviceMoved leaves open sessions running, and deleting the Session also
        // deletes the socket.
        socket->setParent(this);
        // The Session pointer is libtelnet's user data, which handler turns back into a call to
        // handle. The table must outlive the telnet state, which is why it is a static array.
        telnet = telnet_init(kOptions, &Session::handler, 0, this);
        connect(socket, &QTcpSocket::readyRead, this, &Session::read);
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            this->owner.m_log.event(this->device.macText(), QStringLiteral("telnet closed"), {{"peer", peer}});
            deleteLater();
        });
        owner.m_log.event(device.macText(), QStringLiteral("telnet connected"), {{"peer", peer}});
        // The negotiation goes out before the prompt, so the client can turn off its local echo
        // before anything is typed.
        telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
        telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
        sendData(console.prompt());
    }
    ~Session() override { telnet_free(telnet); }

    static void handler(telnet_t*, telnet_event_t* event, void* self) { static_cast<Session*>(self)->handle(*event); }

    // This is called from inside telnet_recv, telnet_negotiate and telnet_send. Outgoing protocol
    // bytes go straight to the socket. Payload bytes are collected in data for read to use.
    void handle(telnet_event_t& event)
    {
        switch (event.type) {
        case TELNET_EV_SEND:
            socket->write(event.data.buffer, static_cast<qint64>(event.data.size));
            break;
        case TELNET_EV_DATA:
            data.append(event.data.buffer, static_cast<qsizetype>(event.data.size));
            break;
        case TELNET_EV_WILL:
            // Only after the peer agrees to TTYPE do we ask for its terminal type. The reply then
            // comes back as a TTYPE IS event, which is logged below.
            if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet);
            break;
        case TELNET_EV_TTYPE:
            if (event.ttype.cmd == TELNET_TTYPE_IS)
                owner.m_log.event(device.macText(), QStringLiteral("telnet terminal type"),
                                  {{"peer", peer}, {"ttype", QString::fromLatin1(event.ttype.name)}});
            break;
        default:
            break;
        }
    }

    void read()
    {
        const QByteArray bytes = socket->readAll();
        // data only holds what this one call to telnet_recv produced. If a chunk carries only
        // negotiation, data stays empty and the console is not called.
        data.clear();
        telnet_recv(telnet, bytes.constData(), static_cast<size_t>(bytes.size()));
        if (data.isEmpty()) return;
        owner.m_log.stream(QStringLiteral("in"), peer, device.macText(), data, QStringLiteral("telnet data"));
        bool ended = false;
        sendData(console.input(data, ended));
        // Disconnecting leads to the disconnected signal, and that handler logs and deletes the
        // Session.
        if (ended) socket->disconnectFromHost();
    }

    // Output passes through telnet_send, so libtelnet escapes any IAC bytes. An empty answer sends
    // nothing and logs nothing.
    void sendData(const QByteArray& bytes)
    {
        if (bytes.isEmpty()) return;
        owner.m_log.stream(QStringLiteral("out"), peer, device.macText(), bytes, QStringLiteral("telnet data"));
        telnet_send(telnet, bytes.constData(), static_cast<size_t>(bytes.size()));
    }

    TelnetConsole& owner;
    SimDevice& device;
    QTcpSocket* socket;
    SetupConsole console;
    QString peer;
    telnet_t* telnet = nullptr;
    QByteArray data;
};

TelnetConsole::TelnetConsole(SimPlant& plant, DatagramLog& log, quint16 port, QObject* parent)
    : QObject(parent), m_plant(plant), m_log(log), m_port(port)
{
}

TelnetConsole::~TelnetConsole() = default;

// This always returns true and leaves error alone. A device whose address cannot be listened on is
// logged and skipped.
bool TelnetConsole::start(QString&)
{
    // A device sharing its address with another (a plant that tests an
    // address conflict) has no console of its own: not a reason to stop.
    for (SimDevice* device : m_plant.devices()) {
        QString error;
        if (!listen(*device, error)) m_log.event(device->macText(), QStringLiteral("error: ") + error);
    }
    return true;
}

bool TelnetConsole::listen(SimDevice& device, QString& error)
{
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(device.address(), m_port)) {
        error = QStringLiteral("telnet: cannot listen on %1: %2")
                    .arg(EndpointText(device.address(), m_port), server->errorString());
        return false;
    }
    QTcpServer* raw = server.get();
    // The lambda captures the raw server pointer. It stays valid only while the map's unique_ptr
    // owns that server, and destroying the server also disconnects the lambda.
    connect(raw, &QTcpServer::newConnection, this, [this, &device, raw] { accept(device, *raw); });
    m_servers[&device] = std::move(server);
    return true;
}

void TelnetConsole::accept(SimDevice& device, QTcpServer& server)
{
    // This drains every pending connection. A restarting or silent device has each one aborted, so
    // the client sees the connection refused or reset instead of getting a console.
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        if (device.isRestarting() || device.faults().silent) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Session(*this, device, socket);  // deletes itself when the connection ends
    }
}

void TelnetConsole::deviceMoved(SimDevice& device, const QHostAddress&)
{
    // Erasing first destroys the server on the old address before a new one is opened on the
    // device's current address. If the new listen fails, the device is left with no Telnet server.
    m_servers.erase(&device);
    QString error;
    if (!listen(device, error)) m_log.event(device.macText(), QStringLiteral("error: ") + error);
}
