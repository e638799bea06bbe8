// What a search says when the system dropped part of it: records that never
// came, replies the receive buffer could not hold, requests that were not
// delivered, and the neighbour table's limit. Each fault is made small inside
// the test network (a device that cuts its records, a tiny buffer on the
// socket, a route or ARP that fails, a queue of the pc's interface that
// refuses datagrams with the errno of a full neighbour table, a small
// neighbour limit), so no test fills the machine-wide neighbour table or
// changes the machine's settings.
#include "AwaitTask.h"
#include "DevSimProcess.h"
#include "PlantBuilder.h"
#include "RecordingReporter.h"

#include "devicelist/DeviceList.h"
#include "xport/Discovery.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <sys/socket.h>

#include <gtest/gtest.h>

namespace {

bool IsBroadcastTo(const DevSimLogLine& line) { return line.dst.startsWith(QStringLiteral("255.255.255.255:")); }

QString Mac(int i) { return QStringLiteral("00-20-4A-6C-%1-%2").arg(i >> 8, 2, 16, QChar('0')).arg(i & 255, 2, 16, QChar('0')).toUpper(); }

// Devices at the lan addresses first .. first+count-1.
QJsonArray Devices(int first, int count, QJsonObject fields = {})
{
    QJsonArray devices;
    for (int i = first; i < first + count; ++i) devices.append(SimDevice(LanIp(i), Mac(i).toLatin1().constData(), fields));
    return devices;
}

// A command in a namespace of this test network; true when it succeeded.
bool RunCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A sysctl file of this test network's pc namespace or, through `ip netns
// exec`, its lan namespace: set for the test, put back afterwards. Only
// per-interface settings of the test's own links are touched.
class NamespaceSysctl {
public:
    NamespaceSysctl(QString path, const QString& value, bool inLan = false) : m_path(std::move(path)), m_inLan(inLan)
    {
        m_old = Read().trimmed();
        m_ok = !m_old.isEmpty() && Write(value);
    }
    ~NamespaceSysctl()
    {
        if (m_ok) Write(m_old);
    }
    bool ok() const { return m_ok; }

private:
    QString Read() const
    {
        if (!m_inLan) {
            QFile file(m_path);
            return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
        }
        QProcess process;
        process.start("ip", {"netns", "exec", qEnvironmentVariable("QRA_NETNS_LAN"), "cat", m_path});
        process.waitForFinished(10000);
        return QString::fromLatin1(process.readAllStandardOutput());
    }
    bool Write(const QString& value) const
    {
        if (!m_inLan) {
            QFile file(m_path);
            return file.open(QIODevice::WriteOnly) && file.write(value.toLatin1()) > 0;
        }
        return RunCommand("ip", {"netns", "exec", qEnvironmentVariable("QRA_NETNS_LAN"), "sh", "-c",
                          QStringLiteral("echo %1 > %2").arg(value, m_path)});
    }

