/*
 * Runs the command-line tool's device commands. RunCliCommand looks the name up in a fixed table
 * and awaits the matching coroutine, and each command checks its arguments first through Usage,
 * whose exception ends it before any network work. Commands that reach devices call Activate to
 * bind discovery to the chosen adapter and fill in the local network. Those acting on one known
 * device then find and select it through SelectDevice, so the session's operations and dialogs run
 * as they would in the window. Output goes to standard output as aligned tables, or as one JSON
 * object per line carrying the schema version; messages go to standard error, and each command
 * returns 0 or 1.
 */
#include "CliCommands.h"

#include "CliSession.h"
#include "RecordFields.h"

#include "app/NetworkAdapters.h"
#include "app/CzechPlural.h"
#include "app/QraError.h"
#include "devicesetup/DeviceSetup.h"
#include "devicelist/DeviceListFile.h"
#include "xport/XPortDef.h"

#include <QHash>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QTextStream>

#include <cstdio>
#include <iostream>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// One object a line, each carrying the schema version.
void PrintJson(QJsonObject o)
{
    // Every object printed gets the schema member, replacing any member of that name already
    // present.
    o[QStringLiteral("schema")] = kCliJsonSchema;
    std::cout << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << '\n';
}

// A record's fields for a person: one line each, nested ones by the names
// set takes (ch1.port).
void FlattenFields(const QJsonObject& o, const QString& prefix, QList<QStringList>& rows)
{
    // Nested objects recurse with the prefix "name.", so {"ch1":{"port":5}} becomes the row
    // ch1.port 5. Numbers are printed through toInteger, so they appear as whole numbers.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString name = prefix + it.key();
        if (it.value().isObject()) FlattenFields(it.value().toObject(), name + u'.', rows);
        else rows << QStringList{name, it.value().isDouble() ? QString::number(it.value().toInteger())
                                                             : it.value().toString()};
    }
}

// Never returns. Callers rely on this: after a failed check, execution stops here, and
// AdapterAddress ends without a return statement.
[[noreturn]] void Usage(const QString& message)
{
    throw TCliUsageError{message};
}

void Expect(const TCliArgs& a, int count, const char* form)
{
    // The count must match exactly; extra arguments are refused as well as missing ones.
    if (a.positional.size() != count)
        Usage(QStringLiteral("%1: očekáváno %2").arg(a.command, QString::fromUtf8(form)));
}

QString ValidIP(const QString& text, const char* what)
{
    if (!IsValidIPStr(text.toStdString())) Usage(QStringLiteral("Neplatná %1: %2").arg(QString::fromUtf8(what), text));
    return text;
}

// The adapter address a search is bound to: an interface by name (its first
// IPv4 address) or an address; empty for every adapter.
QString AdapterAddress(const QString& iface)
{
    if (iface.isEmpty()) return {};
    // A valid IP address is used as given; anything else is taken as an interface name.
    if (IsValidIPStr(iface.toStdString())) return iface;
    const QNetworkInterface ni = QNetworkInterface::interfaceFromName(iface);
    for (const QNetworkAddressEntry& e : ni.addressEntries())
        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) return e.ip().toString();
    // Reached when the interface has no IPv4 entry or no such interface exists; the throw ends the
    // function.
    Usage(QStringLiteral("Rozhraní \"%1\" nemá adresu IPv4.").arg(iface));
}

// Binds the discovery socket and works out the local network for the
// address checks, as choosing an adapter in the window does.
void Activate(TCliSession& s, const TCliArgs& a)
{
    const QString address = AdapterAddress(a.iface);
    // An empty address gives a null QHostAddress, which is the request for every adapter.
    s.Context.Discovery().Activate(address.isEmpty() ? QHostAddress() : QHostAddress(address));
    TLocalNetwork& local = s.Context.LocalNetwork();
    QString text;
    // The descriptive text is filled in but not used here; only the network, mask and gateway are
    // kept for the address checks.
    GetLocalNetworkInfo(address, local.network, local.mask, text, local.gateway);
}

// The six columns of the window's list, as list files hold them.
QJsonObject RowJson(const TDeviceListRow& r)
{
    QJsonObject o;
    o[QStringLiteral("ip")] = r.ip;
    o[QStringLiteral("mac")] = r.mac;
    o[QStringLiteral("type")] = r.type;
    o[QStringLiteral("description")] = r.desc;
    o[QStringLiteral("xver")] = r.xver;
    o[QStringLiteral("xid")] = r.xid;
    return o;
}

