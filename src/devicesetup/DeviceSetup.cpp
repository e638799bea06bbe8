/*
 * Patches a device's configuration record from a setup request and runs the read, patch and write
 * cycle against the device. ApplySetupRequest works in memory only: a type check (or the confirmed
 * typing of an untyped device), then the three port fields, the remote address, line speed,
 * parity, protocol and description. TDeviceSetup::SetupDeviceConfig reads the record through the
 * exchange, applies the request, writes the record back and stores it in the device list entry;
 * SetupDevice wraps that and reports the outcome through the activity status and the dialogs.
 * SetDeviceType runs the same read and write cycle for the type name alone.
 */
#include "devicesetup/DeviceSetup.h"

#include "app/QraError.h"
#include "app/Activity.h"
#include "app/UserDialogs.h"
#include "devicelist/DeviceList.h"
#include "devicesetup/DeviceTypes.h"
#include "xport/ConfigExchange.h"

#include <cstring>

namespace {

// Used where a refusal must abort the whole setup instead of coming back as a returned message.
[[noreturn]] void Fail(const QString& message) { throw QraError(message.toStdString()); }

// A port field into a 16-bit record field; false with the message when
// refused. The field is passed by address and written as bytes: the record
// is packed, so a field may lie at an odd address (as it does in a coroutine
// frame) and no reference may bind to it.
bool TakePort(const QString& text, void* field, QString& message)
{
    // An empty field leaves the record's value as it was and counts as accepted.
    if (text.isEmpty()) return true;
    std::string why;
    // A negative result means refused, with the reason left in `why`.
    const int port = CheckPortNumber(text.toStdString(), why);
    if (port < 0) {
        message = QString::fromStdString(why);
        return false;
    }
    const auto value = static_cast<uint16_t>(port);
    std::memcpy(field, &value, sizeof value);
    return true;
}

}  // namespace

std::optional<QString> ApplySetupRequest(TXPORTConfiguration& config, const TSetupRequest& request,
                                         const std::function<bool(const QString& question)>& confirmUntyped)
{
    // An empty type name skips both the check and the typing of an untyped device.
    if (!request.typeName.isEmpty()) {
        // The raw stored text: a legacy short form is not the page's type.
        const QString stored = QString::fromStdString(GetRawDeviceTypeText(config));
        if (!stored.isEmpty()) {
            // Containment without regard to case: stored "NBQ-200 X" accepts a request for
            // "nbq-200", while stored "NBQ-100" refuses "NBQ-200" and throws.
            if (!stored.toUpper().contains(request.typeName.toUpper()))
                Fail(QStringLiteral("Zařízení \"%1\" nelze nastavit jako \"%2\"!").arg(stored, request.typeName));
        } else {
            const QString question =
                QStringLiteral("Pozor nelze ověřit typovou kompatibilitu - zařízení nemá nastaven \"Typ\"!\r\n\r\n"
                               "Pokud jste si naprosto jistí, že zařízení je skutečně \"%1\", pokračujte...")
                    .arg(request.typeName);
            // A missing callback counts as declined; declining throws, so nothing further is
            // patched and nothing is written.
            if (!confirmUntyped || !confirmUntyped(question)) Fail(QStringLiteral("Přerušeno!"));
            // The type is written only for an untyped device; a stored type that passed the check
            // is kept as stored.
            SetDeviceTypeText(config, request.typeName);
        }
    }

    QString message;
    // The checks stop at the first refused field and return its message; fields before it are
    // already patched in `config`, but the caller writes nothing when a message comes back.
    if (!TakePort(request.localPort, &config.Channel1.LocalPort, message) ||
        !TakePort(request.channel2Port, &config.Channel2.LocalPort, message) ||
        !TakePort(request.remotePort, &config.Channel1.RemotePort, message))
        return message;
    // An address that does not parse returns a message with the text as entered.
    if (!request.remoteIP.isEmpty()) {
        in_addr remote{};
        if (!StrToIP(request.remoteIP.toStdString(), remote))
            return QStringLiteral("Neplatná IP adresa: ") + request.remoteIP;
        config.Channel1.RemoteIPAddr = remote;
    }

    // These three codes are passed on even when zero; what a zero code does rests with the record
    // helpers.
    SetLineSpeedIndex(config.Channel1, request.baud);
    config.Channel1.InterfaceMode = SetInterfaceParity(config.Channel1.InterfaceMode, request.parity);
    config.Channel1.InterfaceMode = SetInterfaceProtocol(config.Channel1.InterfaceMode, request.protocol);

    // "NULL" stores an empty description, any other non-empty text replaces it, and an empty field
    // leaves it unchanged.
    if (!request.description.isEmpty())
        SetConfigDescription(config, request.description == QLatin1String("NULL") ? std::string()
                                                                                  : request.description.toStdString());
    return std::nullopt;
}

