#include "xport/Discovery.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "app/TickClock.h"
#include "devicelist/DeviceList.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QScopeGuard>

#include <linux/errqueue.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>

namespace {

constexpr int kBroadcastPasses = 50;
constexpr uint32_t kMaxRangeCount = 254;
constexpr int kFindPasses = 100;
constexpr uint32_t kConfigAskIntervalMs = 1000;
// How stale the count of neighbour entries may grow during a burst of replies.
constexpr uint32_t kNeighbourReadIntervalMs = 200;

// Hundreds of devices answer one broadcast within milliseconds.
void EnlargeReceiveBuffer(qintptr fd, int size)
{
    // Root may exceed the system's limit; anyone else gets as much as it allows.
    if (setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// Rounds to the nearest integer, halves to the even neighbour.
int RoundPercent(double value) { return static_cast<int>(std::lrint(value)); }

QString HostIPText(uint32_t hostOrderIP) { return QString::fromStdString(HostIPToStr(hostOrderIP)); }

// StrToIP, not QHostAddress: Qt reads a part with a leading zero as octal.
quint32 HostOrderIP(const QString& address)
{
    in_addr ip{};
    if (!StrToIP(address.toStdString(), ip))
        throw QraError(QStringLiteral("Neplatná IP adresa: %1").arg(address).toStdString());
    return ntohl(ip.s_addr);
}

QraError SendError(const QString& address, int error)
{
    return QraError(QStringLiteral("Nelze odeslat datagram na %1: %2")
                        .arg(address, QString::fromLocal8Bit(std::strerror(error)))
                        .toStdString());
}

QByteArray RequestBytes(uint8_t ptype)
{
    const std::vector<uint8_t> request = MakeXPortRequest(ptype);
    return QByteArray(reinterpret_cast<const char*>(request.data()), static_cast<qsizetype>(request.size()));
}

}  // namespace

TDiscovery::TDiscovery(TDeviceList& list, TActivity& activity, quint16 port, TDiscoveryTimings timings,
                       QObject* parent)
    : QObject(parent), FList(list), FActivity(activity), FPort(port), FLocalPort(port), FTimings(timings)
{
    connect(&FSocket, &QUdpSocket::readyRead, this, &TDiscovery::ReadPendingDatagrams);
    connect(&FList, &QAbstractItemModel::rowsInserted, this, &TDiscovery::CheckListSize);
}

void TDiscovery::Activate(const QHostAddress& localAddress)
{
    Deactivate();
    const QHostAddress address = localAddress.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : localAddress;
    // Exclusive: a port already taken by another program must make this fail.
    if (!FSocket.bind(address, FLocalPort, QAbstractSocket::DontShareAddress)) {
        const QString reason = FSocket.error() == QAbstractSocket::AddressInUseError
                                   ? QStringLiteral("port už používá jiný program")
                                   : FSocket.errorString();
        FSocket.close();
        throw QraError(QStringLiteral("Nelze otevřít UDP port %1 (%2): %3")
                           .arg(FLocalPort)
                           .arg(address.toString(), reason)
                           .toStdString());
    }
    FReceiveBufferAsked = 0;
    EnsureReceiveBuffer(FList.Count());
    // Without it Linux keeps quiet about datagrams it could not deliver: a
    // send refused for want of a neighbour entry looks like a success, and
    // an unreachable device's error is never reported.
    const int on = 1;
    setsockopt(static_cast<int>(FSocket.socketDescriptor()), IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    FBoundAddress = localAddress.isNull() ? QHostAddress() : localAddress;
}

void TDiscovery::Deactivate()
{
    FSocket.close();
    FBoundAddress = QHostAddress();
}

QList<int> TDiscovery::BroadcastInterfaces() const
{
    // Linux sends a limited broadcast out of one interface only, so it is sent
    // once per adapter: every IPv4 adapter that is up, or the bound one.
    QList<int> indexes;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            if (!FBoundAddress.isNull() && entry.ip() != FBoundAddress) continue;
            indexes.append(iface.index());
            break;
        }
    }
    if (indexes.isEmpty()) indexes.append(0);
    return indexes;
}

void TDiscovery::SendXPortRequest(const QString& address, uint8_t ptype) { SendDatagram(address, RequestBytes(ptype)); }

void TDiscovery::SendDatagram(const QString& address, const QByteArray& bytes)
{
    if (!address.isEmpty()) {
        if (const int error = SendUnicast(HostOrderIP(address), bytes)) throw SendError(address, error);
        return;
    }
    const QList<int> interfaces = BroadcastInterfaces();
    const TRefusedBroadcast refused = SendBroadcasts(bytes, interfaces);
    if (refused.interfaces.size() == interfaces.size())
        throw SendError(HostIPText(INADDR_BROADCAST), refused.error);
}

int TDiscovery::SendOnSocket(quint32 hostOrderIP, const QByteArray& bytes, int interfaceIndex)
{
    const int fd = static_cast<int>(FSocket.socketDescriptor());
    if (fd < 0) {  // not active: Qt binds the socket to some port first
        QNetworkDatagram datagram(bytes, QHostAddress(hostOrderIP), FPort);
        if (interfaceIndex > 0) datagram.setInterfaceIndex(static_cast<uint>(interfaceIndex));
        return FSocket.writeDatagram(datagram) < 0 ? EIO : 0;
    }
    // Sent on the descriptor, not through Qt, for the reason of a failure:
    // Qt's error text does not tell a full neighbour table from the rest.
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(FPort);
    target.sin_addr.s_addr = htonl(hostOrderIP);
    iovec data{const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (interfaceIndex > 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = interfaceIndex;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    for (int attempt = 0;; ++attempt) {
        if (::sendmsg(fd, &message, MSG_DONTWAIT) >= 0) return 0;
        const int error = errno;
        // The kernel reports an error queued for an earlier datagram on the
        // next send; once the queue is read, this one goes through.
        if (attempt == 0 && DrainErrorQueue() > 0) continue;
        // With IP_RECVERR a full neighbour table (or a full queue of the
        // interface) refuses the send at once.
        if (error == ENOBUFS) FNeighbourRefused = FNeighbourPressure = true;
        return error;
    }
}

int TDiscovery::SendUnicast(quint32 hostOrderIP, const QByteArray& bytes)
{
    const int error = SendOnSocket(hostOrderIP, bytes, 0);
    if (error == 0) ++FUnicastsSinceRead;
    return error;
}

TDiscovery::TRefusedBroadcast TDiscovery::SendBroadcasts(const QByteArray& bytes, const QList<int>& interfaces)
{
    TRefusedBroadcast refused;
    for (int index : interfaces) {
        if (const int error = SendOnSocket(INADDR_BROADCAST, bytes, index)) {
            refused.interfaces.append(index);
            refused.error = error;
        }
    }
    return refused;
}

QCoro::Task<> TDiscovery::BroadcastSearchRequest(uint8_t ptype)
{
    const QByteArray bytes = RequestBytes(ptype);
    TRefusedBroadcast refused = SendBroadcasts(bytes, BroadcastInterfaces());
    if (refused.interfaces.isEmpty()) co_return;
    // A table that is only just full often has room again a moment later
    // (entries expire, other programs finish).
    co_await FActivity.Sleep(FTimings.broadcastRetryMs);
    refused = SendBroadcasts(bytes, refused.interfaces);
    FLosses.failedSends += static_cast<int>(refused.interfaces.size());
}

int TDiscovery::DrainErrorQueue()
{
    const int fd = static_cast<int>(FSocket.socketDescriptor());
    if (fd < 0) return 0;
    int drained = 0;
    for (;;) {
        char data[64];
        alignas(cmsghdr) char control[256];
        sockaddr_in target{};
        iovec iov{data, sizeof data};
        msghdr message{};
        message.msg_name = &target;
        message.msg_namelen = sizeof target;
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) break;
        ++drained;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            if (error.ee_errno == ENOBUFS) FNeighbourRefused = FNeighbourPressure = true;
        }
        // A request to a device that answered during this search did not
        // arrive (unreachable, refused, no room). Addresses that never
        // answered (a range search asks every one) are no loss.
        const quint32 ip = ntohl(target.sin_addr.s_addr);
        if (FSearching && FAnsweredIPs.contains(ip)) FFailedIPs.insert(ip);
    }
    return drained;
}

quint32 TDiscovery::SocketDrops() const
{
    // The socket's own drop counter (the one /proc/net/udp shows), read
    // through the descriptor: no table to search, and Qt's reading stays
    // as it is (SO_RXQ_OVFL would need every datagram read with recvmsg).
    quint32 info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    const int fd = static_cast<int>(FSocket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 || length <= SK_MEMINFO_DROPS * sizeof(quint32))
        return 0;
    return info[SK_MEMINFO_DROPS];
}

void TDiscovery::EnsureReceiveBuffer(int devices)
{
    const int size = ReceiveBufferFor(devices);
    if (size <= FReceiveBufferAsked || FSocket.socketDescriptor() < 0) return;
    EnlargeReceiveBuffer(FSocket.socketDescriptor(), size);
    FReceiveBufferAsked = size;
}

void TDiscovery::ReadPendingDatagrams()
{
    DrainErrorQueue();
    // A bounded batch: Qt signals readyRead again on the next turn while
    // datagrams wait, so a flood is handled between repaints, not instead.
    int handled = 0;
    for (;; ++handled) {
        if (FLimits.datagramsPerTurn > 0 && handled == FLimits.datagramsPerTurn) break;
        // An error that arrived meanwhile fails Qt's look at the queue once.
        if (!FSocket.hasPendingDatagrams() && !(DrainErrorQueue() > 0 && FSocket.hasPendingDatagrams())) break;
        const QNetworkDatagram datagram = FSocket.receiveDatagram();
        HandleDatagram(datagram.data(), datagram.senderAddress());
    }
    if (handled == 0) {
        // Woken by an error alone. Qt keeps its read notification off until
        // a datagram is read, so one read turns it on again (it finds none,
        // or one that has just arrived).
        char buffer[2048];
        QHostAddress sender;
        quint16 port = 0;
        const qint64 size = FSocket.readDatagram(buffer, sizeof buffer, &sender, &port);
        if (size >= 0) HandleDatagram(QByteArray(buffer, size), sender);
    }
}

void TDiscovery::HandleDatagram(const QByteArray& data, QHostAddress sender)
{
    bool isV4 = false;
    const quint32 v4 = sender.toIPv4Address(&isV4);
    if (isV4) sender = QHostAddress(v4);
    try {
        UDPServerUDPRead(data, sender.toString());
    } catch (const std::exception& e) {
        FActivity.ShowBackgroundStatus(QString::fromUtf8(e.what()));
    }
}

void TDiscovery::UDPServerUDPRead(const QByteArray& datagram, const QString& senderIP)
{
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(datagram.constData()),
                                         static_cast<std::size_t>(datagram.size()));
    const auto type = XPortPacketType(bytes);
    if (type == xptFWInfoReply) {
        const auto packet = ReadXPortPacket<TXPORTPacket_FW_INFO>(bytes);
        ProcessQueryResponse(senderIP, QString::fromStdString(MACToStr(packet.info.MAC)), packet.info);
    } else if (type == xptConfigReply) {
        ProcessConfigResponse(senderIP, ReadXPortPacket<TXPORTPacket_Configuration>(bytes).config);
    }
    // Anything else, acknowledgements included, belongs to other sockets.
}

