// The adapter table, the local network and the connectivity watch on the real
// links of the test network's pc namespace (qpc0 with the default route, qpc1
// without a gateway). The tests add links and take links down, so they refuse
// to run anywhere but in the pc namespace that testnet made.
#include "DevSimProcess.h"

#include "app/IPWatch.h"
#include "app/NetworkAdapters.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

constexpr int kLinkWaitMs = 5000;
// The watch checks once a second: a change must show within about that.
constexpr int kWatchWaitMs = 2500;

QString Env(const char* name) { return qEnvironmentVariable(name); }

// True when this process's network namespace is the pc namespace of testnet.
bool InTestNetworkNamespace()
{
    const QString pc = Env("QRA_NETNS_PC");
    if (pc.isEmpty()) return false;
    struct stat own{}, named{};
    if (stat("/proc/self/ns/net", &own) != 0) return false;
    if (stat(QStringLiteral("/run/netns/%1").arg(pc).toLocal8Bit().constData(), &named) != 0) return false;
    return own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

QString RunIp(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    if (!ip.waitForFinished(10000)) return QStringLiteral("ip did not finish");
    if (ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0)
        return QStringLiteral("ip %1: %2").arg(arguments.join(u' '), QString::fromLocal8Bit(ip.readAllStandardError()));
    return {};
}

// The MAC as the kernel's sysfs shows it, in the adapter lines' spelling.
QString SysfsMac(const QString& ifName)
{
    QFile file(QStringLiteral("/sys/class/net/%1/address").arg(ifName));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<unreadable>");
    return QString::fromLatin1(file.readAll().trimmed()).toUpper().replace(u':', u'-');
}

in_addr IP(const QString& text)
{
    in_addr ip{};
    inet_pton(AF_INET, text.toLatin1().constData(), &ip);
    return ip;
}

class AdaptersNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InTestNetworkNamespace()) << "runs only inside tests/net/testnet's pc namespace";
        ASSERT_FALSE(Env("QRA_PC_IF2").isEmpty()) << "needs the second link: testnet --lan2";
        pcIf = Env("QRA_PC_IF");
        pcIf2 = Env("QRA_PC_IF2");
        pcIp = Env("QRA_PC_IP");
        pcIp2 = Env("QRA_PC_IP2");
        gatewayIp = Env("QRA_LAN_IP");
    }

    // Whatever a test changed, the next one finds the network as testnet made it.
    void TearDown() override
    {
        if (pcIf.isEmpty()) return;
        for (const QString& link : addedLinks) RunIp({"link", "del", link});
        EXPECT_EQ(RunIp({"link", "set", pcIf, "up"}), "");
        EXPECT_EQ(RunIp({"link", "set", pcIf2, "up"}), "");
        EXPECT_TRUE(WaitUntil([&] { return LocalIPv4Address() == pcIp; }, kLinkWaitMs));
        EXPECT_EQ(RunIp({"route", "replace", "default", "via", gatewayIp, "dev", pcIf}), "");
    }

    void AddLink(const QStringList& arguments, const QString& name)
    {
        ASSERT_EQ(RunIp(QStringList{"link", "add", name} + arguments), "");
        addedLinks << name;
    }

    QStringList ExpectedLines() const
    {
        return {
            "[Adapter1]",
            "Description=" + pcIf,
            "MAC address=" + SysfsMac(pcIf),
            "IP address=" + pcIp,
            "IP subnet mask=255.255.255.0",
            "Gateway=" + gatewayIp,
            "DHCP enabled=0",
            "DHCP=",
            "",
            "[Adapter2]",
            "Description=" + pcIf2,
            "MAC address=" + SysfsMac(pcIf2),
            "IP address=" + pcIp2,
            "IP subnet mask=255.255.255.0",
            "DHCP enabled=0",
            "DHCP=",
        };
    }

    QString pcIf, pcIf2, pcIp, pcIp2, gatewayIp;
    QStringList addedLinks;
};

}  // namespace

TEST_F(AdaptersNetTest, LinesAndItemsOfTheTestNetwork)
{
    QStringList lines, items;
    EXPECT_EQ(ListNetworkAdapters(&lines, &items), 2);
    EXPECT_EQ(lines, ExpectedLines());
    EXPECT_EQ(items, QStringList({pcIf + " (" + pcIp + ")", pcIf2 + " (" + pcIp2 + ")"}));
}

