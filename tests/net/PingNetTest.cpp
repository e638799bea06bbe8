// PingHost and the ICMP echo in the test network: answering and silent hosts
// through both kinds of ICMP socket, a faulty responder, host names, the
// guard against a second call, the wait for a lookup that never ends, and a
// process that may open no ICMP socket at all.
#include "AwaitTask.h"
#include "DevSimProcess.h"
#include "PlantBuilder.h"
#include "RecordingReporter.h"
#include "TestHost.h"

#include "terminals/IcmpEcho.h"
#include "terminals/Ping.h"
#include "devicelist/DeviceList.h"
#include "devicesetup/DeviceSetup.h"
#include "xport/ConfigExchange.h"
#include "xport/Discovery.h"
#include "xport/NetworkConfigOps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

namespace {

const QString kOkPattern = QStringLiteral(R"(PING OK \(\d+ msec\)!)");
const QString kAllGroups = QStringLiteral("0 2147483647");  // everyone may open an unprivileged ICMP socket
const QString kNoGroups = QStringLiteral("1 0");             // the kernel's default: nobody may

QString LanAddress() { return qEnvironmentVariable("QRA_LAN_IP"); }

in_addr Ip(const QString& text)
{
    in_addr address{};
    ::inet_pton(AF_INET, text.toLatin1().constData(), &address);
    return address;
}

// A kernel setting of the pc namespace (each network namespace has its own),
// restored when the test ends.
class TNetSetting {
public:
    TNetSetting(const QString& name, const QString& value) : FPath(QStringLiteral("/proc/sys/net/ipv4/") + name)
    {
        FOld = Read();
        Write(value);
    }
    ~TNetSetting() { Write(FOld); }
    QString Read() const
    {
        QFile file(FPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).simplified() : QString();
    }

private:
    void Write(const QString& value) const
    {
        QFile file(FPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << FPath.toStdString();
        file.write(value.toLatin1() + '\n');
    }
    QString FPath;
    QString FOld;
};

// Someone who holds `address` on the link in the neighbour table, though no
// machine has it: requests go out and nobody answers, not even "unreachable".
void AddSwallowingNeighbour(const QString& address)
{
    ASSERT_EQ(QProcess::execute("ip", {"neigh", "replace", address, "lladdr", "02:00:00:00:00:99", "nud", "permanent",
                                       "dev", qEnvironmentVariable("QRA_PC_IF")}),
              0);
}

uint16_t IcmpChecksum(const std::vector<uint8_t>& m)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i < m.size(); i += 2) sum += uint32_t(m[i] << 8) | (i + 1 < m.size() ? m[i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// With the kernel's own echo answers switched off, answers the next echo
// request to 127.0.0.1 the way a faulty host might: a reply with a damaged
// checksum and replies to other requests (all to be passed over), then a
// reply of `dataSize` data bytes. Records what the request looked like.
class TFaultyResponder {
public:
    explicit TFaultyResponder(int dataSize)
        : FNoKernelAnswers("icmp_echo_ignore_all", "1"), FFd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP))
    {
        FThread = std::thread([this, dataSize] { Run(dataSize); });
    }
    ~TFaultyResponder()
    {
        FStop = true;
        FThread.join();
        if (FFd >= 0) ::close(FFd);
    }
    bool Ready() const { return FFd >= 0; }

    std::atomic<int> requestTtl{-1};
    std::atomic<int> requestDataSize{-1};

private:
    void Run(int dataSize)
    {
        std::vector<uint8_t> buffer(65536);
        while (!FStop && FFd >= 0) {
            pollfd ready{FFd, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const ssize_t size = ::recv(FFd, buffer.data(), buffer.size(), 0);
            if (size < 28) continue;
            const std::size_t ipSize = std::size_t(buffer[0] & 0x0F) * 4;
            if (buffer[ipSize] != 8 || std::size_t(size) < ipSize + 8) continue;  // not a request
            requestTtl = buffer[8];
            requestDataSize = int(std::size_t(size) - ipSize - 8);
            const std::vector<uint8_t> request(buffer.begin() + long(ipSize), buffer.begin() + size);

            std::vector<uint8_t> damaged = Reply(request, request.size());
            damaged.back() ^= 0x5A;
            std::vector<uint8_t> otherSequence = request, otherIdentifier = request;
            otherSequence[7] ^= 1;
            otherIdentifier[5] ^= 1;  // the kernel drops this one for a datagram socket
            for (const auto& reply : {damaged, Reply(otherSequence, request.size()), Reply(otherIdentifier, request.size()),
                                      Reply(request, 8 + std::size_t(dataSize))}) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ::sendto(FFd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            return;
        }
    }
    static std::vector<uint8_t> Reply(std::vector<uint8_t> message, std::size_t size)
    {
        message.resize(size);
        message[0] = 0;  // echo reply
        message[2] = message[3] = 0;
        const uint16_t sum = IcmpChecksum(message);
        message[2] = uint8_t(sum >> 8);
        message[3] = uint8_t(sum);
        return message;
    }

    TNetSetting FNoKernelAnswers;
    int FFd;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// A name server on 127.0.0.1:53, where testnet points pc's resolver. It holds
// every query, so a lookup stays pending, until Release() answers them all
// (and any later ones) with "no such name".
class THeldNameServer {
public:
    bool Listen()
    {
        QObject::connect(&FSocket, &QUdpSocket::readyRead, [this] { Receive(); });
        return FSocket.bind(QHostAddress::LocalHost, 53);
    }
    void Release()
    {
        Receive();
        FReleased = true;
        for (const auto& query : FHeld) Answer(query);
        FHeld.clear();
    }
    // Releases the queries and returns once every earlier lookup of `name`
    // has delivered its result: Qt runs a lookup of a name only after the one
    // already running for it, and hands results over in order.
    bool ReleaseAndSettle(const QString& name)
    {
        Release();
        bool settled = false;
        QHostInfo::lookupHost(name, &FSocket, [&settled](const QHostInfo&) { settled = true; });
        return WaitUntil([&settled] { return settled; }, 15000);
    }

    int queries = 0;

private:
    void Receive()
    {
        while (FSocket.hasPendingDatagrams()) {
            const QNetworkDatagram query = FSocket.receiveDatagram();
            ++queries;
            FReleased ? Answer(query) : FHeld.push_back(query);
        }
    }
    void Answer(const QNetworkDatagram& query)
    {
        QByteArray reply = query.data();
        // The header, then the question as asked: names, type, class.
        qsizetype end = 12;
        while (end < reply.size() && reply[end] != 0) end += 1 + uint8_t(reply[end]);
        end += 1 + 4;
        if (end > reply.size()) return;
        reply.truncate(end);
        reply[2] = char(reply[2] | 0x80);  // a response
        reply[3] = char(0x80 | 3);         // recursion available, NXDOMAIN
        for (int i = 6; i < 12; ++i) reply[i] = 0;  // no records
        FSocket.writeDatagram(query.makeReply(reply));
    }

    QUdpSocket FSocket;
    std::vector<QNetworkDatagram> FHeld;
    bool FReleased = false;
};

std::vector<int> Counting(int from, int to)
{
    std::vector<int> values;
    for (int v = from; v <= to; ++v) values.push_back(v);
    return values;
}

// ---- Both kinds of ICMP socket -------------------------------------------

struct TSocketPath {
    TIcmpSocketKind kind;
    QString groupRange;
    int silentHost;  // last octet of an address nobody has, one per path
};

void PrintTo(const TSocketPath& path, std::ostream* os)
{
    *os << (path.kind == TIcmpSocketKind::Datagram ? "unprivileged ICMP socket" : "raw socket");
}

class PingPathTest : public ::testing::TestWithParam<TSocketPath> {
protected:
    TNetSetting groupRange{"ping_group_range", GetParam().groupRange};
    TRecordingReporter reporter;
    TPinger pinger{reporter};
};

TEST_P(PingPathTest, AnsweringHostsEndInOkWithTheRoundTrip)
{
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant({SimDevice(50, "00-20-4A-00-00-50")}))) << sim.errorString().toStdString();

    const TIcmpEchoResult echo = Await(IcmpEcho(Ip(LanAddress()), {}, reporter));
    EXPECT_EQ(echo.socketKind, GetParam().kind);
    EXPECT_TRUE(echo.replied);
    EXPECT_EQ(echo.dataSize, 56);
    EXPECT_EQ(echo.status, TIcmpStatus::Success);
    EXPECT_TRUE(echo.statusText.isEmpty());

    // The lan side, a simulated device (its address lives on the lan link),
    // and this machine itself, where a raw socket receives our own request too.
    for (const QString& address : {LanAddress(), LanIp(50), QStringLiteral("127.0.0.1")}) {
        SCOPED_TRACE(address.toStdString());
        reporter.statuses.clear();
        reporter.progress.clear();
        EXPECT_TRUE(Await(pinger.PingHost(address)));
        ASSERT_EQ(reporter.statuses.size(), 3);
        EXPECT_EQ(reporter.statuses[0], "RESOLVING " + address + "...");
        EXPECT_EQ(reporter.statuses[1], "PING " + address);
        EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(address) + ": " + kOkPattern + "$")
                        .match(reporter.LastStatus())
                        .hasMatch())
            << reporter.LastStatus().toStdString();
        EXPECT_EQ(reporter.progress, (std::vector<int>{0, 0}));  // a numeric address never waits
        EXPECT_FALSE(pinger.PingPending());
    }
}