    QString m_path, m_old;
    bool m_inLan;
    bool m_ok = false;
};

// The pc interface's outgoing queue made to refuse datagrams, as the system
// refuses them when the neighbour table is full (ENOBUFS): all of them, or
// only those to `refusedTo` (A.B.C.D/N; ARP and broadcasts still go out).
class RefusingQueue {
public:
    explicit RefusingQueue(const QString& refusedTo = {}) : m_if(qEnvironmentVariable("QRA_PC_IF"))
    {
        if (refusedTo.isEmpty()) {
            m_ok = Tc({"qdisc", "replace", "dev", m_if, "root", "pfifo", "limit", "0"});
            return;
        }
        m_ok = Tc({"qdisc", "replace", "dev", m_if, "root", "handle", "1:", "htb", "default", "1"}) &&
               Tc({"class", "add", "dev", m_if, "parent", "1:", "classid", "1:1", "htb", "rate", "1gbit"}) &&
               Tc({"class", "add", "dev", m_if, "parent", "1:", "classid", "1:2", "htb", "rate", "1gbit"}) &&
               Tc({"qdisc", "add", "dev", m_if, "parent", "1:2", "pfifo", "limit", "0"}) &&
               Tc({"filter", "add", "dev", m_if, "parent", "1:", "protocol", "ip", "u32", "match", "ip", "dst",
                   refusedTo, "flowid", "1:2"});
    }
    ~RefusingQueue() { Remove(); }
    bool ok() const { return m_ok; }
    void Remove() { Tc({"qdisc", "del", "dev", m_if, "root"}); }

private:
    static bool Tc(const QStringList& arguments) { return RunCommand("tc", arguments); }
    QString m_if;
    bool m_ok = false;
};

class LargePlantNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The per-interface settings below exist only inside the test network.
        ASSERT_FALSE(qEnvironmentVariable("QRA_NETNS_PC").isEmpty()) << "run through tests/net/testnet";
        ASSERT_NO_THROW(discovery.Activate());
        QObject::connect(&discovery, &TDiscovery::remedyNeeded, [this](const QString& text) { remedies << text; });
    }

    void StartPlant(DevSimProcess& sim, const QJsonArray& devices)
    {
        ASSERT_TRUE(sim.start(SimPlant(devices))) << sim.errorString().toStdString();
    }

    int Loaded() const
    {
        int loaded = 0;
        for (int row = 0; row < list.Count(); ++row) loaded += TDeviceList::IsDeviceConfigLoaded(list.Item(row));
        return loaded;
    }

    static std::pair<int, int> ConfigRequests(const DevSimProcess& sim, std::size_t from = 0)
    {
        int direct = 0, broadcast = 0;
        const auto log = sim.log();
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].dir == "in" && log[i].what.startsWith("F8")) IsBroadcastTo(log[i]) ? ++broadcast : ++direct;
        return {direct, broadcast};
    }

    TDeviceList list;
    TRecordingReporter reporter;
    TDiscovery discovery{list, reporter, XPORT_UDP_PORT, TDiscoveryTimings{20, 10, 5, 5}};
    QStringList remedies;
};

}  // namespace

TEST_F(LargePlantNetTest, DevicesThatAnsweredWithoutTheirRecordAreNamedInTheFinalStatus)
{
    DevSimProcess sim;
    QJsonArray devices = Devices(40, 4);
    // Their records come cut to the size of an identification: never loaded.
    for (const auto& cut : Devices(50, 2, {{"truncate", 30}})) devices.append(cut);
    StartPlant(sim, devices);

    Await(discovery.SearchDevicesBroadcast());
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(Loaded(), 4);
    EXPECT_EQ(discovery.LastSearchLosses().missingRecords, 2);
    EXPECT_EQ(reporter.LastStatus(),
              QString::fromUtf8("Bylo nalezeno 6 zařízení, seznam však není úplný (bez načteného nastavení: 2)!"));
    // Two faulty devices on a small network are no matter for the system's limits.
    EXPECT_TRUE(remedies.isEmpty());

    // A complete search says only what it found.
    sim.stop();
    DevSimProcess whole;
    StartPlant(whole, Devices(80, 4));
    list.ClearList();
    Await(discovery.SearchDevicesBroadcast());
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Bylo nalezeno 4 zařízení!"));
    EXPECT_FALSE(discovery.LastSearchLosses().Any());
}

