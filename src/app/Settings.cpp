/*
 * Maps the program's settings to keys of section "QRA" of one INI file, with one
 * ReadSettings/WriteSettings pair per subsystem struct; the firmware and update settings have
 * readers only. LoadSettings copies the defaults and lets each reader overwrite what the file
 * holds. SaveSettings first gives every missing key its slot in a fixed order, then runs the
 * writers and saves once. GetIniFileName picks the file: beside a program that is not installed,
 * else under the data home, else in the current directory.
 */
#include "app/Settings.h"

#include "app/DataFolder.h"
#include "app/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    // The prefix is matched case-insensitively, so "web.history.items3" also gives 3.
    if (!key.startsWith(kHistoryItemPrefix, Qt::CaseInsensitive))
        return -1;
    const QString digits = key.mid(kHistoryItemPrefix.size());
    // At most nine digits keeps toInt within int range. "Items" (no digits) and "Items07" (leading
    // zero) give -1, so such keys are neither read nor deleted as history.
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
        // A count of 0 or below reads nothing. With count 3, Items0..Items2 are taken and Items5
        // is ignored.
        if (index >= 0 && index < count)
            entries.emplace_back(index, ini.ReadString(kSection, key, {}).trimmed());
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList history;
    // Dropping empty entries closes gaps: Items0="a", Items1=" ", Items2="b" gives ["a", "b"].
    for (const auto& [index, entry] : entries)
        if (!entry.isEmpty())
            history.append(entry);
    return history;
}

// Writes Items0..Items<n-1> by list position, then deletes history keys numbered n or higher. Keys
// that HistoryIndex rejects give -1 and are never deleted.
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

void ReadSettings(const TIniFile& ini, TWindowSettings& s)
{
    // Each read passes the struct's present value as default, so a missing key keeps what the
    // caller filled in.
    s.Maximized = ini.ReadBool(kSection, QStringLiteral("Maximized"), s.Maximized);
    s.Left = ini.ReadInteger(kSection, QStringLiteral("Left"), s.Left);
    s.Top = ini.ReadInteger(kSection, QStringLiteral("Top"), s.Top);
    s.Width = ini.ReadInteger(kSection, QStringLiteral("Width"), s.Width);
    s.Height = ini.ReadInteger(kSection, QStringLiteral("Height"), s.Height);
}

void WriteSettings(TIniFile& ini, const TWindowSettings& s)
{
    ini.WriteBool(kSection, QStringLiteral("Maximized"), s.Maximized);
    ini.WriteInteger(kSection, QStringLiteral("Left"), s.Left);
    ini.WriteInteger(kSection, QStringLiteral("Top"), s.Top);
    ini.WriteInteger(kSection, QStringLiteral("Width"), s.Width);
    ini.WriteInteger(kSection, QStringLiteral("Height"), s.Height);
}

void ReadSettings(const TIniFile& ini, TNetworkSettings& s)
{
    s.MAC = ini.ReadString(kSection, QStringLiteral("MAC"), s.MAC);
    s.AssignIP = ini.ReadString(kSection, QStringLiteral("AssignIP"), s.AssignIP);
    s.FileName = ini.ReadString(kSection, QStringLiteral("FileName"), s.FileName);
    // The default goes through the stored form and back, so a missing key returns the same
    // unsigned address.
    s.SearchRangeIP1 = RangeAddressFromStored(
        ini.ReadInteger(kSection, QStringLiteral("SearchRangeIP1"), RangeAddressToStored(s.SearchRangeIP1)));
    s.SearchRangeIP2 = RangeAddressFromStored(
        ini.ReadInteger(kSection, QStringLiteral("SearchRangeIP2"), RangeAddressToStored(s.SearchRangeIP2)));
    // DeviceList.MaxCount has no writer. A stored 0 or a negative value leaves the default.
    const int32_t maxCount = ini.ReadInteger(kSection, QStringLiteral("DeviceList.MaxCount"), s.DeviceListMaxCount);
    if (maxCount >= 1) s.DeviceListMaxCount = maxCount;
}

