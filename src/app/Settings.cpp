#include "app/Settings.h"

#include "app/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString kSection = QStringLiteral("QRA");
const QString kHistoryItemPrefix = QStringLiteral("Web.History.Items");

// The index of a key "Web.History.Items<n>", spelled as the writer spells it
// (decimal, no leading zeros); -1 for any other key.
int HistoryIndex(const QString& key)
{
    if (!key.startsWith(kHistoryItemPrefix, Qt::CaseInsensitive))
        return -1;
    const QString digits = key.mid(kHistoryItemPrefix.size());
    if (digits.isEmpty() || digits.size() > 9 || (digits.size() > 1 && digits.front() == u'0'))
        return -1;
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return -1;
    return digits.toInt();
}

// Entries 0 .. count-1 in index order, each trimmed, empty ones skipped.
// Walking the keys that exist (rather than counting up to the stored count)
// keeps a huge or forged count from costing anything.
QStringList ReadHistory(const TIniFile& ini, int32_t count)
{
    std::vector<std::pair<int, QString>> entries;
    for (const QString& key : ini.ReadSection(kSection)) {
        const int index = HistoryIndex(key);
        if (index >= 0 && index < count)
            entries.emplace_back(index, ini.ReadString(kSection, key, {}).trimmed());
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList history;
    for (const auto& [index, entry] : entries)
        if (!entry.isEmpty())
            history.append(entry);
    return history;
}

void WriteHistory(TIniFile& ini, const QStringList& history)
{
    for (qsizetype i = 0; i < history.size(); ++i)
        ini.WriteString(kSection, kHistoryItemPrefix + QString::number(i), history[i]);
    // Entries beyond the count would never be read again.
    for (const QString& key : ini.ReadSection(kSection))
        if (HistoryIndex(key) >= history.size())
            ini.DeleteKey(kSection, key);
}

}  // namespace

TSettings LoadSettings(const QString& path, const TSettings& defaults)
{
    if (path.isEmpty())
        return defaults;
    const TIniFile ini(path);
    TSettings s = defaults;
    s.Maximized = ini.ReadBool(kSection, QStringLiteral("Maximized"), defaults.Maximized);
    s.Left = ini.ReadInteger(kSection, QStringLiteral("Left"), defaults.Left);
    s.Top = ini.ReadInteger(kSection, QStringLiteral("Top"), defaults.Top);
    s.Width = ini.ReadInteger(kSection, QStringLiteral("Width"), defaults.Width);
    s.Height = ini.ReadInteger(kSection, QStringLiteral("Height"), defaults.Height);
    s.MAC = ini.ReadString(kSection, QStringLiteral("MAC"), defaults.MAC);
    s.AssignIP = ini.ReadString(kSection, QStringLiteral("AssignIP"), defaults.AssignIP);
    s.COMPort = ini.ReadString(kSection, QStringLiteral("COM.Port"), defaults.COMPort);
    s.WebAddress = ini.ReadString(kSection, QStringLiteral("Web.Address"), defaults.WebAddress);
    const int32_t historyCount = ini.ReadInteger(kSection, QStringLiteral("Web.History.Count"), 0);
    s.FileName = ini.ReadString(kSection, QStringLiteral("FileName"), defaults.FileName);
    s.WebHistory = ReadHistory(ini, historyCount);
    s.TelnetAddress = ini.ReadString(kSection, QStringLiteral("Telnet.Address"), defaults.TelnetAddress);
    s.ZQHost = ini.ReadString(kSection, QStringLiteral("ZQ.Host"), defaults.ZQHost);
    s.ZQPort = ini.ReadString(kSection, QStringLiteral("ZQ.Port"), defaults.ZQPort);
    s.ZQUpdateFWFileName =
        ini.ReadString(kSection, QStringLiteral("ZQ.UpdateFW.FileName"), defaults.ZQUpdateFWFileName);
    s.ShowInfo = ini.ReadBool(kSection, QStringLiteral("ShowInfo"), defaults.ShowInfo);
    s.SearchRangeIP1 = RangeAddressFromStored(ini.ReadInteger(
        kSection, QStringLiteral("SearchRangeIP1"), RangeAddressToStored(defaults.SearchRangeIP1)));
    s.SearchRangeIP2 = RangeAddressFromStored(ini.ReadInteger(
        kSection, QStringLiteral("SearchRangeIP2"), RangeAddressToStored(defaults.SearchRangeIP2)));
    const int32_t maxCount = ini.ReadInteger(kSection, QStringLiteral("DeviceList.MaxCount"), defaults.DeviceListMaxCount);
    s.DeviceListMaxCount = maxCount >= 1 ? maxCount : defaults.DeviceListMaxCount;
    return s;
}