TEST_F(LargePlantNetTest, RepliesTheReceiveBufferCouldNotHoldAreCountedAndTheRemedyGiven)
{
    DevSimProcess sim;
    StartPlant(sim, Devices(100, 150));
    // The smallest buffer the kernel allows: a handful of replies.
    const int tiny = 1;
    ASSERT_EQ(setsockopt(int(discovery.SocketDescriptor()), SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny), 0);

    Await(discovery.SearchDevicesBroadcast());
    const TSearchLosses losses = discovery.LastSearchLosses();
    ASSERT_GT(losses.lostReplies, 0) << "150 replies fitted a buffer of a few";
    EXPECT_TRUE(reporter.LastStatus().contains(QStringLiteral("ztracené odpovědi: %1").arg(losses.lostReplies)))
        << reporter.LastStatus().toStdString();
    EXPECT_TRUE(reporter.LastStatus().contains(QString::fromUtf8("seznam však není úplný")));
    ASSERT_EQ(remedies.size(), 1);
    EXPECT_TRUE(remedies[0].startsWith(reporter.LastStatus())) << remedies[0].toStdString();
    EXPECT_TRUE(remedies[0].contains("sysctl -w net.core.rmem_max=4194304\n"));
    EXPECT_TRUE(remedies[0].contains("sysctl -w net.ipv4.neigh.default.gc_thresh3=2048\n"));

    // Once per run: a second search asks for no box, and names what it lost
    // (whether the buffer overflows again depends on how fast the replies
    // come, which a loaded machine changes).
    Await(discovery.SearchDevicesBroadcast());
    const int lostAgain = discovery.LastSearchLosses().lostReplies;
    if (lostAgain > 0) {
        EXPECT_TRUE(reporter.LastStatus().contains(QStringLiteral("ztracené odpovědi: %1").arg(lostAgain)))
            << reporter.LastStatus().toStdString();
    }
    EXPECT_EQ(remedies.size(), 1);
}

TEST_F(LargePlantNetTest, RequestsThatCouldNotBeSentAreLostOnlyIfTheRecordNeverCame)
{
    DevSimProcess sim;
    QJsonArray devices = Devices(60, 1);
    // Sending to these two fails at once, as a full neighbour table makes
    // every send fail. The first one's record comes with the broadcast
    // request; the second one cuts its records, so its record never comes.
    devices.append(Devices(61, 1)[0]);
    devices.append(Devices(62, 1, {{"truncate", 30}})[0]);
    StartPlant(sim, devices);
    const QStringList blocked = {LanIp(61) + "/32", LanIp(62) + "/32"};
    for (const QString& route : blocked) ASSERT_TRUE(RunCommand("ip", {"route", "add", "unreachable", route}));
    const auto unblock = qScopeGuard([&] {
        for (const QString& route : blocked) RunCommand("ip", {"route", "del", "unreachable", route});
    });

    Await(discovery.SearchDevicesBroadcast());
    EXPECT_EQ(Loaded(), 2);
    EXPECT_EQ(discovery.LastSearchLosses().failedSends, 1);
    EXPECT_EQ(discovery.LastSearchLosses().missingRecords, 1);
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Bylo nalezeno 3 zařízení, seznam však není úplný (bez načteného "
                                                       "nastavení: 1, neodeslané požadavky: 1)!"));
}

TEST_F(LargePlantNetTest, ARangeSearchGoesOnPastAnAddressItMayNotAsk)
{
    DevSimProcess sim;
    StartPlant(sim, Devices(60, 3));
    const QString blocked = LanIp(61) + "/32";
    ASSERT_TRUE(RunCommand("ip", {"route", "add", "prohibit", blocked}));
    const auto unblock = qScopeGuard([&] { RunCommand("ip", {"route", "del", "prohibit", blocked}); });

    in_addr first{}, last{};
    ASSERT_TRUE(StrToIP(LanIp(60).toStdString(), first) && StrToIP(LanIp(62).toStdString(), last));
    Await(discovery.SearchDevicesInRange(ntohl(first.s_addr), ntohl(last.s_addr)));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(Loaded(), 2);
    EXPECT_EQ(discovery.LastSearchLosses().failedSends, 1) << "one address could not be asked";
    EXPECT_EQ(reporter.LastStatus(),
              QString::fromUtf8("Bylo nalezeno 2 zařízení, seznam však není úplný (neodeslané požadavky: 1)!"));
}

