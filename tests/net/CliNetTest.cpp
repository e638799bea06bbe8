// qra-cli against simulated devices in the test network: what discover
// lists beside an open window equals what the window's search lists and
// list save takes it, set writes only the fields named and, like describe,
// returns when the device answers again, assign-ip moves a device, usage
// errors send nothing and name the command's help, and a silent
// device gives the Czech message with status 1; update asks what the window
// asks, sends nothing unconfirmed, calls nothing sent a failure, updates a
// device once per batch, and Ctrl-C stops it with word of where the device
// stands.
#include "AwaitTask.h"
#include "DevSimProcess.h"
#include "PlantBuilder.h"
#include "RecordingReporter.h"

#include "app/QraError.h"
#include "devicelist/DeviceList.h"
#include "devicelist/DeviceListFile.h"
#include "xport/Discovery.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

#include <signal.h>

namespace {

// status holds the exit code only when qra-cli exited normally and stays -1 when it crashed or
// hung, so a dead process can never pass for status 0; out and err are the whole of each stream,
// decoded as UTF-8.
struct TCliRun {
    int status = -1;
    QString out, err;
};

// Runs qra-cli once and blocks until it finishes or timeoutMs runs out; an overrun is a test
// failure, but whatever the process wrote is still returned so the caller's checks print it.
TCliRun Cli(const QStringList& args, int timeoutMs = 60000, const QString& input = {}, const QString& lang = {})
{
    QProcess p;
    // A non-empty path becomes standard input; list save reads discover's lines this way.
    if (!input.isEmpty()) p.setStandardInputFile(input);
    // LC_ALL and LC_MESSAGES are removed because either would take precedence over LANG for
    // message texts; with both gone, the LANG passed in alone picks the language of system texts.
    if (!lang.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.insert(QStringLiteral("LANG"), lang);
        p.setProcessEnvironment(env);
    }
    // QRA_CLI_PATH is a build-time macro naming the program under test.
    p.start(QStringLiteral(QRA_CLI_PATH), args);
    EXPECT_TRUE(p.waitForFinished(timeoutMs)) << args.join(' ').toStdString();
    // Both streams are read only after the process has ended, so each holds everything it wrote.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// kMacs[i] belongs to the device built with it in Plant: index 0 is host 50, 1 is 51, 2 is 52, 3
// is 53.
const char* const kMacs[] = {"00-20-4A-C1-00-01", "00-20-4A-C1-00-02", "00-20-4A-C1-00-03", "00-20-4A-C1-00-04"};

// 50 and 53 (no type in its record) take TFTP; 52 is a ZQS-16 whose ZQ
// module never answers, so it passes for an older device.
QJsonObject Plant()
{
    // The second object passed to SimPlant carries restart_ms 300, so commands that wait for a
    // restart come back quickly; CliSlowRestart instead puts 120000 in a single device's record.
    return SimPlant(QJsonArray{SimDevice(50, kMacs[0], {{"type", "NBQ-200"}, {"description", "Kotelna"},
                                                         {"web", QJsonObject{{"version", "1.0"}}}}),
                               SimDevice(51, kMacs[1], {{"type", "PMV-70"}, {"fw", "6.1"}, {"xid", "X6"}}),
                               SimDevice(52, kMacs[2], {{"type", "ZQS-16"}, {"description", "Hala č. 3"}}),
                               SimDevice(53, kMacs[3], {{"web", QJsonObject{{"version", "1.0"}}}})},
                    QJsonObject{{"restart_ms", 300}});
}

// A built-in package as a file a user would pass with --package.
QString PackageFile(const QTemporaryDir& dir, const QString& id)
{
    // An existing copy is reused, because QFile::copy fails when the target is already there and
    // the same package may be asked for more than once in one directory.
    const QString path = dir.filePath(id + ".fwz");
    EXPECT_TRUE(QFile::exists(path) || QFile::copy(":/firmware/" + id + ".fwz", path)) << id.toStdString();
    return path;
}

// Only positions below the shorter length are compared, so extra bytes at the end of one array
// never count: "ABC" against "AXCD" gives {1}.
std::set<int> ChangedBytes(const QByteArray& a, const QByteArray& b)
{
    std::set<int> changed;
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) changed.insert(i);
    return changed;
}

// Each test gets a freshly started simulator with Plant; if it fails to start, SetUp stops the
// test before any command runs.
class CliNetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.start(Plant())) << sim.errorString().toStdString(); }

    // Lines the simulator received from now on for one device.
    std::size_t Mark() const { return sim.log().size(); }
    int ReceivedSince(std::size_t mark, const QString& mac) const
    {
        int n = 0;
        // auto without a reference copies log() once, so the count runs over one snapshot even
        // while the simulator keeps logging.
        const auto lines = sim.log();
        for (std::size_t i = mark; i < lines.size(); ++i) n += lines[i].is("in", mac, "") ? 1 : 0;
        return n;
    }
    // Images the device took by TFTP and ZQ firmware it received since mark.
    int ImagesSince(std::size_t mark, const QString& mac) const
    {
        // A transfer by TFTP and a ZQ image each count as one, whichever way the image went out.
        int n = 0;
        const auto lines = sim.log();
        for (std::size_t i = mark; i < lines.size(); ++i)
            n += lines[i].is("event", mac, "tftp transfer") || lines[i].is("event", mac, "zq image") ? 1 : 0;
        return n;
    }

    // The log indices returned by Mark and passed to the counters refer to this process's log.
    DevSimProcess sim;
};

}  // namespace

