/*
 * Turns the simulator's JSON setup into a DevSimConfig, refusing any unexpected member with an
 * error that names its JSON path. Parse checks the top object, reads the IP pool and the default
 * fault knobs, then passes each devices[] entry to ReadDevice. ReadDevice builds a configuration
 * record, either byte for byte from record_hex or from default channels plus named fields, and
 * adds firmware info and per-device knobs on top of the defaults. JsonObjectReader carries the
 * path prefix into nested objects, so errors read like "devices[2].channel1.baud: ...". Load puts
 * the file path in front of any error Parse throws.
 */
#include "DevSimConfig.h"

#include "Ipv4.h"

#include "app/QraError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <initializer_list>

namespace {

// Every validation failure ends here, with a text of the form "field: message".
[[noreturn]] void Fail(const QString& field, const QString& message)
{
    throw QraError((field + QStringLiteral(": ") + message).toStdString());
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Strict hex: whitespace is allowed between digits for readability, nothing else.
std::optional<QByteArray> ParseHex(QString text)
{
    // Whitespace is removed first, so "4C 6F" and "4C6F" give the same bytes. The pattern then
    // needs an even number of hex digits, so an odd digit or any other character gives nullopt. An
    // empty text matches and gives zero bytes.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    static const QRegularExpression hexOnly(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
    if (!hexOnly.match(text).hasMatch()) return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

// Reads the members of one JSON object, each error naming "path.member".
class JsonObjectReader {
public:
    // m_path is the dotted prefix put before member names in errors; it is empty at the top level.
    JsonObjectReader(QJsonObject object, QString path) : m_object(std::move(object)), m_path(std::move(path)) {}

    // For example, Field("baud") under "devices[0].channel1" gives "devices[0].channel1.baud".
    QString Field(const QString& key) const { return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key; }
    const QJsonObject& Raw() const { return m_object; }
    bool Has(const char* key) const { return m_object.contains(QLatin1String(key)); }

    // A misspelt member would otherwise be silently ignored. "comment" is free text.
    void RejectUnknown(std::initializer_list<const char*> known) const
    {
        // Only keys are checked here; values are checked by the typed readers.
        for (auto it = m_object.begin(); it != m_object.end(); ++it) {
            if (it.key() == QLatin1String("comment")) continue;
            bool found = false;
            for (const char* k : known) found = found || it.key() == QLatin1String(k);
            if (!found) Fail(Field(it.key()), QStringLiteral("unknown field"));
        }
    }

    // An absent member gives nullopt. A present member of the wrong JSON type, including null,
    // throws rather than being treated as absent. The other readers follow the same rule.
    std::optional<QString> String(const char* key) const
    {
        if (!Has(key)) return std::nullopt;
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isString()) Fail(Field(key), QStringLiteral("must be a text"));
        return v.toString();
    }

    QString RequiredString(const char* key) const
    {
        if (!Has(key)) Fail(Field(key), QStringLiteral("missing (required)"));
        // String cannot return nullopt here, because Has was just checked.
        return *String(key);
    }

    std::optional<qint64> Integer(const char* key, qint64 min, qint64 max) const
    {
        if (!Has(key)) return std::nullopt;
        const QJsonValue v = m_object.value(QLatin1String(key));
        const double d = v.toDouble();
        if (!v.isDouble() || std::floor(d) != d)
            Fail(Field(key), QStringLiteral("must be a whole number"));
        // The range is checked on the double before the cast, so 1e300 fails here instead of
        // overflowing qint64.
        if (d < double(min) || d > double(max))
            Fail(Field(key), QStringLiteral("%1 is out of range %2..%3").arg(d).arg(min).arg(max));
        return static_cast<qint64>(d);
    }

    std::optional<double> Number(const char* key, double min, double max) const
    {
        if (!Has(key)) return std::nullopt;
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isDouble()) Fail(Field(key), QStringLiteral("must be a number"));
        const double d = v.toDouble();
        if (d < min || d > max) Fail(Field(key), QStringLiteral("%1 is out of range %2..%3").arg(d).arg(min).arg(max));
        return d;
    }

    std::optional<bool> Bool(const char* key) const
    {
        if (!Has(key)) return std::nullopt;
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isBool()) Fail(Field(key), QStringLiteral("must be true or false"));
        return v.toBool();
    }

