// Adapter description lines and items from a given adapter table, the mask and
// gateway look-up through them, the local network rule, the address of an
// adapter item, and the parsers of the route table and DHCP leases.
#include "app/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <arpa/inet.h>

#include <ostream>

// gtest uses this overload to print QString values as quoted text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Parses dotted text into network byte order. When the text does not parse, inet_pton leaves the
// zeroed address as it is.
in_addr IP(const char* text)
{
    in_addr ip{};
    inet_pton(AF_INET, text, &ip);
    return ip;
}

// Holds the raw hardware address bytes. Any length is accepted, as the eight-byte address further
// down shows.
QByteArray Mac(std::initializer_list<uint8_t> bytes)
{
    QByteArray mac;
    for (uint8_t b : bytes) mac.append(char(b));
    return mac;
}

// Builds one table row. DHCP is off and its server empty unless they are given.
TAdapterInfo Adapter(const QString& description, const QByteArray& mac, const QString& ip, const QString& mask,
                     const QString& gateway, bool dhcp = false, const QString& dhcpServer = {})
{
    TAdapterInfo a;
    a.Description = description;
    a.HardwareAddress = mac;
    a.IPAddress = ip;
    a.IPMask = mask;
    a.Gateway = gateway;
    a.DHCPEnabled = dhcp;
    a.DHCPServer = dhcpServer;
    return a;
}

const TAdapterTable kTwoAdapters{
    Adapter("Intel(R) Ethernet (2)", Mac({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), "192.168.1.20", "255.255.255.0",
            "192.168.1.1", true, "192.168.1.1"),
    Adapter("wlan0", Mac({0xf6, 0x40, 0x67, 0xd3, 0x8c, 0xa4}), "10.0.0.7", "255.0.0.0", "0.0.0.0"),
};

}  // namespace

TEST(NetworkAdapters, TwoAdaptersGiveExactLinesAndItems)
{
    // Both lists start non-empty, so the expectations show that they are replaced rather than
    // appended to.
    QStringList lines{"stale"}, items{"stale"};
    // The result is the number of adapters listed.
    EXPECT_EQ(FormatAdapterTable(kTwoAdapters, &lines, &items), 2);
    EXPECT_EQ(lines, QStringList({
                         "[Adapter1]",
                         "Description=Intel(R) Ethernet (2)",
                         "MAC address=00-1A-2B-3C-4D-5E",
                         "IP address=192.168.1.20",
                         "IP subnet mask=255.255.255.0",
                         "Gateway=192.168.1.1",
                         "DHCP enabled=1",
                         "DHCP=192.168.1.1",
                         "",
                         "[Adapter2]",
                         "Description=wlan0",
                         "MAC address=F6-40-67-D3-8C-A4",
                         "IP address=10.0.0.7",
                         "IP subnet mask=255.0.0.0",
                         "DHCP enabled=0",
                         "DHCP=",
                     }));
    // Each item pairs a description with its address in parentheses, the form AdapterItemAddress
    // reads back.
    EXPECT_EQ(items, QStringList({"Intel(R) Ethernet (2) (192.168.1.20)", "wlan0 (10.0.0.7)"}));

    // Either list may be absent.
    EXPECT_EQ(FormatAdapterTable(kTwoAdapters, nullptr, &items), 2);
    EXPECT_EQ(items.size(), 2);
    EXPECT_EQ(FormatAdapterTable(kTwoAdapters, &lines, nullptr), 2);
    // The 16 lines are eight for the first adapter, the separating empty line, and seven for the
    // second, which has no Gateway line.
    EXPECT_EQ(lines.size(), 16);
}

TEST(NetworkAdapters, AdapterWithoutIPv4IsLeftOutWithoutGap)
{
    const TAdapterTable table{
        Adapter("eth0", Mac({1, 2, 3, 4, 5, 6}), "0.0.0.0", "0.0.0.0", "0.0.0.0"),
        Adapter("tun0", {}, "10.8.0.2", "0.0.0.0", "0.0.0.0"),  // no hardware address, no mask
        Adapter("eth1", Mac({1, 2, 3, 4, 5, 7}), "", "", ""),     // empty texts mean none as well
        Adapter("eth2", Mac({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x02}), "172.16.0.5", "255.255.0.0",
                "172.16.0.1"),
    };
    QStringList lines, items;
    // Only tun0 and eth2 count, and they take numbers 1 and 2 with no gap left by the skipped
    // adapters.
    EXPECT_EQ(FormatAdapterTable(table, &lines, &items), 2);
    // An empty hardware address leaves the MAC value empty, and the eight-byte address is printed
    // in full.
    EXPECT_EQ(lines, QStringList({
                         "[Adapter1]",
                         "Description=tun0",
                         "MAC address=",
                         "IP address=10.8.0.2",
                         "DHCP enabled=0",
                         "DHCP=",
                         "",
                         "[Adapter2]",
                         "Description=eth2",
                         "MAC address=AA-BB-CC-DD-EE-FF-01-02",
                         "IP address=172.16.0.5",
                         "IP subnet mask=255.255.0.0",
                         "Gateway=172.16.0.1",
                         "DHCP enabled=0",
                         "DHCP=",
                     }));
    EXPECT_EQ(items, QStringList({"tun0 (10.8.0.2)", "eth2 (172.16.0.5)"}));
}

