// Benchmark of one broadcast search answered by a plant of simulated devices.
//
//   qra-bench-search PLANT.json [--rcvbuf BYTES]
//   qra-bench-search PLANT.json --unread-burst
//
// Runs in the pc namespace of tests/net/testnet while qra-devsim serves the
// same PLANT.json in the lan namespace; tests/bench/run-bench does both.
// Prints one JSON object on stdout.
//
// Without --unread-burst:
//  1. One TDiscovery::SearchDevicesBroadcast into an empty TDeviceList: how
//     many devices were listed and how many had their configuration loaded
//     when it returned, when the last of each arrived, the main thread's CPU
//     time, the datagrams the namespace received and dropped, and the
//     resident memory before and after.
//  2. The reply handler alone: other discovery objects and lists are fed the
//     replies of the same devices directly (F7 into the empty list, then F9,
//     then F7 again) and each kind is timed with the thread's CPU clock; the
//     heap they hold afterwards gives the memory of one entry.
// --rcvbuf sets the discovery socket's SO_RCVBUF after Activate (the kernel
// doubles it). 212992, the stock net.core.rmem_max, gives what an
// unprivileged user gets from a stock kernel; testnet's namespaces take the
// host's rmem_max and cannot lower it.
//
// --unread-burst measures the margin of that small buffer instead: a plain
// socket with it broadcasts F6 and reads nothing for a second; then the
// replies queued and dropped are counted.
#include "ProcessStats.h"
#include "RecordingReporter.h"

#include "DevSimConfig.h"

#include "app/QraError.h"
#include "devicelist/DeviceList.h"
#include "xport/Discovery.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include <sys/socket.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray Bytes(const std::vector<uint8_t>& v) { return {reinterpret_cast<const char*>(v.data()), qsizetype(v.size())}; }

// The descriptor of this process's UDP socket bound to the port; -1 if none.
int UdpSocketOnPort(quint16 port)
{
    for (int fd = 0; fd < 1024; ++fd) {
        int type = 0;
        socklen_t typeLength = sizeof type;
        sockaddr_in address{};
        socklen_t addressLength = sizeof address;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM) continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) continue;
        if (address.sin_family == AF_INET && ntohs(address.sin_port) == port) return fd;
    }
    return -1;
}

int ReceiveBufferBytes(int fd)
{
    int size = -1;
    socklen_t length = sizeof size;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
    return size;
}

// Remembers when the search reported what it found: right after that it
// broadcasts its configuration request.
class TimedReporter : public TRecordingReporter {
public:
    explicit TimedReporter(const QElapsedTimer& clock)
    {
        connect(this, &TActivity::statusChanged, this, [this, &clock](const QString& text) {
            if (foundReportedMs < 0 && text.startsWith(QStringLiteral("Bylo nalezeno"))) foundReportedMs = clock.elapsed();
        });
    }
    qint64 foundReportedMs = -1;
};

QJsonObject MeasureSearch(int expected, int rcvbuf)
{
    QJsonObject result;
    result["rss_kib_before_search"] = ResidentKiB();

    QElapsedTimer clock;
    TDeviceList list;
    TimedReporter reporter(clock);
    TDiscovery discovery(list, reporter);
    discovery.Activate();
    const int fd = UdpSocketOnPort(XPORT_UDP_PORT);
    if (fd < 0) throw QraError("the discovery socket is not among this process's descriptors");
    if (rcvbuf > 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0)
        throw QraError("--rcvbuf: setsockopt failed");
    result["so_rcvbuf"] = ReceiveBufferBytes(fd);

    qint64 lastListedMs = -1, lastLoadedMs = -1;
    int loadedBeforeBroadcast = 0;
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&] { lastListedMs = clock.elapsed(); });
    QObject::connect(&list, &TDeviceList::ItemConfigUpdated, [&](TDeviceListItem*, bool firstLoad) {
        if (!firstLoad) return;
        lastLoadedMs = clock.elapsed();
        if (reporter.foundReportedMs < 0) ++loadedBeforeBroadcast;
    });

    const auto udpBefore = UdpCounters();
    const qint64 cpuBefore = ThreadCpuNs();
    clock.start();
    QCoro::waitFor(discovery.SearchDevicesBroadcast());
    const qint64 searchMs = clock.elapsed();
    const qint64 cpuNs = ThreadCpuNs() - cpuBefore;
    const auto udpAfter = UdpCounters();

    int loaded = 0;
    for (int row = 0; row < list.Count(); ++row) loaded += TDeviceList::IsDeviceConfigLoaded(list.Item(row)) ? 1 : 0;
    const qint64 received = udpAfter.value("InDatagrams") - udpBefore.value("InDatagrams");

    result["devices"] = expected;
    result["listed"] = list.Count();
    result["loaded"] = loaded;
    result["loaded_before_broadcast_f8"] = loadedBeforeBroadcast;
    result["last_listed_ms"] = lastListedMs;
    result["last_loaded_ms"] = lastLoadedMs;
    result["broadcast_f8_ms"] = reporter.foundReportedMs;
    result["search_ms"] = searchMs;
    result["main_thread_cpu_ms"] = cpuNs / 1e6;
    result["udp_received"] = received;
    result["udp_rcvbuf_errors"] = udpAfter.value("RcvbufErrors") - udpBefore.value("RcvbufErrors");
    result["udp_in_errors"] = udpAfter.value("InErrors") - udpBefore.value("InErrors");
    result["cpu_us_per_datagram"] = received > 0 ? cpuNs / 1e3 / double(received) : 0.0;
    result["rss_kib_after_search"] = ResidentKiB();
    result["status"] = reporter.LastStatus();
    // What the search itself says it lost, and the requests it left to its broadcast.
    const TSearchLosses& losses = discovery.LastSearchLosses();
    result["missing_records"] = losses.missingRecords;
    result["lost_replies"] = losses.lostReplies;
    result["failed_sends"] = losses.failedSends;
    result["skipped_requests"] = discovery.LastSkippedRequests();
    return result;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The handler fed directly, kHandlerRounds times with a fresh list; the
