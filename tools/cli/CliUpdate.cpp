// qra-cli update: the window's device update for one device or a list of
// them, several at a time with --jobs.
#include "CliCommands.h"
#include "CliSession.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "app/Settings.h"
#include "devicelist/DeviceListFile.h"
#include "firmware/XPortUpdate.h"
#include "xport/XPortDef.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>
#include <memory>

namespace {

[[noreturn]] void UpdateUsage(const QString& message) { throw TCliUsageError{message}; }

struct TQueue {
    QStringList ips;
    int next = 0;
    int failures = 0;
};

enum class TOutcome { Updated, Failed, Stopped };

// The address as the device list compares them, so that one device written
// two ways is still one device.
QString AddressKey(const QString& text)
{
    in_addr ip{};
    if (StrToIP(text.trimmed().toStdString(), ip)) return QString::fromStdString(IPToStr(ip));
    return text.trimmed();
}

// Each device once, in the order of its first mention: two updates of one
// device at the same time would write into it twice.
QStringList EachDeviceOnce(const QStringList& ips)
{
    QStringList unique, keys;
    for (const QString& ip : ips) {
        const QString key = AddressKey(ip);
        if (keys.contains(key)) {
            std::cerr << QStringLiteral("Zařízení %1 je v seznamu vícekrát, aktualizuje se jednou.\n").arg(ip).toStdString();
            continue;
        }
        keys << key;
        unique << ip;
    }
    return unique;
}

void ReportStop(const TXPortUpdate& update, TCliSession& s)
{
    std::cerr << "qra-cli: " << update.InterruptedText().toStdString() << '\n';
    s.InterruptionReported = true;
}

// One device: identify, check the package, update, report.
QCoro::Task<TOutcome> UpdateOne(QString ip, const TCliArgs& a, TCliSession& s, const TFirmwareSettings& secrets)
{
    TXPortUpdate update(s.Context.Activity(), secrets.PackagePassword, secrets.ZQAccessCode);
    update.Reset(ip);
    try {
        co_await update.ReadDevice();
        if (!a.package.isEmpty()) update.LoadPackageFile(a.package);
        if (!update.DeviceInfoLoaded()) throw QraError("Zařízení neodpovídá.");
        if (update.SelectedPackage() < 0 && a.package.isEmpty())
            throw QraError(update.Status().isEmpty() ? std::string("Neznámý typ zařízení!") : update.Status().toStdString());
        // The window's question, answered yes only with --force.
        if (!update.ConfirmUpdate(s.Dialogs)) throw QraError("Zrušeno.");
        co_await update.RunUpdate(a.cgi, a.webm, a.fw);
    } catch (const TOperationStopped&) {
        ReportStop(update, s);
        co_return TOutcome::Stopped;
    } catch (const QraError& e) {
        std::cerr << "qra-cli: " << ip.toStdString() << ": " << e.what() << '\n';
        if (s.Context.Activity().Stopping()) {
            ReportStop(update, s);
            co_return TOutcome::Stopped;
        }
        co_return TOutcome::Failed;
    }
    const TXPortDeviceInfo& i = update.Info();
    QJsonObject o{{"schema", kCliJsonSchema}, {"ip", ip}, {"type", i.Type}, {"id", i.ID}, {"cpk", i.VerCPK}, {"cgi", i.VerCGI},
                  {"fw", i.VerFW}, {"webm", i.VerWebM}, {"status", update.Status()}};
    if (a.json)
        std::cout << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << std::endl;
    else
        std::cout << QStringLiteral("%1: %2 (CPK %3, WebM %4, FW %5)\n")
                         .arg(ip, update.Status(), i.VerCPK, i.VerWebM, i.VerFW)
                         .toStdString()
                  << std::flush;
    co_return TOutcome::Updated;
}

QCoro::Task<> Worker(std::shared_ptr<TQueue> queue, TCliArgs a, TCliSession& s, TFirmwareSettings secrets)
{
    // A stopped run starts no further device.
    while (queue->next < queue->ips.size() && !s.Context.Activity().Stopping()) {
        const QString ip = queue->ips[queue->next++];
        const TOutcome outcome = co_await UpdateOne(ip, a, s, secrets);
        if (outcome != TOutcome::Updated) ++queue->failures;
    }
}

}  // namespace

QCoro::Task<int> UpdateDevices(TCliArgs a, TCliSession& s)
{
    if (!a.cgi && !a.webm && !a.fw) UpdateUsage(QStringLiteral("update: zvolte, co aktualizovat (--cgi, --webm, --fw)"));
    auto queue = std::make_shared<TQueue>();
    if (!a.fromList.isEmpty()) {
        if (!a.positional.isEmpty()) UpdateUsage(QStringLiteral("update: buď IP, nebo --from-list SOUBOR"));
        QStringList ips;
        for (const TDeviceListRow& row : LoadDeviceListFile(a.fromList).rows) ips << row.ip;
        queue->ips = EachDeviceOnce(ips);
    } else {
        if (a.positional.size() != 1) UpdateUsage(QStringLiteral("update: očekáváno IP [--package SOUBOR] [--cgi] [--webm] [--fw]"));
        queue->ips << a.positional[0];
    }
    // The package password and the ZQ access code as the window reads them.
    TFirmwareSettings secrets = LoadSettings(GetIniFileName(), TSettings{}).Firmware;
    std::vector<QCoro::Task<>> workers;
    for (int i = 0; i < std::min<int>(a.jobs, int(queue->ips.size())); ++i) workers.push_back(Worker(queue, a, s, secrets));
    for (QCoro::Task<>& worker : workers) co_await worker;
    const qsizetype untouched = queue->ips.size() - queue->next;
    if (untouched > 0)
        std::cerr << QStringLiteral("qra-cli: Přerušeno: %1 zařízení ze seznamu nebylo aktualizováno.\n").arg(untouched).toStdString();
    co_return queue->failures == 0 ? 0 : 1;
}