void TDiscovery::ProcessQueryResponse(const QString& senderIP, const QString& mac, const TXPORT_FW_INFO& info)
{
    if ((!FQueryIP.isEmpty() && FQueryIP == senderIP) ||
        (!FQueryMAC.isEmpty() && SameMACStr(mac.toStdString(), FQueryMAC.toStdString()))) {
        FQueryResponse.IP = senderIP;
        FQueryResponse.MAC = mac;
        FQueryResponse.info = info;
    }
    TDeviceListItem* item = FList.FindDeviceItemByMAC(mac);
    if (!item) item = FList.FindDeviceItemByIP(senderIP);
    if (!item) {
        if (FList.Count() >= FLimits.maxEntries) {
            ReportListFull();
            return;
        }
        FListFullReported = false;
        item = FList.AddDeviceItem(senderIP, mac);
    }
    FList.SetItemIP(item, senderIP);  // a device that moved keeps its entry
    FList.UpdateDeviceItemInfo(item, info);
    in_addr ip{};
    const bool validIP = StrToIP(senderIP.toStdString(), ip);
    if (FSearching) {
        FAnswered.insert(item->mac);
        if (validIP) FAnsweredIPs.insert(ntohl(ip.s_addr));
    }
    if (TDeviceList::IsDeviceConfigLoaded(item)) return;
    // At most once a second per entry: a device that answers the request
    // with another identification would otherwise be asked without pause.
    const uint32_t now = GetTickCount32();
    if (item->configAskedTicks && now - *item->configAskedTicks < kConfigAskIntervalMs) return;
    // Each device asked directly takes a neighbour entry. Near the table's
    // limit, or once it has refused a request for want of room, the
    // broadcast search leaves the request to its own broadcast, which loads
    // every record at once; a full table would drop the requests, the later
    // replies and even the next broadcast.
    if (FBroadcastSearching && (FNeighbourPressure || NeighbourTableNearLimit())) {
        ++FSkipped;
        FNeighbourPressure = true;
        return;
    }
    item->configAskedTicks = now;
    if (!FSearching) {
        SendXPortRequest(senderIP, xptConfigRequest);
        return;
    }
    // During a search a failed request is noted, and reported at its end
    // if the record did not come another way, not one status line per device.
    if (validIP && SendUnicast(ntohl(ip.s_addr), RequestBytes(xptConfigRequest)) != 0)
        FFailedIPs.insert(ntohl(ip.s_addr));
}