QJsonObject DeviceJson(const TDeviceListItem& item, bool full)
{
    QJsonObject o = RowJson({item.ip, item.mac, item.type, item.desc, item.xver, item.xid});
    const bool loaded = TDeviceList::IsDeviceConfigLoaded(&item);
    o[QStringLiteral("record_loaded")] = loaded;
    // The record is added only when full output was asked for and the record was loaded;
    // record_loaded tells which case applies.
    if (full && loaded) o[QStringLiteral("record")] = RecordFields(item.data.config);
    return o;
}

void PrintTable(const QList<QStringList>& rows)
{
    // Each column's width is the longest cell in it across all rows, header included.
    QList<int> widths;
    for (const QStringList& row : rows)
        for (int c = 0; c < row.size(); ++c) {
            if (widths.size() <= c) widths << 0;
            widths[c] = std::max(widths[c], int(row[c].size()));
        }
    for (const QStringList& row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        std::cout << Utf8(line) << '\n';
    }
}

uint32_t HostOrder(const QString& text)
{
    in_addr ip{};
    if (!StrToIP(ValidIP(text, "adresa rozsahu").toStdString(), ip)) Usage(QStringLiteral("Neplatná adresa: ") + text);
    return ntohl(ip.s_addr);
}

QCoro::Task<int> Discover(TCliArgs a, TCliSession& s)
{
    Expect(a, 0, "žádné argumenty");
    uint32_t first = 0, last = 0;
    if (!a.range.isEmpty()) {
        // Exactly one hyphen is required; both ends are checked before any socket is bound.
        const QStringList ends = a.range.split(u'-');
        if (ends.size() != 2) Usage(QStringLiteral("--range: očekáváno OD-DO, např. 192.168.1.1-192.168.1.254"));
        first = HostOrder(ends[0].trimmed());
        last = HostOrder(ends[1].trimmed());
        if (last < first) Usage(QStringLiteral("--range: konec rozsahu je před jeho začátkem"));
    }
    Activate(s, a);
    TDiscovery& discovery = s.Context.Discovery();
    QObject::connect(&discovery, &TDiscovery::remedyNeeded,
                     [](const QString& text) { std::cerr << Utf8(text) << '\n'; });
    if (a.range.isEmpty())
        co_await discovery.SearchDevicesBroadcast();
    else
        co_await discovery.SearchDevicesInRange(first, last);

    // The search loads the records as it goes; a late one gets a little time.
    TDeviceList& list = s.Context.DeviceList();
    const auto missing = [&] {
        int n = 0;
        for (int i = 0; i < list.Count(); ++i) n += TDeviceList::IsDeviceConfigLoaded(list.Item(i)) ? 0 : 1;
        return n;
    };
    // Polls every 50 ms until every record has loaded or waitMs has passed. With a waitMs of 120,
    // at most three sleeps happen (at 0, 50 and 100), and with 0 there is no wait at all.
    for (int waited = 0; waited < a.waitMs && missing() > 0; waited += 50) co_await s.Context.Activity().Sleep(50);

    QList<QStringList> table;
    if (!a.json) table << QStringList{"IP", "MAC", "Typ", "Popis", "xVer", "xID", "Záznam"};
    for (int i = 0; i < list.Count(); ++i) {
        const TDeviceListItem& item = *list.Item(i);
        if (a.json)
            PrintJson(DeviceJson(item, a.full));
        else
            table << QStringList{item.ip, item.mac, item.type, item.desc, item.xver, item.xid,
                                 TDeviceList::IsDeviceConfigLoaded(&item) ? "ano" : "ne"};
    }
    if (!a.json) PrintTable(table);
    // Goes to standard error, so the table or JSON on standard output stays clean for scripts.
    std::cerr << Utf8(QStringLiteral("Nalezeno zařízení: %1, bez načteného záznamu: %2\n").arg(list.Count()).arg(missing()));
    // A list the system cut short is no complete answer: the script is told
    // by the status, not only by a message.
    const TSearchLosses& losses = discovery.LastSearchLosses();
    // A record still missing counts as an incomplete list too, just as lost replies and unsent
    // queries do.
    if (losses.lostReplies > 0 || losses.failedSends > 0 || missing() > 0) {
        std::cerr << Utf8(QStringLiteral("qra-cli: Seznam není úplný (ztracené odpovědi: %1, neodeslané dotazy: %2, "
                                         "bez načteného nastavení: %3).\n")
                              .arg(losses.lostReplies)
                              .arg(losses.failedSends)
                              .arg(missing()));
        co_return 1;
    }
    co_return 0;
}

