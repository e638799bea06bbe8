// Feeds arbitrary bytes to the readers of files the program opens: the
// device list file and INI files (settings, package descriptions). A bad
// file must give an error, never a crash, and what reads must write back.
#include "app/IniFile.h"
#include "app/QraError.h"
#include "devicelist/DeviceListFile.h"

#include <cstddef>
#include <cstdint>

namespace {

// Every name and value of `expected` reads the same from `actual`.
bool SameContent(const TIniFile& expected, const TIniFile& actual)
{
    for (const QString& section : expected.ReadSections()) {
        for (const QString& key : expected.ReadSection(section)) {
            const QString value = expected.ReadString(section, key, QString());
            if (actual.ReadString(section, key, QStringLiteral("<missing>")) != value) return false;
            if (actual.ReadInteger(section, key, 0) != expected.ReadInteger(section, key, 0)) return false;
        }
    }
    return true;
}

// What the reader accepted must save and read back exactly: untouched, after
// every key was written again where it stands, and written into a new file.
void CheckIniRoundTrips(TIniFile ini)
{
    const TIniFile read = ini;
    if (!SameContent(read, TIniFile::FromBytes(ini.ToBytes()))) __builtin_trap();

    TIniFile fresh;
    for (const QString& section : read.ReadSections()) {
        for (const QString& key : read.ReadSection(section)) {
            const QString value = read.ReadString(section, key, QString());
            try {
                ini.WriteString(section, key, value);
                fresh.WriteString(section, key, value);
            } catch (const QraError&) {
                continue;  // a name the format cannot hold, such as "[]": never one the program writes
            }
            if (ini.ReadString(section, key, QString()) != value) __builtin_trap();
        }
    }
    if (!SameContent(read, TIniFile::FromBytes(ini.ToBytes()))) __builtin_trap();
    const TIniFile freshRead = TIniFile::FromBytes(fresh.ToBytes());
    for (const QString& section : fresh.ReadSections())
        for (const QString& key : fresh.ReadSection(section))
            if (freshRead.ReadString(section, key, QStringLiteral("<missing>")) != read.ReadString(section, key, QString()))
                __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const TDeviceListFileContent content = ParseDeviceListFile(bytes);
        // What loads must save and load back the same.
        const QByteArray text = DeviceListFileText(content.rows, QStringLiteral("1.2.3.4"));
        if (ParseDeviceListFile(text).rows != content.rows) __builtin_trap();
    } catch (const QraError&) {
    }
    try {
        CheckIniRoundTrips(TIniFile::FromBytes(bytes));
    } catch (const QraError&) {
    }
    return 0;
}
