/*
 * Works out what a large plant needs from a Linux machine and how to say it. It reads the
 * neighbour-table limit and the ARP entries from /proc, and judges whether a number of devices
 * fits the table. It also derives the receive buffer and neighbour thresholds to recommend, and
 * words the status of an incomplete search and the remedy text. The functions keep no state; an
 * unreadable /proc file yields no limit or no entries.
 */
#include "xport/PlantLimits.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace {

QByteArray ReadProcFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    // An unreadable file gives an empty array: ReadNeighbourLimit then returns nullopt and
    // CountNeighbourEntries counts nothing.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();  // /proc files report no size; readAll reads to the end
}

constexpr int kArpFlagPermanent = 0x04;  // ATF_PERM

// Smallest power of two not below the value; values up to 1 give 1, and 2512 gives 4096.
int NextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value) power *= 2;
    return power;
}

}  // namespace

std::optional<int> ReadNeighbourLimit()
{
    bool ok = false;
    const int limit = ReadProcFile("/proc/sys/net/ipv4/neigh/default/gc_thresh3").trimmed().toInt(&ok);
    // A missing, unparsable or non-positive value means no limit is known.
    if (!ok || limit <= 0) return std::nullopt;
    return limit;
}

TNeighbourEntries CountNeighbourEntries(const QByteArray& procNetArp)
{
    // "IP address  HW type  Flags  HW address  Mask  Device", a header line first.
    TNeighbourEntries entries;
    const QList<QByteArray> lines = procNetArp.split('\n');
    // Starting at 1 skips the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified collapses runs of spaces so the columns split on single spaces; short lines,
        // such as the empty one after the final newline, are skipped.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 4) continue;
        bool ok = false;
        // The Flags column is parsed as hexadecimal; a line whose flags do not parse is not
        // counted.
        const int flags = fields[2].toInt(&ok, 16);
        if (!ok) continue;
        // Permanent entries are counted apart because NeighbourRoom subtracts them from the
        // devices.
        if (flags & kArpFlagPermanent) ++entries.permanent;
        else ++entries.dynamic;
    }
    return entries;
}

TNeighbourEntries ReadNeighbourEntries() { return CountNeighbourEntries(ReadProcFile("/proc/net/arp")); }

TNeighbourRoom NeighbourRoom(int devices, int permanentEntries, int limit)
{
    // With 1000 devices, 24 permanent entries and a limit of 1024, needing is 976, at least 1024 −
    // 256 = 768, so Near; with 1100 devices, 1076 ≥ 1024 gives Full.
    const int needing = devices - permanentEntries;
    if (needing >= limit) return TNeighbourRoom::Full;
    if (needing >= limit - limit / 4) return TNeighbourRoom::Near;
    return TNeighbourRoom::Enough;
}

QString IncompleteSearchStatus(const QString& foundText, const TSearchLosses& losses)
{
    QString base = foundText;
    while (base.endsWith(QLatin1Char('!'))) base.chop(1);
    QStringList parts;
    if (losses.missingRecords > 0) parts << QStringLiteral("bez načteného nastavení: %1").arg(losses.missingRecords);
    if (losses.lostReplies > 0) parts << QStringLiteral("ztracené odpovědi: %1").arg(losses.lostReplies);
    if (losses.failedSends > 0) parts << QStringLiteral("neodeslané požadavky: %1").arg(losses.failedSends);
    return QStringLiteral("%1, seznam však není úplný (%2)!").arg(base, parts.join(QStringLiteral(", ")));
}

int ReceiveBufferFor(int devices)
{
    constexpr int kMiB = 1024 * 1024;
    // 2048 bytes per device, rounded up to whole MiB, at least 4 MiB: 3000 devices want 6,144,000
    // bytes, giving 6 MiB. Negative counts act as 0, and qint64 keeps the product from
    // overflowing.
    const qint64 wanted = qint64(std::max(devices, 0)) * 2048;
    return int(std::max<qint64>(4 * kMiB, (wanted + kMiB - 1) / kMiB * kMiB));
}

TPlantSysctls PlantSysctlsFor(int devices)
{
    // Room for twice the plant and the machine's own neighbours, in the
    // stock proportions 1 : 4 : 8.
    TPlantSysctls s;
    s.rmemMax = ReceiveBufferFor(devices);
    // With 1000 devices, 2 × 1256 = 2512 rounds up to 4096, so gc_thresh2 is 2048 and gc_thresh1
    // is 512. Small plants get the floor of 2048.
    s.gcThresh3 = std::max(2048, NextPowerOfTwo(2 * (std::max(devices, 0) + 256)));
    s.gcThresh2 = s.gcThresh3 / 2;
    s.gcThresh1 = s.gcThresh3 / 8;
    return s;
}

QString LargePlantRemedy(const QString& what, int devices)
{
    // The commands carry the same numbers PlantSysctlsFor gives for this device count.
    const TPlantSysctls s = PlantSysctlsFor(devices);
    return what +
           QStringLiteral("\n\nPříčinou jsou limity operačního systému pro velké sítě: vyrovnávací paměť pro příjem "
                          "(net.core.rmem_max) pojme jen několik set odpovědí najednou a tabulka sousedů (ARP, "
                          "net.ipv4.neigh.default.gc_thresh3) jen omezený počet zařízení, se kterými počítač "
                          "komunikuje; co se do nich nevejde, systém bez varování zahodí.\n\n"
                          "Správce systému (root) je pro %1 zařízení zvětší příkazy:\n\n"
                          "sysctl -w net.core.rmem_max=%2\n"
                          "sysctl -w net.ipv4.neigh.default.gc_thresh1=%3\n"
                          "sysctl -w net.ipv4.neigh.default.gc_thresh2=%4\n"
                          "sysctl -w net.ipv4.neigh.default.gc_thresh3=%5\n\n"
                          "Trvale platí, zapíší-li se tytéž řádky bez \"sysctl -w\" do souboru "
                          "/etc/sysctl.d/90-qra.conf. Program spuštěný jako root si vyrovnávací paměť pro příjem "
                          "zvětší sám, tabulku sousedů je však třeba zvětšit vždy. Poté hledání zopakujte.")
               .arg(devices)
               .arg(s.rmemMax)
               .arg(s.gcThresh1)
               .arg(s.gcThresh2)
               .arg(s.gcThresh3);
}