TEST(NetworkAdapters, NoAdapterGivesTheOneErrorLine)
{
    QStringList lines{"stale"}, items{"stale"};
    // An empty table returns 0 and replaces the lines with a single message.
    EXPECT_EQ(FormatAdapterTable({}, &lines, &items), 0);
    EXPECT_EQ(lines, QStringList({"No network adapter on the local computer."}));
    EXPECT_TRUE(items.isEmpty());

    // Adapters that all lack an address are no failure: nothing to list.
    const TAdapterTable unplugged{Adapter("eth0", Mac({1, 2, 3, 4, 5, 6}), "0.0.0.0", "0.0.0.0", "0.0.0.0")};
    // Adapters without an address also return 0, but they leave both lists empty instead of
    // writing the message. A caller can therefore tell no adapters from adapters with nothing to
    // show.
    EXPECT_EQ(FormatAdapterTable(unplugged, &lines, &items), 0);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(items.isEmpty());
}

TEST(NetworkAdapters, MaskAndGatewayOfTheAdapterWithExactlyThatAddress)
{
    // Adapters a and b both lie in 192.168.1.x but have different masks, so a match by subnet
    // could pick the wrong one. Only the exact address selects an adapter.
    const TAdapterTable table{
        Adapter("a", {}, "192.168.1.2", "255.255.0.0", "192.168.0.1"),
        Adapter("b", {}, "192.168.1.20", "255.255.255.0", "192.168.1.1"),
        Adapter("c", {}, "192.168.5.20", "255.255.255.0", "0.0.0.0"),
    };
    // Each case gives the address passed in, the address it must become, and the gateway and mask
    // found for it.
    struct Case {
        QString address, expectAddress, gateway, mask;
    } cases[] = {
        {"192.168.1.20", "192.168.1.20", "192.168.1.1", "255.255.255.0"},
        {"192.168.5.20", "192.168.5.20", "", "255.255.255.0"},
        {"", "192.168.1.2", "192.168.0.1", "255.255.0.0"},  // own address: the first adapter's
        {"0.0.0.0", "192.168.1.2", "192.168.0.1", "255.255.0.0"},
        {"10.1.1.1", "10.1.1.1", "", ""},
    };
    for (const Case& c : cases) {
        // Gateway and mask start as "stale", so every case shows them overwritten, even with empty
        // text.
        QString address = c.address, gateway = "stale", mask = "stale";
        GetAdapterMaskAndGateway(table, address, gateway, mask);
        EXPECT_EQ(address, c.expectAddress) << c.address.toStdString();
        EXPECT_EQ(gateway, c.gateway) << c.address.toStdString();
        EXPECT_EQ(mask, c.mask) << c.address.toStdString();
    }

    // Offline: no own address, nothing found.
    QString address, gateway, mask;
    // With no adapters even the own-address fallback has nothing to give, so all three stay empty.
    GetAdapterMaskAndGateway({}, address, gateway, mask);
    EXPECT_TRUE(address.isEmpty() && gateway.isEmpty() && mask.isEmpty());
}