    // A byte as a number (76) or as hex text ("0x4C").
    std::optional<uint8_t> Byte(const char* key) const
    {
        if (!Has(key)) return std::nullopt;
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isString()) {
            const QString text = v.toString();
            bool ok = false;
            // Only text with a "0x" prefix is parsed, in base 16. "4C" or a bare "0x" leaves ok
            // false and fails. "0x4C" gives 76; "0x100" gives 256 and fails the > 0xFF test.
            const uint value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16) : 0;
            if (!ok || value > 0xFF) Fail(Field(key), QStringLiteral("%1 is not a byte (0..255 or \"0x00\"..\"0xFF\")").arg(Quoted(text)));
            return static_cast<uint8_t>(value);
        }
        // A non-text value goes to Integer, which refuses non-numbers and anything outside 0..255.
        return static_cast<uint8_t>(*Integer(key, 0, 0xFF));
    }

    std::optional<QHostAddress> Address(const char* key) const
    {
        // Goes through String, so a number here fails with "must be a text".
        const auto text = String(key);
        if (!text) return std::nullopt;
        return ParseAddress(Field(key), *text);
    }

    std::optional<QByteArray> Hex(const char* key, int bytes) const
    {
        const auto text = String(key);
        if (!text) return std::nullopt;
        const auto data = ParseHex(*text);
        if (!data) Fail(Field(key), QStringLiteral("is not hex digits"));
        // The size must match exactly. For 4 bytes, "12345678" passes, while "123456" fails with
        // "holds 3 bytes, must be 4 (8 hex digits)".
        if (data->size() != bytes)
            Fail(Field(key), QStringLiteral("holds %1 bytes, must be %2 (%3 hex digits)").arg(data->size()).arg(bytes).arg(bytes * 2));
        return data;
    }

    std::optional<JsonObjectReader> Object(const char* key) const
    {
        if (!Has(key)) return std::nullopt;
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isObject()) Fail(Field(key), QStringLiteral("must be an object"));
        // The nested reader extends the path, so its errors name members such as
        // "devices[0].channel1.baud".
        return JsonObjectReader(v.toObject(), Field(key));
    }

    std::optional<QJsonArray> Array(const char* key) const
    {
        if (!Has(key)) return std::nullopt;
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isArray()) Fail(Field(key), QStringLiteral("must be an array"));
        return v.toArray();
    }

    static QHostAddress ParseAddress(const QString& field, const QString& text)
    {
        in_addr ip{};
        if (!StrToIP(text.toStdString(), ip) || text.trimmed() != text)
            Fail(field, QStringLiteral("%1 is not an IPv4 address").arg(Quoted(text)));
        return ToHostAddress(ip);
    }

private:
    QJsonObject m_object;
    QString m_path;
};

// Starts from the knobs passed in and overwrites only the members present, so a device keeps each
// default knob it does not name.
FaultKnobs ReadFaultKnobs(const JsonObjectReader& r, FaultKnobs knobs)
{
    if (auto v = r.Number("drop", 0.0, 1.0)) knobs.drop = *v;
    if (auto v = r.Integer("delay_ms", 0, 600000)) knobs.delayMs = static_cast<int>(*v);
    if (auto v = r.Integer("truncate", 0, 65535)) knobs.truncateTo = static_cast<int>(*v);
    if (auto v = r.Byte("wrong_type")) knobs.wrongType = *v;
    if (auto v = r.Bool("silent")) knobs.silent = *v;
    return knobs;
}

// Shared by the device list and the "defaults" list in RejectUnknown, so both accept the same knob
// names.
#define DEVSIM_FAULT_KNOB_FIELDS "drop", "delay_ms", "truncate", "wrong_type", "silent"