void TDiscovery::ProcessConfigResponse(const QString& senderIP, const TXPORTConfiguration& config)
{
    if (!FQueryIP.isEmpty() && FQueryIP == senderIP) {
        FQueryResponse.IP = senderIP;
        FQueryResponse.config = config;
    }
    if (TDeviceListItem* item = FList.FindDeviceItemByIP(senderIP)) FList.UpdateDeviceItemConfig(item, config);
}

void TDiscovery::ReportListFull()
{
    if (FListFullReported) return;
    FListFullReported = true;
    FActivity.ShowStatus(QStringLiteral("Seznam zařízení je plný (%1 zařízení), další odpovídající zařízení nebyla "
                                        "přidána!")
                             .arg(FLimits.maxEntries));
}

QString TDiscovery::ReportFound(int before, int after)
{
    QString text;
    if (after > before) {
        FList.SortDeviceList();
        if (before > 0) text = QStringLiteral("Bylo nalezeno %1 dalších zařízení!").arg(after - before);
        else text = QStringLiteral("Bylo nalezeno %1 zařízení!").arg(after);
    } else if (before > 0) {
        text = QStringLiteral("Nebylo nalezeno žádné další zařízení!");
    } else {
        text = QStringLiteral("Nebylo nalezeno žádné zařízení!");
    }
    FActivity.ShowStatus(text);
    return text;
}