QCoro::Task<int> Get(TCliArgs a, TCliSession& s)
{
    Expect(a, 1, "IP");
    const QString ip = ValidIP(a.positional[0], "IP adresa");
    // Needs neither Activate nor a search; the record is read straight from the given address.
    const TXPORTConfiguration config = co_await s.Context.ConfigExchange().ReadDeviceConfig(ip);
    const QJsonObject fields = RecordFields(config);
    if (a.json) {
        PrintJson(fields);
    } else {
        QList<QStringList> table;
        FlattenFields(fields, QString(), table);
        PrintTable(table);
    }
    co_return 0;
}

// The written fields the device does not hold, by the names set takes.
QStringList FieldsNotHeld(const QJsonObject& held, const QJsonObject& written, const QString& prefix = {})
{
    QStringList names;
    for (auto it = written.begin(); it != written.end(); ++it) {
        const QJsonValue have = held.value(it.key());
        if (it.value().isObject() && have.isObject())
            names << FieldsNotHeld(have.toObject(), it.value().toObject(), prefix + it.key() + u'.');
        else if (have != it.value())
            names << prefix + it.key();
    }
    return names;
}

// After a write: waits for the device to answer again at its address, reads
// the record back and checks that the request's fields hold what was
// written, so the next command finds the device ready.
QCoro::Task<int> VerifyAfterRestart(TCliSession& s, TCliArgs a, TSetupRequest request)
{
    // Rebinds discovery before waiting, since finding the device again after its restart needs the
    // socket.
    Activate(s, a);
    const bool answered = co_await s.Ops.AwaitRestart(request.ip, QString());
    if (!answered) {
        std::cerr << Utf8(QStringLiteral("qra-cli: Zařízení (%1) se po restartu neozvalo.\n").arg(request.ip));
        co_return 1;
    }
    const TXPORTConfiguration held = co_await s.Context.ConfigExchange().ReadDeviceConfig(request.ip);
    // The expected record is the one read back with the request applied on top. Fields the request
    // does not touch then match by construction, and only the requested ones are compared.
    TXPORTConfiguration written = held;
    ApplySetupRequest(written, request, {});
    const QStringList missing = FieldsNotHeld(RecordFields(held), RecordFields(written));
    if (!missing.isEmpty()) {
        std::cerr << Utf8(QStringLiteral("qra-cli: Zařízení (%1) po restartu nemá zapsaná pole: %2\n")
                              .arg(request.ip, missing.join(QStringLiteral(", "))));
        co_return 1;
    }
    co_return 0;
}

QCoro::Task<int> Set(TCliArgs a, TCliSession& s)
{
    if (a.positional.size() < 2) Usage(QStringLiteral("set: očekáváno IP POLE=HODNOTA..."));
    const QString ip = ValidIP(a.positional[0], "IP adresa");
    TSetupRequest request;
    try {
        // A parse error in the assignments becomes a usage error, so it is reported the same way
        // as any other bad argument.
        request = SetupRequestFromAssignments(ip, a.positional.mid(1));
    } catch (const QraError& e) {
        Usage(QString::fromUtf8(e.what()));
    }
    // A value returned here is the reason the setup was refused. It is printed, and nothing waits
    // for a restart.
    const std::optional<QString> refused = co_await s.Context.DeviceSetup().SetupDeviceConfig(request);
    if (refused) {
        std::cerr << "qra-cli: " << Utf8(*refused) << '\n';
        co_return 1;
    }
    // With noWait the command returns at once, and the device may still be restarting when the
    // next command runs.
    if (a.noWait) {
        std::cerr << Utf8(QStringLiteral("Nastaveno (%1); zařízení se restartuje.\n").arg(ip));
        co_return 0;
    }
    const int status = co_await VerifyAfterRestart(s, a, request);
    if (status == 0) std::cerr << Utf8(QStringLiteral("Nastaveno (%1); zařízení po restartu odpovídá.\n").arg(ip));
    co_return status;
}

// Finds the device (its MAC for the list entry) and makes it the selected one.
QCoro::Task<bool> SelectDevice(TCliSession& s, QString ip)
{
    const TDiscovery::TFound found = co_await s.Context.Discovery().FindDevice(ip, QString());
    // The error goes through the session's dialogs, which is how callers later learn of it through
    // ErrorReported.
    if (!found.found) {
        s.Dialogs.ErrorBox(QStringLiteral("Zařízení (%1) není připojeno!").arg(ip));
        co_return false;
    }
    TDeviceList& list = s.Context.DeviceList();
    // A device found by the search but not yet listed is added first, so Select has an entry to
    // select.
    if (!list.FindDeviceItem(found.ip, found.mac)) list.AddDeviceItem(found.ip, found.mac);
    s.Host.Select(found.ip, found.mac);
    co_return true;
}

