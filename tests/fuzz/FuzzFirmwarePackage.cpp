// Feeds arbitrary bytes to the package reader twice: as a package file
// (header, length, check value, cipher) and as the plain ZIP of a package
// whose header and cipher are made to fit, so the ZIP directory, the entries
// and the description are reached too. A bad package must give an error,
// never a crash or an allocation beyond the limits.
#include "app/QraError.h"
#include "firmware/FWZIPWithInfo.h"
#include "firmware/PackagePassword.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

namespace {

void Explore(const QByteArray& file)
{
    QByteArray bytes = file;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    TFWZIPWithInfo package;
    try {
        package.LoadFromStream(stream, QString::fromLatin1(kDefaultPackagePassword));
    } catch (const QraError&) {
        return;
    }
    const TFWZIP& fwz = package.FWZ();
    for (int i = 0; i < fwz.FileCount(); ++i) {
        try {
            if (fwz.ReadBytes(i).size() != fwz.FileSize(i)) __builtin_trap();
            QStringList lines;
            fwz.Read(i, lines);
        } catch (const QraError&) {
        }
    }
    for (const char* type : {"CGI", "WEBM", "FW", ""})
        for (const char* platform : {"", "X5", "0x2240"}) package.VersionOf(type, platform);
    package.GetDescription();
    package.GetInfo();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Explore(input);

    QByteArray payload = input;
    const QByteArray header = BuildFWZHeader(payload);
    EncipherFWZPayload(payload, QString::fromLatin1(kDefaultPackagePassword));
    Explore(header + payload);
    return 0;
}
