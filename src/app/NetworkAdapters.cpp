/*
 * Builds a table of the computer's network adapters from Qt's interface list. Each adapter gets
 * its gateway from the kernel route table and, for an address with a lease lifetime, its DHCP
 * server from the lease files of systemd-networkd, NetworkManager or dhclient. The table is
 * formatted into INI-style info lines and list items. The mask and gateway look-up parses those
 * same lines again with TIniFile, so it sees exactly the adapters that are listed.
 * GetLocalNetworkInfo turns the result into in_addr values for IsIPInLocalNetwork, and each
 * overload without a table reads a fresh table on every call.
 */
#include "app/NetworkAdapters.h"

#include "app/IniFile.h"
#include "xport/XPortDef.h"

#include <QDir>
#include <QFile>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <optional>

namespace {

const QString kNoAddress = QStringLiteral("0.0.0.0");
constexpr qint64 kMaxSystemFileSize = 1 << 20;  // route tables and leases are far smaller

bool IsNoAddress(const QString& text)
{
    return text.isEmpty() || text == kNoAddress;
}

// Canonical dotted decimal only, so "1.2.3.4x" or "010.1.1.1" is no address.
bool IsCanonicalIPv4(const QString& text)
{
    in_addr ip{};
    const std::string utf8 = text.toStdString();
    return StrToIP(utf8, ip) && IPToStr(ip) == utf8;
}

QString ReadSystemFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty text, which every parser below treats as having
    // no data. Reading stops at kMaxSystemFileSize, so a larger file is cut off rather than
    // refused.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(kMaxSystemFileSize));
}

// An interface that is down or lost its carrier has no usable address, like
// an adapter whose cable is pulled.
std::optional<QNetworkAddressEntry> UsableIPv4Entry(const QNetworkInterface& iface)
{
    const auto flags = iface.flags();
    // Only the first IPv4 entry of the interface is used; any further addresses are ignored.
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)) return std::nullopt;
    for (const QNetworkAddressEntry& entry : iface.addressEntries())
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) return entry;
    return std::nullopt;
}

QByteArray HardwareAddressBytes(const QString& text)
{
    QByteArray bytes;
    if (text.isEmpty()) return bytes;
    // Qt gives the hardware address as hex bytes joined by ':'. "00:1A:2B" gives three bytes,
    // while any bad part (empty, "1G", "100") empties the whole address.
    for (const QString& part : text.split(u':')) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok || value > 0xFF) return {};
        bytes.append(char(value));
    }
    return bytes;
}

QString MacText(const QByteArray& bytes)
{
    // Bytes 00 1A 2B give "00-1A-2B".
    return QString::fromLatin1(bytes.toHex('-').toUpper());
}

// "KEY=value" with the key matched exactly; empty when absent.
QString KeyValue(const QString& text, QStringView key)
{
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.first(eq).trimmed() == key) return line.sliced(eq + 1).trimmed().toString();
    }
    return {};
}

QString LeaseServerIfValid(const QString& server)
{
    return IsCanonicalIPv4(server) ? server : QString();
}

}  // namespace

// ---- Reading the table ---------------------------------------------------------

TAdapterTable ReadAdapterTable()
{
    // The route table is read once here and shared by all interfaces.
    const QString routes = ReadSystemFile(QStringLiteral("/proc/net/route"));
    TAdapterTable table;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        // Loopback interfaces are skipped. Interfaces that are down are still listed, but with an
        // empty address, so the formatter leaves them out.
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
        TAdapterInfo info;
        info.Description = iface.humanReadableName();
        info.HardwareAddress = HardwareAddressBytes(iface.hardwareAddress());
        if (const auto entry = UsableIPv4Entry(iface)) {
            info.IPAddress = entry->ip().toString();
            if (!entry->netmask().isNull()) info.IPMask = entry->netmask().toString();
            info.Gateway = GatewayFromRouteTable(routes, iface.name());
            // DHCP clients give the address a lease time; a manual one lives forever.
            info.DHCPEnabled = entry->isLifetimeKnown() && !entry->isPermanent();
            if (info.DHCPEnabled)
                info.DHCPServer = DhcpServerFromLeaseFiles(QString(), iface.name(), iface.index(), info.IPAddress);
        }
        table.push_back(std::move(info));
    }
    return table;
}