TEST(NetworkAdapters, LocalNetworkInfo)
{
    in_addr network{}, mask{}, gateway{};
    QString text;
    GetLocalNetworkInfo(kTwoAdapters, "192.168.1.20", network, mask, text, gateway);
    EXPECT_EQ(text, QString::fromUtf8("IP: 192.168.1.20, Maska: 255.255.255.0, Brána: 192.168.1.1"));
    EXPECT_EQ(network.s_addr, IP("192.168.1.0").s_addr);
    EXPECT_EQ(mask.s_addr, IP("255.255.255.0").s_addr);
    EXPECT_EQ(gateway.s_addr, IP("192.168.1.1").s_addr);
    EXPECT_TRUE(IsIPInLocalNetwork(IP("192.168.1.77"), network, mask));
    EXPECT_FALSE(IsIPInLocalNetwork(IP("192.168.2.77"), network, mask));

    // The default adapter means the own address.
    GetLocalNetworkInfo(kTwoAdapters, "0.0.0.0", network, mask, text, gateway);
    EXPECT_EQ(text, QString::fromUtf8("IP: 192.168.1.20, Maska: 255.255.255.0, Brána: 192.168.1.1"));

    // Without a gateway the gateway is all ones.
    GetLocalNetworkInfo(kTwoAdapters, "10.0.0.7", network, mask, text, gateway);
    EXPECT_EQ(text, QString::fromUtf8("IP: 10.0.0.7, Maska: 255.0.0.0, Brána: "));
    EXPECT_EQ(network.s_addr, IP("10.0.0.0").s_addr);
    EXPECT_EQ(gateway.s_addr, INADDR_NONE);

    // No adapter has the address: all-ones mask, only the address itself is local.
    GetLocalNetworkInfo(kTwoAdapters, "192.168.9.9", network, mask, text, gateway);
    EXPECT_EQ(text, QString::fromUtf8("IP: 192.168.9.9, Maska: , Brána: "));
    EXPECT_EQ(mask.s_addr, INADDR_NONE);
    EXPECT_EQ(gateway.s_addr, INADDR_NONE);
    // With an all-ones mask the network is the address itself, so only that one address is local,
    // as the next two checks show.
    EXPECT_EQ(network.s_addr, IP("192.168.9.9").s_addr);
    EXPECT_TRUE(IsIPInLocalNetwork(IP("192.168.9.9"), network, mask));
    EXPECT_FALSE(IsIPInLocalNetwork(IP("192.168.9.8"), network, mask));
}

TEST(NetworkAdapters, ZeroMaskAndNetworkMakeEveryAddressLocal)
{
    for (const char* address : {"192.168.1.77", "10.0.0.1", "255.255.255.255", "0.0.0.0"})
        EXPECT_TRUE(IsIPInLocalNetwork(IP(address), IP("0.0.0.0"), IP("0.0.0.0"))) << address;
}

TEST(NetworkAdapters, AddressOfAnAdapterItem)
{
    const struct {
        const char* item;
        const char* address;
    } cases[] = {
        {"Intel(R) Ethernet (2) (192.168.5.20)", "192.168.5.20"},
        {"  eth0 (10.0.0.7)  ", "10.0.0.7"},
        {"eth0 ( 10.0.0.7 )", "10.0.0.7"},
        {"<výchozí adaptér>", ""},
        {"", ""},
        {"eth0 (10.0.0.7) (2)", ""},        // the last pair counts
        {"eth0 (10.0.0.7", ""},             // no closing parenthesis
        {"eth0 (10.0.0.7x)", ""},
        {"eth0 (10.0.0)", ""},
        {"eth0 (256.0.0.1)", ""},
        {"eth0 (192.168.1.20) trailing", "192.168.1.20"},
    };
    // The address is taken from the last parenthesised pair, trimmed, and only if it is four
    // dotted octets of at most 255 each. Anything else gives an empty string, including an item
    // without parentheses. Text after the closing parenthesis is allowed.
    for (const auto& c : cases) EXPECT_EQ(AdapterItemAddress(QString::fromUtf8(c.item)), c.address) << c.item;
}

TEST(NetworkAdapters, GatewayFromRouteTable)
{
    // As /proc/net/route prints it: the in_addr bytes as one little-endian number.
    const QString routes = QStringLiteral(
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t0000000A\t0101A8C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"   // 10.0.0.0/8 via 192.168.1.1
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"   // on-link
        "eth0\t00000000\t FE01A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"  // default via 192.168.1.254
        "eth1\t00000000\t0105A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"
        "eth2\t000010AC\t010010AC\t0003\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
        "eth3\t0000000A\t0101A8C0\t0002\t0\t0\t0\t000000FF\t0\t0\t0\n"   // not up
        "eth4\tzz\t0101A8C0\t0003\n");                                  // malformed
    EXPECT_EQ(GatewayFromRouteTable(routes, "eth0"), "192.168.1.254");
    EXPECT_EQ(GatewayFromRouteTable(routes, "eth1"), "192.168.5.1");
    // eth2 has no default route, so the gateway of its only route is taken: 010010AC is
    // 172.16.0.1.
    EXPECT_EQ(GatewayFromRouteTable(routes, "eth2"), "172.16.0.1");
    // Flags 0002 lack the up bit 0001, so eth3's route is ignored and the result is 0.0.0.0.
    EXPECT_EQ(GatewayFromRouteTable(routes, "eth3"), "0.0.0.0");
    EXPECT_EQ(GatewayFromRouteTable(routes, "eth4"), "0.0.0.0");
    // The interface name must match whole, and "eth" matches no row.
    EXPECT_EQ(GatewayFromRouteTable(routes, "eth"), "0.0.0.0");
    EXPECT_EQ(GatewayFromRouteTable(QString(), "eth0"), "0.0.0.0");
}