QCoro::Task<int> AssignIP(TCliArgs a, TCliSession& s)
{
    Expect(a, 2, "MAC IP");
    TMACAddress mac;
    if (!StrToMAC(a.positional[0].toStdString(), mac)) Usage(QStringLiteral("Neplatná MAC adresa: ") + a.positional[0]);
    const QString ip = ValidIP(a.positional[1], "IP adresa");
    Activate(s, a);
    co_await s.Ops.AssignIPByMAC(a.positional[0], ip);
    // Errors from the operation are reported through the dialogs, and a reported error alone
    // decides the failure.
    if (s.Dialogs.ErrorReported()) co_return 1;
    const TDeviceListItem* item = s.Context.DeviceList().FindDeviceItemByMAC(Text(MACToStr(mac)));
    // The device must now be listed under its MAC at the new address. SameIPStr compares the
    // addresses, so text that differs in form but names the same address still counts as a match.
    if (!item || !SameIPStr(item->ip.toStdString(), ip.toStdString())) {
        std::cerr << Utf8(QStringLiteral("qra-cli: Zařízení %1 se na adrese %2 neozvalo.\n").arg(Text(MACToStr(mac)), ip));
        co_return 1;
    }
    std::cerr << Utf8(QStringLiteral("Zařízení %1 má adresu %2.\n").arg(item->mac, item->ip));
    co_return 0;
}

QCoro::Task<int> NetCfg(TCliArgs a, TCliSession& s)
{
    Expect(a, 1, "IP [--ip A] [--mask M] [--gateway G]");
    const QString ip = ValidIP(a.positional[0], "IP adresa");
    // At least one of the three must be given. Each one given is validated before any socket is
    // bound.
    if (!a.hasIP && !a.hasMask && !a.hasGateway) Usage(QStringLiteral("netcfg: zadejte alespoň jednu z voleb --ip, --mask, --gateway"));
    if (a.hasIP) ValidIP(a.ip, "IP adresa");
    if (a.hasMask) ValidIP(a.mask, "maska");
    if (a.hasGateway) ValidIP(a.gateway, "brána");
    Activate(s, a);
    const bool selected = co_await SelectDevice(s, ip);
    if (!selected) co_return 1;
    // What is not given stays as the device has it.
    const TXPORTConfiguration config = co_await s.Context.ConfigExchange().ReadDeviceConfig(ip);
    // Each value not given is taken from the record read just before, so the device keeps it.
    const QString newIP = a.hasIP ? a.ip : Text(IPToStr(config.IPAddress));
    const QString mask = a.hasMask ? a.mask : Text(MaskBitsToStr(config.mask_bits_count));
    const QString gateway = a.hasGateway ? a.gateway : Text(IPToStr(config.GWAddress));
    const bool found = co_await s.Ops.SetDeviceNetworkConfig(newIP, mask, gateway);
    if (s.Dialogs.ErrorReported()) co_return 1;
    if (!found) {
        std::cerr << Utf8(QStringLiteral("qra-cli: Zařízení se po restartu neozvalo na adrese %1.\n").arg(newIP));
        co_return 1;
    }
    std::cerr << Utf8(QStringLiteral("Nastaveno: %1, maska %2, brána %3.\n").arg(newIP, mask, gateway));
    co_return 0;
}

QCoro::Task<int> Describe(TCliArgs a, TCliSession& s)
{
    Expect(a, 2, "IP TEXT");
    const QString ip = ValidIP(a.positional[0], "IP adresa");
    Activate(s, a);
    const bool selected = co_await SelectDevice(s, ip);
    if (!selected) co_return 1;
    // The entry's description is what the device reported, so an unchanged
    // text writes nothing, as in the window.
    const TXPORTConfiguration config = co_await s.Context.ConfigExchange().ReadDeviceConfig(ip);
    const QString current = Text(ConfigDescription(config));
    // The selected entry's description is set to what the device reports. ChangeDescription then
    // compares against the device's real text, not an older list value.
    if (TDeviceListItem* item = s.Host.SelectedItem()) s.Context.DeviceList().SetItemDescription(item, current);
    const QString text = a.positional[1].trimmed();
    // Supplies the answer the window's input dialog would have asked for.
    s.Dialogs.SetInputAnswer(text);
    co_await s.Ops.ChangeDescription();
    if (s.Dialogs.ErrorReported()) co_return 1;
    // An unchanged text writes nothing, so there is no restart to wait for.
    if (text == current || a.noWait) co_return 0;
    TSetupRequest request;
    request.ip = ip;
    // An empty text is checked as the literal "NULL", the value the record is expected to hold
    // after an empty description.
    request.description = text.isEmpty() ? QStringLiteral("NULL") : text;
    const int status = co_await VerifyAfterRestart(s, a, request);
    co_return status;
}

