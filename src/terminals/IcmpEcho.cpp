#include "terminals/IcmpEcho.h"

#include "app/Activity.h"

#include <QRandomGenerator>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <linux/errqueue.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIcmpHeaderSize = 8;
constexpr int kMinIpHeaderSize = 20;
constexpr int kMaxDataSize = 65535 - kMinIpHeaderSize - kIcmpHeaderSize;

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kDestUnreachable = 3;
constexpr uint8_t kSourceQuench = 4;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kParameterProblem = 12;

// Shared by every call, so a late reply to an earlier request never matches.
std::atomic<uint16_t> gSequence{0};

class TIcmpSocket {
public:
    TIcmpSocket()
    {
        // The unprivileged kind first: it needs no capability, and the
        // kernel hands it only the replies and errors of its own requests.
        FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (FFd >= 0) {
            FKind = TIcmpSocketKind::Datagram;
            return;
        }
        const int datagramError = errno;
        FFd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (FFd >= 0) {
            FKind = TIcmpSocketKind::Raw;
            return;
        }
        // A refused datagram socket only means ping_group_range excludes us;
        // any other failure (no descriptors left, ...) says more.
        FError = datagramError == EACCES || datagramError == EPERM ? errno : datagramError;
    }
    ~TIcmpSocket()
    {
        if (FFd >= 0) ::close(FFd);
    }
    TIcmpSocket(const TIcmpSocket&) = delete;
    TIcmpSocket& operator=(const TIcmpSocket&) = delete;

    int Fd() const { return FFd; }
    TIcmpSocketKind Kind() const { return FKind; }
    int Error() const { return FError; }

private:
    int FFd = -1;
    TIcmpSocketKind FKind = TIcmpSocketKind::None;
    int FError = 0;
};

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void Put16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