// Applies only the members present in the channel object. The channel already holds
// SetChannelDefaults, so anything left unnamed keeps that value.
template <typename TChannel>
void ReadChannel(const JsonObjectReader& r, TChannel& ch)
{
    r.RejectUnknown({"interface_mode", "line_speed", "baud", "flow_control", "local_port", "remote_port", "remote_ip",
                     "connect_mode", "disconnect_mode", "disconnect_tout_min", "disconnect_tout_sec", "flush_mode",
                     "pack_control"});
    if (auto v = r.Byte("interface_mode")) ch.InterfaceMode = *v;
    // baud and line_speed both set the line speed, so giving both is refused rather than letting
    // the later one win.
    if (r.Has("line_speed") && r.Has("baud"))
        Fail(r.Field(QStringLiteral("baud")), QStringLiteral("give either \"baud\" or the raw code \"line_speed\", not both"));
    if (auto v = r.Byte("line_speed")) ch.LineSpeed = *v;
    if (auto v = r.Integer("baud", 0, 10000000)) {
        // baud must equal an entry of XPortBaudRates exactly. That entry's zero-based position
        // plus one is what SetLineSpeedIndex receives.
        const auto it = std::find(XPortBaudRates.begin(), XPortBaudRates.end(), unsigned(*v));
        if (it == XPortBaudRates.end())
            Fail(r.Field(QStringLiteral("baud")), QStringLiteral("%1 is not one of 300 .. 115200 (use \"line_speed\" for other codes)").arg(*v));
        SetLineSpeedIndex(ch, static_cast<int>(it - XPortBaudRates.begin()) + 1);
    }
    if (auto v = r.Byte("flow_control")) ch.FlowControl = *v;
    if (auto v = r.Integer("local_port", 0, 65535)) ch.LocalPort = static_cast<uint16_t>(*v);
    if (auto v = r.Integer("remote_port", 0, 65535)) ch.RemotePort = static_cast<uint16_t>(*v);
    if (auto v = r.Address("remote_ip")) ch.RemoteIPAddr = ToInAddr(*v);
    if (auto v = r.Byte("connect_mode")) ch.ConnectMode = *v;
    if (auto v = r.Byte("disconnect_mode")) ch.DisconnectMode = *v;
    if (auto v = r.Byte("disconnect_tout_min")) ch.DisconnectToutMin = *v;
    if (auto v = r.Byte("disconnect_tout_sec")) ch.DisconnectToutSec = *v;
    if (auto v = r.Byte("flush_mode")) ch.FlushMode = *v;
    if (auto v = r.Byte("pack_control")) ch.PackControl = *v;
}

// A channel as a freshly set-up module has it: RS232 8N1 at 9600 Bd.
template <typename TChannel>
void SetChannelDefaults(TChannel& ch, uint16_t localPort)
{
    // Only these four members are set; the rest of the channel keeps what it held.
    ch.InterfaceMode = MakeInterfaceMode(1, 1);
    SetLineSpeedIndex(ch, 6);  // 9600
    ch.LocalPort = localPort;
    ch.ConnectMode = 0xC0;
}

