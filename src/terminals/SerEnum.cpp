/*
 * Lists the present serial ports as sorted "COMn" names. Ports the system reports come first, then
 * hand-mapped device paths that exist. Each path gets its COM number from the map or from the
 * fixed defaults and is written as "Description (COMn)". These names are then parsed back to
 * numbers, so every port passes the same 1..99 filter.
 */
#include "terminals/SerEnum.h"

#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>

#include <algorithm>
#include <set>

std::vector<int> ComPortNumbersFromNames(const QStringList& names)
{
    std::set<int> present;
    for (const QString& name : names) {
        if (!name.contains(QStringLiteral("(COM"))) continue;
        const qsizetype com = name.indexOf(QStringLiteral("COM"));
        int number = 0;
        qsizetype digits = 0;
        // The last character is never taken: it closes "(COM5)".
        for (qsizetype i = com + 3; i < name.size() - 1 && name[i] >= u'0' && name[i] <= u'9'; ++i) {
            // Capping at 1000 keeps a long run of digits from overflowing, and any capped value
            // fails the 1..99 test below. For "Hub (COM12)", the loop stops at ")" and yields 12.
            number = std::min(number * 10 + (name[i].unicode() - u'0'), 1000);  // no overflow
            ++digits;
        }
        if (digits > 0 && number >= 1 && number <= 99) present.insert(number);
    }
    return {present.begin(), present.end()};
}

int ComPortNumberOfPath(const QString& path, const TComPortPaths& paths)
{
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it)
        if (it.value() == path) return it.key();
    // A number the map already binds is not tried against its default path, so a remapped number
    // never matches twice.
    for (int number = 1; number <= 99; ++number)
        if (!paths.contains(number) && ComPortDevicePath(number, {}) == path) return number;
    return 0;
}

bool EnumComPorts(QStringList& list, const TComPortPaths& paths, std::vector<TComPortEntry>* entries)
{
    list.clear();
    if (entries) entries->clear();
    QMap<int, TComPortEntry> found;
    QStringList names;
    const auto note = [&](const QString& path, QString description) {
        const int number = ComPortNumberOfPath(path, paths);
        // The first path to claim a number wins. System ports come before mapped paths, so a
        // duplicate keeps the system's description.
        if (number == 0 || found.contains(number)) return;
        if (description.isEmpty()) description = QFileInfo(path).fileName();
        found.insert(number, TComPortEntry{QStringLiteral("COM%1").arg(number), path, description});
        names << QStringLiteral("%1 (COM%2)").arg(description).arg(number);
    };
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) note(port.systemLocation(), port.description());
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it)
        if (QFileInfo::exists(it.value())) note(it.value(), QString());

    for (int number : ComPortNumbersFromNames(names)) {
        list << QStringLiteral("COM%1").arg(number);
        // Each parsed number was inserted into `found` by `note`, so the lookup always finds its
        // entry.
        if (entries) entries->push_back(found.value(number));
    }
    return true;
}

QStringList DefaultComPortNames()
{
    QStringList names;
    for (int number = 1; number <= 20; ++number) names << QStringLiteral("COM%1").arg(number);
    return names;
}
