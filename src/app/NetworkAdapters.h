// The computer's network adapters and the local IPv4 network of the one in use.
//
// The adapter table is read from Linux (ReadAdapterTable) and formatted by
// functions that take the table, so the formatting and the look-ups run on any
// table a test makes. The adapter description lines are INI text (sections
// "Adapter1".."AdapterN"); the look-up of a mask and gateway reads them back
// through TIniFile, like anyone else who reads them.
//
// Linux decisions:
// - Description: the interface's human-readable name (on Linux its name).
// - An interface that is down or has no carrier counts as having no address
//   ("0.0.0.0"), like an adapter whose cable is pulled; it is then left out.
// - Gateway: the first route through the interface with a gateway in
//   /proc/net/route, a default route preferred.
// - DHCP enabled: the first IPv4 address has a limited lifetime (the kernel's
//   "dynamic" address, not IFA_F_PERMANENT), which DHCP clients set and
//   manual addresses lack. DHCP server: from a lease of systemd-networkd,
//   NetworkManager's internal client or dhclient that names that address;
//   empty when none is readable.
// - Failure: the interface list gives no error code on Linux; when it lists
//   no adapter but the loopback (or nothing) the one line is
//   "No network adapter on the local computer.".
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <netinet/in.h>

#include <vector>

// One adapter as the operating system reports it. Address texts are dotted
// decimal; "0.0.0.0" stands for none.
struct TAdapterInfo {
    QString Description;
    QByteArray HardwareAddress;  // as many bytes as reported, possibly none
    QString IPAddress = QStringLiteral("0.0.0.0");
    QString IPMask = QStringLiteral("0.0.0.0");
    QString Gateway = QStringLiteral("0.0.0.0");
    bool DHCPEnabled = false;
    QString DHCPServer;  // empty when unknown
};

// Every interface but the loopback, in the system's order.
using TAdapterTable = std::vector<TAdapterInfo>;

TAdapterTable ReadAdapterTable();

// The computer's own address: the first IPv4 address of an interface other
// than the loopback that is up and has a carrier; empty when offline. Cheap
// enough to call every second.
QString LocalIPv4Address();
// The same rule applied to a table: the first listed adapter's address.
QString OwnIPv4Address(const TAdapterTable& table);

// Clears the given lists and fills them with the description lines and the
// "description (address)" items of the adapters that have an IPv4 address,
// numbered from 1 without gaps. Returns how many were listed; with no adapter
// at all, the info lines hold the one error line and the result is 0.
int FormatAdapterTable(const TAdapterTable& table, QStringList* infoLines, QStringList* adapterItems);
int ListNetworkAdapters(QStringList* infoLines, QStringList* adapterItems);

// Mask and gateway texts of the adapter whose address is exactly `address`,
// both empty when none has it. An empty or "0.0.0.0" address is first
// replaced by the computer's own address, and the caller sees that.
void GetAdapterMaskAndGateway(const TAdapterTable& table, QString& address, QString& gateway, QString& mask);
void GetAdapterMaskAndGateway(QString& address, QString& gateway, QString& mask);

// The local network of an adapter address (empty or "0.0.0.0": the default
// adapter). A text that is empty or no address converts to 255.255.255.255,
// so an address no adapter has leaves only itself local. text is
// "IP: %s, Maska: %s, Brána: %s".
void GetLocalNetworkInfo(const TAdapterTable& table, const QString& address, in_addr& network, in_addr& mask,
                         QString& text, in_addr& gateway);
void GetLocalNetworkInfo(const QString& address, in_addr& network, in_addr& mask, QString& text, in_addr& gateway);

// (address AND mask) = network; a zero mask and network make every address local.
bool IsIPInLocalNetwork(in_addr address, in_addr localNetwork, in_addr localMask);

// The address an adapter item names: the text inside the item's last pair of
// parentheses when it is an IPv4 address, else empty ("<výchozí adaptér>").
QString AdapterItemAddress(const QString& item);

// ---- Parsers of the system files ReadAdapterTable reads ----------------------

// The first gateway of interface `ifName` in /proc/net/route text: a default
// route's when there is one, else the first route with a gateway; "0.0.0.0"
// when none.
QString GatewayFromRouteTable(const QString& routeText, const QString& ifName);

// DHCP server of a systemd-networkd or NetworkManager (internal client) lease
// file ("KEY=value" lines, SERVER_ADDRESS) when its ADDRESS is `address`;
// empty otherwise.
QString DhcpServerFromKeyValueLease(const QString& leaseText, const QString& address);

// DHCP server of the last dhclient lease of interface `ifName` whose
// fixed-address is `address` (option dhcp-server-identifier); empty when none.
QString DhcpServerFromDhclientLeases(const QString& leasesText, const QString& ifName, const QString& address);

// The DHCP server that a lease of interface ifName (index ifIndex) for
// `address` names, searched under root ("" for the real system): systemd-networkd,
// NetworkManager (internal client or dhclient), then dhclient of ifupdown.
QString DhcpServerFromLeaseFiles(const QString& root, const QString& ifName, int ifIndex, const QString& address);
