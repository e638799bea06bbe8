// Feeds arbitrary bytes to the readers of files the program opens: the
// device list file and INI files (settings, package descriptions). A bad
// file must give an error, never a crash, and what reads must write back.
#include "app/IniFile.h"
#include "app/QraError.h"
#include "devicelist/DeviceListFile.h"

#include <cstddef>
#include <cstdint>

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
        TIniFile ini = TIniFile::FromBytes(bytes);
        for (const QString& section : ini.ReadSections())
            for (const QString& key : ini.ReadSection(section)) (void)ini.ReadInteger(section, key, 0);
        (void)ini.ToBytes();
    } catch (const QraError&) {
    }
    return 0;
}