TEST_F(CliNetTest, DiscoverBesideTheWindowListsWhatTheWindowsSearchLists)
{
    // The window's search, with the window's objects; the window keeps the
    // devices' port while qra-cli searches.
    TRecordingReporter activity;
    // The window's own list and discovery objects, so the comparison is against what the window
    // would show.
    TDeviceList list;
    TDiscovery discovery(list, activity);
    // Activate takes the devices' UDP port; the rest of the test needs it held while qra-cli runs.
    ASSERT_NO_THROW(discovery.Activate());
    // Await blocks until the broadcast search completes, so the list holds every device that
    // answered.
    Await(discovery.SearchDevicesBroadcast());
    QList<QStringList> window;
    for (int i = 0; i < list.Count(); ++i) {
        const TDeviceListItem* it = list.Item(i);
        // Six fields in the same order as the rows built from qra-cli's JSON and from the saved
        // file, so all three compare directly once sorted.
        window << QStringList{it->ip, it->mac, it->type, it->desc, it->xver, it->xid};
    }
    ASSERT_EQ(window.size(), 4);
    // A second window finds the port taken, and is told so in Czech.
    TDiscovery second(list, activity);
    // Passes only if Activate throws QraError with exactly this text; returning normally means the
    // port was free.
    try {
        second.Activate();
        ADD_FAILURE() << "the port was free";
    } catch (const QraError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QString::fromUtf8("Nelze otevřít UDP port 30718 (0.0.0.0): port už používá jiný program"));
    }

    // Runs while the first discovery still holds the port, so discover must work beside an open
    // window.
    const TCliRun run = Cli({"discover", "--json", "--full"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QList<QStringList> cli;
    // One JSON object per line; SkipEmptyParts drops the empty piece after the final newline.
    for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_EQ(o["schema"], QJsonValue(1)) << line.toStdString();
        cli << QStringList{o["ip"].toString(), o["mac"].toString(), o["type"].toString(),
                           o["description"].toString(), o["xver"].toString(), o["xid"].toString()};
        // With --full each line carries the device record, whose ip must match the line's own.
        EXPECT_TRUE(o["record_loaded"].toBool()) << line.toStdString();
        const QJsonObject record = o["record"].toObject();
        EXPECT_EQ(record["ip"].toString(), o["ip"].toString());
        EXPECT_TRUE(record["ch1"].toObject()["port"].isDouble()) << line.toStdString();
    }
    // Both lists are sorted, as nothing here fixes the order in which devices answer.
    std::sort(window.begin(), window.end());
    std::sort(cli.begin(), cli.end());
    EXPECT_EQ(cli, window);
    // Device 52's version "6.8" and id "X5" are not in its Plant record, yet both sides must
    // report them.
    EXPECT_TRUE(cli.contains(QStringList{LanIp(52), kMacs[2], "ZQS-16", QString::fromUtf8("Hala č. 3"), "6.8", "X5"}));

    // What discover writes, list save reads.
    QTemporaryDir dir;
    QFile lines(dir.filePath("found.json"));
    ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
    lines.write(run.out.toUtf8());
    lines.close();
    // discover's output, saved to a file, becomes list save's standard input.
    const TCliRun save = Cli({"list", "save", dir.filePath("hala.qra")}, 60000, lines.fileName());
    ASSERT_EQ(save.status, 0) << save.err.toStdString();
    EXPECT_TRUE(save.err.endsWith(QString::fromUtf8(": uložena 4 zařízení\n"))) << save.err.toStdString();
    QList<QStringList> saved;
    for (const TDeviceListRow& r : LoadDeviceListFile(dir.filePath("hala.qra")).rows)
        saved << QStringList{r.ip, r.mac, r.type, r.desc, r.xver, r.xid};
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, window);
}