void TDiscovery::FinishSearch() { Q_EMIT searchFinished(); }

// ---- What a search lost -------------------------------------------------------

void TDiscovery::ReadNeighbours()
{
    FNeighbourLimit = FLimits.neighbourLimit > 0 ? FLimits.neighbourLimit
                                                 : ReadNeighbourLimit().value_or(kStockNeighbourLimit);
    FNeighbours = ReadNeighbourEntries();
    FUnicastsSinceRead = 0;
    FNeighboursReadTicks = GetTickCount32();
}

bool TDiscovery::NeighbourTableNearLimit()
{
    // Counted high: every unicast since the count may have added an entry
    // (other namespaces of the machine fill the same table unseen).
    const auto near = [this] {
        return FNeighbours.dynamic + FUnicastsSinceRead >= FNeighbourLimit - std::max(1, FNeighbourLimit / 8);
    };
    if (!FNeighboursReadTicks || GetTickCount32() - *FNeighboursReadTicks >= kNeighbourReadIntervalMs)
        ReadNeighbours();
    // Devices with permanent entries, or asked before, took no new entry:
    // the table itself decides before a request is left out.
    else if (near() && FUnicastsSinceRead > 0)
        ReadNeighbours();
    return near();
}

bool TDiscovery::ListNearNeighbourLimit() const
{
    return NeighbourRoom(FList.Count(), FNeighbours.permanent, FNeighbourLimit) != TNeighbourRoom::Enough;
}