// The Internet checksum; over a message that carries its checksum it is 0.
uint16_t Checksum(const uint8_t* data, std::size_t size)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += Get16(data + i);
    if (size % 2) sum += uint32_t(data[size - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

std::vector<uint8_t> EchoRequest(uint16_t id, uint16_t sequence, int dataSize)
{
    std::vector<uint8_t> packet(std::size_t(kIcmpHeaderSize + dataSize), 0);
    packet[0] = kEchoRequest;
    Put16(&packet[4], id);
    Put16(&packet[6], sequence);
    for (int i = 0; i < dataSize; ++i) packet[std::size_t(kIcmpHeaderSize + i)] = uint8_t(i);
    Put16(&packet[2], Checksum(packet.data(), packet.size()));
    return packet;
}

// What a received message says about our request.
struct TAnswer {
    TIcmpStatus status = TIcmpStatus::Success;
    QString text;
    bool replied = false;
    int dataSize = 0;
};

TAnswer Reply(int dataSize, int expectedSize)
{
    TAnswer answer{TIcmpStatus::Success, {}, true, dataSize};
    if (dataSize != expectedSize) {
        answer.status = TIcmpStatus::WrongDataSize;
        answer.text = QStringLiteral("Odpověď obsahuje %1 bajtů dat místo %2.").arg(dataSize).arg(expectedSize);
    }
    return answer;
}

TAnswer Failure(TIcmpStatus status, const char* utf8Text) { return {status, QString::fromUtf8(utf8Text)}; }

TAnswer SystemFailure(int error) { return {TIcmpStatus::SocketError, qt_error_string(error)}; }

// An ICMP error message about a request; nothing for types that are no
// error (a redirect, for instance).
std::optional<TAnswer> IcmpError(uint8_t type, uint8_t code)
{
    switch (type) {
    case kDestUnreachable:
        switch (code) {
        case 0:   // network
        case 6:   // network unknown
        case 11:  // network for this type of service
            return Failure(TIcmpStatus::NetUnreachable, "Cílová síť není dostupná.");
        case 2:
            return Failure(TIcmpStatus::ProtocolUnreachable, "Cílový protokol není dostupný.");
        case 3:
            return Failure(TIcmpStatus::PortUnreachable, "Cílový port není dostupný.");
        case 4:
            return Failure(TIcmpStatus::FragmentationNeeded, "Paket je příliš velký a nesmí být fragmentován.");
        case 9:
        case 10:
        case 13:
        case 14:
        case 15:
            return Failure(TIcmpStatus::Prohibited, "Komunikace s cílem je administrativně zakázána.");
        default:  // host, host unknown, host isolated, source route failed, ...
            return Failure(TIcmpStatus::HostUnreachable, "Cílový hostitel není dostupný.");
        }
    case kTimeExceeded:
        return Failure(TIcmpStatus::TimeExceeded, code == 1 ? "Při skládání fragmentů vypršela doba platnosti (TTL)."
                                                            : "Během přenosu vypršela doba platnosti (TTL).");
    case kParameterProblem:
        return Failure(TIcmpStatus::ParameterProblem, "Chybný parametr v záhlaví paketu.");
    case kSourceQuench:
        return Failure(TIcmpStatus::SourceQuench, "Cíl je zahlcen a žádá o zpomalení.");
    default:
        return std::nullopt;
    }
}

// The echo header of our request, as a reply or an ICMP error quotes it.
// A datagram socket's identifier is the kernel's, so only the sequence counts.
bool IsOurRequest(const uint8_t* icmp, std::size_t size, std::optional<uint16_t> id, uint16_t sequence)
{
    return size >= std::size_t(kIcmpHeaderSize) && icmp[0] == kEchoRequest && Get16(icmp + 6) == sequence &&
           (!id || Get16(icmp + 4) == *id);
}

bool SameAddress(const uint8_t* field, in_addr address) { return std::memcmp(field, &address.s_addr, 4) == 0; }

// Size of a valid IPv4 header at the start, or 0.
std::size_t IpHeaderSize(const uint8_t* p, std::size_t size)
{
    if (size < std::size_t(kMinIpHeaderSize) || (p[0] >> 4) != 4) return 0;
    const std::size_t headerSize = std::size_t(p[0] & 0x0F) * 4;
    return headerSize >= std::size_t(kMinIpHeaderSize) && headerSize <= size ? headerSize : 0;
}

// A raw socket receives every ICMP message of the host, IP header included.
std::optional<TAnswer> ParseRaw(const uint8_t* p, std::size_t size, in_addr target, uint16_t id, uint16_t sequence,
                                int expectedSize)
{
    const std::size_t ipSize = IpHeaderSize(p, size);
    if (!ipSize || size < ipSize + kIcmpHeaderSize) return std::nullopt;
    const uint8_t* icmp = p + ipSize;
    const std::size_t icmpSize = size - ipSize;
    if (Checksum(icmp, icmpSize) != 0) return std::nullopt;  // damaged on the way: not evidence of anything

    if (icmp[0] == kEchoReply) {
        if (Get16(icmp + 4) != id || Get16(icmp + 6) != sequence || !SameAddress(p + 12, target)) return std::nullopt;
        return Reply(int(icmpSize) - kIcmpHeaderSize, expectedSize);
    }
    const auto error = IcmpError(icmp[0], icmp[1]);
    if (!error) return std::nullopt;  // requests (ours to our own address too), redirects, ...
    // An error quotes the IP header of our request and its echo header.
    const uint8_t* quoted = icmp + kIcmpHeaderSize;
    const std::size_t quotedSize = icmpSize - kIcmpHeaderSize;
    const std::size_t quotedIpSize = IpHeaderSize(quoted, quotedSize);
    if (!quotedIpSize || quoted[9] != IPPROTO_ICMP || !SameAddress(quoted + 16, target) ||
        !IsOurRequest(quoted + quotedIpSize, quotedSize - quotedIpSize, id, sequence))
        return std::nullopt;
    return error;
}

// A datagram socket receives the ICMP message without the IP header.
std::optional<TAnswer> ParseDatagram(const uint8_t* icmp, std::size_t size, const sockaddr_in& from, in_addr target,
                                     uint16_t sequence, int expectedSize)
{
    if (size < std::size_t(kIcmpHeaderSize) || icmp[0] != kEchoReply || Get16(icmp + 6) != sequence ||
        from.sin_addr.s_addr != target.s_addr)
        return std::nullopt;
    return Reply(int(size) - kIcmpHeaderSize, expectedSize);
}

// With IP_RECVERR a datagram socket queues the ICMP errors about its requests
// (unreachable, time exceeded, ...) apart from the replies.
std::optional<TAnswer> ReadErrorQueue(int fd, uint16_t sequence)
{
    uint8_t quoted[576];
    alignas(cmsghdr) char control[512];
    iovec data{quoted, sizeof quoted};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (size < 0) return std::nullopt;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
        sock_extended_err error;
        std::memcpy(&error, CMSG_DATA(c), sizeof error);
        if (!IsOurRequest(quoted, std::size_t(size), std::nullopt, sequence)) return std::nullopt;
        if (error.ee_origin == SO_EE_ORIGIN_ICMP) return IcmpError(error.ee_type, error.ee_code);
        if (error.ee_origin == SO_EE_ORIGIN_LOCAL) return SystemFailure(int(error.ee_errno));
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<TIcmpEchoResult> IcmpEcho(in_addr address, TIcmpEchoParams params, TActivity& activity)
{
    const int dataSize = std::clamp(params.dataSize, 0, kMaxDataSize);
    TIcmpEchoResult result;
    const auto finish = [&result](const TAnswer& answer) {
        result.status = answer.status;
        result.statusText = answer.text;
        result.replied = answer.replied;
        result.dataSize = answer.dataSize;
        return result;
    };

    TIcmpSocket socket;
    result.socketKind = socket.Kind();
    if (socket.Kind() == TIcmpSocketKind::None)
        co_return finish({TIcmpStatus::NoSocket,
                       QStringLiteral("Nelze otevřít soket ICMP: %1; povolte net.ipv4.ping_group_range nebo spusťte "
                                      "program s oprávněním CAP_NET_RAW.")
                           .arg(qt_error_string(socket.Error()))});
    const int fd = socket.Fd();
    const bool raw = socket.Kind() == TIcmpSocketKind::Raw;

    const int ttl = std::clamp(params.ttl, 1, 255);
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        (!raw && ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0))
        co_return finish(SystemFailure(errno));

    // A raw socket sees the replies to everyone's requests: our identifier
    // tells ours apart. A datagram socket's identifier is set by the kernel.
    const uint16_t id = raw ? uint16_t(QRandomGenerator::global()->generate()) : 0;
    const uint16_t sequence = ++gSequence;
    const std::vector<uint8_t> request = EchoRequest(id, sequence, dataSize);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = address;

    const auto sent = Clock::now();
    if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        co_return finish(SystemFailure(errno));

    const auto deadline = sent + std::chrono::milliseconds(std::max(params.timeoutMs, 0));
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const bool readable = co_await activity.WaitReadable(fd, int(left));
        if (!readable) continue;  // the deadline decides
        pollfd ready{fd, POLLIN, 0};
        const int count = ::poll(&ready, 1, 0);  // what is waiting: data or a queued error
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) co_return finish(SystemFailure(errno));
        if (count == 0) continue;

        std::optional<TAnswer> answer;
        if (!raw && (ready.revents & POLLERR)) answer = ReadErrorQueue(fd, sequence);
        if (!answer) {
            // Also clears a pending socket error, which the parsed messages
            // report better; other processes' traffic is passed over.
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t size = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (size >= 0)
                answer = raw ? ParseRaw(buffer.data(), std::size_t(size), address, id, sequence, dataSize)
                             : ParseDatagram(buffer.data(), std::size_t(size), from, address, sequence, dataSize);
        }
        if (answer) {
            if (answer->replied)
                result.roundTripMs =
                    unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
            co_return finish(*answer);
        }
    }
    co_return finish(Failure(TIcmpStatus::TimedOut, "Vypršel časový limit požadavku."));
}