QString LocalIPv4Address()
{
    // Interfaces are tried in Qt's order, and the first usable IPv4 address wins; TIPWatch reads
    // its address from here.
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
        if (const auto entry = UsableIPv4Entry(iface)) return entry->ip().toString();
    }
    return {};
}

QString OwnIPv4Address(const TAdapterTable& table)
{
    for (const TAdapterInfo& adapter : table)
        if (!IsNoAddress(adapter.IPAddress)) return adapter.IPAddress;
    return {};
}

// ---- Formatting and look-ups -----------------------------------------------------

int FormatAdapterTable(const TAdapterTable& table, QStringList* infoLines, QStringList* adapterItems)
{
    // Either output may be null, and each one that is given is cleared first, so it holds only
    // this table.
    if (infoLines) infoLines->clear();
    if (adapterItems) adapterItems->clear();
    // An empty table gives one explanatory line and 0. A table whose adapters all lack an address
    // gives empty lists and also 0.
    if (table.empty()) {
        if (infoLines) infoLines->append(QStringLiteral("No network adapter on the local computer."));
        return 0;
    }
    int count = 0;
    for (const TAdapterInfo& adapter : table) {
        if (IsNoAddress(adapter.IPAddress)) continue;
        ++count;
        if (infoLines) {
            if (count > 1) infoLines->append(QString());
            infoLines->append(QStringLiteral("[Adapter%1]").arg(count));
            infoLines->append(QStringLiteral("Description=") + adapter.Description);
            infoLines->append(QStringLiteral("MAC address=") + MacText(adapter.HardwareAddress));
            infoLines->append(QStringLiteral("IP address=") + adapter.IPAddress);
            if (!IsNoAddress(adapter.IPMask)) infoLines->append(QStringLiteral("IP subnet mask=") + adapter.IPMask);
            if (!IsNoAddress(adapter.Gateway)) infoLines->append(QStringLiteral("Gateway=") + adapter.Gateway);
            infoLines->append(QStringLiteral("DHCP enabled=") + (adapter.DHCPEnabled ? u'1' : u'0'));
            // The DHCP line is written even when the server is empty.
            infoLines->append(QStringLiteral("DHCP=") + adapter.DHCPServer);
        }
        // The item reads "Description (address)", which is the form AdapterItemAddress takes
        // apart.
        if (adapterItems) adapterItems->append(QStringLiteral("%1 (%2)").arg(adapter.Description, adapter.IPAddress));
    }
    return count;
}

int ListNetworkAdapters(QStringList* infoLines, QStringList* adapterItems)
{
    return FormatAdapterTable(ReadAdapterTable(), infoLines, adapterItems);
}

void GetAdapterMaskAndGateway(const TAdapterTable& table, QString& address, QString& gateway, QString& mask)
{
    gateway.clear();
    mask.clear();
    // The address is both input and output: when none is given, the caller gets back the first own
    // address that was used.
    if (IsNoAddress(address)) address = OwnIPv4Address(table);
    if (address.isEmpty()) return;

    QStringList lines;
    const int count = FormatAdapterTable(table, &lines, nullptr);
    // The formatted lines are read back as INI, with sections Adapter1 to Adapter<count>.
    const TIniFile ini = TIniFile::FromText(lines.join(u'\n'));
    for (int n = 1; n <= count; ++n) {
        const QString section = QStringLiteral("Adapter%1").arg(n);
        // The first adapter whose address text matches exactly supplies the values. When none
        // matches, gateway and mask stay empty.
        if (ini.ReadString(section, QStringLiteral("IP address"), QString()) != address) continue;
        gateway = ini.ReadString(section, QStringLiteral("Gateway"), QString());
        mask = ini.ReadString(section, QStringLiteral("IP subnet mask"), QString());
        return;
    }
}