TEST_F(CliNetTest, SetWritesExactlyTheNamedFields)
{
    const TCliRun before = Cli({"get", LanIp(50), "--json"});
    ASSERT_EQ(before.status, 0) << before.err.toStdString();
    const QJsonObject fields = QJsonDocument::fromJson(before.out.toUtf8()).object();
    EXPECT_EQ(fields["baud"].toInt(), 9600);
    EXPECT_EQ(fields["schema"], QJsonValue(1));
    EXPECT_EQ(fields["ch2"].toObject()["port"], QJsonValue(10002));
    EXPECT_EQ(fields["description"].toString(), "Kotelna");
    // The F9 line the device sent while get was reading is kept as the baseline for the write.
    const auto read = sim.waitForLog([](const DevSimLogLine& l) { return l.is("out", kMacs[0], "F9"); });
    ASSERT_TRUE(read);

    // The mark is taken after the read, so the write search cannot match anything earlier.
    const std::size_t mark = Mark();
    const TCliRun set = Cli({"set", LanIp(50), "baud=19200", "ch2.port=10005"});
    ASSERT_EQ(set.status, 0) << set.err.toStdString();
    const auto write = sim.waitForLog([](const DevSimLogLine& l) { return l.is("in", kMacs[0], "FA"); }, mark);
    ASSERT_TRUE(write);
    // Byte 17: channel 1's line speed; byte 68: the low byte of channel 2's port.
    EXPECT_EQ(ChangedBytes(read->bytes.mid(4), write->bytes.mid(4)), (std::set<int>{17, 68}));
    int writes = 0;
    // Counts over the whole log, not from the mark, so exactly one write happened in this test.
    for (const auto& l : sim.log()) writes += l.is("in", kMacs[0], "FA") ? 1 : 0;
    EXPECT_EQ(writes, 1);
}

// Each command is a separate process; if set returned before the restart was over, describe would
// find no device.
TEST_F(CliNetTest, SetAndDescribeWaitForTheRestartSoTheNextCommandFindsTheDevice)
{
    const TCliRun set = Cli({"set", LanIp(50), "baud=19200", "ch1.remote_port=7000"});
    ASSERT_EQ(set.status, 0) << set.err.toStdString();
    const TCliRun describe = Cli({"describe", LanIp(50), QString::fromUtf8("Kotelna sever")});
    ASSERT_EQ(describe.status, 0) << describe.err.toStdString();
    const TCliRun get = Cli({"get", LanIp(50), "--json"});
    ASSERT_EQ(get.status, 0) << get.err.toStdString();
    const QJsonObject fields = QJsonDocument::fromJson(get.out.toUtf8()).object();
    EXPECT_EQ(fields["baud"], QJsonValue(19200));
    EXPECT_EQ(fields["ch1"].toObject()["remote_port"], QJsonValue(7000));
    EXPECT_EQ(fields["description"].toString(), QString::fromUtf8("Kotelna sever"));
}

