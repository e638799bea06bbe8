/*
 * Writes and reads the device list file. DeviceListFileText builds the JSON text by hand, so the
 * member order, the lack of whitespace and the ASCII-only escaping are fixed rather than left to
 * QJsonDocument, and SaveDeviceListFile passes those bytes to WriteFileAtomically.
 * ParseDeviceListFile goes the other way, through DecodeTextFile and QJsonDocument. It rejects any
 * document whose "info" member is not kListInfo and turns each element of "devices" into a row.
 */
#include "devicelist/DeviceListFile.h"

#include "app/FileAccess.h"
#include "app/QraError.h"
#include "app/TextDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <iterator>
#include <utility>


namespace {

// The marker written as "info" and required, exactly, when parsing; a JSON file with any other
// value there is refused as not a device list.
const QString kListInfo = QStringLiteral("QRA device list");

[[noreturn]] void Fail(const QString& message)
{
    throw QraError(message.toStdString());
}

void AppendJsonString(QByteArray& out, const QString& text)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case 8: out += "\\b"; break;
        case 9: out += "\\t"; break;
        case 10: out += "\\n"; break;
        case 12: out += "\\f"; break;
        case 13: out += "\\r"; break;
        default:
            if (u < 32 || u > 126) {
                // Characters outside the BMP arrive here as their two surrogate
                // code units, giving the surrogate pair escape.
                out += "\\u";
                out += kHex[(u >> 12) & 0xF];
                out += kHex[(u >> 8) & 0xF];
                out += kHex[(u >> 4) & 0xF];
                out += kHex[u & 0xF];
            } else {
                out += char(u);
            }
        }
    }
    out += '"';
}

void AppendMember(QByteArray& out, const char* name, const QString& value)
{
    out += '"';
    out += name;
    out += "\":";
    AppendJsonString(out, value);
}

// A missing or non-string member reads as empty.
QString Member(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1String(name)).toString();
}

} // namespace

QByteArray DeviceListFileText(const QList<TDeviceListRow>& rows, const QString& version)
{
    QByteArray out;
    out += '{';
    AppendMember(out, "info", kListInfo);
    out += ',';
    AppendMember(out, "version", version);
    // An empty row list gives "devices":[] and still a valid file.
    out += ",\"devices\":[";
    bool first = true;
    for (const TDeviceListRow& row : rows) {
        if (!first)
            out += ',';
        first = false;
        out += '{';
        // Pointers into the row keep the six members in the fixed order ip, mac, type, desc, xver,
        // xid without copying the strings; the parser reads the same six names.
        const std::pair<const char*, const QString*> members[] = {{"ip", &row.ip},     {"mac", &row.mac},
                                                                  {"type", &row.type}, {"desc", &row.desc},
                                                                  {"xver", &row.xver}, {"xid", &row.xid}};
        for (std::size_t i = 0; i < std::size(members); ++i) {
            if (i > 0) out += ',';
            AppendMember(out, members[i].first, *members[i].second);
        }
        out += '}';
    }
    out += "]}";
    return out;
}

void SaveDeviceListFile(const QString& path, const QList<TDeviceListRow>& rows, const QString& version)
{
    WriteFileAtomically(path, DeviceListFileText(rows, version));
}

TDeviceListFileContent ParseDeviceListFile(const QByteArray& bytes)
{
    QJsonParseError error;
    // A parse error carries Qt's own message into the thrown text.
    const QJsonDocument document = QJsonDocument::fromJson(DecodeTextFile(bytes).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        Fail(QStringLiteral("Chybný formát souboru: %1").arg(error.errorString()));

    const QJsonObject root = document.object();  // empty for a top-level array
    const QJsonValue info = root.value(QLatin1String("info"));
    if (!info.isString() || info.toString() != kListInfo)
        Fail(QStringLiteral("Soubor neobsahuje seznam zařízení!"));

    TDeviceListFileContent content;
    // A missing or non-array "devices" gives no rows rather than an error; an element that is not
    // an object gives a row of six empty strings.
    for (const QJsonValue& element : root.value(QLatin1String("devices")).toArray()) {
        const QJsonObject device = element.toObject();
        TDeviceListRow row{Member(device, "ip"), Member(device, "mac"), Member(device, "type"),
                           Member(device, "desc"), Member(device, "xver"), Member(device, "xid")};
        // Rows with an empty ip do not set it, so firstIP is the ip of the first row that has one,
        // or empty if none does.
        if (content.firstIP.isEmpty())
            content.firstIP = row.ip;
        content.rows.append(std::move(row));
    }
    return content;
}

TDeviceListFileContent LoadDeviceListFile(const QString& path)
{
    return ParseDeviceListFile(ReadWholeFile(path));
}