// Builds the identification firmware info from fw, xid and the device's MAC. versionText returns
// the fw text for ReadFirmwareInfoExt.
TXPORT_FW_INFO ReadFirmwareInfo(const JsonObjectReader& r, const TMACAddress& mac, QString& versionText)
{
    TXPORT_FW_INFO info{};
    versionText = r.String("fw").value_or(QStringLiteral("6.8"));
    static const QRegularExpression versionForm(QStringLiteral("^(\\d{1,3})\\.(\\d{1,2})$"));
    const auto m = versionForm.match(versionText);
    // The captures are read before hasMatch is tested. Without a match they are empty and give 0,
    // and the test below still fails.
    const uint major = m.captured(1).toUInt();
    const uint minor = m.captured(2).toUInt();
    if (!m.hasMatch() || major > 255 || minor > 15)
        Fail(r.Field(QStringLiteral("fw")), QStringLiteral("%1 is not a version MAJOR.MINOR (0..255, 0..15)").arg(Quoted(versionText)));
    info.fw1 = static_cast<uint8_t>(major);
    // The minor number goes in the upper four bits of fw2, which is why it is limited to 0..15.
    // The default "6.8" gives fw1 = 6 and fw2 = 0x80.
    info.fw2 = static_cast<uint8_t>(minor << 4);

    const QString xid = r.String("xid").value_or(QStringLiteral("X5"));
    const QByteArray xidBytes = xid.toLatin1();
    // The size test comes first, so xidBytes[1] is read only when there are exactly two
    // characters. The default is "X5".
    if (xid.size() != 2 || xidBytes[0] < 0x20 || xidBytes[0] > 0x7E || xidBytes[1] < 0x20 || xidBytes[1] > 0x7E)
        Fail(r.Field(QStringLiteral("xid")), QStringLiteral("%1 must be two printable ASCII characters").arg(Quoted(xid)));
    info.x = static_cast<uint8_t>(xidBytes[0]);
    info.x_code = static_cast<uint8_t>(xidBytes[1]);
    info.MAC = mac;
    return info;
}

TXPORT_FW_INFO_EXT ReadFirmwareInfoExt(const JsonObjectReader& r, const QString& fwText)
{
    TXPORT_FW_INFO_EXT info{};
    const QString version = r.String("fw_ext_version").value_or(QStringLiteral("V%1.0.2").arg(fwText));
    const QByteArray bytes = version.toUtf8();
    bool ascii = true;
    // A zero byte, or any byte of 0x80 or more (every byte of a non-ASCII UTF-8 character), makes
    // ascii false.
    for (char c : bytes) ascii = ascii && c > 0 && static_cast<unsigned char>(c) < 0x80;
    if (!ascii || bytes.size() > int(sizeof info.version))
        Fail(r.Field(QStringLiteral("fw_ext_version")), QStringLiteral("%1 must be at most 16 ASCII characters").arg(Quoted(version)));
    // No terminator is copied. info was value-initialised at its declaration, so bytes after a
    // shorter text stay zero.
    std::memcpy(info.version, bytes.constData(), bytes.size());
    return info;
}

// Called only when record_hex is absent, after ReadDevice has set IPAddress and an 8-bit mask;
// mask_bits here replaces that 8.
void ReadRecordFields(const JsonObjectReader& r, TXPORTConfiguration& record)
{
    if (auto v = r.Integer("mask_bits", 0, 32)) record.mask_bits_count = static_cast<uint8_t>(*v);
    if (auto v = r.Address("gateway")) record.GWAddress = ToInAddr(*v);
    if (auto v = r.Hex("telnet_password_hex", 4)) std::memcpy(record.telnet_password, v->constData(), 4);

    // Defaults go in before channel1 and channel2 are read, so those objects change only what they
    // name. Local ports default to 10001 and 10002.
    SetChannelDefaults(record.Channel1, 10001);
    SetChannelDefaults(record.Channel2, 10002);
    if (auto ch = r.Object("channel1")) ReadChannel(*ch, record.Channel1);
    if (auto ch = r.Object("channel2")) ReadChannel(*ch, record.Channel2);

    if (r.Has("type") && r.Has("type_hex"))
        Fail(r.Field(QStringLiteral("type_hex")), QStringLiteral("give either \"type\" or \"type_hex\", not both"));
    if (auto type = r.String("type")) {
        const QByteArray bytes = type->toUtf8();
        // The limit is the byte size of device_type, counted in UTF-8 bytes, not characters. A
        // shorter text leaves the rest of device_type as it was.
        if (bytes.size() > int(sizeof record.Channel1.device_type))
            Fail(r.Field(QStringLiteral("type")), QStringLiteral("%1 is %2 bytes of UTF-8, at most 16 fit").arg(Quoted(*type)).arg(bytes.size()));
        std::memcpy(record.Channel1.device_type, bytes.constData(), bytes.size());
    }
    if (auto v = r.Hex("type_hex", 16)) std::memcpy(record.Channel1.device_type, v->constData(), 16);

    if (auto text = r.String("description")) {
        const QByteArray bytes = text->toUtf8();
        // The 27 is counted in UTF-8 bytes, so fewer than 27 non-ASCII characters can already
        // exceed it.
        if (bytes.size() > 27)
            Fail(r.Field(QStringLiteral("description")), QStringLiteral("%1 is %2 bytes of UTF-8, at most 27 fit").arg(Quoted(*text)).arg(bytes.size()));
        SetConfigDescription(record, bytes.toStdString());
    }
}