void WriteSettings(TIniFile& ini, const TNetworkSettings& s)
{
    ini.WriteString(kSection, QStringLiteral("MAC"), s.MAC);
    ini.WriteString(kSection, QStringLiteral("AssignIP"), s.AssignIP);
    ini.WriteString(kSection, QStringLiteral("FileName"), s.FileName);
    ini.WriteInteger(kSection, QStringLiteral("SearchRangeIP1"), RangeAddressToStored(s.SearchRangeIP1));
    ini.WriteInteger(kSection, QStringLiteral("SearchRangeIP2"), RangeAddressToStored(s.SearchRangeIP2));
}

void ReadSettings(const TIniFile& ini, TTerminalSettings& s)
{
    s.COMPort = ini.ReadString(kSection, QStringLiteral("COM.Port"), s.COMPort);
    s.TelnetAddress = ini.ReadString(kSection, QStringLiteral("Telnet.Address"), s.TelnetAddress);
    // "COMn" keys, n = 1..99 without leading zeros, with a non-empty path;
    // others are ignored.
    const QString section = QStringLiteral("COMPorts");
    for (const QString& key : ini.ReadSection(section)) {
        if (!key.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) continue;
        const QString digits = key.mid(3);
        bool ok = false;
        const int number = digits.toInt(&ok);
        // Comparing with QString::number(number) keeps only the writer's spelling. "COM7" gives 7,
        // while "COM07", "COM+7" and "COM100" are skipped.
        if (!ok || number < 1 || number > 99 || digits != QString::number(number)) continue;
        const QString path = ini.ReadString(section, key, QString()).trimmed();
        // When two keys give one number (e.g. "COM7" and "com7"), the first listed wins. An entry
        // already present in the defaults is never replaced.
        if (!path.isEmpty() && !s.COMPortPaths.contains(number)) s.COMPortPaths.insert(number, path);
    }
}

void WriteSettings(TIniFile& ini, const TTerminalSettings& s)
{
    ini.WriteString(kSection, QStringLiteral("COM.Port"), s.COMPort);
    ini.WriteString(kSection, QStringLiteral("Telnet.Address"), s.TelnetAddress);
}

void ReadSettings(const TIniFile& ini, TWebSettings& s)
{
    s.WebAddress = ini.ReadString(kSection, QStringLiteral("Web.Address"), s.WebAddress);
    // The history always comes from the file: empty without one.
    s.WebHistory = ReadHistory(ini, ini.ReadInteger(kSection, QStringLiteral("Web.History.Count"), 0));
}

void WriteSettings(TIniFile& ini, const TWebSettings& s)
{
    ini.WriteString(kSection, QStringLiteral("Web.Address"), s.WebAddress);
    ini.WriteInteger(kSection, QStringLiteral("Web.History.Count"), static_cast<int32_t>(s.WebHistory.size()));
    WriteHistory(ini, s.WebHistory);
}

void ReadSettings(const TIniFile& ini, TZQSettings& s)
{
    s.ZQHost = ini.ReadString(kSection, QStringLiteral("ZQ.Host"), s.ZQHost);
    s.ZQPort = ini.ReadString(kSection, QStringLiteral("ZQ.Port"), s.ZQPort);
    s.ZQUpdateFWFileName = ini.ReadString(kSection, QStringLiteral("ZQ.UpdateFW.FileName"), s.ZQUpdateFWFileName);
}

void WriteSettings(TIniFile& ini, const TZQSettings& s)
{
    ini.WriteString(kSection, QStringLiteral("ZQ.Host"), s.ZQHost);
    ini.WriteString(kSection, QStringLiteral("ZQ.Port"), s.ZQPort);
    ini.WriteString(kSection, QStringLiteral("ZQ.UpdateFW.FileName"), s.ZQUpdateFWFileName);
}

void ReadSettings(const TIniFile& ini, TInfoSettings& s)
{
    s.ShowInfo = ini.ReadBool(kSection, QStringLiteral("ShowInfo"), s.ShowInfo);
}

void WriteSettings(TIniFile& ini, const TInfoSettings& s)
{
    ini.WriteBool(kSection, QStringLiteral("ShowInfo"), s.ShowInfo);
}

void ReadSettings(const TIniFile& ini, TFirmwareSettings& s)
{
    s.PackagePassword = ini.ReadString(kSection, QStringLiteral("FWZ.Password"), s.PackagePassword);
    bool ok = false;
    // Base 0 follows the C convention: "0x1F" reads as 31, "010" as 8, "12" as 12. An empty or
    // non-numeric text fails and keeps the default.
    const uint code = ini.ReadString(kSection, QStringLiteral("ZQ.AccessCode"), QString()).trimmed().toUInt(&ok, 0);
    if (ok) s.ZQAccessCode = code;
}

