// A Telnet client session for the device's setup console: a TCP connection
// of our own making for the connect, QTcpSocket for the session, and
// libtelnet for the protocol. It offers the terminal type VT100, lets the
// device echo (no local echo), refuses every other option, and hands on the
// user data with every Telnet command removed.
//
// Connecting is asynchronous: the result arrives as sessionConnected with an
// error code, 0 for success. A session that was up ends with sessionClosed
// (0 when either side closed it in order). Error codes and messages are the
// system's own for the failed call (ECONNREFUSED, EHOSTUNREACH, ETIMEDOUT
// after the system's connect time-out, ...).
//
// A peer cannot make the session hold the window or memory: received data
// is parsed in bounded batches, one per turn of the event loop, with Qt's
// read buffer bounded so that a fast sender waits in TCP; compression and
// overlong subnegotiations end the session, and so do answers the peer
// leaves unread beyond a bound.
#pragma once

#include "terminals/TelnetInputGuard.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include <netinet/in.h>

class QSocketNotifier;
struct telnet_t;
union telnet_event_t;

class TTelnetSession : public QObject {
    Q_OBJECT
public:
    explicit TTelnetSession(QObject* parent = nullptr);
    ~TTelnetSession() override;

    // Taken at Connect; the port as text, so a bad one fails as a
    // connection does (EINVAL).
    QString Host;
    QString Port = QStringLiteral("23");

    void Connect();
    void Close();
    bool IsConnected() const;
    // No connection and none being made or closed.
    bool IsClosed() const;
    // Sends user data (an IAC byte is doubled as the protocol wants).
    void SendStr(const QByteArray& bytes);
    // Bytes written but not yet taken by the system.
    qint64 UnsentBytes() const { return FSocket.bytesToWrite(); }

    static constexpr const char* kTerminalType = "VT100";
    // Received bytes parsed in one turn of the event loop, and what Qt may
    // hold beyond them before the sender has to wait.
    static constexpr qint64 kBatchBytes = 4 * 1024;
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    // Answers to the peer it leaves unread, beyond what the system holds.
    static constexpr qint64 kMaxUnsentBytes = 64 * 1024;

Q_SIGNALS:
    void sessionConnected(int error, const QString& message);
    void sessionClosed(int error, const QString& message);
    // Received user data, Telnet commands removed: one signal per batch.
    void dataAvailable(const QByteArray& data);
    // A notice of the session itself, to be shown on a line of its own.
    void display(const QString& text);

private:
    static void EventHandler(telnet_t* telnet, telnet_event_t* event, void* self);
    void HandleEvent(telnet_event_t& event);
    void StartConnect(in_addr address, quint16 port);
    void ConnectFinished();
    void ConnectFailed(int error);
    void FailLater(quint32 attempt, int error);
    void StopConnecting();
    void SocketConnected();
    void ReadBatch();
    // Parses one batch of what was received; false when the peer's stream
    // must end the session.
    bool ParseBatch();
    void SocketError(QAbstractSocket::SocketError error);
    void SocketDisconnected();
    // Notes a fault met while libtelnet parses; EndSession acts on it after:
    // a notice, then sessionClosed with the fault's error.
    void Fault(int error, const QString& reason);
    void EndSession();
    void ShowFault();
    void FreeTelnet();

    QTcpSocket FSocket;
    telnet_t* FTelnet = nullptr;
    TTelnetInputGuard FGuard;
    QTimer FNextBatch;
    QByteArray FReceived;  // user data of one batch
    // The connect in progress: a name lookup (FLookupId) or a socket that
    // waits to become writable.
    bool FConnecting = false;
    quint32 FAttempt = 0;  // a late failure of an earlier attempt is dropped
    int FLookupId = -1;
    int FConnectFd = -1;
    std::unique_ptr<QSocketNotifier> FConnectNotifier;
    bool FSessionUp = false;
    bool FClosing = false;
    int FError = 0;
    QString FErrorMessage;
    // A fault met while libtelnet was parsing, acted on after it returns.
    int FFault = 0;
    QString FFaultNotice;
};
