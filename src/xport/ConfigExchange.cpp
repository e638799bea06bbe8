#include "xport/ConfigExchange.h"

#include "app/QraError.h"
#include "xport/XPortDef.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket of one exchange, closed on every path.
class TExchangeSocket {
public:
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

TConfigExchange::TConfigExchange(quint16 port, int timeoutMs) : FPort(port), FTimeoutMs(timeoutMs) {}

std::optional<QByteArray> TConfigExchange::Request(const QString& address, const std::vector<uint8_t>& request,
                                                   int timeoutMs) const
{
    sockaddr_in device{};
    device.sin_family = AF_INET;
    device.sin_port = htons(FPort);
    if (!StrToIP(address.trimmed().toStdString(), device.sin_addr))
        throw QraError(QStringLiteral("Neplatná IP adresa: %1").arg(address).toStdString());

    TExchangeSocket socket;
    if (socket.Fd() < 0) throw QraError(qt_error_string(errno).toStdString());
    // Connected: only the device's own replies are received.
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&device), sizeof device) != 0 ||
        ::send(socket.Fd(), request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
        return std::nullopt;

    pollfd waitFor{socket.Fd(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&waitFor, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return std::nullopt;
    QByteArray reply(MaxReplyBytes, '\0');
    const ssize_t received = ::recv(socket.Fd(), reply.data(), MaxReplyBytes, 0);
    if (received < 0) return std::nullopt;  // e.g. the port is unreachable
    reply.truncate(received);
    return reply;
}

QByteArray TConfigExchange::Exchange(const QString& address, const std::vector<uint8_t>& request) const
{
    const std::optional<QByteArray> reply = Request(address, request, FTimeoutMs);
    if (!reply) NotConnected(address);
    return *reply;
}

TXPORTConfiguration TConfigExchange::ReadDeviceConfig(const QString& address) const
{
    const QByteArray reply = Exchange(address, MakeXPortRequest(xptConfigRequest));
    if (reply.size() < static_cast<qsizetype>(sizeof(TXPORTPacket_Configuration)) ||
        static_cast<uint8_t>(reply[3]) != xptConfigReply)
        UnexpectedReply(address);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(reply.constData()), std::size_t(reply.size()));
    return ReadXPortPacket<TXPORTPacket_Configuration>(bytes).config;
}

void TConfigExchange::WriteDeviceConfig(const QString& address, const TXPORTConfiguration& config, bool network) const
{
    const QByteArray reply =
        Exchange(address, MakeConfigWritePacket(network ? xptNetConfigWrite : xptConfigWrite, config));
    if (reply.size() < static_cast<qsizetype>(sizeof(TXPORTPacket_Header)) ||
        static_cast<uint8_t>(reply[3]) != xptConfigAck)
        UnexpectedReply(address);
}