// Builds one simulated device. index is its position in devices[] and is used in duplicate-error
// messages.
SimDeviceSetup ReadDevice(const JsonObjectReader& r, int index, const FaultKnobs& defaults)
{
    // Device members plus the fault knob names; any other key, a misspelling included, fails.
    r.RejectUnknown({"ip", "mac", "mask_bits", "gateway", "type", "type_hex", "description", "fw", "xid",
                     "fw_ext_version", "channel1", "channel2", "telnet_password_hex", "record_hex", "restart_ms",
                     "device_info", "web", "zq", DEVSIM_FAULT_KNOB_FIELDS});
    SimDeviceSetup device;
    device.index = index;

    const QString macText = r.RequiredString("mac");
    // The back-reference \1 makes every separator match the first one. "00-20-4A-A1-44-B3" and
    // "00204AA144B3" pass, while mixing "-" and ":" fails.
    static const QRegularExpression macForm(
        QStringLiteral("^[0-9A-Fa-f]{2}([-:]?)[0-9A-Fa-f]{2}(\\1[0-9A-Fa-f]{2}){4}$"));
    if (!macForm.match(macText).hasMatch() || !StrToMAC(macText.toStdString(), device.mac))
        Fail(r.Field(QStringLiteral("mac")), QStringLiteral("%1 is not a MAC address such as 00-20-4A-A1-44-B3").arg(Quoted(macText)));

    device.address = JsonObjectReader::ParseAddress(r.Field(QStringLiteral("ip")), r.RequiredString("ip"));
    if (device.address.isMulticast() || device.address == QHostAddress(QHostAddress::Broadcast))
        Fail(r.Field(QStringLiteral("ip")), QStringLiteral("%1 cannot be a device address").arg(device.address.toString()));

    // record_hex must hold exactly sizeof(TXPORTConfiguration) bytes.
    if (auto hex = r.Hex("record_hex", sizeof(TXPORTConfiguration))) {
        // A whole record, byte for byte; the other record fields would be lost.
        for (const char* field : {"mask_bits", "gateway", "type", "type_hex", "description", "channel1", "channel2",
                                  "telnet_password_hex"})
            if (r.Has(field))
                Fail(r.Field(QStringLiteral("record_hex")), QStringLiteral("gives the whole record; remove \"%1\"").arg(QLatin1String(field)));
        // The whole record comes from the hex, IPAddress included, so it is not taken from "ip".
        std::memcpy(&device.record, hex->constData(), sizeof device.record);
    } else {
        // Without record_hex, the record starts from the device address and an 8-bit mask, and the
        // named fields are read on top.
        device.record.IPAddress = ToInAddr(device.address);
        device.record.mask_bits_count = 8;
        ReadRecordFields(r, device.record);
    }

    QString fwText;
    // ReadFirmwareInfo fills fwText, which ReadFirmwareInfoExt needs for its default version, so
    // these two calls must stay in this order.
    device.fwInfo = ReadFirmwareInfo(r, device.mac, fwText);
    device.fwInfoExt = ReadFirmwareInfoExt(r, fwText);
    if (auto v = r.Integer("restart_ms", 0, 600000)) device.restartMs = static_cast<int>(*v);
    // Each device's knobs are read on top of the top-level "defaults".
    device.faults = ReadFaultKnobs(r, defaults);
    // Read by the services that use them (ModuleResponder, WebServer, TftpServer).
    if (auto o = r.Object("device_info")) device.deviceInfo = o->Raw();
    // For web and zq too, only that each is an object is checked here; their members pass through
    // unread.
    if (auto o = r.Object("web")) device.web = o->Raw();
    if (auto o = r.Object("zq")) device.zq = o->Raw();
    return device;
}