TEST_P(PingPathTest, SilentHostsEndInAPingError)
{
    const QString swallowed = LanIp(99);
    AddSwallowingNeighbour(swallowed);
    const struct {
        QString address;
        const char* reason;
        int atLeastMs;
    } cases[] = {
        // Nobody answers the neighbour query: the kernel gives up and says so.
        {LanIp(GetParam().silentHost), "Cílový hostitel není dostupný.", 0},
        // The request goes out and vanishes: the default time-out of 4 s.
        {swallowed, "Vypršel časový limit požadavku.", 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(Await(pinger.PingHost(c.address)));
        EXPECT_GE(took.elapsed(), c.atLeastMs);
        EXPECT_EQ(reporter.LastStatus(), c.address + ": PING ERROR: " + QString::fromUtf8(c.reason));
        EXPECT_EQ(reporter.progress.back(), 0);
    }
}

TEST_P(PingPathTest, OnlyAnIntactReplyToThisRequestCountsAndItsSizeMustMatch)
{
    TFaultyResponder responder(20);
    ASSERT_TRUE(responder.Ready());
    EXPECT_FALSE(Await(pinger.PingHost("127.0.0.1")));
    EXPECT_EQ(reporter.LastStatus(),
              QString::fromUtf8("127.0.0.1: PING ERROR: Odpověď obsahuje 20 bajtů dat místo 56."));
    // What went out: 56 data bytes, time to live 64.
    EXPECT_EQ(responder.requestDataSize, 56);
    EXPECT_EQ(responder.requestTtl, 64);
}

INSTANTIATE_TEST_SUITE_P(Sockets, PingPathTest,
                         ::testing::Values(TSocketPath{TIcmpSocketKind::Datagram, kAllGroups, 97},
                                           TSocketPath{TIcmpSocketKind::Raw, kNoGroups, 98}),
                         [](const auto& info) {
                             return info.param.kind == TIcmpSocketKind::Datagram ? "Datagram" : "Raw";
                         });

// ---- Names, the guard and the wait -----------------------------------------

class PingTest : public ::testing::Test {
protected:
    TRecordingReporter reporter;
    QStringList shownErrors;
};

TEST_F(PingTest, ASecondPingWhileANumericOneAwaitsItsEchoIsRefused)
{
    // The echo to a numeric address is awaited with the event loop running,
    // so another "PING" can be pressed meanwhile: it is refused, not nested.
    const QString swallowed = LanIp(96);
    AddSwallowingNeighbour(swallowed);
    TPinger pinger(reporter, TIcmpEchoParams{56, 64, 1000});
    QObject::connect(&pinger, &TPinger::refused, [this](const QString& message) { shownErrors << message; });
    std::optional<bool> second;
    QTimer::singleShot(200, [&] { second = Await(pinger.PingHost(LanAddress())); });
    EXPECT_FALSE(Await(pinger.PingHost(swallowed)));
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);
    EXPECT_EQ(shownErrors, QStringList{QString::fromUtf8("Předchozí příkaz PING nebyl ještě dokončen!")});
    EXPECT_EQ(reporter.LastStatus(), swallowed + QString::fromUtf8(": PING ERROR: Vypršel časový limit požadavku."));
}