// median of the rounds, since one round takes only milliseconds and a
// moment of other load would decide it. Its configuration requests go to the
// devices on a port nobody serves, so each costs a real send and gets no answer.
constexpr int kHandlerRounds = 7;

QJsonObject MeasureHandler(const DevSimConfig& plant)
{
    struct Reply {
        QString ip;
        QByteArray f7, f9;
    };
    std::vector<Reply> replies;
    for (const SimDeviceSetup& device : plant.devices)
        replies.push_back({device.address.toString(), Bytes(MakeFWInfoReply(device.fwInfo)),
                           Bytes(MakeConfigReply(device.record))});
    const double count = double(std::max<std::size_t>(1, replies.size()));

    std::vector<double> f7New, f9, f7Known, heapPerEntry;
    for (int round = 0; round < kHandlerRounds; ++round) {
        TRecordingReporter reporter;
        const qint64 heapBefore = HeapInUseBytes();
        TDeviceList list;
        TDiscovery discovery(list, reporter, XPORT_UDP_PORT + 1);
        discovery.Activate();
        auto usPerReply = [&](QByteArray Reply::*datagram) {
            const qint64 start = ThreadCpuNs();
            for (const Reply& r : replies) discovery.UDPServerUDPRead(r.*datagram, r.ip);
            return (ThreadCpuNs() - start) / 1e3 / count;
        };
        f7New.push_back(usPerReply(&Reply::f7));    // adds the entry, sends F8
        f9.push_back(usPerReply(&Reply::f9));       // loads the configuration
        f7Known.push_back(usPerReply(&Reply::f7));  // updates the entry, nothing to send
        // What the list and the discovery object hold on the heap, per entry.
        heapPerEntry.push_back(double(HeapInUseBytes() - heapBefore) / count);
    }
    QJsonObject result;
    result["handler_f7_new_us"] = Median(f7New);
    result["handler_f9_us"] = Median(f9);
    result["handler_f7_known_us"] = Median(f7Known);
    result["heap_bytes_per_entry"] = Median(heapPerEntry);
    return result;
}

constexpr int kStockRmemMax = 212992;

// Bytes queued on this namespace's UDP socket bound to the port (the
// rx_queue column of /proc/net/udp); -1 if there is none.
qint64 QueuedBytesOnPort(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly)) return -1;
    const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0') + " ";
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && (fields[1] + ' ').endsWith(local)) return fields[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return -1;
}

QJsonObject MeasureUnreadBurst()
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, XPORT_UDP_PORT, QAbstractSocket::DontShareAddress))
        throw QraError("cannot bind the burst socket: " + socket.errorString().toStdString());
    const int fd = int(socket.socketDescriptor());
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kStockRmemMax, sizeof kStockRmemMax) != 0)
        throw QraError("setsockopt SO_RCVBUF failed");

    const auto udpBefore = UdpCounters();
    socket.writeDatagram(Bytes(MakeXPortRequest(xptFWInfoRequest)), QHostAddress(QHostAddress::Broadcast), XPORT_UDP_PORT);
    QThread::msleep(1000);  // no event loop: nothing reads
    const qint64 queuedBytes = QueuedBytesOnPort(XPORT_UDP_PORT);
    int queued = 0, replies = 0;
    while (socket.hasPendingDatagrams()) {
        const QByteArray datagram = socket.receiveDatagram().data();
        ++queued;  // our own broadcast comes back too
        if (datagram.size() > 3 && uint8_t(datagram[3]) == xptFWInfoReply) ++replies;
    }
    const auto udpAfter = UdpCounters();

    QJsonObject result;
    result["unread_so_rcvbuf"] = ReceiveBufferBytes(fd);
    result["unread_replies_queued"] = replies;
    result["unread_dropped"] = udpAfter.value("RcvbufErrors") - udpBefore.value("RcvbufErrors");
    result["unread_buffer_bytes_per_datagram"] = queued > 0 ? double(queuedBytes) / queued : 0.0;
    return result;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    int rcvbuf = 0;
    if (args.size() == 3 && args[1] == QStringLiteral("--rcvbuf")) rcvbuf = args[2].toInt();
    const bool unreadBurst = args.size() == 2 && args[1] == QStringLiteral("--unread-burst");
    if (!(args.size() == 1 || unreadBurst || (args.size() == 3 && rcvbuf > 0))) {
        std::fprintf(stderr, "usage: qra-bench-search PLANT.json [--rcvbuf BYTES | --unread-burst]\n");
        return 2;
    }
    try {
        const DevSimConfig plant = DevSimConfig::Load(args[0]);
        if (unreadBurst) {
            QJsonObject result = MeasureUnreadBurst();
            result["devices"] = int(plant.devices.size());
            std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
            return 0;
        }
        QJsonObject result{{"rss_kib_start", ResidentKiB()}};
        const QJsonObject search = MeasureSearch(int(plant.devices.size()), rcvbuf);
        const QJsonObject handler = MeasureHandler(plant);
        for (auto it = search.begin(); it != search.end(); ++it) result.insert(it.key(), it.value());
        for (auto it = handler.begin(); it != handler.end(); ++it) result.insert(it.key(), it.value());
        std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qra-bench-search: %s\n", e.what());
        return 1;
    }
    return 0;
}