TEST_F(LargePlantNetTest, UndeliveredRequestsReportedByTheKernelAfterwardsAreLostOnlyWithoutARecord)
{
    // The devices answer but never answer ARP, and the pc gives up asking
    // after 100 ms: each request to them comes back through the socket's
    // error queue as unreachable. The broadcast request still reaches them,
    // except that two cut their records.
    const QString lanIf = qEnvironmentVariable("QRA_LAN_IF"), pcIf = qEnvironmentVariable("QRA_PC_IF");
    NamespaceSysctl noArp(QStringLiteral("/proc/sys/net/ipv4/conf/%1/arp_ignore").arg(lanIf), "8", true);
    NamespaceSysctl oneProbe(QStringLiteral("/proc/sys/net/ipv4/neigh/%1/mcast_solicit").arg(pcIf), "1");
    NamespaceSysctl quickProbe(QStringLiteral("/proc/sys/net/ipv4/neigh/%1/retrans_time_ms").arg(pcIf), "100");
    ASSERT_TRUE(noArp.ok() && oneProbe.ok() && quickProbe.ok());
    ASSERT_TRUE(RunCommand("ip", {"neigh", "flush", "dev", pcIf}));

    DevSimProcess sim;
    QJsonArray devices = Devices(70, 3);
    for (const auto& cut : Devices(73, 2, {{"truncate", 30}})) devices.append(cut);
    StartPlant(sim, devices);
    Await(discovery.SearchDevicesBroadcast());
    EXPECT_EQ(Loaded(), 3);
    EXPECT_EQ(discovery.LastSearchLosses().missingRecords, 2);
    // The address that the lan side's own ARP request announced is known,
    // and it may be one of the two.
    EXPECT_GE(discovery.LastSearchLosses().failedSends, 1);
    EXPECT_LE(discovery.LastSearchLosses().failedSends, 2);
    EXPECT_TRUE(reporter.LastStatus().contains(
        QStringLiteral("neodeslané požadavky: %1").arg(discovery.LastSearchLosses().failedSends)))
        << reporter.LastStatus().toStdString();
    ASSERT_TRUE(RunCommand("ip", {"neigh", "flush", "dev", pcIf}));
}