QString ParseErrorPlace(const QByteArray& json, int offset)
{
    const QByteArray before = json.left(offset);
    const int line = before.count('\n') + 1;
    const int column = offset - (before.lastIndexOf('\n') + 1) + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

}  // namespace

DevSimConfig DevSimConfig::Parse(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw QraError(QStringLiteral("not valid JSON at %1: %2").arg(ParseErrorPlace(json, error.offset), error.errorString()).toStdString());
    // A valid document whose top level is an array or a plain value is refused.
    if (!doc.isObject()) throw QraError("the top level must be a JSON object");

    // The path is empty, so top-level errors name the member alone.
    const JsonObjectReader top(doc.object(), QString());
    top.RejectUnknown({"restart_ms", "ip_pool", "defaults", "devices"});

    DevSimConfig config;
    if (auto v = top.Integer("restart_ms", 0, 600000)) config.restartMs = static_cast<int>(*v);

    if (auto pool = top.Array("ip_pool")) {
        for (int i = 0; i < pool->size(); ++i) {
            const QString field = QStringLiteral("ip_pool[%1]").arg(i);
            if (!pool->at(i).isString()) Fail(field, QStringLiteral("must be a text"));
            const QHostAddress address = JsonObjectReader::ParseAddress(field, pool->at(i).toString());
            if (address.toIPv4Address() == 0 || address.isMulticast() || address == QHostAddress(QHostAddress::Broadcast))
                Fail(field, QStringLiteral("%1 cannot be a device address").arg(address.toString()));
            if (config.ipPool.contains(address)) Fail(field, QStringLiteral("%1 is listed twice").arg(address.toString()));
            config.ipPool.append(address);
        }
    }

    // Default-constructed knobs, updated from "defaults" when it is present; every device reads
    // its own knobs onto these.
    FaultKnobs defaults;
    if (auto d = top.Object("defaults")) {
        d->RejectUnknown({DEVSIM_FAULT_KNOB_FIELDS});
        defaults = ReadFaultKnobs(*d, defaults);
    }

    const auto devices = top.Array("devices");
    // devices is required, but an empty array passes and gives a config with no devices.
    if (!devices) Fail(QStringLiteral("devices"), QStringLiteral("missing (required)"));
    for (int i = 0; i < devices->size(); ++i) {
        const QString path = QStringLiteral("devices[%1]").arg(i);
        if (!devices->at(i).isObject()) Fail(path, QStringLiteral("must be an object"));
        SimDeviceSetup device = ReadDevice(JsonObjectReader(devices->at(i).toObject(), path), i, defaults);
        for (const SimDeviceSetup& other : config.devices) {
            if (other.mac == device.mac)
                Fail(path + QStringLiteral(".mac"), QStringLiteral("%1 is also the MAC of devices[%2]").arg(QString::fromStdString(MACToStr(device.mac))).arg(other.index));
            if (device.address.toIPv4Address() != 0 && other.address == device.address)
                Fail(path + QStringLiteral(".ip"), QStringLiteral("%1 is also the address of devices[%2]").arg(device.address.toString()).arg(other.index));
        }
        config.devices.push_back(device);
    }
    return config;
}

DevSimConfig DevSimConfig::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw QraError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    // Only Parse errors are rethrown with the path in front, giving "path: devices[1].mac: ...".
    // The open failure above already names the path, so it stays outside the try and is not
    // prefixed twice.
    try {
        return Parse(file.readAll());
    } catch (const QraError& e) {
        throw QraError(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what())).toStdString());
    }
}
