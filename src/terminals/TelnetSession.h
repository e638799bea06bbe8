// A Telnet client session for the device's setup console: a QTcpSocket for
// the connection and libtelnet for the protocol. It offers the terminal type
// VT100, lets the device echo (no local echo), and hands on the user data
// with every Telnet command removed.
//
// Connecting is asynchronous: the result arrives as sessionConnected with an
// error code, 0 for success. A session that was up ends with sessionClosed
// (0 when either side closed it in order). Error codes are the system's
// (ECONNREFUSED, ETIMEDOUT, ...) with the system's message.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>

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

    static constexpr const char* kTerminalType = "VT100";

Q_SIGNALS:
    void sessionConnected(int error, const QString& message);
    void sessionClosed(int error, const QString& message);
    // Received user data, Telnet commands removed.
    void dataAvailable(const QByteArray& data);
    // A notice of the session itself, to be shown on a line of its own.
    void display(const QString& text);

private:
    static void EventHandler(telnet_t* telnet, telnet_event_t* event, void* self);
    void HandleEvent(telnet_event_t& event);
    void SocketConnected();
    void SocketReadyRead();
    void SocketError(QAbstractSocket::SocketError error);
    void SocketDisconnected();
    void FreeTelnet();

    QTcpSocket FSocket;
    telnet_t* FTelnet = nullptr;
    QByteArray FReceived;  // user data of one read
    bool FSessionUp = false;
    bool FClosing = false;
    int FError = 0;
    QString FErrorMessage;
};