TEST_F(LargePlantNetTest, ARefusedBroadcastIsSentAgainOnceAndThenCountedWithTheRemedy)
{
    DevSimProcess sim;
    StartPlant(sim, Devices(40, 3));
    TDiscoveryLimits limits = discovery.Limits();
    limits.neighbourLimit = 512;
    discovery.SetLimits(limits);
    RefusingQueue refusing;
    ASSERT_TRUE(refusing.ok());

    // Refused twice: the search ends as a search, naming the loss.
    ASSERT_NO_THROW(Await(discovery.SearchDevicesBroadcast()));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(discovery.LastSearchLosses().failedSends, 1);
    EXPECT_EQ(reporter.LastStatus(),
              QString::fromUtf8("Nebylo nalezeno žádné zařízení, seznam však není úplný (neodeslané požadavky: 1)!"));
    ASSERT_EQ(remedies.size(), 1);
    EXPECT_TRUE(remedies[0].startsWith(reporter.LastStatus())) << remedies[0].toStdString();
    EXPECT_TRUE(remedies[0].contains("net.ipv4.neigh.default.gc_thresh3"));
    EXPECT_TRUE(reporter.errors.isEmpty()) << reporter.errors.join('\n').toStdString();
    EXPECT_FALSE(reporter.Busy());
    EXPECT_FALSE(sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in"; }, 0, 300));

    // Room again during the pause: the second send finds every device, whose
    // records the broadcast loads (the table has just refused a datagram, so
    // nobody is asked directly).
    QTimer::singleShot(0, [&] { refusing.Remove(); });
    Await(discovery.SearchDevicesBroadcast());
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(Loaded(), 3);
    EXPECT_FALSE(discovery.LastSearchLosses().Any());
    EXPECT_EQ(discovery.LastSkippedRequests(), 3);
    EXPECT_EQ(ConfigRequests(sim), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(reporter.LastStatus(),
              QString::fromUtf8("Bylo nalezeno 3 zařízení! Systémová tabulka sousedů (ARP, 512 záznamů) je plná; "
                                "požadavky na další zařízení se ztrácejí!"));
    EXPECT_EQ(remedies.size(), 1) << "once per run";
}

TEST_F(LargePlantNetTest, AfterARefusedRequestTheSearchLeavesTheRecordsToItsBroadcast)
{
    // 30 devices in a /26 whose every datagram the system refuses; their
    // neighbour entries are there already, so each request reaches the
    // interface's queue at once.
    DevSimProcess sim;
    StartPlant(sim, Devices(80, 30));
    const QString pcIf = qEnvironmentVariable("QRA_PC_IF");
    for (int i = 80; i < 110; ++i)
        ASSERT_TRUE(RunCommand("ip", {"neigh", "replace", LanIp(i), "lladdr", "02:00:00:00:00:80", "nud", "permanent",
                                      "dev", pcIf}));
    const auto forget = qScopeGuard([&] { RunCommand("ip", {"neigh", "flush", "dev", pcIf, "nud", "permanent"}); });
    TDiscoveryLimits limits = discovery.Limits();
    limits.neighbourLimit = 512;
    discovery.SetLimits(limits);
    RefusingQueue refusing(LanIp(64) + "/26");
    ASSERT_TRUE(refusing.ok());

    Await(discovery.SearchDevicesBroadcast());
    EXPECT_EQ(list.Count(), 30);
    EXPECT_EQ(Loaded(), 30);
    EXPECT_EQ(discovery.LastSkippedRequests(), 29) << "only the first device was asked directly";
    EXPECT_FALSE(discovery.LastSearchLosses().Any()) << "every record came";
    EXPECT_EQ(ConfigRequests(sim), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(reporter.LastStatus(),
              QString::fromUtf8("Bylo nalezeno 30 zařízení! Systémová tabulka sousedů (ARP, 512 záznamů) je plná; "
                                "požadavky na další zařízení se ztrácejí!"));
    ASSERT_EQ(remedies.size(), 1);
    EXPECT_TRUE(remedies[0].contains(QString::fromUtf8("pro 30 zařízení")));
}

TEST_F(LargePlantNetTest, NearTheNeighbourLimitTheSearchLeavesTheRecordsToItsBroadcast)
{
    DevSimProcess sim;
    StartPlant(sim, Devices(100, 30));
    TDiscoveryLimits limits = discovery.Limits();
    limits.neighbourLimit = 8;  // entries near it: 7, counted before each request
    discovery.SetLimits(limits);
    ASSERT_TRUE(RunCommand("ip", {"neigh", "flush", "dev", qEnvironmentVariable("QRA_PC_IF")}));

    Await(discovery.SearchDevicesBroadcast());
    EXPECT_EQ(list.Count(), 30);
    EXPECT_EQ(Loaded(), 30);
    EXPECT_FALSE(discovery.LastSearchLosses().Any());
    EXPECT_GE(discovery.LastSkippedRequests(), 30 - 8);
    const auto [direct, broadcast] = ConfigRequests(sim);
    EXPECT_LE(direct, 8);
    EXPECT_EQ(broadcast, 1);
    // The list outgrew the table: a warning with the remedy, once per run.
    EXPECT_EQ(reporter.LastStatus(),
              QString::fromUtf8("Bylo nalezeno 30 zařízení! Systémová tabulka sousedů (ARP, 8 záznamů) je plná; "
                                "požadavky na další zařízení se ztrácejí!"));
    ASSERT_EQ(remedies.size(), 1);
    EXPECT_TRUE(remedies[0].contains(QString::fromUtf8("pro 30 zařízení")));

    // Again with every device known: no new one, yet the records come by broadcast.
    const std::size_t mark = sim.log().size();
    Await(discovery.SearchDevicesBroadcast());
    EXPECT_EQ(Loaded(), 30);
    EXPECT_EQ(ConfigRequests(sim, mark).second, 1);
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Nebylo nalezeno žádné další zařízení!"));
    EXPECT_EQ(remedies.size(), 1);
}