void GetAdapterMaskAndGateway(QString& address, QString& gateway, QString& mask)
{
    GetAdapterMaskAndGateway(ReadAdapterTable(), address, gateway, mask);
}

void GetLocalNetworkInfo(const TAdapterTable& table, const QString& address, in_addr& network, in_addr& mask,
                         QString& text, in_addr& gateway)
{
    // All outputs are zeroed first, so an early return from the look-up leaves defined values.
    network.s_addr = mask.s_addr = gateway.s_addr = 0;
    text.clear();

    QString ip = address;
    QString gatewayText;
    QString maskText;
    // ip may be replaced by the computer's own address when the given one is empty or 0.0.0.0.
    GetAdapterMaskAndGateway(table, ip, gatewayText, maskText);

    // StrToIP leaves all ones for an empty or invalid text: only the own
    // address is then local.
    in_addr ipValue{};
    StrToIP(ip.toStdString(), ipValue);
    StrToIP(maskText.toStdString(), mask);
    StrToIP(gatewayText.toStdString(), gateway);
    network.s_addr = mask.s_addr & ipValue.s_addr;
    // The texts go in as the look-up left them, so a missing mask or gateway shows as an empty
    // field.
    text = QStringLiteral("IP: %1, Maska: %2, Brána: %3").arg(ip, maskText, gatewayText);
}

void GetLocalNetworkInfo(const QString& address, in_addr& network, in_addr& mask, QString& text, in_addr& gateway)
{
    GetLocalNetworkInfo(ReadAdapterTable(), address, network, mask, text, gateway);
}

bool IsIPInLocalNetwork(in_addr address, in_addr localNetwork, in_addr localMask)
{
    return (address.s_addr & localMask.s_addr) == localNetwork.s_addr;
}

QString AdapterItemAddress(const QString& item)
{
    const QString text = item.trimmed();
    const qsizetype open = text.lastIndexOf(u'(');
    if (open < 0) return {};
    const qsizetype close = text.indexOf(u')', open + 1);
    if (close < 0) return {};
    const QString inside = text.mid(open + 1, close - open - 1).trimmed();
    // Text inside the brackets that is no canonical address gives an empty result.
    return IsCanonicalIPv4(inside) ? inside : QString();
}

// ---- System files ----------------------------------------------------------------

QString GatewayFromRouteTable(const QString& routeText, const QString& ifName)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the
    // addresses are the in_addr bytes printed as one native-endian hex number.
    constexpr uint kRouteUp = 0x1;
    constexpr uint kRouteGateway = 0x2;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString first;
    const QStringList lines = routeText.split(u'\n');
    // Starts at 1 to skip the header line; rows of other interfaces, and rows with too few or
    // non-hex fields, are skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(blanks, Qt::SkipEmptyParts);
        if (fields.size() < 8 || fields[0] != ifName) continue;
        bool okDest = false, okGateway = false, okFlags = false, okMask = false;
        const uint destination = fields[1].toUInt(&okDest, 16);
        const uint gatewayValue = fields[2].toUInt(&okGateway, 16);
        const uint flags = fields[3].toUInt(&okFlags, 16);
        const uint routeMask = fields[7].toUInt(&okMask, 16);
        if (!okDest || !okGateway || !okFlags || !okMask) continue;
        // Only routes that are both up and via a gateway, with a non-zero gateway, count.
        if ((flags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway) || gatewayValue == 0) continue;
        in_addr gateway{};
        // The number already holds the in_addr bytes in native order: on a little-endian machine,
        // "0101A8C0" gives 192.168.1.1.
        gateway.s_addr = gatewayValue;
        const QString text = QString::fromStdString(IPToStr(gateway));
        // The default route (destination and mask both 0) wins at once. Otherwise the first
        // gateway route found for the interface is kept.
        if (destination == 0 && routeMask == 0) return text;
        if (first.isEmpty()) first = text;
    }
    return first.isEmpty() ? kNoAddress : first;
}

QString DhcpServerFromKeyValueLease(const QString& leaseText, const QString& address)
{
    // The lease must name the very address in use, so a lease for another address gives no server.
    if (KeyValue(leaseText, u"ADDRESS") != address) return {};
    return LeaseServerIfValid(KeyValue(leaseText, u"SERVER_ADDRESS"));
}