TDeviceSetup::TDeviceSetup(TConfigExchange& exchange, TDeviceList& list, TActivity& activity, IUserDialogs& dialogs)
    : FExchange(exchange), FList(list), FActivity(activity), FDialogs(dialogs)
{
}

QCoro::Task<bool> TDeviceSetup::SetupDevice(TSetupRequest request)
{
    // Filled only by the generic handler and reported after the try block, with the same status
    // and error box as a refused check.
    QString failure;
    try {
        const std::optional<QString> refused = co_await SetupDeviceConfig(request);
        if (refused) {
            // A refused port or address is reported as it stands.
            FActivity.ShowStatus(*refused);
            FDialogs.ErrorBox(*refused);
            co_return false;
        }
    } catch (const TOperationStopped&) {
        throw;
    } catch (const std::exception& e) {
        failure = QStringLiteral("Nastavení se nezdařilo - %1").arg(QString::fromUtf8(e.what()));
    }
    if (!failure.isEmpty()) {
        FActivity.ShowStatus(failure);
        FDialogs.ErrorBox(failure);
        co_return false;
    }
    // Reached only when SetupDeviceConfig neither threw nor returned a refusal.
    const QString done = QStringLiteral("Nastavení bylo uloženo do zařízení!");
    FActivity.ShowStatus(done);
    FDialogs.InfoBox(done + QStringLiteral(" Nyní probíhá jeho restart (10-15 sekund)..."));
    co_return true;
}

QCoro::Task<std::optional<QString>> TDeviceSetup::SetupDeviceConfig(TSetupRequest request)
{
    // Without an address nothing is shown or contacted; SetupDevice turns the throw into its
    // failure message.
    if (request.ip.isEmpty()) Fail(QStringLiteral("Chybí cílová adresa!"));
    FActivity.ShowStatus(QStringLiteral("Navázání spojení..."));
    TXPORTConfiguration config = co_await FExchange.ReadDeviceConfig(request.ip);
    // The question runs the event loop: a device whose entry went meanwhile
    // (a list file loaded, the entry removed) is not written to.
    const auto confirm = [&](const QString& question) {
        // The list lookup runs after the dialog has returned; a "yes" for a device no longer
        // listed counts as declining and throws "Přerušeno!".
        return FDialogs.WarningQuestionBox(question) && FList.FindDeviceItemByIP(request.ip) != nullptr;
    };
    // A refused port or address returns before the write, so the device is not touched.
    if (auto refused = ApplySetupRequest(config, request, confirm)) co_return refused;
    FActivity.ShowStatus(QStringLiteral("Probíhá nastavení zařízení (%1)...").arg(request.ip));
    co_await FExchange.WriteDeviceConfig(request.ip, config, false);
    // The list entry gets the record as written, so the list matches the device without a new
    // read.
    KeepWrittenRecord(request.ip, config);
    co_return std::nullopt;
}

QCoro::Task<> TDeviceSetup::SetDeviceType(QString ip, QString typeName)
{
    // An empty address returns silently, unlike SetupDeviceConfig, which throws.
    if (ip.isEmpty()) co_return;
    TXPORTConfiguration config = co_await FExchange.ReadDeviceConfig(ip);
    SetDeviceTypeText(config, typeName);
    co_await FExchange.WriteDeviceConfig(ip, config, false);
    KeepWrittenRecord(ip, config);
}

void TDeviceSetup::KeepWrittenRecord(const QString& ip, const TXPORTConfiguration& config)
{
    // An entry that has gone is simply not updated; this is not an error.
    if (TDeviceListItem* item = FList.FindDeviceItemByIP(ip)) item->data.config = config;
}
