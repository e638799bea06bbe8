/*
 * Carries ZQ frames over two transports behind one interface. The UDP transport takes a numeric
 * IPv4 host, opens a datagram socket and connects it to the module's port when it is constructed;
 * a bad address or a failed socket leaves it unconnected, and then Send does nothing and Receive
 * returns empty at once. Its Receive waits through the activity until the socket is readable, then
 * takes one datagram whatever byte count was asked. The serial transport sleeps one slice at a
 * time through the activity and gathers what the port has read until it has the wanted count,
 * reaches the 8192-byte cap or the time-out passes.
 */
#include "firmware/ZQTransport.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "app/TickClock.h"
#include "terminals/ComPortDrv.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TZQUdpTransport::TZQUdpTransport(TActivity& activity, const QString& host, uint16_t port) : FActivity(activity)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // inet_pton accepts only numeric IPv4 text, so a host name leaves FFd at -1 and the transport
    // unconnected.
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &peer.sin_addr) != 1) return;
    FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (FFd < 0) return;
    // A connected datagram socket has a fixed peer, so send needs no address and recv gets only
    // that peer's datagrams.
    FConnected = ::connect(FFd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

TZQUdpTransport::~TZQUdpTransport()
{
    if (FFd >= 0) ::close(FFd);
}

void TZQUdpTransport::Send(const QByteArray& frame)
{
    // A datagram the network refuses is a reply that never comes: the
    // caller's time-out reports it as the module's silence.
    if (FConnected) (void)::send(FFd, frame.constData(), std::size_t(frame.size()), MSG_NOSIGNAL);
}

QCoro::Task<QByteArray> TZQUdpTransport::Receive(int, int timeoutMs)
{
    if (!FConnected) co_return QByteArray();
    const bool readable = co_await FActivity.WaitReadable(FFd, timeoutMs);
    if (!readable) co_return QByteArray();
    QByteArray datagram(kZQMaxReceive, '\0');
    // MSG_DONTWAIT because the wait is already over; if the readiness has gone, recv fails and
    // Receive returns empty instead of blocking the window.
    const ssize_t n = ::recv(FFd, datagram.data(), kZQMaxReceive, MSG_DONTWAIT);
    if (n <= 0) co_return QByteArray();  // e.g. the port is unreachable
    datagram.truncate(n);
    co_return datagram;
}

TZQSerialTransport::TZQSerialTransport(TActivity& activity, TComPortDriver& port, int sliceMs)
    : FActivity(activity), FPort(port), FSliceMs(sliceMs)
{
}

bool TZQSerialTransport::Opened() const { return FPort.Opened(); }

void TZQSerialTransport::Send(const QByteArray& frame)
{
    const int32_t written = FPort.Write(frame.constData(), int32_t(frame.size()));
    if (written < frame.size()) throw QraError("Chyba odesílání dat!");
}

QCoro::Task<QByteArray> TZQSerialTransport::Receive(int count, int timeoutMs)
{
    QByteArray collected;
    // The unsigned subtraction in the loop condition keeps the elapsed time right when the 32-bit
    // tick counter wraps.
    const uint32_t start = GetTickCount32();
    char chunk[2048];
    do {
        co_await FActivity.Sleep(FSliceMs);
        const int32_t n = FPort.Read(chunk, sizeof chunk);
        // The cap trims the last chunk: with 8000 bytes collected and 2048 read, only 192 are kept
        // and the loop ends.
        if (n > 0) collected.append(chunk, qMin<qsizetype>(n, kZQMaxReceive - collected.size()));
    } while (collected.size() < count && collected.size() < kZQMaxReceive &&
             GetTickCount32() - start <= uint32_t(timeoutMs));
    co_return collected;
}
