/*
 * Talks to a device over UDP with one request and one reply per call, and reads or writes its
 * configuration record on top of that. Request parses the address, opens a datagram socket of its
 * own, connects it to the device's port and sends. It then waits through TActivity without
 * blocking the event loop and reads one reply. Exchange turns a missing reply into the
 * not-connected error. ReadDeviceConfig and WriteDeviceConfig check the reply's length and type
 * byte before trusting it.
 */
#include "xport/ConfigExchange.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "xport/XPortDef.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket of one exchange, closed on every path.
class TExchangeSocket {
public:
    // A failed socket() leaves FFd negative; Request throws on that, and the destructor skips the
    // close.
    TExchangeSocket() : FFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~TExchangeSocket()
    {
        if (FFd >= 0) ::close(FFd);
    }
    TExchangeSocket(const TExchangeSocket&) = delete;
    TExchangeSocket& operator=(const TExchangeSocket&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

[[noreturn]] void NotConnected(const QString& address)
{
    throw QraError(QStringLiteral("Zařízení (%1) není připojeno!").arg(address).toStdString());
}

[[noreturn]] void UnexpectedReply(const QString& address)
{
    throw QraError(QStringLiteral("Neočekávaná odpověď od zařízení (%1)!").arg(address).toStdString());
}

}  // namespace

TConfigExchange::TConfigExchange(TActivity& activity, quint16 port, int timeoutMs)
    : FActivity(activity), FPort(port), FTimeoutMs(timeoutMs)
{
}

QCoro::Task<std::optional<QByteArray>> TConfigExchange::Request(QString address, std::vector<uint8_t> request,
                                                                int timeoutMs) const
{
    // Zero-initialised so the unused address fields are clear; the port goes in network byte
    // order.
    sockaddr_in device{};
    device.sin_family = AF_INET;
    device.sin_port = htons(FPort);
    // A malformed address throws before any socket exists.
    if (!StrToIP(address.trimmed().toStdString(), device.sin_addr))
        throw QraError(QStringLiteral("Neplatná IP adresa: %1").arg(address).toStdString());

    // The destructor closes the descriptor on every co_return and throw, also after the coroutine
    // has resumed.
    TExchangeSocket socket;
    if (socket.Fd() < 0) throw QraError(qt_error_string(errno).toStdString());
    // Connected: only the device's own replies are received.
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&device), sizeof device) != 0 ||
        ::send(socket.Fd(), request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
        co_return std::nullopt;

    // Suspends the coroutine; false means no datagram came within timeoutMs.
    const bool readable = co_await FActivity.WaitReadable(socket.Fd(), timeoutMs);
    if (!readable) co_return std::nullopt;
    QByteArray reply(MaxReplyBytes, '\0');
    // MSG_DONTWAIT: a wake-up that finds no datagram fails instead of blocking; a longer datagram
    // is cut at MaxReplyBytes.
    const ssize_t received = ::recv(socket.Fd(), reply.data(), MaxReplyBytes, MSG_DONTWAIT);
    if (received < 0) co_return std::nullopt;  // e.g. the port is unreachable
    // Keeps only the bytes received, e.g. 40 of 1024; an empty datagram gives an empty array,
    // which the callers' size checks reject.
    reply.truncate(received);
    co_return reply;
}

QCoro::Task<QByteArray> TConfigExchange::Exchange(QString address, std::vector<uint8_t> request) const
{
    const std::optional<QByteArray> reply = co_await Request(address, std::move(request), FTimeoutMs);
    if (!reply) NotConnected(address);
    co_return *reply;
}

QCoro::Task<TXPORTConfiguration> TConfigExchange::ReadDeviceConfig(QString address) const
{
    std::vector<uint8_t> request = MakeXPortRequest(xptConfigRequest);
    const QByteArray reply = co_await Exchange(address, std::move(request));
    // The reply must hold a whole configuration packet and carry xptConfigReply at offset 3;
    // otherwise it throws.
    if (reply.size() < static_cast<qsizetype>(sizeof(TXPORTPacket_Configuration)) ||
        static_cast<uint8_t>(reply[3]) != xptConfigReply)
        UnexpectedReply(address);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(reply.constData()), std::size_t(reply.size()));
    co_return ReadXPortPacket<TXPORTPacket_Configuration>(bytes).config;
}

QCoro::Task<> TConfigExchange::WriteDeviceConfig(QString address, TXPORTConfiguration config, bool network) const
{
    // `network` picks the network-write packet type instead of the plain write.
    std::vector<uint8_t> request = MakeConfigWritePacket(network ? xptNetConfigWrite : xptConfigWrite, config);
    const QByteArray reply = co_await Exchange(address, std::move(request));
    // Only a header-length reply with xptConfigAck at offset 3 counts as success; nothing else in
    // it is read.
    if (reply.size() < static_cast<qsizetype>(sizeof(TXPORTPacket_Header)) ||
        static_cast<uint8_t>(reply[3]) != xptConfigAck)
        UnexpectedReply(address);
}