bool TDiscovery::ListPastNeighbourLimit() const
{
    return NeighbourRoom(FList.Count(), FNeighbours.permanent, FNeighbourLimit) == TNeighbourRoom::Full;
}

void TDiscovery::CheckListSize()
{
    // During a search its end decides what to say.
    if (FSearching || FTableFullWarned) return;
    if (!FNeighboursReadTicks) ReadNeighbours();
    QString warning;
    if (ListPastNeighbourLimit()) {
        FTableFullWarned = FListSizeWarned = true;
        warning = QStringLiteral("Seznam má %1 zařízení a systémová tabulka sousedů (ARP, %2 záznamů) je plná; "
                                 "požadavky na další zařízení se ztrácejí!");
    } else if (!FListSizeWarned && ListNearNeighbourLimit()) {
        FListSizeWarned = true;
        warning = QStringLiteral("Seznam má %1 zařízení a blíží se limitu systémové tabulky sousedů (ARP, %2 "
                                 "záznamů); za ním se požadavky na další zařízení ztrácejí!");
    } else {
        return;
    }
    warning = warning.arg(FList.Count()).arg(FNeighbourLimit);
    FActivity.ShowBackgroundStatus(warning);
    GiveRemedy(warning);
}

void TDiscovery::BeginSearch(bool broadcast)
{
    DrainErrorQueue();  // errors of earlier requests are not this search's
    FSearching = true;
    FBroadcastSearching = broadcast;
    FAnswered.clear();
    FAnsweredIPs.clear();
    FLosses = {};
    FFailedIPs.clear();
    FSkipped = 0;
    FNeighbourPressure = FNeighbourRefused = false;
    FFoundText.clear();
    EnsureReceiveBuffer(FList.Count());
    ReadNeighbours();
    FDropsAtStart = SocketDrops();
}