TEST(CliSlowRestart, SetSaysTheDeviceDidNotAnswerAgain)
{
    DevSimProcess sim;
    // The device's 120 s restart outlasts the 90 s this test waits, so qra-cli must give up by
    // itself and exit with status 1.
    ASSERT_TRUE(sim.start(SimPlant(QJsonArray{SimDevice(71, "00-20-4A-C1-00-71", {{"restart_ms", 120000}})})))
        << sim.errorString().toStdString();
    const TCliRun run = Cli({"set", LanIp(71), "baud=19200"}, 90000);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.endsWith(QString::fromUtf8("qra-cli: Zařízení (%1) se po restartu neozvalo.\n").arg(LanIp(71))))
        << run.err.toStdString();
}

TEST_F(CliNetTest, UsageErrorsSendNothing)
{
    // Taken before any case runs, so a packet from any case, to any device, is caught.
    const std::size_t mark = Mark();
    struct TCase {
        QStringList args;
        const char* message;
    };
    // Every case must exit with status 2 and carry its message; the messages are matched as
    // substrings.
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
        // The help of the command the user typed, or of the program.
        const QString help = c.args[0] == "frobnicate" ? "(qra-cli --help)" : "(qra-cli " + c.args[0] + " --help)";
        EXPECT_TRUE(run.err.endsWith(help + "\n")) << run.err.toStdString();
    }
    // No command: the overview, on standard error.
    const TCliRun bare = Cli({});
    // Without a command, the usage text goes to standard error and standard output stays empty.
    EXPECT_EQ(bare.status, 2);
    EXPECT_TRUE(bare.out.isEmpty());
    EXPECT_TRUE(bare.err.contains(QString::fromUtf8("Použití: qra-cli"))) << bare.err.toStdString();
    // Gives packets that might have been sent time to reach the log before counting.
    RunEventsFor(300);
    for (const char* mac : kMacs) EXPECT_EQ(ReceivedSince(mark, mac), 0) << mac;
}

TEST_F(CliNetTest, AssignIPMovesTheDevice)
{
    // The device is named by MAC, with a longer timeout; the new address is then confirmed by get
    // at host 61.
    const TCliRun run = Cli({"assign-ip", kMacs[1], LanIp(61)}, 90000);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const TCliRun get = Cli({"get", LanIp(61), "--json"});
    ASSERT_EQ(get.status, 0) << get.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(get.out.toUtf8()).object()["ip"].toString(), LanIp(61));
}

// Runs without a simulator: a missing list file needs no device.
TEST(CliLanguage, SystemTextsFollowTheUsersLanguage)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("chybi.qra");
    // Under cs_CZ the system's error text for the missing file must not be the English one; under
    // C.UTF-8 it must be.
    const TCliRun czech = Cli({"list", "load", missing}, 60000, {}, QStringLiteral("cs_CZ.UTF-8"));
    EXPECT_EQ(czech.status, 1);
    EXPECT_FALSE(czech.err.contains("No such file")) << czech.err.toStdString();
    const TCliRun english = Cli({"list", "load", missing}, 60000, {}, QStringLiteral("C.UTF-8"));
    EXPECT_TRUE(english.err.contains("No such file")) << english.err.toStdString();
}

TEST(CliSilentDevice, ExitsWithOneAndTheMessage)
{
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant(QJsonArray{SimDevice(70, "00-20-4A-C1-00-70", {{"silent", true}})})))
        << sim.errorString().toStdString();
    const TCliRun run = Cli({"get", LanIp(70)});
    EXPECT_EQ(run.status, 1);
    // Compared whole, so nothing but this one line may appear on standard error.
    EXPECT_EQ(run.err, QString::fromUtf8("qra-cli: Zařízení (%1) není připojeno!\n").arg(LanIp(70)));
    EXPECT_TRUE(run.out.isEmpty());
}

TEST_F(CliNetTest, TestReportsOnStandardOutput)
{
    const TCliRun run = Cli({"test", LanIp(51)});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QString::fromUtf8("Test komunikace se zařízením (UDP/IP %1:30718) úspěšně dokončen").arg(LanIp(51))))
        << run.out.toStdString();
}

