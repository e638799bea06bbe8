// The firmware core side by side with the libraries it must keep up with:
// the package check value against zlib's crc32, the package cipher against
// OpenSSL's Blowfish (ECB), the Intel HEX build of a 64 KiB image, and
// opening a package of the size the maker ships (185 KB).
//
//   qra-bench-firmware [--benchmark_repetitions=5 ...]
#define OPENSSL_SUPPRESS_DEPRECATED
#include "firmware/Blowfish.h"
#include "firmware/CRC.h"
#include "firmware/FWZIPWithInfo.h"
#include "firmware/IntelHexTools.h"
#include "firmware/PackagePassword.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kPackageSize = 185 * 1000;

std::vector<unsigned char> RandomBytes(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    std::mt19937 random(42);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

void BM_CalcCRC32(benchmark::State& state)
{
    const auto data = RandomBytes(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(CalcCRC32(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_CalcCRC32)->Arg(1 << 20)->Arg(kPackageSize);

void BM_ZlibCrc32(benchmark::State& state)
{
    const auto data = RandomBytes(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ZlibCrc32)->Arg(1 << 20)->Arg(kPackageSize);

void BM_BlowfishDecrypt(benchmark::State& state)
{
    auto data = RandomBytes(kPackageSize);
    auto key = std::make_unique<TBlowfishKey>();
    BlowfishInit(*key, kDefaultPackagePassword, 7);
    for (auto _ : state) {
        BlowfishDecryptBuffer(*key, data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_BlowfishDecrypt);

void BM_OpenSSLBlowfishDecrypt(benchmark::State& state)
{
    auto data = RandomBytes(kPackageSize);
    BF_KEY key;
    BF_set_key(&key, 7, reinterpret_cast<const unsigned char*>(kDefaultPackagePassword));
    for (auto _ : state) {
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8)
            BF_ecb_encrypt(data.data() + i, data.data() + i, &key, BF_DECRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_OpenSSLBlowfishDecrypt);

void BM_IntelHexBuild64KiB(benchmark::State& state)
{
    const auto image = RandomBytes(64 * 1024);
    QStringList lines;
    for (std::size_t offset = 0; offset < image.size(); offset += 16) {
        const std::size_t segment = offset & ~std::size_t(0xFFFF);
        if ((offset & 0xFFFF) == 0 && offset != 0) {
            const unsigned base = static_cast<unsigned>(segment >> 4);
            const unsigned sum = 2 + 2 + (base >> 8) + (base & 0xFF);
            lines << QStringLiteral(":02000002%1%2").arg(base, 4, 16, QLatin1Char('0')).arg((0x100 - (sum & 0xFF)) & 0xFF, 2, 16, QLatin1Char('0'));
        }
        const unsigned addr = offset & 0xFFFF;
        unsigned sum = 16 + (addr >> 8) + (addr & 0xFF);
        QString line = QStringLiteral(":10") + QStringLiteral("%1").arg(addr, 4, 16, QLatin1Char('0')) + QStringLiteral("00");
        for (int k = 0; k < 16; ++k) {
            line += QStringLiteral("%1").arg(image[offset + k], 2, 16, QLatin1Char('0'));
            sum += image[offset + k];
        }
        lines << line + QStringLiteral("%1").arg((0x100 - (sum & 0xFF)) & 0xFF, 2, 16, QLatin1Char('0'));
    }
    lines << QStringLiteral(":00000001FF");
    auto hex = std::make_unique<TIntelHex>();
    for (auto _ : state) {
        hex->SetIntelhex(lines);
        if (hex->Size() != image.size()) state.SkipWithError("wrong image size");
    }
    state.SetBytesProcessed(state.iterations() * image.size());
}
BENCHMARK(BM_IntelHexBuild64KiB)->Unit(benchmark::kMillisecond);

// A package as large as the largest the maker ships, with images that do
// not compress (firmware rarely does much).
void BM_Open185KBPackage(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.fwz"));
    const QString password = QString::fromLatin1(kDefaultPackagePassword);
    {
        const auto image = RandomBytes(kPackageSize - 2000);
        TFWZIP fwz;
        fwz.CreateArchive(path, password);
        fwz.Add(QStringLiteral("Info"), "[Info]\nDescription=benchmark\nPlatform=ZQ\n[image.bin]\nFileType=CGI\nPlatform=X5\n");
        fwz.Add(QStringLiteral("image.bin"), QByteArray(reinterpret_cast<const char*>(image.data()), image.size()));
        fwz.CloseArchive();
    }
    for (auto _ : state) {
        TFWZIPWithInfo package;
        package.LoadFromFile(path, password);
        benchmark::DoNotOptimize(package.IndexOf(QStringLiteral("CGI"), QStringLiteral("X5")));
    }
    state.SetLabel(std::to_string(QFileInfo(path).size()) + " B");
}
BENCHMARK(BM_Open185KBPackage)->Unit(benchmark::kMillisecond);

// Opening and reading an image as the update will: open, look up, inflate.
void BM_OpenAndReadBuiltInZQ(benchmark::State& state)
{
    const QString password = QString::fromLatin1(kDefaultPackagePassword);
    for (auto _ : state) {
        TFWZIPWithInfo package;
        package.LoadFromResource(QStringLiteral("ZQ"), password);
        benchmark::DoNotOptimize(package.FWZ().ReadBytes(package.IndexOf(QStringLiteral("FW"), QString())));
    }
}
BENCHMARK(BM_OpenAndReadBuiltInZQ)->Unit(benchmark::kMicrosecond);

// The most a package may cost within its limits, as the window would pay it
// if it read packages on its own thread: the whole payload (incompressible,
// so it cannot shrink), 256 entries with the largest description, and the
// largest entry inflated. These are why packages are read on a worker.
QString WriteWorstPackage(const QString& path, int kind)
{
    const QString password = QString::fromLatin1(kDefaultPackagePassword);
    TFWZIP fwz;
    fwz.CreateArchive(path, password);
    if (kind == 0) {
        const auto image = RandomBytes(TFWZIP::MaxPayloadSize - 64 * 1024);
        fwz.Add(QStringLiteral("Info"), "[Info]\nPlatform=ZQ\n");
        fwz.Add(QStringLiteral("image.bin"), QByteArray(reinterpret_cast<const char*>(image.data()), image.size()));
    } else if (kind == 1) {
        QByteArray info = "[Info]\nPlatform=ZQ\n";
        for (int i = 1; info.size() < TFWZIPWithInfo::MaxInfoSize - 64; ++i) info += "[e" + QByteArray::number(i) + "]\nFileType=FW\n";
        fwz.Add(QStringLiteral("Info"), info);
        for (int i = 1; i < TFWZIP::MaxEntryCount; ++i) fwz.Add(QStringLiteral("e%1").arg(i), "x");
    } else {
        fwz.Add(QStringLiteral("Info"), "[Info]\nPlatform=ZQ\n");
        fwz.Add(QStringLiteral("big.bin"), QByteArray(TFWZIP::MaxEntrySize, 'z'));
    }
    fwz.CloseArchive();
    return password;
}

void BM_WorstPackageWithinLimits(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("worst.fwz"));
    const QString password = WriteWorstPackage(path, int(state.range(0)));
    for (auto _ : state) {
        TFWZIPWithInfo package;
        package.LoadFromFile(path, password);
        benchmark::DoNotOptimize(package.IndexOf(QStringLiteral("FW"), QStringLiteral("X5")));
        if (state.range(0) == 2) benchmark::DoNotOptimize(package.FWZ().ReadBytes(1));
    }
    const char* labels[] = {"16 MiB payload", "256 entries, 64 KiB description", "16 MiB entry inflated"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_WorstPackageWithinLimits)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
