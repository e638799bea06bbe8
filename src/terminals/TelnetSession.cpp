#include "terminals/TelnetSession.h"

#include "xport/XPortDef.h"

#include <QHostInfo>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

#include <libtelnet.h>

namespace {

// What the terminal uses; libtelnet refuses every other option with DONT or
// WONT.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},  // the device echoes, we never do
    {TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// The system's error code for what the socket reports on a session that was
// up (the failed call's own errno is gone by then).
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
    FNextBatch.setSingleShot(true);
    FNextBatch.setInterval(0);
    connect(&FNextBatch, &QTimer::timeout, this, &TTelnetSession::ReadBatch);
    connect(&FSocket, &QTcpSocket::readyRead, this, [this] {
        if (!FNextBatch.isActive()) ReadBatch();  // else the batch of the next turn takes it
    });
    connect(&FSocket, &QTcpSocket::errorOccurred, this, &TTelnetSession::SocketError);
    connect(&FSocket, &QTcpSocket::disconnected, this, &TTelnetSession::SocketDisconnected);
}

TTelnetSession::~TTelnetSession()
{
    StopConnecting();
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

bool TTelnetSession::IsClosed() const { return !FConnecting && FSocket.state() == QAbstractSocket::UnconnectedState; }

void TTelnetSession::Connect()
{
    if (!IsClosed()) return;
    FSessionUp = false;
    FClosing = false;
    FError = 0;
    FErrorMessage.clear();
    FFault = 0;
    FConnecting = true;
    const quint32 attempt = ++FAttempt;
    bool ok = false;
    const uint port = Port.trimmed().toUInt(&ok);
    const QString host = Host.trimmed();
    if (!ok || port == 0 || port > 65535 || host.isEmpty()) {
        // Reported as every failure of a connect: after the caller has
        // seen the request go out.
        FailLater(attempt, EINVAL);
        return;
    }
    // An address is taken as a person reads it (the resolver would read
    // "192.168.1.050" as octal); a name is looked up without blocking.
    in_addr numeric{};
    if (StrToIP(host.toStdString(), numeric) || ::inet_pton(AF_INET, host.toLatin1().constData(), &numeric) == 1) {
        StartConnect(numeric, static_cast<quint16>(port));
        return;
    }
    FLookupId = QHostInfo::lookupHost(host, this, [this, port](const QHostInfo& info) {
        if (!FConnecting || info.lookupId() != FLookupId) return;  // given up meanwhile
        FLookupId = -1;
        for (const QHostAddress& found : info.addresses()) {
            if (found.protocol() != QAbstractSocket::IPv4Protocol) continue;
            StartConnect(in_addr{htonl(found.toIPv4Address())}, static_cast<quint16>(port));
            return;
        }
        // No errno tells of a name that does not resolve; the system's
        // nearest one does.
        ConnectFailed(EHOSTUNREACH);
    });
}

void TTelnetSession::FailLater(quint32 attempt, int error)
{
    QTimer::singleShot(0, this, [this, attempt, error] {
        if (FConnecting && attempt == FAttempt) ConnectFailed(error);
    });
}

// Our own non-blocking connect instead of QTcpSocket's: its failure keeps
// the system's errno (taken with SO_ERROR), and the attempt lasts as long as
// the system's connect does, not as long as Qt's own timer.
void TTelnetSession::StartConnect(in_addr address, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FailLater(FAttempt, errno);
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr = address;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        const int error = errno;
        ::close(fd);
        FailLater(FAttempt, error);
        return;
    }
    // Writable once the connect has ended, either way.
    FConnectFd = fd;
    FConnectNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(FConnectNotifier.get(), &QSocketNotifier::activated, this, &TTelnetSession::ConnectFinished);
}

void TTelnetSession::ConnectFinished()
{
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(FConnectFd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    // This runs inside the notifier's own signal.
    FConnectNotifier->setEnabled(false);
    FConnectNotifier.release()->deleteLater();
    const int fd = std::exchange(FConnectFd, -1);
    if (error == 0) {
        if (FSocket.isOpen()) FSocket.close();  // what an earlier session left unread goes
        // Qt buffers no more than this before the sender has to wait.
        FSocket.setReadBufferSize(kReadBufferBytes);
        if (FSocket.setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
            FConnecting = false;
            SocketConnected();
            return;
        }
        error = EIO;
    }
    ::close(fd);
    ConnectFailed(error);
}

void TTelnetSession::ConnectFailed(int error)
{
    FConnecting = false;
    Q_EMIT sessionConnected(error, qt_error_string(error));
}

void TTelnetSession::StopConnecting()
{
    ++FAttempt;
    FConnectNotifier.reset();
    if (FConnectFd >= 0) ::close(FConnectFd);
    FConnectFd = -1;
    // A lookup is forgotten, not aborted (Qt 6.4's abortHostLookup leaks
    // the callback); its late result is ignored.
    FLookupId = -1;
    FConnecting = false;
}

void TTelnetSession::Close()
{
    if (IsClosed()) return;
    if (FConnecting) {
        // Given up while still connecting: the session ends as a closed one.
        StopConnecting();
        QTimer::singleShot(0, this, [this] { Q_EMIT sessionClosed(0, QString()); });
        return;
    }
    FClosing = true;
    // Qt would wait for unsent bytes to go out, for ever if the peer reads nothing.
    if (FSocket.bytesToWrite() > 0) FSocket.abort();
    else FSocket.disconnectFromHost();
}

void TTelnetSession::SendStr(const QByteArray& bytes)
{
    if (!IsConnected() || !FTelnet || bytes.isEmpty()) return;
    telnet_send(FTelnet, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (FFault != 0) EndSession();
}

void TTelnetSession::SocketConnected()
{
    FreeTelnet();
    FTelnet = telnet_init(kOptions, &TTelnetSession::EventHandler, 0, this);
    FGuard = TTelnetInputGuard();
    FSessionUp = true;
    Q_EMIT sessionConnected(0, QString());
}

bool TTelnetSession::ParseBatch()
{
    const QByteArray chunk = FSocket.read(kBatchBytes);
    if (chunk.isEmpty() || !FTelnet) return true;
    const TTelnetInputGuard::TScan scan = FGuard.Scan(chunk.constData(), chunk.size());
    FReceived.clear();
    telnet_recv(FTelnet, chunk.constData(), static_cast<size_t>(scan.clean));
    if (scan.verdict == TTelnetInputGuard::TVerdict::Compression) {
        Fault(EPROTO, QStringLiteral("Remote turned on compression"));
    } else if (scan.verdict == TTelnetInputGuard::TVerdict::LongSubnegotiation) {
        Fault(EMSGSIZE, QStringLiteral("Remote sent an overlong command"));
    }
    if (!FReceived.isEmpty()) {
        const QByteArray data = std::exchange(FReceived, QByteArray());
        Q_EMIT dataAvailable(data);
    }
    return FFault == 0;
}

void TTelnetSession::ReadBatch()
{
    if (!FSessionUp || !IsConnected()) return;
    if (!ParseBatch()) {
        EndSession();
        return;
    }
    // The rest waits for the next turn: the window repaints in between.
    if (FSocket.bytesAvailable() > 0) FNextBatch.start();
}

void TTelnetSession::Fault(int error, const QString& reason)
{
    if (FFault != 0) return;
    FFault = error;
    FFaultNotice = reason;
}

void TTelnetSession::ShowFault()
{
    // In the voice of the session's other notices: the terminal shows
    // printable ASCII only. The status shows the system's text for the code.
    Q_EMIT display(QStringLiteral("\r\n**** %1: closed (%2) ****\r\n").arg(FFaultNotice).arg(FFault));
    FError = FFault;
    FErrorMessage = qt_error_string(FFault);
}

void TTelnetSession::EndSession()
{
    FNextBatch.stop();
    ShowFault();
    FSocket.abort();  // on to SocketDisconnected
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
        if (FFault != 0) break;
        if (FSocket.bytesToWrite() + static_cast<qint64>(event.data.size) > kMaxUnsentBytes) {
            Fault(ENOBUFS, QStringLiteral("Remote leaves the answers unread"));
            break;
        }
        FSocket.write(event.data.buffer, static_cast<qint64>(event.data.size));
        break;
    case TELNET_EV_TTYPE:
        if (event.ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(FTelnet, kTerminalType);
        break;
    case TELNET_EV_ERROR:
        Fault(EPROTO, QStringLiteral("Protocol error"));  // a fatal one; warnings pass
        break;
    default:
        break;
    }
}

void TTelnetSession::SocketError(QAbstractSocket::SocketError error)
{
    if (!FSessionUp) return;  // a connect's failures come from ConnectFinished
    if (error == QAbstractSocket::RemoteHostClosedError) return;  // an orderly end, see SocketDisconnected
    if (FError != 0) return;  // ended by EndSession
    const int code = SystemErrorCode(error);
    FError = code;
    FErrorMessage = qt_error_string(code);
    Q_EMIT display(QStringLiteral("\r\n**** ERROR: %1 ****\r\n").arg(code));
    if (FSocket.state() != QAbstractSocket::UnconnectedState) FSocket.abort();
}

void TTelnetSession::SocketDisconnected()
{
    if (!FSessionUp) return;
    // What the peer sent before it closed is still shown (Qt's buffer holds
    // a bounded amount).
    while (FTelnet && FFault == 0 && FSocket.bytesAvailable() > 0) ParseBatch();
    if (FFault != 0 && FError == 0) ShowFault();
    FNextBatch.stop();
    FSessionUp = false;
    FreeTelnet();
    if (FError == 0 && !FClosing) Q_EMIT display(QStringLiteral("\r\n**** Remote has closed ****\r\n"));
    FClosing = false;
    FFault = 0;
    Q_EMIT sessionClosed(FError, FErrorMessage);
}
