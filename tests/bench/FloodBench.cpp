// Benchmark of a flood of identification replies from made-up devices: how
// long the main thread goes without running its event loop, how many entries
// the list takes and how much memory that costs.
//
//   qra-bench-flood send TARGET_IP RATE SECONDS
//   qra-bench-flood receive SECONDS [--as-before]
//
// tests/bench/flood-in-testnet runs the receiver in the pc namespace of
// tests/net/testnet and the sender in lan. The sender needs a raw socket: it
// gives every reply a random source address in 10.0.0.0/8 (outside the test
// link, so the program's requests to them go to the gateway and take no
// neighbour entry each) and a random MAC, RATE replies a second, paced every
// millisecond; it prints one JSON object with what it sent.
//
// The receiver is the program's own discovery with its device list and list
// view (offscreen), and a 1 ms timer whose longest gap is the longest time the
// event loop did not run. --as-before takes every waiting datagram in one go
// and lets the list grow without a limit, as the handler did before it took
// bounded batches. It prints READY when its socket is bound, then, SECONDS
// later, one JSON object.
#include "ProcessStats.h"
#include "RecordingReporter.h"
#include "StallProbe.h"

#include "app/QraError.h"
#include "devicelist/DeviceList.h"
#include "devicelist/ui/DeviceListView.h"
#include "xport/Discovery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

namespace {

void Print(const QJsonObject& result)
{
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

int Send(const char* target, int rate, int seconds)
{
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);  // the header is ours
    if (fd < 0) {
        std::perror("raw socket");
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (::inet_pton(AF_INET, target, &to.sin_addr) != 1) return 2;

    struct __attribute__((packed)) {
        iphdr ip;
        udphdr udp;
        uint8_t reply[sizeof(TXPORTPacket_FW_INFO)];
    } packet{};
    packet.ip.version = 4;
    packet.ip.ihl = 5;
    packet.ip.ttl = 64;
    packet.ip.protocol = IPPROTO_UDP;
    packet.ip.tot_len = htons(sizeof packet);
    packet.ip.daddr = to.sin_addr.s_addr;
    packet.udp.source = htons(XPORT_UDP_PORT);
    packet.udp.dest = htons(XPORT_UDP_PORT);
    packet.udp.len = htons(sizeof packet.udp + sizeof packet.reply);

    std::mt19937 random(12345);  // the same flood every run
    TXPORT_FW_INFO info{};
    info.MAC[0] = 0x00;
    info.MAC[1] = 0x20;
    info.MAC[2] = 0x4A;
    qint64 sent = 0, failed = 0;
    const int perMs = std::max(1, rate / 1000);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int ms = 0; ms < seconds * 1000; ++ms) {
        for (int i = 0; i < perMs; ++i) {
            const uint32_t r = random();
            info.MAC[3] = uint8_t(r);
            info.MAC[4] = uint8_t(r >> 8);
            info.MAC[5] = uint8_t(r >> 16);
            const std::vector<uint8_t> reply = MakeFWInfoReply(info);
            std::memcpy(packet.reply, reply.data(), sizeof packet.reply);
            packet.ip.saddr = htonl((10u << 24) | (random() & 0xFFFFFF));
            if (::sendto(fd, &packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
                ++sent;
            else
                ++failed;
        }
        next.tv_nsec += 1'000'000;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    ::close(fd);
    Print(QJsonObject{{"sent", sent}, {"send_failed", failed}, {"rate", rate}, {"seconds", seconds}});
    return 0;
}

int Receive(int seconds, bool asBefore)
{
    TDeviceList list;
    TRecordingReporter reporter;
    TDiscovery discovery(list, reporter);
    if (asBefore) discovery.SetLimits(TDiscoveryLimits{0, INT_MAX});
    discovery.Activate();
    TDeviceListView view(list);
    view.resize(800, 600);
    view.show();

    TStallProbe probe;
    const qint64 rssStart = ResidentKiB();
    const auto udpBefore = UdpCounters();
    probe.Start();
    std::printf("READY\n");
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    const auto udpAfter = UdpCounters();

    Print(QJsonObject{
        {"variant", asBefore ? "as-before" : "bounded"},
        {"seconds", seconds},
        {"longest_stall_ms", probe.LongestGapMs()},
        {"probe_ticks", probe.Ticks()},
        {"entries", list.Count()},
        {"list_full_reported", reporter.statuses.filter(QStringLiteral("je plný")).size()},
        {"rss_kib_start", rssStart},
        {"rss_kib_end", ResidentKiB()},
        {"udp_received", udpAfter.value("InDatagrams") - udpBefore.value("InDatagrams")},
        {"udp_rcvbuf_errors", udpAfter.value("RcvbufErrors") - udpBefore.value("RcvbufErrors")},
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "send" && argc == 5) return Send(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "receive" && (argc == 3 || argc == 4)) {
        QApplication app(argc, argv);
        try {
            return Receive(std::atoi(argv[2]), argc == 4 && QByteArray(argv[3]) == "--as-before");
        } catch (const QraError& e) {
            std::fprintf(stderr, "qra-bench-flood: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "usage: qra-bench-flood send TARGET_IP RATE SECONDS | receive SECONDS [--as-before]\n");
    return 2;
}
