#include "xport/Discovery.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "app/TickClock.h"
#include "devicelist/DeviceList.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

#include <sys/socket.h>

#include <cmath>
#include <span>

namespace {

// Hundreds of devices answer one broadcast within milliseconds.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

constexpr int kBroadcastPasses = 50;
constexpr uint32_t kMaxRangeCount = 254;
constexpr int kFindPasses = 100;
constexpr uint32_t kConfigAskIntervalMs = 1000;

void EnlargeReceiveBuffer(qintptr fd)
{
    const int size = kReceiveBufferBytes;
    // Root may exceed the system's limit; anyone else gets as much as it allows.
    if (setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// Rounds to the nearest integer, halves to the even neighbour.
int RoundPercent(double value) { return static_cast<int>(std::lrint(value)); }

QString HostIPText(uint32_t hostOrderIP) { return QString::fromStdString(HostIPToStr(hostOrderIP)); }

}  // namespace

TDiscovery::TDiscovery(TDeviceList& list, TActivity& activity, quint16 port, TDiscoveryTimings timings,
                       QObject* parent)
    : QObject(parent), FList(list), FActivity(activity), FPort(port), FTimings(timings)
{
    connect(&FSocket, &QUdpSocket::readyRead, this, &TDiscovery::ReadPendingDatagrams);
}

void TDiscovery::Activate(const QHostAddress& localAddress)
{
    Deactivate();
    const QHostAddress address = localAddress.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : localAddress;
    // Exclusive: a port already taken by another program must make this fail.
    if (!FSocket.bind(address, FPort, QAbstractSocket::DontShareAddress)) {
        const QString reason = FSocket.errorString();
        FSocket.close();
        throw QraError(QStringLiteral("Nelze otevřít UDP port %1 (%2): %3")
                           .arg(FPort)
                           .arg(address.toString(), reason)
                           .toStdString());
    }
    EnlargeReceiveBuffer(FSocket.socketDescriptor());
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
    return indexes;
}

void TDiscovery::SendXPortRequest(const QString& address, uint8_t ptype)
{
    const std::vector<uint8_t> request = MakeXPortRequest(ptype);
    SendDatagram(address, QByteArray(reinterpret_cast<const char*>(request.data()), static_cast<qsizetype>(request.size())));
}

void TDiscovery::SendDatagram(const QString& address, const QByteArray& bytes)
{
    if (!address.isEmpty()) {
        // StrToIP, not QHostAddress: Qt reads a part with a leading zero as octal.
        in_addr ip{};
        if (!StrToIP(address.toStdString(), ip))
            throw QraError(QStringLiteral("Neplatná IP adresa: %1").arg(address).toStdString());
        const QHostAddress target(ntohl(ip.s_addr));
        if (FSocket.writeDatagram(bytes, target, FPort) < 0) throw QraError(FSocket.errorString().toStdString());
        return;
    }
    const QList<int> interfaces = BroadcastInterfaces();
    bool sent = false;
    for (int index : interfaces) {
        QNetworkDatagram datagram(bytes, QHostAddress(QHostAddress::Broadcast), FPort);
        datagram.setInterfaceIndex(static_cast<uint>(index));
        if (FSocket.writeDatagram(datagram) >= 0) sent = true;
    }
    if (interfaces.isEmpty() && FSocket.writeDatagram(bytes, QHostAddress(QHostAddress::Broadcast), FPort) >= 0)
        sent = true;
    if (!sent) throw QraError(FSocket.errorString().toStdString());
}

void TDiscovery::ReadPendingDatagrams()
{
    // A bounded batch: Qt signals readyRead again on the next turn while
    // datagrams wait, so a flood is handled between repaints, not instead.
    for (int handled = 0; FSocket.hasPendingDatagrams(); ++handled) {
        if (FLimits.datagramsPerTurn > 0 && handled == FLimits.datagramsPerTurn) break;
        const QNetworkDatagram datagram = FSocket.receiveDatagram();
        QHostAddress sender = datagram.senderAddress();
        bool isV4 = false;
        const quint32 v4 = sender.toIPv4Address(&isV4);
        if (isV4) sender = QHostAddress(v4);
        try {
            UDPServerUDPRead(datagram.data(), sender.toString());
        } catch (const std::exception& e) {
            FActivity.ShowBackgroundStatus(QString::fromUtf8(e.what()));
        }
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
    if (TDeviceList::IsDeviceConfigLoaded(item)) return;
    // At most once a second per entry: a device that answers the request
    // with another identification would otherwise be asked without pause.
    const uint32_t now = GetTickCount32();
    if (item->configAskedTicks && now - *item->configAskedTicks < kConfigAskIntervalMs) return;
    item->configAskedTicks = now;
    SendXPortRequest(senderIP, xptConfigRequest);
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

void TDiscovery::ReportFound(int before, int after)
{
    if (after > before) {
        FList.SortDeviceList();
        if (before > 0) FActivity.ShowStatus(QStringLiteral("Bylo nalezeno %1 dalších zařízení!").arg(after - before));
        else FActivity.ShowStatus(QStringLiteral("Bylo nalezeno %1 zařízení!").arg(after));
    } else if (before > 0) {
        FActivity.ShowStatus(QStringLiteral("Nebylo nalezeno žádné další zařízení!"));
    } else {
        FActivity.ShowStatus(QStringLiteral("Nebylo nalezeno žádné zařízení!"));
    }
}

void TDiscovery::FinishSearch() { Q_EMIT searchFinished(); }

QCoro::Task<> TDiscovery::SearchDevicesBroadcast()
{
    FList.ClearAllItems();
    if (FActivity.Busy() || !Active()) co_return;
    FActivity.ShowStatus(QStringLiteral("Probíhá hledání v lokální síti pomocí \"BROADCAST\"..."));
    FActivity.ShowProgress(0);
    {
        TBusyScope busy(FActivity);
        const int before = FList.Count();
        SendXPortRequest(QString(), xptFWInfoRequest);
        for (int pass = 1; pass <= kBroadcastPasses; ++pass) {
            co_await FActivity.Sleep(FTimings.broadcastSliceMs);
            FActivity.ShowProgress(pass);
        }
        const int after = FList.Count();
        ReportFound(before, after);
        if (after > before) {
            SendXPortRequest(QString(), xptConfigRequest);
            for (int pass = 1; pass <= kBroadcastPasses; ++pass) {
                co_await FActivity.Sleep(FTimings.broadcastSliceMs);
                FActivity.ShowProgress(kBroadcastPasses + pass);
            }
        }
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
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(lastIP) - firstIP + 1, kMaxRangeCount));
        const int before = FList.Count();
        for (uint32_t i = 0; i < count; ++i) {
            const QString address = HostIPText(firstIP + i);
            FActivity.ShowStatus(QStringLiteral("Probíhá hledání: %1...").arg(address));
            SendXPortRequest(address, xptFWInfoRequest);
            co_await FActivity.Sleep(FTimings.rangeSliceMs);
            FActivity.ShowProgress(RoundPercent((i + 1) * 100.0 / count));
        }
        const int after = FList.Count();
        // By row, and the address read afresh each time: replies change the
        // list during every wait.
        for (int k = 0; k < FList.Count(); ++k) {
            const QString address = FList.Item(k)->ip;
            FActivity.ShowStatus(QStringLiteral("Načítání nastavení: %1...").arg(address));
            SendXPortRequest(address, xptConfigRequest);
            co_await FActivity.Sleep(FTimings.rangeSliceMs);
            FActivity.ShowProgress(RoundPercent((k + 1) * 100.0 / std::max(FList.Count(), 1)));
        }
        ReportFound(before, after);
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
