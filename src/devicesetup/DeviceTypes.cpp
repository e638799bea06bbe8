/*
 * Translates device type names three ways: into the setup page that edits them, into the firmware
 * family used by the update, and into the fixed-size type field of a configuration record.
 * DeviceIDStr and ChooserDeviceTypes supply the fixed names. The page is picked by upper-cased
 * substring with first-match rules, while the family is picked by exact, case-sensitive names.
 */
#include "devicesetup/DeviceTypes.h"

#include <cstring>

QString DeviceIDStr(TDeviceID id)
{
    // didUnknown and any value outside the enumerators give an empty text.
    switch (id) {
    case didNBQ: return QStringLiteral("NBQ");
    case didNBQTQV: return QStringLiteral("NBQTQV");
    case didNBQ400: return QStringLiteral("NBQ400");
    case didTQV500: return QStringLiteral("TQV500");
    case didZQ: return QStringLiteral("ZQ");
    case didUnknown: break;
    }
    return {};
}

QStringList ChooserDeviceTypes()
{
    return {QStringLiteral("NBQ-100"), QStringLiteral("NBQ-200"), QStringLiteral("PMV-70"), QStringLiteral("PMW-60"),
            QStringLiteral("ZQS-16"),  QStringLiteral("ZQR-16"),  QStringLiteral("ZQR-4"),  QStringLiteral("ZQG-4")};
}

TSetupPageId SetupPageForType(const QString& typeName, TSetupPageId showing)
{
    // The rule parts are upper case, so upper-casing the name makes the match case-insensitive.
    const QString name = typeName.toUpper();
    if (name.isEmpty()) return showing;
    // The order matters: a name containing several of these takes the first.
    struct Rule {
        const char* part;
        TSetupPageId page;
    };
    // For example, "NBQ-TQV-500" contains both "NBQ-TQV" and "TQV-500" and gets the NBQ-TQV page
    // because that rule comes first.
    static const Rule kBefore[] = {
        {"NBQ-200", TSetupPageId::NBQ200}, {"NBQ-100", TSetupPageId::NBQ100}, {"NBQ-TQV", TSetupPageId::NBQTQV},
        {"NBQ-400", TSetupPageId::NBQ400}, {"TQV-500", TSetupPageId::TQV500}, {"PMW-60", TSetupPageId::PMW60},
    };
    for (const Rule& rule : kBefore)
        if (name.contains(QLatin1String(rule.part))) return rule.page;
    // ZQ counts only as a prefix; while the page of the older ZQ modules is showing it stays,
    // otherwise the ZQ page is chosen.
    if (name.startsWith(QLatin1String("ZQ"))) return showing == TSetupPageId::ZQOld ? showing : TSetupPageId::ZQ;
    // Tested after the ZQ prefix, so a name that starts with "ZQ" and contains "PMV-70" still gets
    // the ZQ page.
    if (name.contains(QLatin1String("PMV-70"))) return TSetupPageId::PMV70;
    return showing;
}

TDeviceFamily DeviceFamilyForType(const QString& typeName, bool zqHasPlatform)
{
    // Exact comparisons, unlike SetupPageForType: "nbq-100" matches nothing here and ends as
    // unknown with a message.
    if (typeName == QLatin1String("NBQ-100") || typeName == QLatin1String("NBQ-200") ||
        typeName == QLatin1String("PMW-60") || typeName == QLatin1String("PMV-70"))
        return {didNBQ, {}};
    if (typeName == QLatin1String("NBQ-TQV")) return {didNBQTQV, {}};
    if (typeName == QLatin1String("TQV-500")) return {didTQV500, {}};
    if (typeName == QLatin1String("NBQ-400")) return {didNBQ400, {}};
    // An older ZQ module without a platform runs the plain converter firmware.
    if (typeName.startsWith(QLatin1String("ZQ"))) return {zqHasPlatform ? didZQ : didNBQ, {}};
    if (!typeName.isEmpty()) return {didUnknown, QStringLiteral("Neznámý typ zařízení (%1)!").arg(typeName)};
    return {didUnknown, QStringLiteral("Pozor, zařízení nemá definován typ - může jít o něco staršího nebo je to "
                                       "zařízení jiného výrobce!")};
}

void SetDeviceTypeText(TXPORTConfiguration& config, const QString& typeName)
{
    // Zeroing first clears the tail of a longer previous name, and the last byte stays as the
    // terminator.
    std::memset(config.Channel1.device_type, 0, sizeof config.Channel1.device_type);
    // One byte less than the field, so the terminator survives; longer names are cut.
    const qsizetype count = std::min<qsizetype>(typeName.size(), sizeof config.Channel1.device_type - 1);
    for (qsizetype i = 0; i < count; ++i)
        config.Channel1.device_type[i] = static_cast<uint8_t>(typeName.at(i).unicode() & 0xFF);
}