TEST(NetworkAdapters, DhcpServerFromLeases)
{
    const QString networkd = QStringLiteral(
        "# This is private data. Do not parse.\n"
        "ADDRESS=192.168.1.50\n"
        "NETMASK=255.255.255.0\n"
        "ROUTER=192.168.1.1\n"
        "SERVER_ADDRESS=192.168.1.2\n");
    // The server counts only when the lease's ADDRESS equals the address asked about.
    EXPECT_EQ(DhcpServerFromKeyValueLease(networkd, "192.168.1.50"), "192.168.1.2");
    EXPECT_EQ(DhcpServerFromKeyValueLease(networkd, "192.168.1.5"), "");  // a stale lease
    // A SERVER_ADDRESS that is not an address gives an empty result.
    EXPECT_EQ(DhcpServerFromKeyValueLease("ADDRESS=192.168.1.50\nSERVER_ADDRESS=not an address\n", "192.168.1.50"),
              "");

    const QString dhclient = QStringLiteral(
        "lease {\n"
        "  interface \"eth0\";\n"
        "  fixed-address 192.168.1.50;\n"
        "  option dhcp-server-identifier 192.168.1.2;\n"
        "}\n"
        "lease {\n"
        "  interface \"eth1\";\n"
        "  fixed-address 192.168.1.50;\n"
        "  option dhcp-server-identifier 10.0.0.1;\n"
        "}\n"
        "lease {\n"
        "  interface \"eth0\";\n"
        "  fixed-address 192.168.1.50;\n"
        "  option subnet-mask 255.255.255.0;\n"
        "  option dhcp-server-identifier 192.168.1.3;\n"
        "  renew 4 2024/01/04 10:00:00;\n"
        "}\n");
    EXPECT_EQ(DhcpServerFromDhclientLeases(dhclient, "eth0", "192.168.1.50"), "192.168.1.3");  // the newest
    EXPECT_EQ(DhcpServerFromDhclientLeases(dhclient, "eth1", "192.168.1.50"), "10.0.0.1");
    EXPECT_EQ(DhcpServerFromDhclientLeases(dhclient, "eth0", "192.168.1.51"), "");
    // A block that is never closed yields nothing.
    EXPECT_EQ(DhcpServerFromDhclientLeases("lease {\n interface \"eth0\";\n", "eth0", "192.168.1.50"), "");
}

TEST(NetworkAdapters, DhcpServerFromLeaseFilesOfEachClient)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Creates the parent folders below root, so each file sits at its usual system path inside
    // root.
    auto write = [&](const QString& path, const QString& text) {
        ASSERT_TRUE(QDir(root.path()).mkpath(QFileInfo(root.path() + path).path()));
        QFile file(root.path() + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    };
    // The systemd lease is named by interface index, here 2.
    write("/run/systemd/netif/leases/2", "ADDRESS=192.168.1.50\nSERVER_ADDRESS=192.168.1.2\n");
    // NetworkManager lease names end with the interface name, and wlan01's file must not be taken
    // for wlan0.
    write("/var/lib/NetworkManager/internal-6d1c-wlan0.lease", "ADDRESS=10.0.0.7\nSERVER_ADDRESS=10.0.0.1\n");
    write("/var/lib/NetworkManager/internal-6d1c-wlan01.lease", "ADDRESS=10.0.1.7\nSERVER_ADDRESS=10.0.1.1\n");
    write("/var/lib/dhcp/dhclient.eth5.leases",
          "lease {\n interface \"eth5\";\n fixed-address 172.16.0.5;\n option dhcp-server-identifier 172.16.0.1;\n}\n");

    // Each call passes root, interface name, interface index and the adapter's address. eth0 finds
    // the systemd file through index 2.
    EXPECT_EQ(DhcpServerFromLeaseFiles(root.path(), "eth0", 2, "192.168.1.50"), "192.168.1.2");
    EXPECT_EQ(DhcpServerFromLeaseFiles(root.path(), "wlan0", 3, "10.0.0.7"), "10.0.0.1");
    EXPECT_EQ(DhcpServerFromLeaseFiles(root.path(), "wlan0", 3, "10.0.1.7"), "");  // wlan01's lease
    // eth5 is found through the dhclient file named after it.
    EXPECT_EQ(DhcpServerFromLeaseFiles(root.path(), "eth5", 4, "172.16.0.5"), "172.16.0.1");
    // eth6 with index 5 has no lease file of any kind.
    EXPECT_EQ(DhcpServerFromLeaseFiles(root.path(), "eth6", 5, "172.16.0.6"), "");
}