TEST_F(PingTest, EmptyAddressReturnsFalseAndReportsNothing)
{
    TPinger pinger(reporter);
    EXPECT_FALSE(Await(pinger.PingHost(QString())));
    EXPECT_TRUE(reporter.statuses.isEmpty());
    EXPECT_TRUE(reporter.progress.empty());
}

TEST_F(PingTest, NameIsLookedUpThenItsIpv4AddressPinged)
{
    TPinger pinger(reporter);
    EXPECT_TRUE(Await(pinger.PingHost("localhost")));
    EXPECT_EQ(reporter.statuses.first(), "RESOLVING localhost...");
    EXPECT_TRUE(reporter.statuses.contains("PING 127.0.0.1"));
    EXPECT_TRUE(QRegularExpression("^localhost: " + kOkPattern + "$").match(reporter.LastStatus()).hasMatch())
        << reporter.LastStatus().toStdString();
    EXPECT_EQ(reporter.progress.back(), 0);
}

TEST_F(PingTest, UnknownNameEndsInTheLookupMessage)
{
    TPinger pinger(reporter);
    EXPECT_FALSE(Await(pinger.PingHost("nikdo.invalid")));
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("nikdo.invalid: PING: Neznámý hostitel: \"nikdo.invalid\""));
    EXPECT_EQ(reporter.statuses.filter(QRegularExpression("^PING ")).size(), 0);  // nothing was pinged
    EXPECT_EQ(reporter.progress.back(), 0);
}