QString DhcpServerFromDhclientLeases(const QString& leasesText, const QString& ifName, const QString& address)
{
    // lease { interface "eth0"; fixed-address 192.168.1.50;
    //         option dhcp-server-identifier 192.168.1.1; ... }
    // Later leases are newer, so the last match counts.
    QString found;
    bool inLease = false;
    QString leaseInterface, leaseAddress, leaseServer;
    for (QString line : leasesText.split(u'\n')) {
        line = line.trimmed();
        if (line.endsWith(u';')) line.chop(1);
        if (!inLease) {
            // A block opens with a "lease ... {" line; lines outside any block are skipped.
            if (line.startsWith(QStringLiteral("lease")) && line.endsWith(u'{')) {
                inLease = true;
                leaseInterface.clear();
                leaseAddress.clear();
                leaseServer.clear();
            }
            continue;
        }
        if (line == u"}") {
            inLease = false;
            // A block counts only when its interface and address both match and its server is
            // valid. A later matching block replaces an earlier one.
            if (leaseInterface == ifName && leaseAddress == address && !leaseServer.isEmpty()) found = leaseServer;
            continue;
        }
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.size() == 2 && words[0] == u"interface") {
            leaseInterface = words[1];
            // The interface name is written in double quotes, and they are removed before
            // comparing.
            if (leaseInterface.size() >= 2 && leaseInterface.startsWith(u'"') && leaseInterface.endsWith(u'"'))
                leaseInterface = leaseInterface.mid(1, leaseInterface.size() - 2);
        } else if (words.size() == 2 && words[0] == u"fixed-address") {
            leaseAddress = words[1];
        } else if (words.size() == 3 && words[0] == u"option" && words[1] == u"dhcp-server-identifier") {
            // A server identifier that is no canonical address leaves the server empty, so the
            // block is ignored.
            leaseServer = LeaseServerIfValid(words[2]);
        }
    }
    return found;
}

QString DhcpServerFromLeaseFiles(const QString& root, const QString& ifName, int ifIndex, const QString& address)
{
    // systemd-networkd keeps one lease per interface index.
    QString server = DhcpServerFromKeyValueLease(
        ReadSystemFile(root + QStringLiteral("/run/systemd/netif/leases/%1").arg(ifIndex)), address);
    if (!server.isEmpty()) return server;

    // NetworkManager: internal-<connection>-<interface>.lease, or the
    // dhclient-<connection>-<interface>.lease of its dhclient back end.
    const QDir networkManager(root + QStringLiteral("/var/lib/NetworkManager"));
    const QString suffix = u'-' + ifName + QStringLiteral(".lease");
    // Files are taken in name order, and the first one that yields a server wins. For eth0,
    // "internal-abc-eth0.lease" matches but "x-veth0.lease" does not.
    for (const QString& name : networkManager.entryList({QStringLiteral("*.lease")}, QDir::Files, QDir::Name)) {
        if (!name.endsWith(suffix)) continue;
        const QString text = ReadSystemFile(networkManager.filePath(name));
        if (name.startsWith(QStringLiteral("internal-")))
            server = DhcpServerFromKeyValueLease(text, address);
        else if (name.startsWith(QStringLiteral("dhclient-")))
            server = DhcpServerFromDhclientLeases(text, ifName, address);
        if (!server.isEmpty()) return server;
    }

    // dhclient of ifupdown.
    const QDir dhcp(root + QStringLiteral("/var/lib/dhcp"));
    // The interface's own file is tried before the shared one.
    for (const QString& name : {QStringLiteral("dhclient.") + ifName + QStringLiteral(".leases"),
                                QStringLiteral("dhclient.leases")}) {
        server = DhcpServerFromDhclientLeases(ReadSystemFile(dhcp.filePath(name)), ifName, address);
        if (!server.isEmpty()) return server;
    }
    // When nothing is found the result is empty, and the info line then reads "DHCP=".
    return {};
}
