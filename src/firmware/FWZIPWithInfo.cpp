/*
 * Wraps TFWZIP and adds the package's "Info" entry, parsed as INI text. Each load first clears the
 * old description, opens the archive, then loads Info, and closes the archive again if that fails.
 * Entries are matched to a type and a platform through the Info section named after each entry,
 * with its FileType, Platform and FileVersion keys. Packages come from the user's data folder when
 * a copy is there, otherwise from the built-in resources.
 */
#include "firmware/FWZIPWithInfo.h"

#include "app/DataFolder.h"
#include "app/FileAccess.h"
#include "app/QraError.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kInfoEntry = QStringLiteral("Info");

}  // namespace

// Splits a comma-separated list. Characters up to a space are skipped around items, and quoted
// items may hold commas, with "" inside standing for one quote. For example, ` a, "b,c" ,"d""e",`
// gives a, b,c, d"e and a final empty item. An unquoted item also ends at a blank, so "a b" gives
// two items without a comma. Empty input gives an empty list.
QStringList SplitPlatformList(const QString& value)
{
    QStringList items;
    const qsizetype n = value.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && value[i].unicode() <= u' ') ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (value[i] == u'"') {
            ++i;
            while (i < n) {
                if (value[i] == u'"') {
                    if (i + 1 < n && value[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += value[i++];
            }
        } else {
            while (i < n && value[i] != u',' && value[i].unicode() > u' ') item += value[i++];
        }
        items << item;
        skipBlanks();
        if (i < n && value[i] == u',') {
            ++i;
            skipBlanks();
            if (i == n) items << QString();  // a trailing comma ends with an empty item
        }
    }
    return items;
}

// A file named <id>.fwz under the data folder's packages folder takes precedence; otherwise the Qt
// resource path is returned unchecked.
QString BuiltInPackagePath(const QString& id, const QString& dataFolder)
{
    if (!dataFolder.isEmpty()) {
        const QString own = dataFolder + QStringLiteral("/packages/") + id + QStringLiteral(".fwz");
        if (QFileInfo(own).isFile()) return own;
    }
    return QStringLiteral(":/firmware/") + id + QStringLiteral(".fwz");
}

QString BuiltInPackagePath(const QString& id)
{
    return BuiltInPackagePath(id, LocalDataFolder());
}

QStringList BuiltInPackageIDs()
{
    return {QStringLiteral("NBQ"), QStringLiteral("NBQTQV"), QStringLiteral("NBQ400"), QStringLiteral("TQV500"),
            QStringLiteral("ZQ")};
}

void TFWZIPWithInfo::LoadFromFile(const QString& fn, const QString& password)
{
    // The description is cleared before opening, so a failed load leaves none behind.
    FInfo = TIniFile();
    FInfoLines.clear();
    QFile file(fn);
    OpenFileToRead(file, TFWZIP::MaxFileSize);
    LoadFromStream(file, password);
}

void TFWZIPWithInfo::LoadFromResource(const QString& rn, const QString& password)
{
    FInfo = TIniFile();
    FInfoLines.clear();
    const QString path = BuiltInPackagePath(rn);
    QFile file(path);
    // QFile::exists also works for ":/" resource paths.
    if (!file.exists()) throw QraError(QStringLiteral("Balíček \"%1\" nebyl nalezen!").arg(rn).toStdString());
    // The user's own copy is a file like any other.
    OpenFileToRead(file, TFWZIP::MaxFileSize);
    LoadFromStream(file, password);
}

void TFWZIPWithInfo::LoadFromStream(QIODevice& stream, const QString& password)
{
    FInfo = TIniFile();
    FInfoLines.clear();
    // The stream variant keeps any previously open package if this one fails.
    FFWZ.OpenArchive(stream, password);
    try {
        LoadInfo();
    } catch (...) {
        FFWZ.CloseArchive();  // a package without its description is no package to use
        throw;
    }
}

void TFWZIPWithInfo::LoadInfo()
{
    const int index = FFWZ.IndexOf(kInfoEntry);
    // A package without an Info entry loads with an empty description.
    if (index < 0) return;
    // The description is a short INI text shown whole in a message box;
    // one that is not short is no description.
    const qint64 size = FFWZ.FileSize(index);
    // The size is checked before the entry is inflated.
    if (size > MaxInfoSize)
        throw QraError(QStringLiteral("Popis balíčku (položka \"Info\") je příliš velký (%1 B, nejvýše %2 B)!")
                           .arg(size)
                           .arg(MaxInfoSize)
                           .toStdString());
    FFWZ.Read(index, FInfoLines);
    // The lines stay in FInfoLines for GetInfo and are joined with newlines for parsing.
    FInfo = TIniFile::FromText(FInfoLines.join(u'\n'));
}

void TFWZIPWithInfo::Close()
{
    FFWZ.CloseArchive();
    FInfo = TIniFile();
    FInfoLines.clear();
}

// Each entry's name is the Info section that describes it. The first entry whose FileType matches
// type, ignoring case, wins outright when platform is empty; otherwise its Platform list must
// contain platform, again ignoring case. Returns -1 when no entry matches.
int TFWZIPWithInfo::IndexOf(const QString& type, const QString& platform) const
{
    const int count = FFWZ.FileCount();
    for (int i = 0; i < count; ++i) {
        const QString section = FFWZ.FileName(i);
        const QString fileType = FInfo.ReadString(section, QStringLiteral("FileType"), QString());
        if (fileType.compare(type, Qt::CaseInsensitive) != 0) continue;
        if (platform.isEmpty()) return i;
        const QStringList platforms =
            SplitPlatformList(FInfo.ReadString(section, QStringLiteral("Platform"), QString()));
        if (platforms.contains(platform, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

QString TFWZIPWithInfo::VersionOf(const QString& type, const QString& platform) const
{
    const int index = IndexOf(type, platform);
    if (index < 0) return QString();
    // Empty when no entry matches or the key is absent.
    return FInfo.ReadString(FFWZ.FileName(index), QStringLiteral("FileVersion"), QString());
}

QString TFWZIPWithInfo::GetDescription() const
{
    return FInfo.ReadString(kInfoEntry, QStringLiteral("Description"), QString());
}

QString TFWZIPWithInfo::GetID() const
{
    // The package ID is the Platform key of the Info section.
    return FInfo.ReadString(kInfoEntry, QStringLiteral("Platform"), QString());
}

QString TFWZIPWithInfo::GetInfo() const
{
    return FInfoLines.join(u'\n');
}