// A name whose lookup does not end until the test lets it. Its lookups end
// while the pinger still lives: Qt 6.4 leaks the callback of a lookup whose
// context object has gone.
class PingSlowLookupTest : public PingTest {
protected:
    void SetUp() override { ASSERT_TRUE(dns.Listen()); }
    void TearDown() override { EXPECT_TRUE(dns.ReleaseAndSettle(kName)); }

    const QString kName = QStringLiteral("pomalu.example");
    THeldNameServer dns;
    TPinger pinger{reporter, {}, 10};
};

TEST_F(PingSlowLookupTest, SecondCallIsRefusedAndTheWaitEndsWithTheAddressAlone)
{
    QObject::connect(&pinger, &TPinger::refused, [this](const QString& message) { shownErrors << message; });
    std::optional<bool> second;
    QTimer::singleShot(50, [&] { second = Await(pinger.PingHost(LanAddress())); });

    EXPECT_FALSE(Await(pinger.PingHost(kName)));

    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);
    EXPECT_EQ(shownErrors, QStringList{QString::fromUtf8("Předchozí příkaz PING nebyl ještě dokončen!")});
    EXPECT_GT(dns.queries, 0);
    // The first call went on: all 100 passes counted, then the address alone.
    EXPECT_EQ(reporter.statuses, (QStringList{"RESOLVING " + kName + "...", kName + ": "}));
    std::vector<int> progress = Counting(0, 100);
    progress.push_back(0);
    EXPECT_EQ(reporter.progress, progress);

    // The abandoned lookup's late answer changes nothing; the guard is down.
    ASSERT_TRUE(dns.ReleaseAndSettle(kName));
    EXPECT_EQ(reporter.statuses.size(), 2);
    EXPECT_TRUE(Await(pinger.PingHost(LanAddress())));
    EXPECT_TRUE(reporter.LastStatus().startsWith(LanAddress() + ": PING OK")) << reporter.LastStatus().toStdString();
}

TEST_F(PingSlowLookupTest, AnAddressCheckThatCouldNotPingRefusesTheChange)
{
    // An address that answers ping, to be given to a device while a PING of
    // a slow name runs: the check cannot ping, so nothing may be sent.
    TDeviceList list;
    TDiscovery discovery(list, reporter);
    ASSERT_NO_THROW(discovery.Activate());
    TConfigExchange exchange(reporter);
    TScriptedDialogs dialogs;
    TDeviceSetup setup(exchange, list, reporter, dialogs);
    TTestHost host(list);
    TLocalNetwork everywhere;  // no adapter information: every address is local
    TNetworkConfigOps ops(list, discovery, exchange, setup, pinger, reporter, dialogs, host, everywhere);

    QTimer::singleShot(50, [&] { Await(ops.AssignIPByMAC("00-20-4A-A1-44-B3", LanAddress())); });
    EXPECT_FALSE(Await(pinger.PingHost(kName)));

    EXPECT_EQ(dialogs.errors, QStringList{QString::fromUtf8("Předchozí příkaz PING nebyl ještě dokončen! Nelze ověřit, "
                                                            "zda je IP adresa %1 volná; zkuste to znovu po jeho "
                                                            "dokončení.").arg(LanAddress())});
    EXPECT_FALSE(reporter.statuses.contains(QString::fromUtf8("Pokus o nastavení IP adresy...")));
    EXPECT_TRUE(reporter.busyChanges.empty());  // the IP-SETUP broadcast never started
}