void ReadSettings(const TIniFile& ini, TUpdateSettings& s)
{
    s.URL = ini.ReadString(kSection, QStringLiteral("Update.URL"), s.URL);
}

TSettings LoadSettings(const QString& path, const TSettings& defaults)
{
    if (path.isEmpty())
        return defaults;
    const TIniFile ini(path);
    TSettings s = defaults;
    ReadSettings(ini, s.Window);
    ReadSettings(ini, s.Network);
    ReadSettings(ini, s.Terminal);
    ReadSettings(ini, s.Web);
    ReadSettings(ini, s.ZQ);
    ReadSettings(ini, s.Info);
    ReadSettings(ini, s.Firmware);
    ReadSettings(ini, s.Update);
    return s;
}

void SaveSettings(const QString& path, const TSettings& s)
{
    if (path.isEmpty())
        return;
    TIniFile ini(path);
    // The subsystems write their keys where they stand; a key the file does
    // not have yet first gets its place in the file's one order.
    QStringList order = {"Maximized", "Left", "Top", "Width", "Height", "MAC", "AssignIP", "COM.Port",
                         "Web.Address", "Web.History.Count", "FileName"};
    // History keys get their slots between "FileName" and "Telnet.Address", one per present entry;
    // with two entries, these are Items0 and Items1.
    for (qsizetype i = 0; i < s.Web.WebHistory.size(); ++i)
        order << kHistoryItemPrefix + QString::number(i);
    order << "Telnet.Address" << "ZQ.Host" << "ZQ.Port" << "ZQ.UpdateFW.FileName" << "ShowInfo" << "SearchRangeIP1"
          << "SearchRangeIP2";
    // Only missing keys get an empty placeholder, which the writers below then overwrite. Keys
    // that exist keep their place.
    for (const QString& key : order)
        if (!ini.ValueExists(kSection, key))
            ini.WriteString(kSection, key, QString());
    // The firmware and update keys, DeviceList.MaxCount and [COMPorts] are not written here.
    WriteSettings(ini, s.Window);
    WriteSettings(ini, s.Network);
    WriteSettings(ini, s.Terminal);
    WriteSettings(ini, s.Web);
    WriteSettings(ini, s.ZQ);
    WriteSettings(ini, s.Info);
    ini.Save();
}

QRect ClampWindowPlacement(const QRect& rect, const QSize& screenSize)
{
    // Only upper limits apply. With a 1920x1080 screen, (3000, 100, 2500, 900) becomes (1870, 100,
    // 1920, 900), and a negative left or top stays as it is.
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

bool IsInstalledProgram(const QString& executablePath)
{
    // The program folders of a "usr" tree belong to the package manager (or
    // to an unpacked package, which becomes one): a file written there
    // outlives a purge. A build folder or a portable folder is none of them,
    // even inside /usr/src.
    const QString folder = QFileInfo(executablePath).absolutePath();
    // Matching the folder's end means a tree unpacked anywhere counts: "/tmp/pkg/usr/bin" is
    // installed, while "/usr/bin2" and "/usr/src/qra/build" are not.
    for (const char* installed : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"})
        if (folder.endsWith(QLatin1String(installed))) return true;
    return false;
}

QString GetIniFileName(const QString& executablePath, const QString& dataHome)
{
    if (!executablePath.isEmpty() && !IsInstalledProgram(executablePath)) {
        const QString candidate = executablePath + QStringLiteral(".ini");
        // NewOnly fails on an existing file, so nothing is truncated. The second exists check
        // still returns a file that another process created in between, and falls through when
        // creation failed.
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
        // The result of mkpath is not used; the isDir check covers both its failure and a plain
        // file named QRA4.
        QDir().mkpath(folder);
        if (QFileInfo(folder).isDir())
            return folder + QStringLiteral("/QRA.ini");
    }
    return QStringLiteral("qra.ini");
}

QString GetIniFileName()
{
    // applicationFilePath needs a QCoreApplication instance; without one, the path comes from
    // resolving the /proc/self/exe link.
    const QString executable = QCoreApplication::instance()
                                   ? QCoreApplication::applicationFilePath()
                                   : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return GetIniFileName(executable, DataHome());
}