void SaveSettings(const QString& path, const TSettings& s)
{
    if (path.isEmpty())
        return;
    TIniFile ini(path);
    ini.WriteBool(kSection, QStringLiteral("Maximized"), s.Maximized);
    ini.WriteInteger(kSection, QStringLiteral("Left"), s.Left);
    ini.WriteInteger(kSection, QStringLiteral("Top"), s.Top);
    ini.WriteInteger(kSection, QStringLiteral("Width"), s.Width);
    ini.WriteInteger(kSection, QStringLiteral("Height"), s.Height);
    ini.WriteString(kSection, QStringLiteral("MAC"), s.MAC);
    ini.WriteString(kSection, QStringLiteral("AssignIP"), s.AssignIP);
    ini.WriteString(kSection, QStringLiteral("COM.Port"), s.COMPort);
    ini.WriteString(kSection, QStringLiteral("Web.Address"), s.WebAddress);
    ini.WriteInteger(kSection, QStringLiteral("Web.History.Count"), static_cast<int32_t>(s.WebHistory.size()));
    ini.WriteString(kSection, QStringLiteral("FileName"), s.FileName);
    WriteHistory(ini, s.WebHistory);
    ini.WriteString(kSection, QStringLiteral("Telnet.Address"), s.TelnetAddress);
    ini.WriteString(kSection, QStringLiteral("ZQ.Host"), s.ZQHost);
    ini.WriteString(kSection, QStringLiteral("ZQ.Port"), s.ZQPort);
    ini.WriteString(kSection, QStringLiteral("ZQ.UpdateFW.FileName"), s.ZQUpdateFWFileName);
    ini.WriteBool(kSection, QStringLiteral("ShowInfo"), s.ShowInfo);
    ini.WriteInteger(kSection, QStringLiteral("SearchRangeIP1"), RangeAddressToStored(s.SearchRangeIP1));
    ini.WriteInteger(kSection, QStringLiteral("SearchRangeIP2"), RangeAddressToStored(s.SearchRangeIP2));
    ini.Save();
}

QRect ClampWindowPlacement(const QRect& rect, const QSize& screenSize)
{
    return QRect(std::min(rect.left(), screenSize.width() - 50), std::min(rect.top(), screenSize.height() - 50),
                 std::min(rect.width(), screenSize.width()), std::min(rect.height(), screenSize.height()));
}

int32_t RangeAddressToStored(uint32_t address)
{
    return static_cast<int32_t>(address);
}

uint32_t RangeAddressFromStored(int32_t stored)
{
    return static_cast<uint32_t>(stored);
}

QString GetIniFileName(const QString& executablePath, const QString& dataHome)
{
    if (!executablePath.isEmpty()) {
        const QString candidate = executablePath + QStringLiteral(".ini");
        if (!QFileInfo::exists(candidate)) {
            QFile file(candidate);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                file.close();
        }
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    if (!dataHome.isEmpty()) {
        const QString folder = dataHome + QStringLiteral("/QRA4");
        QDir().mkpath(folder);
        if (QFileInfo(folder).isDir())
            return folder + QStringLiteral("/QRA.ini");
    }
    return QStringLiteral("qra.ini");
}

QString GetIniFileName()
{
    const QString executable = QCoreApplication::instance()
                                   ? QCoreApplication::applicationFilePath()
                                   : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return GetIniFileName(executable, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}
