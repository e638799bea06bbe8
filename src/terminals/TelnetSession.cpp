#include "terminals/TelnetSession.h"

#include <QTimer>

#include <cerrno>
#include <cstddef>

#include <libtelnet.h>

namespace {

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},  // the device echoes, we never do
    {TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// The system's error code for what the socket reports.
int SystemErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::HostNotFoundError: return EHOSTUNREACH;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::NetworkError: return ENETUNREACH;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return EOPNOTSUPP;
    default: return EIO;
    }
}

}  // namespace

TTelnetSession::TTelnetSession(QObject* parent) : QObject(parent)
{
    connect(&FSocket, &QTcpSocket::connected, this, &TTelnetSession::SocketConnected);
    connect(&FSocket, &QTcpSocket::readyRead, this, &TTelnetSession::SocketReadyRead);
    connect(&FSocket, &QTcpSocket::errorOccurred, this, &TTelnetSession::SocketError);
    connect(&FSocket, &QTcpSocket::disconnected, this, &TTelnetSession::SocketDisconnected);
}

TTelnetSession::~TTelnetSession()
{
    FSocket.disconnect(this);
    FSocket.abort();
    FreeTelnet();
}

void TTelnetSession::FreeTelnet()
{
    if (FTelnet) telnet_free(FTelnet);
    FTelnet = nullptr;
}

bool TTelnetSession::IsConnected() const { return FSocket.state() == QAbstractSocket::ConnectedState; }

bool TTelnetSession::IsClosed() const { return FSocket.state() == QAbstractSocket::UnconnectedState; }

void TTelnetSession::Connect()
{
    if (!IsClosed()) return;
    FSessionUp = false;
    FClosing = false;
    FError = 0;
    FErrorMessage.clear();
    bool ok = false;
    const uint port = Port.trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || Host.trimmed().isEmpty()) {
        // Reported as the socket reports its failures: after the caller
        // has seen the request go out.
        QTimer::singleShot(0, this, [this] { Q_EMIT sessionConnected(EINVAL, qt_error_string(EINVAL)); });
        return;
    }
    FSocket.connectToHost(Host.trimmed(), static_cast<quint16>(port), QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

void TTelnetSession::Close()
{
    if (IsClosed()) return;
    if (!FSessionUp) {
        // Given up while still connecting: the session ends as a closed one.
        FClosing = true;
        FSocket.abort();
        QTimer::singleShot(0, this, [this] { Q_EMIT sessionClosed(0, QString()); });
        return;
    }
    FClosing = true;
    FSocket.disconnectFromHost();
}

void TTelnetSession::SendStr(const QByteArray& bytes)
{
    if (!IsConnected() || !FTelnet || bytes.isEmpty()) return;
    telnet_send(FTelnet, bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TTelnetSession::SocketConnected()
{
    FreeTelnet();
    FTelnet = telnet_init(kOptions, &TTelnetSession::EventHandler, 0, this);
    FSessionUp = true;
    Q_EMIT sessionConnected(0, QString());
}

void TTelnetSession::SocketReadyRead()
{
    const QByteArray bytes = FSocket.readAll();
    if (!FTelnet || bytes.isEmpty()) return;
    FReceived.clear();
    telnet_recv(FTelnet, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (!FReceived.isEmpty()) Q_EMIT dataAvailable(FReceived);
}

void TTelnetSession::EventHandler(telnet_t*, telnet_event_t* event, void* self)
{
    static_cast<TTelnetSession*>(self)->HandleEvent(*event);
}

void TTelnetSession::HandleEvent(telnet_event_t& event)
{
    switch (event.type) {
    case TELNET_EV_DATA:
        FReceived.append(event.data.buffer, static_cast<qsizetype>(event.data.size));
        break;
    case TELNET_EV_SEND:
        FSocket.write(event.data.buffer, static_cast<qint64>(event.data.size));
        break;
    case TELNET_EV_TTYPE:
        if (event.ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(FTelnet, kTerminalType);
        break;
    default:
        break;
    }
}

void TTelnetSession::SocketError(QAbstractSocket::SocketError error)
{
    const int code = SystemErrorCode(error);
    const QString message = FSocket.errorString();
    if (!FSessionUp) {
        // The connection was never made: this is the answer to Connect.
        if (FClosing) return;
        FSocket.abort();
        Q_EMIT sessionConnected(code, message);
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError) return;  // an orderly end, see SocketDisconnected
    FError = code;
    FErrorMessage = message;
    Q_EMIT display(QStringLiteral("\r\n**** ERROR: %1 ****\r\n").arg(code));
    if (FSocket.state() != QAbstractSocket::UnconnectedState) FSocket.abort();
}

void TTelnetSession::SocketDisconnected()
{
    if (!FSessionUp) return;
    FSessionUp = false;
    FreeTelnet();
    if (FError == 0 && !FClosing) Q_EMIT display(QStringLiteral("\r\n**** Remote has closed ****\r\n"));
    FClosing = false;
    Q_EMIT sessionClosed(FError, FErrorMessage);
}
