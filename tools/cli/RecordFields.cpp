/*
 * Translates between a device configuration record and named fields. RecordFields reads a
 * TXPORTConfiguration into a JSON object using get's member names, and SetupRequestFromAssignments
 * parses NAME=VALUE arguments into a TSetupRequest. Any invalid assignment throws QraError, so no
 * partial request is returned. The parity and protocol tables serve both directions, so a word
 * that is read out is also accepted back.
 */
#include "RecordFields.h"

#include "app/QraError.h"

#include <QHash>

namespace {

// Index 0 is an empty entry because the indices the getters return and the request carries start
// at 1. For example, "odd" is 2, and a 0 or out-of-range index reads back as an empty string.
const QStringList kParities = {QString(), QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")};
const QStringList kProtocols = {QString(), QStringLiteral("rs232"), QStringLiteral("rs422"), QStringLiteral("rs485")};

[[noreturn]] void Fail(const QString& message)
{
    throw QraError(message.toStdString());
}

}  // namespace

QJsonObject RecordFields(const TXPORTConfiguration& config)
{
    QJsonObject o;
    o[QStringLiteral("ip")] = QString::fromStdString(IPToStr(config.IPAddress));
    o[QStringLiteral("mask")] = QString::fromStdString(MaskBitsToStr(config.mask_bits_count));
    o[QStringLiteral("gateway")] = QString::fromStdString(IPToStr(config.GWAddress));
    o[QStringLiteral("type")] = QString::fromStdString(GetDeviceTypeName(config));
    o[QStringLiteral("description")] = QString::fromStdString(ConfigDescription(config));
    const int speed = GetLineSpeedIndex(config.Channel1);
    // The speed index is 1-based into XPortBaudRates: index 3 reads XPortBaudRates[2], and an
    // index below 1 writes JSON null instead of a number.
    o[QStringLiteral("baud")] = speed >= 1 ? QJsonValue(int(XPortBaudRates[speed - 1])) : QJsonValue();
    o[QStringLiteral("parity")] = kParities.value(GetInterfaceParity(config.Channel1.InterfaceMode));
    o[QStringLiteral("protocol")] = kProtocols.value(GetInterfaceProtocol(config.Channel1.InterfaceMode));
    o[QStringLiteral("ch1")] = QJsonObject{
        {QStringLiteral("port"), int(config.Channel1.LocalPort)},
        {QStringLiteral("remote_ip"), QString::fromStdString(IPToStr(config.Channel1.RemoteIPAddr))},
        {QStringLiteral("remote_port"), int(config.Channel1.RemotePort)},
    };
    o[QStringLiteral("ch2")] = QJsonObject{{QStringLiteral("port"), int(config.Channel2.LocalPort)}};
    return o;
}

QStringList SettableFieldNames()
{
    return {QStringLiteral("baud"),          QStringLiteral("parity"),          QStringLiteral("protocol"),
            QStringLiteral("ch1.port"),      QStringLiteral("ch1.remote_ip"),   QStringLiteral("ch1.remote_port"),
            QStringLiteral("ch2.port"),      QStringLiteral("description")};
}

TSetupRequest SetupRequestFromAssignments(const QString& ip, const QStringList& assignments)
{
    TSetupRequest r;
    r.ip = ip;
    // An empty assignment list fails, so a request always changes at least one field.
    if (assignments.isEmpty()) Fail(QStringLiteral("Není zadáno, co se má nastavit (POLE=HODNOTA)."));
    // Assignments apply in order, so a field given twice keeps its last value.
    for (const QString& a : assignments) {
        const qsizetype eq = a.indexOf(u'=');
        // eq <= 0 rejects both a missing '=' (-1) and an empty name ("=9600" gives 0); the value
        // may still be empty, as in "description=".
        if (eq <= 0) Fail(QStringLiteral("Očekáváno POLE=HODNOTA: \"%1\"").arg(a));
        // Names are trimmed and lower-cased, so "Baud =9600" sets baud; values keep their case
        // here.
        const QString name = a.left(eq).trimmed().toLower();
        const QString value = a.mid(eq + 1).trimmed();
        const auto invalid = [&] { Fail(QStringLiteral("Neplatná hodnota pole %1: \"%2\"").arg(name, value)); };

        if (name == QStringLiteral("baud")) {
            bool ok = false;
            const unsigned rate = value.toUInt(&ok);
            const auto* it = std::find(XPortBaudRates.begin(), XPortBaudRates.end(), rate);
            if (!ok || it == XPortBaudRates.end()) invalid();
            // Stores the 1-based position, the same index RecordFields reads back: the third rate
            // of XPortBaudRates becomes 3. A non-number fails on ok.
            r.baud = static_cast<int>(it - XPortBaudRates.begin()) + 1;
        } else if (name == QStringLiteral("parity")) {
            // An empty value matches the empty entry at 0, and an unknown word gives -1; both are
            // below 1 and rejected.
            r.parity = static_cast<int>(kParities.indexOf(value.toLower()));
            if (r.parity < 1) invalid();
        } else if (name == QStringLiteral("protocol")) {
            r.protocol = static_cast<int>(kProtocols.indexOf(value.toLower()));
            if (r.protocol < 1) invalid();
        } else if (name == QStringLiteral("ch1.port") || name == QStringLiteral("ch1.remote_port")
                   || name == QStringLiteral("ch2.port")) {
            std::string message;
            // The port is checked by CheckPortNumber, and its message is reported; it is then
            // stored as the text given, not the parsed number.
            if (CheckPortNumber(value.toStdString(), message) < 0) Fail(QString::fromStdString(message));
            (name == QStringLiteral("ch1.port") ? r.localPort
             : name == QStringLiteral("ch2.port") ? r.channel2Port
                                                   : r.remotePort) = value;
        } else if (name == QStringLiteral("ch1.remote_ip")) {
            if (!IsValidIPStr(value.toStdString())) invalid();
            r.remoteIP = value;
        } else if (name == QStringLiteral("description")) {
            // An empty description would leave the device's unchanged; the
            // setup request's word for clearing it is "NULL".
            r.description = value.isEmpty() ? QStringLiteral("NULL") : value;
        } else {
            // The message lists every settable name so that a mistyped field shows the choices.
            Fail(QStringLiteral("Neznámé pole: \"%1\" (lze nastavit: %2)").arg(name, SettableFieldNames().join(QStringLiteral(", "))));
        }
    }
    return r;
}