TEST_F(AdaptersNetTest, LinkWithoutIPv4IsLeftOutWithoutGapAndALeasedAddressCountsAsDHCP)
{
    // A veth pair inside the pc namespace: the first end has no IPv4 address
    // and comes before the second, whose address has a lease time as a DHCP
    // client would give it.
    AddLink({"type", "veth", "peer", "name", "qnoip1"}, "qnoip0");
    ASSERT_EQ(RunIp({"addr", "add", "10.9.9.20/24", "dev", "qnoip1", "valid_lft", "600", "preferred_lft", "600"}), "");
    ASSERT_EQ(RunIp({"link", "set", "qnoip0", "up"}), "");
    ASSERT_EQ(RunIp({"link", "set", "qnoip1", "up"}), "");

    QStringList lines, items;
    ASSERT_TRUE(WaitUntil([&] { return ListNetworkAdapters(&lines, &items) == 3; }, kLinkWaitMs)) << lines.join('\n').toStdString();

    const TAdapterTable table = ReadAdapterTable();
    const auto withoutIPv4 = std::find_if(table.begin(), table.end(), [](const TAdapterInfo& a) { return a.Description == "qnoip0"; });
    ASSERT_NE(withoutIPv4, table.end()) << "the link without an address is in the table";
    EXPECT_EQ(withoutIPv4->IPAddress, "0.0.0.0");

    const QStringList expected = ExpectedLines() + QStringList{
        "",
        "[Adapter3]",
        "Description=qnoip1",
        "MAC address=" + SysfsMac("qnoip1"),
        "IP address=10.9.9.20",
        "IP subnet mask=255.255.255.0",
        "DHCP enabled=1",
        "DHCP=",  // no lease file names this address
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(items, QStringList({pcIf + " (" + pcIp + ")", pcIf2 + " (" + pcIp2 + ")", "qnoip1 (10.9.9.20)"}));
}

TEST_F(AdaptersNetTest, LocalNetworkOfEachAdapterAndOfTheDefaultOne)
{
    in_addr network{}, mask{}, gateway{};
    QString text;
    GetLocalNetworkInfo(pcIp2, network, mask, text, gateway);
    EXPECT_EQ(text, QStringLiteral("IP: %1, Maska: 255.255.255.0, Brána: ").arg(pcIp2));
    EXPECT_EQ(network.s_addr, IP(Env("QRA_SUBNET2") + ".0").s_addr);
    EXPECT_EQ(mask.s_addr, IP("255.255.255.0").s_addr);
    EXPECT_EQ(gateway.s_addr, INADDR_NONE);

    // The default adapter is the computer's own address: the first link's.
    for (const QString& defaultAddress : {QString(), QStringLiteral("0.0.0.0")}) {
        GetLocalNetworkInfo(defaultAddress, network, mask, text, gateway);
        EXPECT_EQ(text, QStringLiteral("IP: %1, Maska: 255.255.255.0, Brána: %2").arg(pcIp, gatewayIp));
        EXPECT_EQ(network.s_addr, IP(Env("QRA_SUBNET") + ".0").s_addr);
        EXPECT_EQ(gateway.s_addr, IP(gatewayIp).s_addr);
        EXPECT_TRUE(IsIPInLocalNetwork(IP(Env("QRA_SUBNET") + ".77"), network, mask));
        EXPECT_FALSE(IsIPInLocalNetwork(IP(Env("QRA_SUBNET2") + ".77"), network, mask));
    }

    QString address = "0.0.0.0", gatewayText, maskText;
    GetAdapterMaskAndGateway(address, gatewayText, maskText);
    EXPECT_EQ(address, pcIp);
}

TEST_F(AdaptersNetTest, WatchFollowsLinksGoingDownAndUp)
{
    TIPWatch watch;  // the real one-second interval
    int changes = 0;
    QObject::connect(&watch, &TIPWatch::StatusChanged, [&] { ++changes; });
    EXPECT_FALSE(watch.Online());

    watch.Start();
    ASSERT_TRUE(WaitUntil([&] { return changes == 1; }, kWatchWaitMs)) << "no change at the first check";
    EXPECT_TRUE(watch.Online());
    EXPECT_EQ(watch.CurrentIP(), pcIp);

    // Nothing changed, nothing reported.
    watch.ForceCheck();
    watch.ForceCheck();
    EXPECT_EQ(changes, 1);

    // The first link goes: still online, through the second one's address.
    ASSERT_EQ(RunIp({"link", "set", pcIf, "down"}), "");
    ASSERT_TRUE(WaitUntil([&] { return changes == 2; }, kWatchWaitMs));
    EXPECT_TRUE(watch.Online());
    EXPECT_EQ(watch.CurrentIP(), pcIp2);
    QStringList lines, items;
    EXPECT_EQ(ListNetworkAdapters(&lines, &items), 1);
    EXPECT_EQ(items, QStringList({pcIf2 + " (" + pcIp2 + ")"}));

    ASSERT_EQ(RunIp({"link", "set", pcIf2, "down"}), "");
    ASSERT_TRUE(WaitUntil([&] { return changes == 3; }, kWatchWaitMs));
    EXPECT_FALSE(watch.Online());
    EXPECT_EQ(watch.CurrentIP(), "");
    EXPECT_EQ(ListNetworkAdapters(&lines, &items), 0);
    EXPECT_TRUE(lines.isEmpty()) << "adapters without an address are no failure";

    ASSERT_EQ(RunIp({"link", "set", pcIf, "up"}), "");
    ASSERT_EQ(RunIp({"link", "set", pcIf2, "up"}), "");
    ASSERT_TRUE(WaitUntil([&] { return watch.Online() && watch.CurrentIP() == pcIp; }, kWatchWaitMs + kLinkWaitMs));
    EXPECT_GE(changes, 4);

    watch.Stop();
    EXPECT_FALSE(watch.Active());
}
