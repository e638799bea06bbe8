#include "xport/NetworkConfigOps.h"

#include "app/NetworkAdapters.h"
#include "app/QraError.h"
#include "app/StatusReporter.h"
#include "app/TickClock.h"
#include "app/UserDialogs.h"
#include "app/Wait.h"
#include "devicelist/DeviceList.h"
#include "devicelist/DeviceListHost.h"
#include "devicesetup/DeviceSetup.h"
#include "xport/ConfigExchange.h"
#include "xport/Discovery.h"

#include <QCoreApplication>

#include <span>

namespace {

constexpr int kRestartPasses = 100;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

std::span<const uint8_t> Span(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

TNetworkConfigOps::TNetworkConfigOps(TDeviceList& list, TDiscovery& discovery, TConfigExchange& exchange,
                                     TDeviceSetup& setup, IStatusReporter& reporter, IUserDialogs& dialogs,
                                     IDeviceListHost& host, const TLocalNetwork& localNetwork,
                                     TNetworkConfigTimings timings)
    : FList(list), FDiscovery(discovery), FExchange(exchange), FSetup(setup), FReporter(reporter), FDialogs(dialogs),
      FHost(host), FLocalNetwork(localNetwork), FTimings(timings)
{
}

bool TNetworkConfigOps::CheckIPInLocalNetwork(in_addr address)
{
    if (IsIPInLocalNetwork(address, FLocalNetwork.network, FLocalNetwork.mask)) return true;
    return FDialogs.WarningQuestionBox(QStringLiteral("Varování!\r\nZadaná IP adresa (%1) není v rozsahu adres místní "
                                                      "sítě! Po nastavení této adresy může být zařízení nedostupné!")
                                           .arg(Text(IPToStr(address))));
}

bool TNetworkConfigOps::CheckIPAddressFree(const QString& address)
{
    if (!PingHost) return true;
    const std::optional<bool> answered = PingHost(address);
    if (!answered) {
        // Not knowing is not "free": the change is refused, nothing is written.
        FDialogs.ErrorBox(QStringLiteral("Předchozí příkaz PING nebyl ještě dokončen! Nelze ověřit, zda je IP adresa "
                                         "%1 volná; zkuste to znovu po jeho dokončení.")
                              .arg(address));
        return false;
    }
    if (!*answered) return true;
    FDialogs.ErrorBox(QStringLiteral("Do sítě je již připojeno zařízení nebo počítač s touto IP adresou: ") + address);
    return false;
}

bool TNetworkConfigOps::WaitForRestart()
{
    for (int pass = 1; pass <= kRestartPasses; ++pass) {
        if (!WaitSlice(FTimings.restartSliceMs)) return false;
        FReporter.ShowProgress(pass);
    }
    return true;
}

void TNetworkConfigOps::AssignIPByMAC(const QString& macText, const QString& ipText)
{
    if (FReporter.IsBusy() || !FDiscovery.Active()) return;
    TMACAddress mac;
    if (!StrToMAC(macText.toStdString(), mac)) {
        FDialogs.ErrorBox(QStringLiteral("Neplatná MAC adresa: ") + macText);
        return;
    }
    in_addr ip{};  // 0.0.0.0: the device obtains its address itself
    if (!ipText.isEmpty()) {
        if (!StrToIP(ipText.toStdString(), ip)) {
            FDialogs.ErrorBox(QStringLiteral("Neplatná IP adresa: ") + ipText);
            return;
        }
        if (!CheckIPInLocalNetwork(ip) || !CheckIPAddressFree(ipText)) return;
    }
    const std::vector<uint8_t> packet = MakeIPSetupPacket(mac, ip);
    FReporter.ShowStatus(QStringLiteral("Pokus o nastavení IP adresy..."));
    FReporter.ShowProgress(0);
    FHost.ResetSelectedDevice();
    {
        TBusyScope busy(FReporter);
        FDiscovery.SendDatagram(QString(), QByteArray(reinterpret_cast<const char*>(packet.data()), qsizetype(packet.size())));
        WaitForRestart();
    }
    if (ApplicationClosing()) return;
    QString findIP = ip.s_addr == 0 ? QString() : Text(IPToStr(ip));
    QString findMAC = Text(MACToStr(mac));
    FDiscovery.FindDevice(findIP, findMAC);
    FHost.ShowDeviceSetupPage();
    FReporter.UpdateControls();
}

bool TNetworkConfigOps::SetDeviceNetworkConfig(const QString& ipText, const QString& maskText,
                                               const QString& gatewayText)
{
    TDeviceListItem* item = FHost.SelectedItem();
    in_addr current{};
    if (!item || !StrToIP(item->ip.toStdString(), current)) return false;
    const QString currentIP = item->ip;
    const QString mac = item->mac;

    in_addr newIP{};
    if (!ipText.isEmpty()) {
        if (!StrToIP(ipText.toStdString(), newIP)) {
            FDialogs.ErrorBox(QStringLiteral("Neplatná IP adresa: ") + ipText);
            return false;
        }
        // The present address needs no checks: the device itself answers it.
        if (newIP.s_addr != current.s_addr && newIP.s_addr != 0 &&
            (!CheckIPInLocalNetwork(newIP) || !CheckIPAddressFree(ipText)))
            return false;
    }
    unsigned hostBits = 0;
    if (!maskText.isEmpty()) {
        in_addr mask;
        if (!StrToIP(maskText.toStdString(), mask)) {
            FDialogs.ErrorBox(QStringLiteral("Neplatná maska: ") + maskText);
            return false;
        }
        hostBits = MaskStrToBits(maskText.toStdString());
    }
    in_addr gateway{};
    if (!gatewayText.isEmpty() && !StrToIP(gatewayText.toStdString(), gateway)) {
        FDialogs.ErrorBox(QStringLiteral("Neplatná brána: ") + gatewayText);
        return false;
    }

    // The checks ran the event loop (questions, ping): write only while the
    // device still has its entry at that address.
    if (!FindEntry(currentIP, mac)) return false;
    FHost.ResetSelectedDevice();
    try {
        FReporter.ShowStatus(QStringLiteral("Načítá se nastavení..."));
        TXPORTConfiguration config = FExchange.ReadDeviceConfig(currentIP);
        config.IPAddress = newIP;
        config.mask_bits_count = static_cast<uint8_t>(hostBits);
        config.GWAddress = gateway;
        FReporter.ShowStatus(QStringLiteral("Probíhá nastavení..."));
        FExchange.WriteDeviceConfig(currentIP, config, true);
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Nastavení selhalo - ") + QString::fromUtf8(e.what());
        FReporter.ShowStatus(message);
        FDialogs.ErrorBox(message);
        return false;
    }
    {
        TBusyScope busy(FReporter);
        FReporter.ShowStatus(QStringLiteral("Nastavení bylo potvrzeno! Čekejte probíhá restart..."));
        WaitForRestart();
    }
    if (ApplicationClosing()) return false;
    QString findIP = newIP.s_addr == 0 ? QString() : Text(IPToStr(newIP));
    QString findMAC = mac;
    const bool found = FDiscovery.FindDevice(findIP, findMAC);
    FHost.ShowDeviceSetupPage();
    return found;
}

void TNetworkConfigOps::ChangeDescription()
{
    const TDeviceListItem* selected = FHost.SelectedItem();
    if (!selected) return;
    const QString ip = selected->ip;
    const QString mac = selected->mac;
    const QString current = selected->desc;
    const QString answer =
        FDialogs.InputQuery(QStringLiteral("Změnit popis"), QStringLiteral("Nový popis"), current).trimmed();
    if (answer == current) return;
    // The dialog ran the event loop: the entry may have been removed or the
    // list reloaded meanwhile. Only the same device at the same address is
    // written to.
    TDeviceListItem* item = FindEntry(ip, mac);
    if (!item) return;
    FList.SetItemDescription(item, answer);
    TSetupRequest request;
    request.ip = ip;
    // An empty text would leave the description as it is; "NULL" clears it.
    request.description = answer.isEmpty() ? QStringLiteral("NULL") : answer;
    FSetup.SetupDevice(request);
    FHost.FocusDeviceList(QString());
}

TDeviceListItem* TNetworkConfigOps::FindEntry(const QString& ip, const QString& mac) const
{
    TDeviceListItem* item = mac.isEmpty() ? FList.FindDeviceItemByIP(ip) : FList.FindDeviceItemByMAC(mac);
    return item && item->ip.compare(ip, Qt::CaseInsensitive) == 0 ? item : nullptr;
}

void TNetworkConfigOps::TestCommunication()
{
    const TDeviceListItem* selected = FHost.SelectedItem();
    if (!selected) return;
    const QString ip = selected->ip;
    const QString mac = selected->mac;
    FReporter.ShowStatus(QStringLiteral("Probíhá test komunikace se zařízením (%1)...").arg(ip));
    FReporter.ShowProgress(0);
    QCoreApplication::processEvents();
    // Events ran: the entry is looked up again wherever it is used.
    const auto noteRequest = [&] {
        if (TDeviceListItem* item = FindEntry(ip, mac)) item->data.last_refresh_ticks = GetTickCount32();
    };

    uint32_t maxResponseMs = 0;
    QString error;
    try {
        noteRequest();
        const auto identification = FExchange.Request(ip, MakeXPortRequest(xptFWInfoRequest), FTimings.identifyTimeoutMs);
        if (!identification) throw QraError("Bez odezvy!");
        if (identification->size() < qsizetype(sizeof(TXPORTPacket_FW_INFO)) ||
            static_cast<uint8_t>(identification->at(3)) != xptFWInfoReply)
            throw QraError("Neočekávaná odpověď!");
        FList.UpdateDeviceItemInfo(FindEntry(ip, mac), ReadXPortPacket<TXPORTPacket_FW_INFO>(Span(*identification)).info);

        std::optional<TXPORTConfiguration> lastConfig;
        const uint32_t start = GetTickCount32();
        while (GetTickCount32() - start < static_cast<uint32_t>(FTimings.testDurationMs)) {
            noteRequest();
            const uint32_t sent = GetTickCount32();
            const auto reply = FExchange.Request(ip, MakeXPortRequest(xptConfigRequest), FTimings.testReplyTimeoutMs);
            const uint32_t answered = GetTickCount32();
            if (reply && reply->size() >= qsizetype(sizeof(TXPORTPacket_Configuration)) &&
                static_cast<uint8_t>(reply->at(3)) == xptConfigReply) {
                lastConfig = ReadXPortPacket<TXPORTPacket_Configuration>(Span(*reply)).config;
                maxResponseMs = std::max(maxResponseMs, answered - sent);
            }
        }
        if (lastConfig) FList.UpdateDeviceItemConfig(FindEntry(ip, mac), *lastConfig);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }

    const QString test = QStringLiteral("Test komunikace se zařízením (UDP/IP %1:%2)").arg(ip).arg(FExchange.Port());
    if (!error.isEmpty()) {
        const QString text = QStringLiteral("%1 selhal - %2").arg(test, error);
        FReporter.ShowStatus(text);
        FDialogs.ErrorBox(text);
    } else {
        const QString text = QStringLiteral("%1 úspěšně dokončen - max. doba odezvy: %2 ms!").arg(test).arg(maxResponseMs);
        FReporter.ShowStatus(text);
        FDialogs.InfoBox(text);
    }
    FHost.UpdateSetupPages();
    FHost.FocusDeviceList(QString());
}