void TDiscovery::EndSearch()
{
    DrainErrorQueue();
    FLosses.lostReplies = static_cast<int>(SocketDrops() - FDropsAtStart);
    for (const QString& mac : std::as_const(FAnswered)) {
        const TDeviceListItem* item = FList.FindDeviceItemByMAC(mac);
        if (item && !TDeviceList::IsDeviceConfigLoaded(item)) ++FLosses.missingRecords;
    }
    // A request that failed is lost only if its record did not come through
    // the broadcast either.
    for (const quint32 ip : std::as_const(FFailedIPs)) {
        const TDeviceListItem* item = FList.FindDeviceItemByIP(HostIPText(ip));
        if (!item || !TDeviceList::IsDeviceConfigLoaded(item)) ++FLosses.failedSends;
    }
    FSearching = FBroadcastSearching = false;
    FAnswered.clear();
    FAnsweredIPs.clear();
    FFailedIPs.clear();
    FLastLosses = FLosses;
    FLastSkipped = FSkipped;
    const bool nearLimit = ListNearNeighbourLimit();
    const bool full = FNeighbourRefused || ListPastNeighbourLimit();
    if (FLosses.Any()) {
        const QString status = IncompleteSearchStatus(FFoundText, FLosses);
        FActivity.ShowStatus(status);
        // A device or two without a record on a small network is no matter
        // for the system's limits; lost replies and a crowded table are.
        if (FLosses.lostReplies > 0 || FNeighbourPressure || nearLimit) GiveRemedy(status);
    } else if (full && (FNeighbourRefused || !FTableFullWarned)) {
        // Said after every search the table refused, since it may be full
        // only for a while; a list too large for it is said once.
        FTableFullWarned = FListSizeWarned = true;
        const QString warning = QStringLiteral("%1 Systémová tabulka sousedů (ARP, %2 záznamů) je plná; požadavky na "
                                               "další zařízení se ztrácejí!")
                                    .arg(FFoundText)
                                    .arg(FNeighbourLimit);
        FActivity.ShowStatus(warning);
        GiveRemedy(warning);
    } else if (nearLimit && !FListSizeWarned) {
        FListSizeWarned = true;
        const QString warning = QStringLiteral("%1 Seznam se blíží limitu systémové tabulky sousedů (ARP, %2 záznamů); "
                                               "za ním se požadavky na další zařízení ztrácejí!")
                                    .arg(FFoundText)
                                    .arg(FNeighbourLimit);
        FActivity.ShowStatus(warning);
        GiveRemedy(warning);
    }
}

void TDiscovery::GiveRemedy(const QString& what)
{
    if (FRemedyGiven) return;
    FRemedyGiven = true;
    Q_EMIT remedyNeeded(LargePlantRemedy(what, FList.Count()));
}

QCoro::Task<> TDiscovery::SearchDevicesBroadcast()
{
    FList.ClearAllItems();
    if (FActivity.Busy() || !Active()) co_return;
    FActivity.ShowStatus(QStringLiteral("Probíhá hledání v lokální síti pomocí \"BROADCAST\"..."));
    FActivity.ShowProgress(0);
    {
        TBusyScope busy(FActivity);
        BeginSearch(true);
        const auto endSearch = qScopeGuard([this] { FSearching = FBroadcastSearching = false; });
        const int before = FList.Count();
        co_await BroadcastSearchRequest(xptFWInfoRequest);
        for (int pass = 1; pass <= kBroadcastPasses; ++pass) {
            co_await FActivity.Sleep(FTimings.broadcastSliceMs);
            FActivity.ShowProgress(pass);
        }
        const int after = FList.Count();
        FFoundText = ReportFound(before, after);
        // Also when the devices were all known but some were not asked
        // directly, or their requests failed: this broadcast is then their
        // only request.
        if (after > before || FSkipped > 0 || !FFailedIPs.isEmpty()) {
            co_await BroadcastSearchRequest(xptConfigRequest);
            for (int pass = 1; pass <= kBroadcastPasses; ++pass) {
                co_await FActivity.Sleep(FTimings.broadcastSliceMs);
                FActivity.ShowProgress(kBroadcastPasses + pass);
            }
        }
        EndSearch();
    }
    FinishSearch();
}

