/*
 * Implements each qra-fwz command as a function that takes already parsed arguments and options,
 * works through the package classes TFWZIP and TFWZIPWithInfo or through TIntelHex, and writes its
 * report to the given stream. A failure found here leaves through Fail, which throws a QraError
 * carrying the Czech message, and each command returns 0 when it reaches its end. The "Info" entry
 * is special throughout: create writes it first from the --info file and refuses user files of
 * that name, list takes each entry's FileType, Platform and FileVersion from the parsed
 * description, and verify fails when it is absent.
 */
#include "FwzCommands.h"

#include "app/CzechPlural.h"
#include "app/FileAccess.h"
#include "app/QraError.h"
#include "firmware/FWZIPWithInfo.h"
#include "firmware/IntelHexTools.h"

#include <QFileInfo>

#include <iostream>

namespace {

// Qt's toStdString yields UTF-8, so the Czech text reaches the byte stream unchanged.
std::string Out(const QString& text)
{
    return text.toStdString();
}

[[noreturn]] void Fail(const QString& message)
{
    throw QraError(message.toStdString());
}

// Uppercase hex with "0x", left-padded with zeros to the given width, e.g. 255 with 5 digits gives
// "0x000FF"; longer values keep all their digits, since rightJustified does not truncate here.
QString Hex(quint64 value, int digits)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

}  // namespace

// For example "app.bin" passes, while "fw/app.bin", "..\\x" and a name holding a tab are refused;
// "..." passes because it has no separator.
bool IsPlainEntryName(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20) return false;
    return true;
}

int CreatePackage(const QString& out, const QString& infoFile, const QStringList& files, const TFwzOptions& o,
                  std::ostream& cout)
{
    // Only the file-name part is compared and case is ignored, so "dir/INFO" is refused before the
    // description is even read.
    for (const QString& file : files)
        if (QFileInfo(file).fileName().compare(QStringLiteral("Info"), Qt::CaseInsensitive) == 0)
            Fail(QStringLiteral("Soubor \"%1\" nelze přidat: název \"Info\" patří popisu balíčku (--info).").arg(file));
    // Read the description first: a bad --info path fails before anything is written.
    const QByteArray info = ReadWholeFile(infoFile, TFWZIPWithInfo::MaxInfoSize);

    TFWZIP fwz;
    fwz.CreateArchive(out, o.Password);
    // A failed Add leaves the target as it was: the package is only written
    // by CloseArchive, and the destructor discards it unwritten.
    fwz.Add(QStringLiteral("Info"), info);
    for (const QString& file : files) fwz.Add(file);
    fwz.CloseArchive();
    // The count is the user files plus one for the Info entry, e.g. two files report 3 entries.
    cout << Out(out + QStringLiteral(": ")
                + CzechPlural(files.size() + 1, QStringLiteral("zapsána %1 položka"), QStringLiteral("zapsány %1 položky"),
                              QStringLiteral("zapsáno %1 položek"))
                + u'\n');
    return 0;
}

int ListPackage(const QString& package, const TFwzOptions& o, std::ostream& cout)
{
    TFWZIPWithInfo p;
    p.LoadFromFile(package, o.Password);
    cout << Out(QStringLiteral("Popis:     %1\nPlatforma: %2\n").arg(p.GetDescription(), p.GetID()));
    const TFWZIP& fwz = p.FWZ();
    for (int i = 0; i < fwz.FileCount(); ++i) {
        const QString name = fwz.FileName(i);
        const TIniFile& info = p.Info();
        // The four strings fill %1 to %4 in one multi-argument call, which takes only strings; the
        // integer size goes into %5 by a second arg call. Missing INI keys show as empty fields.
        cout << Out(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                        .arg(name, info.ReadString(name, QStringLiteral("FileType"), QString()),
                             SplitPlatformList(info.ReadString(name, QStringLiteral("Platform"), QString())).join(u','),
                             info.ReadString(name, QStringLiteral("FileVersion"), QString()))
                        .arg(fwz.FileSize(i)));
    }
    return 0;
}

int ExtractEntry(const QString& package, const QString& entry, const TFwzOptions& o, std::ostream& cout)
{
    TFWZIP fwz;
    fwz.OpenArchive(package, o.Password);
    const int index = fwz.IndexOf(entry);
    if (index < 0) Fail(QStringLiteral("Balíček \"%1\" nemá položku \"%2\"!").arg(package, entry));
    const QString name = fwz.FileName(index);
    const QByteArray bytes = fwz.ReadBytes(index);

    // Nothing else is printed on this path, so standard output holds only the entry's bytes.
    if (o.HasOutput && o.Output == QStringLiteral("-")) {
        cout.write(bytes.constData(), bytes.size());
        return 0;
    }
    // Without -o the entry's own name becomes a file in the current folder:
    // only a bare name, never a path the package chose.
    if (!o.HasOutput && !IsPlainEntryName(name))
        Fail(QStringLiteral("Název položky \"%1\" nelze použít jako název souboru; zadejte -o SOUBOR.").arg(name));
    // The default target uses the name stored in the package rather than the entry argument.
    const QString target = o.HasOutput ? o.Output : name;
    WriteFileAtomically(target, bytes);
    cout << Out(QStringLiteral("%1 (%2 B)\n").arg(target).arg(bytes.size()));
    return 0;
}

int VerifyPackage(const QString& package, const TFwzOptions& o, std::ostream& cout)
{
    TFWZIPWithInfo p;
    p.LoadFromFile(package, o.Password);
    const TFWZIP& fwz = p.FWZ();
    qint64 total = 0;
    // Every entry is read in full so each one is unpacked; the qint64 sum is the total size after
    // unpacking.
    for (int i = 0; i < fwz.FileCount(); ++i) total += fwz.ReadBytes(i).size();
    if (fwz.IndexOf(QStringLiteral("Info")) < 0) Fail(QStringLiteral("Balíček nemá popis (položka \"Info\")!"));
    cout << Out(QStringLiteral("OK: %1, %2 B po rozbalení\n")
                    .arg(CzechPlural(fwz.FileCount(), QStringLiteral("%1 položka"), QStringLiteral("%1 položky"),
                                     QStringLiteral("%1 položek")))
                    .arg(total));
    return 0;
}

int HexInfo(const QString& hexFile, std::ostream& cout)
{
    TIntelHex hex;
    hex.SetIntelhex(ReadIntelHexFile(hexFile));
    // Addresses and size are padded to 5 hex digits, CRC16 to 4 and CRC32 to 8; the size also
    // appears in decimal, e.g. "0x01000 (4096)".
    cout << Out(QStringLiteral("StartAddr: %1\nEndAddr:   %2\nSize:      %3 (%4)\nCRC16:     %5\nCRC32:     %6\n")
                    .arg(Hex(hex.StartAddr(), 5), Hex(hex.EndAddr(), 5), Hex(hex.Size(), 5))
                    .arg(hex.Size())
                    .arg(Hex(hex.CRC16(), 4), Hex(hex.CRC32(), 8)));
    return 0;
}