TEST_F(CliNetTest, UpdateSendsTheWebManagerAndReportsTheNewVersion)
{
    // update without an image flag is a usage error.
    const TCliRun usage = Cli({"update", LanIp(50)});
    EXPECT_EQ(usage.status, 2) << usage.err.toStdString();
    const auto mark = Mark();
    const TCliRun run = Cli({"update", LanIp(50), "--webm", "--json"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(o.value("schema"), QJsonValue(1));
    EXPECT_EQ(o.value("webm").toString(), "1.4s");
    EXPECT_EQ(o.value("status").toString(), QString::fromUtf8("Zařízení bylo aktualizováno!"));
    // The transfer named WEB1 must appear in the log from the mark on.
    EXPECT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.what == "tftp transfer" && l.json.value("name") == "WEB1"; },
                               mark, 0));
    // A device without a web server: the transfer fails and says so.
    const TCliRun failed = Cli({"update", LanIp(51), "--webm"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.startsWith(QStringLiteral("qra-cli: %1: ").arg(LanIp(51)))) << failed.err.toStdString();
}

TEST_F(CliNetTest, UpdateFromAListSeveralAtATime)
{
    QTemporaryDir dir;
    const QString list = dir.filePath("plant.qra");
    SaveDeviceListFile(list, {TDeviceListRow{LanIp(50), kMacs[0], "NBQ-200", "", "", ""},
                              TDeviceListRow{LanIp(51), kMacs[1], "PMV-70", "", "", ""}},
                       "test");
    // Two jobs over devices 50 and 51: one success on standard output, one failure on standard
    // error, overall status 1.
    const TCliRun run = Cli({"update", "--from-list", list, "--jobs", "2", "--webm"});
    EXPECT_EQ(run.status, 1);  // one of the two has no web server
    EXPECT_TRUE(run.out.startsWith(LanIp(50) + QString::fromUtf8(": Zařízení bylo aktualizováno!"))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("qra-cli: %1: ").arg(LanIp(51)))) << run.err.toStdString();
    // Zero jobs is rejected as a usage error.
    EXPECT_EQ(Cli({"update", "--from-list", list, "--jobs", "0", "--webm"}).status, 2);
}

TEST_F(CliNetTest, UpdateAsksWhatTheWindowAsksAndSendsOnlyWithForce)
{
    QTemporaryDir dir;
    struct TCase {
        int octet;
        const char* mac;
        const char* package;
        const char* question;
    };
    const TCase cases[] = {
        {50, kMacs[0], "NBQ400", "Pozor, chystáte se do zařízení <NBQ-200> nahrát soubory určené pro <NBQ-400>!"},
        {53, kMacs[3], "TQV500",
         "Pozor, chystáte se přeprogramovat zařízení neznámého typu a nahrát do něj soubory určené pro <TQV-500, TQV-mini>!"},
    };
    for (const TCase& c : cases) {
        // The same arguments run twice, the second time with --force appended.
        const QStringList args{"update", LanIp(c.octet), "--package", PackageFile(dir, c.package), "--webm"};
        auto mark = Mark();
        const TCliRun refused = Cli(args);
        // Without --force the question leads to status 1, the message names --force, and no image
        // reaches the device.
        EXPECT_EQ(refused.status, 1) << c.octet << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QString::fromUtf8(c.question))) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains("--force")) << refused.err.toStdString();
        RunEventsFor(300);
        EXPECT_EQ(ImagesSince(mark, c.mac), 0) << c.octet;

        // A new mark, so the forced transfer is found only among lines after the refused run.
        mark = Mark();
        const TCliRun forced = Cli(args + QStringList{"--force"});
        EXPECT_EQ(forced.status, 0) << c.octet << forced.err.toStdString();
        // Even when forced, the question still goes to standard error.
        EXPECT_TRUE(forced.err.contains(QString::fromUtf8(c.question))) << forced.err.toStdString();
        EXPECT_TRUE(sim.waitForLog([&](const DevSimLogLine& l) { return l.is("event", c.mac, "tftp transfer"); }, mark));
    }
    // The device's own family in a file: no question.
    const TCliRun own = Cli({"update", LanIp(50), "--package", PackageFile(dir, "NBQ"), "--webm"});
    EXPECT_EQ(own.status, 0) << own.err.toStdString();
    EXPECT_FALSE(own.err.contains("Pozor")) << own.err.toStdString();
}