QCoro::Task<> TDiscovery::SearchDevicesInRange(uint32_t firstIP, uint32_t lastIP)
{
    if (lastIP < firstIP) co_return;
    FList.ClearAllItems();
    if (FActivity.Busy() || !Active()) co_return;
    FActivity.ShowStatus(
        QStringLiteral("Probíhá hledání v rozsahu: (%1 - %2)...").arg(HostIPText(firstIP), HostIPText(lastIP)));
    FActivity.ShowProgress(0);
    {
        TBusyScope busy(FActivity);
        BeginSearch(false);
        const auto endSearch = qScopeGuard([this] { FSearching = FBroadcastSearching = false; });
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(lastIP) - firstIP + 1, kMaxRangeCount));
        const int before = FList.Count();
        for (uint32_t i = 0; i < count; ++i) {
            const QString address = HostIPText(firstIP + i);
            FActivity.ShowStatus(QStringLiteral("Probíhá hledání: %1...").arg(address));
            // An address the system would not let us ask stays unsearched: a loss.
            if (SendUnicast(firstIP + i, RequestBytes(xptFWInfoRequest)) != 0) ++FLosses.failedSends;
            co_await FActivity.Sleep(FTimings.rangeSliceMs);
            FActivity.ShowProgress(RoundPercent((i + 1) * 100.0 / count));
        }
        const int after = FList.Count();
        // By row, and the address read afresh each time: replies change the
        // list during every wait.
        for (int k = 0; k < FList.Count(); ++k) {
            const QString address = FList.Item(k)->ip;
            FActivity.ShowStatus(QStringLiteral("Načítání nastavení: %1...").arg(address));
            // A device listed before that did not answer now is no loss.
            const quint32 ip = HostOrderIP(address);
            if (SendUnicast(ip, RequestBytes(xptConfigRequest)) != 0 && FAnsweredIPs.contains(ip))
                FFailedIPs.insert(ip);
            co_await FActivity.Sleep(FTimings.rangeSliceMs);
            FActivity.ShowProgress(RoundPercent((k + 1) * 100.0 / std::max(FList.Count(), 1)));
        }
        FFoundText = ReportFound(before, after);
        EndSearch();
    }
    FinishSearch();
}

QCoro::Task<TDiscovery::TFound> TDiscovery::FindDevice(QString ip, QString mac)
{
    TFound result{false, ip, mac};
    if (FActivity.Busy() || (ip.isEmpty() && mac.isEmpty())) co_return result;
    {
        TBusyScope busy(FActivity);
        if (!ip.isEmpty()) {
            FActivity.ShowProgress(0);
            FActivity.ShowStatus(QStringLiteral("Vyhledání zařízení %1...").arg(ip));
            FQueryIP = ip;
            FQueryMAC.clear();
            FQueryResponse.IP.clear();
            FQueryResponse.MAC.clear();
            SendXPortRequest(ip, xptFWInfoRequest);
            for (int pass = 1; pass <= kFindPasses && !result.found; ++pass) {
                co_await FActivity.Sleep(FTimings.findByIPSliceMs);
                FActivity.ShowProgress(pass);
                if (SameIPStr(FQueryResponse.IP.toStdString(), ip.toStdString())) {
                    result.mac = FQueryResponse.MAC;
                    result.found = true;
                }
            }
            if (result.found) SendXPortRequest(ip, xptConfigRequest);
        }
        if (!result.found && !mac.isEmpty()) {
            FActivity.ShowProgress(0);
            FActivity.ShowStatus(QStringLiteral("Vyhledání zařízení %1...").arg(mac));
            FQueryIP.clear();
            FQueryMAC = mac;
            FQueryResponse.IP.clear();
            FQueryResponse.MAC.clear();
            SendXPortRequest(QString(), xptFWInfoRequest);
            for (int pass = 1; pass <= kFindPasses && !result.found; ++pass) {
                co_await FActivity.Sleep(FTimings.findByMACSliceMs);
                FActivity.ShowProgress(pass);
                if (SameMACStr(FQueryResponse.MAC.toStdString(), mac.toStdString())) {
                    result.ip = FQueryResponse.IP;
                    result.found = true;
                }
            }
            if (result.found) SendXPortRequest(QString(), xptConfigRequest);
        }
        if (result.found)
            FActivity.ShowStatus(QStringLiteral("Zařízení bylo nalezeno! IP=%1, MAC=%2").arg(result.ip, result.mac));
        else
            FActivity.ShowStatus(QStringLiteral("Zařízení nebylo nalezeno!"));
    }
    if (result.found) Q_EMIT deviceFound(result.ip);
    co_return result;
}
