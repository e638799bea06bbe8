// qra-cli against simulated devices in the test network: what discover
// lists equals what the window's search lists, set writes only the fields
// named, assign-ip moves a device, usage errors send nothing, and a silent
// device gives the Czech message with status 1.
#include "AwaitTask.h"
#include "DevSimProcess.h"
#include "PlantBuilder.h"
#include "RecordingReporter.h"

#include "devicelist/DeviceList.h"
#include "xport/Discovery.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <set>

namespace {

struct TCliRun {
    int status = -1;
    QString out, err;
};

TCliRun Cli(const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(QStringLiteral(QRA_CLI_PATH), args);
    EXPECT_TRUE(p.waitForFinished(timeoutMs)) << args.join(' ').toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

const char* const kMacs[] = {"00-20-4A-C1-00-01", "00-20-4A-C1-00-02", "00-20-4A-C1-00-03"};

QJsonObject Plant()
{
    return SimPlant(QJsonArray{SimDevice(50, kMacs[0], {{"type", "NBQ-200"}, {"description", "Kotelna"}}),
                               SimDevice(51, kMacs[1], {{"type", "PMV-70"}, {"fw", "6.1"}, {"xid", "X6"}}),
                               SimDevice(52, kMacs[2], {{"type", "ZQS-16"}, {"description", "Hala č. 3"}})},
                    QJsonObject{{"restart_ms", 300}});
}

std::set<int> ChangedBytes(const QByteArray& a, const QByteArray& b)
{
    std::set<int> changed;
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) changed.insert(i);
    return changed;
}

class CliNetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.start(Plant())) << sim.errorString().toStdString(); }

    // Lines the simulator received from now on for one device.
    std::size_t Mark() const { return sim.log().size(); }
    int ReceivedSince(std::size_t mark, const QString& mac) const
    {
        int n = 0;
        const auto lines = sim.log();
        for (std::size_t i = mark; i < lines.size(); ++i) n += lines[i].is("in", mac, "") ? 1 : 0;
        return n;
    }

    DevSimProcess sim;
};

}  // namespace

TEST_F(CliNetTest, DiscoverListsWhatTheWindowsSearchLists)
{
    // The window's search, with the window's objects.
    QList<QStringList> window;
    {
        TRecordingReporter activity;
        TDeviceList list;
        TDiscovery discovery(list, activity);
        ASSERT_NO_THROW(discovery.Activate());
        Await(discovery.SearchDevicesBroadcast());
        for (int i = 0; i < list.Count(); ++i) {
            const TDeviceListItem* it = list.Item(i);
            window << QStringList{it->ip, it->mac, it->type, it->desc, it->xver, it->xid};
        }
    }
    ASSERT_EQ(window.size(), 3);

    const TCliRun run = Cli({"discover", "--json", "--full"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QList<QStringList> cli;
    for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        cli << QStringList{o["ip"].toString(), o["mac"].toString(), o["type"].toString(),
                           o["description"].toString(), o["xver"].toString(), o["xid"].toString()};
        EXPECT_TRUE(o["record_loaded"].toBool()) << line.toStdString();
        EXPECT_EQ(o["record"].toObject()["ip"].toString(), o["ip"].toString());
    }
    std::sort(window.begin(), window.end());
    std::sort(cli.begin(), cli.end());
    EXPECT_EQ(cli, window);
    EXPECT_TRUE(cli.contains(QStringList{LanIp(52), kMacs[2], "ZQS-16", QString::fromUtf8("Hala č. 3"), "6.8", "X5"}));
}

TEST_F(CliNetTest, SetWritesExactlyTheNamedFields)
{
    const TCliRun before = Cli({"get", LanIp(50), "--json"});
    ASSERT_EQ(before.status, 0) << before.err.toStdString();
    const QJsonObject fields = QJsonDocument::fromJson(before.out.toUtf8()).object();
    EXPECT_EQ(fields["baud"].toInt(), 9600);
    EXPECT_EQ(fields["ch2.port"].toString(), "10002");
    EXPECT_EQ(fields["description"].toString(), "Kotelna");
    const auto read = sim.waitForLog([](const DevSimLogLine& l) { return l.is("out", kMacs[0], "F9"); });
    ASSERT_TRUE(read);

    const std::size_t mark = Mark();
    const TCliRun set = Cli({"set", LanIp(50), "baud=19200", "ch2.port=10005"});
    ASSERT_EQ(set.status, 0) << set.err.toStdString();
    const auto write = sim.waitForLog([](const DevSimLogLine& l) { return l.is("in", kMacs[0], "FA"); }, mark);
    ASSERT_TRUE(write);
    // Byte 17: channel 1's line speed; byte 68: the low byte of channel 2's port.
    EXPECT_EQ(ChangedBytes(read->bytes.mid(4), write->bytes.mid(4)), (std::set<int>{17, 68}));
    int writes = 0;
    for (const auto& l : sim.log()) writes += l.is("in", kMacs[0], "FA") ? 1 : 0;
    EXPECT_EQ(writes, 1);
}

TEST_F(CliNetTest, UsageErrorsSendNothing)
{
    const std::size_t mark = Mark();
    struct TCase {
        QStringList args;
        const char* message;
    };
    const TCase cases[] = {
        {{"set", LanIp(50), "speed=9600"}, "Neznámé pole: \"speed\""},
        {{"set", LanIp(50), "baud=1234"}, "Neplatná hodnota pole baud: \"1234\""},
        {{"set", LanIp(50), "ch1.port=9999"}, "jsou vyhrazeny"},
        {{"assign-ip", "00-20-4A", LanIp(60)}, "Neplatná MAC adresa"},
        {{"netcfg", LanIp(50)}, "zadejte alespoň jednu"},
        {{"discover", "--range", "10.0.0.9-10.0.0.1"}, "konec rozsahu"},
        {{"frobnicate"}, "Neznámý příkaz"},
    };
    for (const TCase& c : cases) {
        const TCliRun run = Cli(c.args);
        EXPECT_EQ(run.status, 2) << c.args.join(' ').toStdString() << "\n" << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
    }
    RunEventsFor(300);
    for (const char* mac : kMacs) EXPECT_EQ(ReceivedSince(mark, mac), 0) << mac;
}

TEST_F(CliNetTest, AssignIPMovesTheDevice)
{
    const TCliRun run = Cli({"assign-ip", kMacs[1], LanIp(61)}, 90000);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const TCliRun get = Cli({"get", LanIp(61), "--json"});
    ASSERT_EQ(get.status, 0) << get.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(get.out.toUtf8()).object()["ip"].toString(), LanIp(61));
}

TEST(CliSilentDevice, ExitsWithOneAndTheMessage)
{
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant(QJsonArray{SimDevice(70, "00-20-4A-C1-00-70", {{"silent", true}})})))
        << sim.errorString().toStdString();
    const TCliRun run = Cli({"get", LanIp(70)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, QString::fromUtf8("qra-cli: Zařízení (%1) není připojeno!\n").arg(LanIp(70)));
    EXPECT_TRUE(run.out.isEmpty());
}
