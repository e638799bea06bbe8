/*
 * Carries out the commands on one device's network settings: giving an address by MAC, writing
 * address, mask and gateway, changing the description, and the timed communication test. The
 * address operations share one path. They parse the texts, ask the user when the address lies
 * outside the local network, and ping it, which must go unanswered. Then they send the change,
 * wait out the restart while busy with progress, and look the device up again through
 * TDiscovery::FindDevice. Dialogs, pings and exchanges all run the event loop, so each operation
 * copies the entry's IP and MAC first and looks the entry up again before it writes to it.
 */
#include "xport/NetworkConfigOps.h"

#include "app/Activity.h"
#include "app/NetworkAdapters.h"
#include "app/QraError.h"
#include "app/TickClock.h"
#include "app/UserDialogs.h"
#include "devicelist/DeviceList.h"
#include "devicelist/DeviceListHost.h"
#include "devicesetup/DeviceSetup.h"
#include "terminals/Ping.h"
#include "xport/ConfigExchange.h"
#include "xport/Discovery.h"

#include <span>

namespace {

// Number of slices WaitForRestart sleeps; with the default 150 ms slice the wait is 100 × 150 ms =
// 15 s, and the progress runs from 1 to 100.
constexpr int kRestartPasses = 100;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Views the array's bytes as unsigned for ReadXPortPacket without copying; the span is usable only
// while the array is alive and unchanged.
std::span<const uint8_t> Span(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

TNetworkConfigOps::TNetworkConfigOps(TDeviceList& list, TDiscovery& discovery, TConfigExchange& exchange,
                                     TDeviceSetup& setup, TPinger& pinger, TActivity& activity, IUserDialogs& dialogs,
                                     IDeviceListHost& host, const TLocalNetwork& localNetwork,
                                     TNetworkConfigTimings timings)
    : FList(list), FDiscovery(discovery), FExchange(exchange), FSetup(setup), FPinger(pinger), FActivity(activity),
      FDialogs(dialogs), FHost(host), FLocalNetwork(localNetwork), FTimings(timings)
{
}

// True at once inside the adapter's network; outside it the user's answer to the warning decides,
// so a "yes" lets the address through.
bool TNetworkConfigOps::CheckIPInLocalNetwork(in_addr address)
{
    if (IsIPInLocalNetwork(address, FLocalNetwork.network, FLocalNetwork.mask)) return true;
    return FDialogs.WarningQuestionBox(QStringLiteral("Varování!\r\nZadaná IP adresa (%1) není v rozsahu adres místní "
                                                      "sítě! Po nastavení této adresy může být zařízení nedostupné!")
                                           .arg(Text(IPToStr(address))));
}

// Only NotAnswered counts as free. Pending and CannotPing each explain why nothing could be
// checked, and Answered leaves the switch to report the clash.
QCoro::Task<bool> TNetworkConfigOps::CheckIPAddressFree(QString address)
{
    const TPingVerdict verdict = co_await FPinger.TryPingHost(address);
    // Not knowing is not "free": the change is refused, nothing is written.
    switch (verdict.kind) {
    case TPingVerdict::NotAnswered:
        co_return true;
    case TPingVerdict::Pending:
        FDialogs.ErrorBox(QStringLiteral("Předchozí příkaz PING nebyl ještě dokončen! Nelze ověřit, zda je IP adresa "
                                         "%1 volná; zkuste to znovu po jeho dokončení.")
                              .arg(address));
        co_return false;
    case TPingVerdict::CannotPing:
        FDialogs.ErrorBox(QStringLiteral("Příkaz PING nelze provést! Nelze ověřit, zda je IP adresa %1 volná, adresa "
                                         "proto nebyla nastavena.\n%2")
                              .arg(address, verdict.reason));
        co_return false;
    case TPingVerdict::Answered:
        break;
    }
    FDialogs.ErrorBox(QStringLiteral("Do sítě je již připojeno zařízení nebo počítač s touto IP adresou: ") + address);
    co_return false;
}

QCoro::Task<> TNetworkConfigOps::WaitForRestart()
{
    // Counting from 1 makes the progress shown after the last slice exactly kRestartPasses.
    for (int pass = 1; pass <= kRestartPasses; ++pass) {
        co_await FActivity.Sleep(FTimings.restartSliceMs);
        FActivity.ShowProgress(pass);
    }
}

QCoro::Task<> TNetworkConfigOps::AssignIPByMAC(QString macText, QString ipText)
{
    // Returns silently while another operation holds the activity or when the discovery socket is
    // not bound.
    if (FActivity.Busy() || !FDiscovery.Active()) co_return;
    TMACAddress mac;
    if (!StrToMAC(macText.toStdString(), mac)) {
        FDialogs.ErrorBox(QStringLiteral("Neplatná MAC adresa: ") + macText);
        co_return;
    }
    in_addr ip{};  // 0.0.0.0: the device obtains its address itself
    if (!ipText.isEmpty()) {
        if (!StrToIP(ipText.toStdString(), ip)) {
            FDialogs.ErrorBox(QStringLiteral("Neplatná IP adresa: ") + ipText);
            co_return;
        }
        if (!CheckIPInLocalNetwork(ip)) co_return;
        const bool free = co_await CheckIPAddressFree(ipText);
        if (!free) co_return;
    }
    const std::vector<uint8_t> packet = MakeIPSetupPacket(mac, ip);
    FActivity.ShowStatus(QStringLiteral("Pokus o nastavení IP adresy..."));
    FActivity.ShowProgress(0);
    // The selection is dropped before the send; FindDevice's deviceFound signal lets the view
    // select the device again once it answers at its address.
    FHost.ResetSelectedDevice();
    {
        // The busy scope covers only the send and the restart wait; it closes before FindDevice is
        // awaited.
        TBusyScope busy(FActivity);
        FDiscovery.SendDatagram(QString(), QByteArray(reinterpret_cast<const char*>(packet.data()), qsizetype(packet.size())));
        co_await WaitForRestart();
    }
    const QString findIP = ip.s_addr == 0 ? QString() : Text(IPToStr(ip));
    const QString findMAC = Text(MACToStr(mac));
    co_await FDiscovery.FindDevice(findIP, findMAC);
    FHost.ShowDeviceSetupPage();
}

QCoro::Task<bool> TNetworkConfigOps::SetDeviceNetworkConfig(QString ipText, QString maskText, QString gatewayText)
{
    const TDeviceListItem* item = FHost.SelectedItem();
    in_addr current{};
    // No selection, or an entry whose IP text does not parse, ends with false and no message.
    if (!item || !StrToIP(item->ip.toStdString(), current)) co_return false;
    const QString currentIP = item->ip;
    const QString mac = item->mac;

    in_addr newIP{};
    if (!ipText.isEmpty()) {
        if (!StrToIP(ipText.toStdString(), newIP)) {
            FDialogs.ErrorBox(QStringLiteral("Neplatná IP adresa: ") + ipText);
            co_return false;
        }
        // The present address needs no checks: the device itself answers it.
        if (newIP.s_addr != current.s_addr && newIP.s_addr != 0) {
            if (!CheckIPInLocalNetwork(newIP)) co_return false;
            const bool free = co_await CheckIPAddressFree(ipText);
            if (!free) co_return false;
        }
    }
    // An empty mask text writes 0 as mask_bits_count. A given mask must first parse as a dotted
    // address before MaskStrToBits yields the count.
    unsigned hostBits = 0;
    if (!maskText.isEmpty()) {
        in_addr mask;
        if (!StrToIP(maskText.toStdString(), mask)) {
            FDialogs.ErrorBox(QStringLiteral("Neplatná maska: ") + maskText);
            co_return false;
        }
        hostBits = MaskStrToBits(maskText.toStdString());
    }
    in_addr gateway{};
    if (!gatewayText.isEmpty() && !StrToIP(gatewayText.toStdString(), gateway)) {
        FDialogs.ErrorBox(QStringLiteral("Neplatná brána: ") + gatewayText);
        co_return false;
    }

    // The checks ran the event loop (questions, ping): write only while the
    // device still has its entry at that address.
    if (!FList.FindDeviceItem(currentIP, mac)) co_return false;
    FHost.ResetSelectedDevice();
    QString failure;
    // Read, modify, write: the device's present configuration is read first, so every field except
    // address, mask and gateway goes back as read.
    try {
        FActivity.ShowStatus(QStringLiteral("Načítá se nastavení..."));
        TXPORTConfiguration config = co_await FExchange.ReadDeviceConfig(currentIP);
        config.IPAddress = newIP;
        config.mask_bits_count = static_cast<uint8_t>(hostBits);
        config.GWAddress = gateway;
        FActivity.ShowStatus(QStringLiteral("Probíhá nastavení..."));
        co_await FExchange.WriteDeviceConfig(currentIP, config, true);
    } catch (const TOperationStopped&) {
        throw;
    } catch (const std::exception& e) {
        failure = QStringLiteral("Nastavení selhalo - ") + QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        FActivity.ShowStatus(failure);
        FDialogs.ErrorBox(failure);
        co_return false;
    }
    const QString findIP = newIP.s_addr == 0 ? QString() : Text(IPToStr(newIP));
    const bool found = co_await AwaitRestart(findIP, mac);
    FHost.ShowDeviceSetupPage();
    co_return found;
}

QCoro::Task<bool> TNetworkConfigOps::AwaitRestart(QString ipText, QString mac)
{
    {
        // Busy only during the restart wait; FindDevice runs after the scope has closed.
        TBusyScope busy(FActivity);
        FActivity.ShowStatus(QStringLiteral("Nastavení bylo potvrzeno! Čekejte probíhá restart..."));
        co_await WaitForRestart();
    }
    const TDiscovery::TFound found = co_await FDiscovery.FindDevice(ipText, mac);
    co_return found.found;
}

QCoro::Task<> TNetworkConfigOps::ChangeDescription()
{
    const TDeviceListItem* selected = FHost.SelectedItem();
    if (!selected) co_return;
    const QString ip = selected->ip;
    const QString mac = selected->mac;
    const QString current = selected->desc;
    // The answer is trimmed, so a text that differs only in surrounding spaces counts as unchanged
    // and writes nothing.
    const QString answer =
        FDialogs.InputQuery(QStringLiteral("Změnit popis"), QStringLiteral("Nový popis"), current).trimmed();
    if (answer == current) co_return;
    // The dialog ran the event loop: the entry may have been removed or the
    // list reloaded meanwhile. Only the same device at the same address is
    // written to.
    TDeviceListItem* item = FList.FindDeviceItem(ip, mac);
    if (!item) co_return;
    // The list's description changes first; the device is then written at the address copied
    // before the dialog.
    FList.SetItemDescription(item, answer);
    TSetupRequest request;
    request.ip = ip;
    // An empty text would leave the description as it is; "NULL" clears it.
    request.description = answer.isEmpty() ? QStringLiteral("NULL") : answer;
    co_await FSetup.SetupDevice(request);
    FHost.FocusDeviceList(QString());
}

QCoro::Task<> TNetworkConfigOps::TestCommunication()
{
    const TDeviceListItem* selected = FHost.SelectedItem();
    if (!selected) co_return;
    const QString ip = selected->ip;
    const QString mac = selected->mac;
    FActivity.ShowStatus(QStringLiteral("Probíhá test komunikace se zařízením (%1)...").arg(ip));
    FActivity.ShowProgress(0);
    // The event loop runs during every exchange: the entry is looked up
    // again wherever it is used.
    const auto noteRequest = [&] {
        if (TDeviceListItem* item = FList.FindDeviceItem(ip, mac)) item->data.last_refresh_ticks = GetTickCount32();
    };

    uint32_t maxResponseMs = 0;
    QString error;
    try {
        noteRequest();
        std::vector<uint8_t> identify = MakeXPortRequest(xptFWInfoRequest);
        // The identification must be at least a firmware-info packet long and carry the reply type
        // in byte 3. No reply or anything else ends the test, with the thrown text as the error.
        const auto identification = co_await FExchange.Request(ip, std::move(identify), FTimings.identifyTimeoutMs);
        if (!identification) throw QraError("Bez odezvy!");
        if (identification->size() < qsizetype(sizeof(TXPORTPacket_FW_INFO)) ||
            static_cast<uint8_t>(identification->at(3)) != xptFWInfoReply)
            throw QraError("Neočekávaná odpověď!");
        // The entry is looked up again because the request above ran the event loop.
        FList.UpdateDeviceItemInfo(FList.FindDeviceItem(ip, mac), ReadXPortPacket<TXPORTPacket_FW_INFO>(Span(*identification)).info);

        std::optional<TXPORTConfiguration> lastConfig;
        const uint32_t start = GetTickCount32();
        // The unsigned difference of 32-bit ticks stays right across a wraparound. Requests follow
        // one another for testDurationMs; with the default 5000 ms and 12 ms replies that is about
        // 416 requests.
        while (GetTickCount32() - start < static_cast<uint32_t>(FTimings.testDurationMs)) {
            noteRequest();
            const uint32_t sent = GetTickCount32();
            std::vector<uint8_t> ask = MakeXPortRequest(xptConfigRequest);
            const auto reply = co_await FExchange.Request(ip, std::move(ask), FTimings.testReplyTimeoutMs);
            const uint32_t answered = GetTickCount32();
            // Only replies that pass the size and type check count; a missing or wrong reply is
            // not timed and does not fail the test.
            if (reply && reply->size() >= qsizetype(sizeof(TXPORTPacket_Configuration)) &&
                static_cast<uint8_t>(reply->at(3)) == xptConfigReply) {
                lastConfig = ReadXPortPacket<TXPORTPacket_Configuration>(Span(*reply)).config;
                // Keeps the worst round trip: sent at tick 1000 and answered at tick 1037 gives 37
                // ms.
                maxResponseMs = std::max(maxResponseMs, answered - sent);
            }
        }
        // Only the last valid configuration of the run is stored in the list.
        if (lastConfig) FList.UpdateDeviceItemConfig(FList.FindDeviceItem(ip, mac), *lastConfig);
    } catch (const TOperationStopped&) {
        throw;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }

    // The report names the exchange's port and either the failure or the worst response time.
    const QString test = QStringLiteral("Test komunikace se zařízením (UDP/IP %1:%2)").arg(ip).arg(FExchange.Port());
    if (!error.isEmpty()) {
        const QString text = QStringLiteral("%1 selhal - %2").arg(test, error);
        FActivity.ShowStatus(text);
        FDialogs.ErrorBox(text);
    } else {
        const QString text = QStringLiteral("%1 úspěšně dokončen - max. doba odezvy: %2 ms!").arg(test).arg(maxResponseMs);
        FActivity.ShowStatus(text);
        FDialogs.InfoBox(text);
    }
    FHost.UpdateSetupPages();
    FHost.FocusDeviceList(QString());
}