TEST_F(CliNetTest, UpdateThatSendsNothingFailsAndNamesTheImage)
{
    struct TCase {
        int octet;
        const char* mac;
        QStringList flags;
        const char* message;
        int images;
    };
    const TCase cases[] = {
        {50, kMacs[0], {"--fw"}, "Nic nebylo odesláno: pro toto zařízení chybí obraz FW", 0},
        {52, kMacs[2], {"--fw"}, "Nic nebylo odesláno: pro toto zařízení chybí obraz FW", 0},  // silent ZQ module
        {50, kMacs[0], {"--webm", "--fw"}, "Odesláno jen WEBM, ale pro toto zařízení chybí obraz FW", 1},
    };
    for (const TCase& c : cases) {
        const auto mark = Mark();
        const TCliRun run = Cli(QStringList{"update", LanIp(c.octet)} + c.flags);
        EXPECT_EQ(run.status, 1) << c.octet << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("qra-cli: %1: ").arg(LanIp(c.octet)) + QString::fromUtf8(c.message)))
            << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(QString::fromUtf8("Zařízení bylo aktualizováno!"))) << run.out.toStdString();
        RunEventsFor(300);
        EXPECT_EQ(ImagesSince(mark, c.mac), c.images) << c.octet;
    }
}

TEST_F(CliNetTest, UpdateFromAListTakesEachDeviceOnce)
{
    QTemporaryDir dir;
    const QString list = dir.filePath("twice.qra");
    // One device, the second time with a leading zero.
    const QString same = LanIp(50).section('.', 0, 2) + ".050";
    SaveDeviceListFile(list, {TDeviceListRow{LanIp(50), kMacs[0], "NBQ-200", "", "", ""},
                              TDeviceListRow{same, kMacs[0], "NBQ-200", "", "", ""}},
                       "test");
    const auto mark = Mark();
    const TCliRun run = Cli({"update", "--from-list", list, "--jobs", "2", "--webm"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Updated once, with a warning naming the repetition, and one image counted for the device.
    EXPECT_EQ(run.out.count(QString::fromUtf8("Zařízení bylo aktualizováno!")), 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8("vícekrát"))) << run.err.toStdString();
    RunEventsFor(300);
    EXPECT_EQ(ImagesSince(mark, kMacs[0]), 1);
}

TEST_F(CliNetTest, InterruptDuringTheRestartWaitSaysWhereTheDeviceStands)
{
    const auto mark = Mark();
    QProcess cli;
    cli.start(QStringLiteral(QRA_CLI_PATH), {"update", LanIp(50), "--cgi"});
    ASSERT_TRUE(cli.waitForStarted());
    // The image is in; the program now waits 15 s for the restart.
    ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.is("event", kMacs[0], "restart begin"); }, mark, 30000));
    // Marked just before the signal, so anything the device receives afterwards counts.
    const auto interrupted = Mark();
    ASSERT_EQ(::kill(pid_t(cli.processId()), SIGINT), 0);
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 130 means qra-cli handled SIGINT and ended itself instead of being
    // killed by it.
    EXPECT_EQ(cli.exitCode(), 130);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_TRUE(err.contains(QString::fromUtf8("qra-cli: Přerušeno během restartu zařízení %1. Odesláno celé: CGI.").arg(LanIp(50))))
        << err.toStdString();
    EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
    // Stopped, not run on: no reconnection query reached the device.
    RunEventsFor(300);
    // After the interrupt the device received nothing, so no query to reconnect went out.
    EXPECT_EQ(ReceivedSince(interrupted, kMacs[0]), 0);
}