QCoro::Task<int> Test(TCliArgs a, TCliSession& s)
{
    Expect(a, 1, "IP");
    const QString ip = ValidIP(a.positional[0], "IP adresa");
    Activate(s, a);
    const bool selected = co_await SelectDevice(s, ip);
    if (!selected) co_return 1;
    // Sends the test's information messages to standard output, so they are not lost.
    s.Dialogs.SetInfoToStdout();
    co_await s.Ops.TestCommunication();
    co_return s.Dialogs.ErrorReported() ? 1 : 0;
}

QCoro::Task<int> Ping(TCliArgs a, TCliSession& s)
{
    Expect(a, 1, "HOST");
    QString last;
    // Keeps only the last status text; that text is what gets printed once the ping ends.
    QObject::connect(&s.Context.Activity(), &TActivity::statusChanged, [&last](const QString& t) { last = t; });
    const bool answered = co_await s.Context.Pinger().PingHost(a.positional[0]);
    std::cout << Utf8(last) << '\n';
    co_return answered ? 0 : 1;
}

QCoro::Task<int> List(TCliArgs a, TCliSession&)
{
    Expect(a, 2, "load|save SOUBOR");
    const QString& file = a.positional[1];
    // load prints each row of the file as one JSON line in the same form discover --json uses.
    if (a.positional[0] == QStringLiteral("load")) {
        const TDeviceListFileContent content = LoadDeviceListFile(file);
        for (const TDeviceListRow& r : content.rows) PrintJson(RowJson(r));
        co_return 0;
    }
    if (a.positional[0] != QStringLiteral("save")) Usage(QStringLiteral("list: očekáváno load nebo save"));
    // One JSON object per line on standard input, as discover --json and
    // list load write them.
    QList<TDeviceListRow> rows;
    QTextStream in(stdin);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNo;
        if (line.isEmpty()) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        // Blank lines are skipped, but any other line must be a JSON object; lineNo counts blank
        // lines too, so it matches the input.
        if (!doc.isObject()) Usage(QStringLiteral("list save: řádek %1 není objekt JSON").arg(lineNo));
        const QJsonObject o = doc.object();
        // A later schema may mean something else by the same members.
        if (o.contains(QStringLiteral("schema")) && o.value(QStringLiteral("schema")).toInt() != kCliJsonSchema)
            Usage(QStringLiteral("list save: řádek %1 má neznámou verzi schématu %2 (známa je %3)")
                      .arg(lineNo)
                      .arg(o.value(QStringLiteral("schema")).toVariant().toString())
                      .arg(kCliJsonSchema));
        // Missing or non-string members give empty strings, so a line with only ip and mac still
        // saves a row.
        rows << TDeviceListRow{o.value("ip").toString(), o.value("mac").toString(), o.value("type").toString(),
                               o.value("description").toString(), o.value("xver").toString(), o.value("xid").toString()};
    }
    // The tool's own version is recorded in the saved file.
    SaveDeviceListFile(file, rows, QStringLiteral(QRA_VERSION));
    std::cerr << Utf8(file + QStringLiteral(": ")
                      + CzechPlural(rows.size(), QStringLiteral("uloženo %1 zařízení"), QStringLiteral("uložena %1 zařízení"),
                                    QStringLiteral("uloženo %1 zařízení"))
                      + u'\n');
    co_return 0;
}

}  // namespace

QCoro::Task<int> RunCliCommand(TCliArgs args, TCliSession& session)
{
    using TCommand = QCoro::Task<int> (*)(TCliArgs, TCliSession&);
    // Built once. value() on an unknown name returns a null pointer, which the next check turns
    // into a usage error.
    static const QHash<QString, TCommand> commands = {
        {QStringLiteral("discover"), Discover}, {QStringLiteral("get"), Get},         {QStringLiteral("set"), Set},
        {QStringLiteral("assign-ip"), AssignIP}, {QStringLiteral("netcfg"), NetCfg},  {QStringLiteral("describe"), Describe},
        {QStringLiteral("test"), Test},          {QStringLiteral("ping"), Ping},      {QStringLiteral("list"), List},
        {QStringLiteral("update"), UpdateDevices},
    };
    const TCommand command = commands.value(args.command);
    if (command == nullptr) Usage(QStringLiteral("Neznámý příkaz: ") + args.command);
    const int status = co_await command(args, session);
    co_return status;
}