TEST_F(PingSlowLookupTest, StoppingTheActivityEndsTheWaitAtOnce)
{
    reporter.Launch([this]() -> QCoro::Task<> { co_await pinger.PingHost(kName); });
    QTimer::singleShot(100, [this] { reporter.Stop(); });
    ASSERT_TRUE(WaitUntil([this] { return reporter.LiveTasks() == 0; }, 2000));
    EXPECT_LT(reporter.progress.size(), 50u);
    EXPECT_FALSE(pinger.PingPending());
    EXPECT_TRUE(reporter.errors.isEmpty());  // stopping is no failure
}

// ---- No ICMP socket at all -------------------------------------------------

// Run in a child without CAP_NET_RAW (see below); skipped otherwise.
TEST(PingWithoutIcmpSocketChild, SaysWhyAndHowToAllowIt)
{
    if (!qEnvironmentVariableIsSet("QRA_PING_CHILD")) GTEST_SKIP() << "runs only as the child of the test below";
    TRecordingReporter reporter;
    TPinger pinger(reporter);
    EXPECT_FALSE(Await(pinger.PingHost(LanAddress())));
    EXPECT_EQ(reporter.LastStatus(),
              LanAddress() + QString::fromUtf8(": PING ERROR: Nelze otevřít soket ICMP: ") + qt_error_string(EPERM) +
                  QString::fromUtf8("; povolte net.ipv4.ping_group_range nebo spusťte program s oprávněním "
                                    "CAP_NET_RAW."));
    EXPECT_EQ(Await(IcmpEcho(Ip(LanAddress()), {}, reporter)).status, TIcmpStatus::NoSocket);
}

// A ping that cannot run does not say the address is free: giving a device
// an address by MAC and changing a listed device's address are both refused
// before anything is sent. The parent sees what reached the device.
TEST(PingWithoutIcmpSocketChild, AddressChecksRefuseTheChange)
{
    if (!qEnvironmentVariableIsSet("QRA_PING_CHILD")) GTEST_SKIP() << "runs only as the child of the test below";
    TRecordingReporter reporter;
    TPinger pinger(reporter);
    TDeviceList list;
    TDiscovery discovery(list, reporter);
    ASSERT_NO_THROW(discovery.Activate());
    TConfigExchange exchange(reporter);
    TScriptedDialogs dialogs;
    TDeviceSetup setup(exchange, list, reporter, dialogs);
    TTestHost host(list);
    TLocalNetwork everywhere;  // no adapter information: every address is local
    TNetworkConfigOps ops(list, discovery, exchange, setup, pinger, reporter, dialogs, host, everywhere);
    host.selected = list.AddDeviceItem(LanIp(50), "00-20-4A-00-00-50");

    // .60 is nobody's; without the check both would write.
    const QString newAddress = LanIp(60);
    const QString refusal = QString::fromUtf8("Příkaz PING nelze provést! Nelze ověřit, zda je IP adresa %1 volná, "
                                              "adresa proto nebyla nastavena.\nNelze otevřít soket ICMP: %2; povolte "
                                              "net.ipv4.ping_group_range nebo spusťte program s oprávněním CAP_NET_RAW.")
                                .arg(newAddress, qt_error_string(EPERM));
    EXPECT_FALSE(Await(ops.SetDeviceNetworkConfig(newAddress, "255.255.255.0", QString())));
    Await(ops.AssignIPByMAC("00-20-4A-00-00-50", newAddress));
    EXPECT_EQ(dialogs.errors, (QStringList{refusal, refusal}));
    EXPECT_FALSE(reporter.statuses.contains(QString::fromUtf8("Načítá se nastavení...")));
    EXPECT_FALSE(reporter.statuses.contains(QString::fromUtf8("Pokus o nastavení IP adresy...")));
    EXPECT_EQ(host.resets, 0);
}

TEST(PingWithoutIcmpSocket, ChildWithoutRawCapabilityAndOutsideTheGroupRange)
{
    TNetSetting groupRange("ping_group_range", kNoGroups);
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant({SimDevice(50, "00-20-4A-00-00-50")}))) << sim.errorString().toStdString();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QRA_PING_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("setpriv", {"--inh-caps=-net_raw", "--bounding-set=-net_raw", QCoreApplication::applicationFilePath(),
                            "--gtest_filter=PingWithoutIcmpSocketChild.*"});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests.")) << output.toStdString();
    EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
    // Neither a configuration read or write nor an IP-SETUP reached the device.
    EXPECT_FALSE(sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in" && !l.what.startsWith("F6"); }, 0, 300))
        << "the device was asked or written to";
}

}  // namespace
