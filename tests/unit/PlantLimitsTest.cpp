// The neighbour table as /proc/net/arp shows it, the final status of a search
// that lost something, and the remedy scaled to the plant.
#include "xport/PlantLimits.h"

#include <gtest/gtest.h>

TEST(PlantLimitsTest, PermanentNeighbourEntriesDoNotCountAgainstTheLimit)
{
    // The fourth column holds the flags: 0x2 marks a complete entry and 0x4 a permanent one, so
    // 0x6 is permanent and complete.
    const QByteArray arp =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "192.168.2.1      0x1         0x2         aa:bb:cc:00:00:01     *        qpc0\n"
        "192.168.2.2      0x1         0x6         aa:bb:cc:00:00:02     *        qpc0\n"
        "192.168.2.3      0x1         0x0         00:00:00:00:00:00     *        qpc0\n"  // incomplete: counts
        "192.168.2.4      0x1         0x6         aa:bb:cc:00:00:04     *        qpc0\n"
        "\n";
    // The two 0x6 rows count as permanent. The 0x2 row and the incomplete 0x0 row count as
    // dynamic. The header and the trailing empty line count as nothing.
    const TNeighbourEntries entries = CountNeighbourEntries(arp);
    EXPECT_EQ(entries.dynamic, 2);
    EXPECT_EQ(entries.permanent, 2);
    EXPECT_EQ(CountNeighbourEntries(QByteArray()).dynamic, 0);
    // A header alone gives no entries.
    EXPECT_EQ(CountNeighbourEntries("IP address HW type Flags HW address Mask Device\n").dynamic, 0);
}

TEST(PlantLimitsTest, TheListNearsTheNeighbourLimitAtThreeQuartersAndFillsItAtTheLimit)
{
    const struct {
        int devices, permanent, limit;
        TNeighbourRoom room;
    } cases[] = {
        {767, 0, 1024, TNeighbourRoom::Enough}, {768, 0, 1024, TNeighbourRoom::Near},
        {1023, 0, 1024, TNeighbourRoom::Near},  {1024, 0, 1024, TNeighbourRoom::Full},
        {2000, 0, 1024, TNeighbourRoom::Full},  {2000, 2000, 1024, TNeighbourRoom::Enough},
        {2000, 1100, 1024, TNeighbourRoom::Near}, {12, 0, 8, TNeighbourRoom::Full},
    };
    // The cases fit devices minus permanent entries measured against the limit. 2000 − 2000 = 0 is
    // Enough, and 2000 − 1100 = 900 lies between 768, three quarters of 1024, and 1024, so it is
    // Near. Reaching the limit is Full, and so is passing it, as 12 against 8 does.
    for (const auto& c : cases)
        EXPECT_EQ(NeighbourRoom(c.devices, c.permanent, c.limit), c.room) << c.devices << " " << c.permanent;
}

TEST(PlantLimitsTest, TheFinalStatusNamesEachLoss)
{
    TSearchLosses losses;
    // A fresh record has no loss.
    EXPECT_FALSE(losses.Any());
    losses.missingRecords = 977;
    losses.lostReplies = 421;
    // The closing "!" of the status gives way to a clause that lists each nonzero counter with its
    // count, in this order.
    EXPECT_EQ(IncompleteSearchStatus(QString::fromUtf8("Bylo nalezeno 2000 zařízení!"), losses),
              QString::fromUtf8("Bylo nalezeno 2000 zařízení, seznam však není úplný (bez načteného nastavení: 977, "
                                "ztracené odpovědi: 421)!"));
    losses = {};
    // With only failedSends set, the clause names just that one loss.
    losses.failedSends = 3;
    EXPECT_EQ(IncompleteSearchStatus(QString::fromUtf8("Nebylo nalezeno žádné zařízení!"), losses),
              QString::fromUtf8("Nebylo nalezeno žádné zařízení, seznam však není úplný (neodeslané požadavky: 3)!"));
}

TEST(PlantLimitsTest, TheRemedyIsScaledToThePlant)
{
    struct Case {
        int devices, rmemMax, thresh1, thresh2, thresh3;
    };
    // In all four sizes the second threshold is four times the first and the third is eight times
    // the first. rmem_max stays at 4194304 (4 MiB) up to 2000 devices and is 10485760 (10 MiB) for
    // 5000.
    for (const Case& c : {Case{10, 4194304, 256, 1024, 2048}, Case{1000, 4194304, 512, 2048, 4096},
                          Case{2000, 4194304, 1024, 4096, 8192}, Case{5000, 10485760, 2048, 8192, 16384}}) {
        const TPlantSysctls s = PlantSysctlsFor(c.devices);
        EXPECT_EQ(s.rmemMax, c.rmemMax) << c.devices;
        EXPECT_EQ(s.gcThresh1, c.thresh1) << c.devices;
        EXPECT_EQ(s.gcThresh2, c.thresh2) << c.devices;
        EXPECT_EQ(s.gcThresh3, c.thresh3) << c.devices;
        EXPECT_GE(s.gcThresh1, 128);  // never below the stock values
    }
    // The remedy is the given text, an empty line, and then sysctl commands with the 2000-device
    // values.
    const QString box = LargePlantRemedy(QStringLiteral("Co se stalo."), 2000);
    EXPECT_TRUE(box.startsWith(QStringLiteral("Co se stalo.\n\n")));
    EXPECT_TRUE(box.contains("sysctl -w net.core.rmem_max=4194304\n"
                             "sysctl -w net.ipv4.neigh.default.gc_thresh1=1024\n"
                             "sysctl -w net.ipv4.neigh.default.gc_thresh2=4096\n"
                             "sysctl -w net.ipv4.neigh.default.gc_thresh3=8192\n"));
    // The text also says that the commands are to be run as root.
    EXPECT_TRUE(box.contains(QString::fromUtf8("jako root")));
}
