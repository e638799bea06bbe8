// Updating devices over the test network against qra-devsim: identification
// of every device type, CGI/CPK and WebM images by TFTP (as the simulator
// received them), the restart wait and reconnection, ZQ controller firmware,
// and the failures the user must be told about. One upload also goes to
// tftpd-hpa, the real server.
#include "AwaitTask.h"
#include "DevSimProcess.h"
#include "ErrorOf.h"
#include "PlantBuilder.h"
#include "ScriptedDialogs.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "devicesetup/DeviceInfoRequest.h"
#include "firmware/CRC.h"
#include "app/CurlRunner.h"
#include "firmware/PackagePassword.h"
#include "firmware/XPortUpdate.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Upper bound in milliseconds for waiting on a simulator log entry after an update.
constexpr int kWaitMs = 15000;

// One activity shared by all tests in this file, constructed at namespace scope before any test
// runs.
TActivity activity;

// Each timeout is cut to 800 ms for XPort and ZQ and 2000 ms for HTTP and TFTP, and the restart
// polling steps to 3 ms. Fault cases therefore end quickly against the simulator.
TXPortUpdateTimings FastTimings()
{
    TXPortUpdateTimings t;
    t.XPortTimeoutMs = 800;
    t.HttpTimeoutMs = 2000;
    t.TftpTimeoutMs = 2000;
    t.RestartStepMs = 3;
    t.ZQ.UdpTimeoutMs = 800;
    t.ZQ.ReplyTimeoutMs = 800;
    t.ZQ.RestartStepMs = 3;
    return t;
}

// CalcCRC32's result is bit-inverted to give the value the simulator logs. It is compared as
// lowercase hex without leading zeros, which is what QString::number with base 16 produces.
quint32 UsualCrc32(const QByteArray& bytes) { return ~CalcCRC32(bytes.constData(), std::size_t(bytes.size())); }

// The version field is set to 1.3s unless the caller supplied one, and other fields pass through.
// For example, Web() gives {version: "1.3s"}, and Web({{"info", …}}) keeps info and adds version
// 1.3s.
QJsonObject Web(QJsonObject fields = {}) { fields.insert("version", fields.value("version").toString("1.3s")); return fields; }

// One simulator process serves the whole suite, so its log is shared. Each test takes a mark of
// the log length before acting and searches only after it.
class UpdateNet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Device 22's module reports platform 0x2240, firmware 300 and CGI version 6.8.0s. These
        // are the values the identification table expects for octet 22.
        const QJsonObject zq{{"platform", "0x2240"}, {"name", "ZQS-16"}, {"fw", 300}, {"address", 5}, {"desc", "Kotelna"},
                             {"ver_cgi", "6.8.0s"}, {"ver_xpt", "X5"}};
        // Octets 21 to 37 each stand for one case. Device 27 has a broken manifest, 36 and 37
        // endless answers, and 28 goes silent after an update. Device 29 has an unknown type, 30
        // reports xid X9, and 31 has no services. Devices 32 to 35 each carry one ZQ fault.
        const QJsonArray devices{
            SimDevice(21, "00-20-4A-00-00-21", {{"type", "PMV-70"}, {"web", Web()}, {"fw_ext_version", "V6.7.0.0"}}),
            SimDevice(22, "00-20-4A-00-00-22", {{"type", "ZQS-16"}, {"web", Web()}, {"zq", zq}}),
            SimDevice(23, "00-20-4A-00-00-23", {{"type", "ZQR-8"}, {"zq", QJsonObject{{"platform", 0}, {"name", "ZQR"}}}}),
            SimDevice(24, "00-20-4A-00-00-24", {{"type", "NBQ-TQV"}, {"web", Web()},
                                                {"device_info", QJsonObject{{"ver_cgi", "6.8.0t"}, {"ver_tqv", 3170905}, {"tqv_connected", 1}}}}),
            SimDevice(25, "00-20-4A-00-00-25", {{"type", "NBQ-400"}, {"web", Web({{"info", QJsonObject{{"ver_cgi", "6.8.0n"}}}})}}),
            SimDevice(26, "00-20-4A-00-00-26", {{"type", "TQV-500"}, {"device_info", QJsonObject{{"ver_cgi", "5.1"}, {"ver_tqv", 12}}}}),
            SimDevice(27, "00-20-4A-00-00-27", {{"type", "NBQ-100"}, {"web", QJsonObject{{"manifest", "broken"}}}}),
            SimDevice(28, "00-20-4A-00-00-28", {{"type", "NBQ-200"}, {"web", Web({{"silent_after_update", true}})}}),
            SimDevice(29, "00-20-4A-00-00-29", {{"type", "FOO-1"}}),
            SimDevice(30, "00-20-4A-00-00-30", {{"type", "NBQ-100"}, {"xid", "X9"}, {"web", Web()}}),
            SimDevice(31, "00-20-4A-00-00-31", {{"type", "NBQ-100"}}),  // no services: tftpd-hpa takes its port 69
            SimDevice(32, "00-20-4A-00-00-32", {{"type", "ZQS-8"}, {"zq", QJsonObject{{"platform", "0x2240"}, {"bad_checksum_reply", 3}}}}),
            SimDevice(33, "00-20-4A-00-00-33", {{"type", "ZQS-8"}, {"zq", QJsonObject{{"platform", "0x2240"}, {"refuse_block", 2}}}}),
            SimDevice(34, "00-20-4A-00-00-34", {{"type", "ZQS-8"}, {"zq", QJsonObject{{"platform", "0x2240"}, {"silent_after_restart", true}}}}),
            SimDevice(35, "00-20-4A-00-00-35", {{"type", "ZQS-8"}, {"zq", QJsonObject{{"platform", "0x2240"}, {"bldr_after_upload", 7}}}}),
            SimDevice(36, "00-20-4A-00-00-36", {{"type", "NBQ-100"}, {"web", QJsonObject{{"manifest", "endless"}}}}),
            SimDevice(37, "00-20-4A-00-00-37", {{"type", "NBQ-400"}, {"web", QJsonObject{{"manifest", "endless"}, {"info", "endless"}}}}),
        };
        // The suite-wide simulator and temporary directory are allocated here and deleted in
        // TearDownTestSuite.
        sim = new DevSimProcess;
        serialDir = new QTemporaryDir;
        // --zq-serial passes a file path inside serialDir to the simulator. ZQSerialPath later
        // reads that file back.
        ASSERT_TRUE(sim->start(SimPlant(devices, {{"restart_ms", 300}}),
                               {"--zq-serial", serialDir->filePath("zq-serial")}))
            << sim->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        // Pointers go back to nullptr so no later use reaches a deleted simulator.
        delete sim;
        sim = nullptr;
        delete serialDir;
    }
    // Returns the trimmed content of serialDir's zq-serial file, read as Latin-1. It returns an
    // empty string if the file cannot be opened.
    static QString ZQSerialPath()
    {
        QFile file(serialDir->filePath("zq-serial"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
    }
    static DevSimProcess* sim;
    static QTemporaryDir* serialDir;
};

DevSimProcess* UpdateNet::sim = nullptr;
QTemporaryDir* UpdateNet::serialDir = nullptr;

TEST_F(UpdateNet, IdentifiesEveryDeviceType)
{
    // Each row gives one device octet and everything identification must produce for it.
    struct Case {
        int octet;
        QString type, id, cgi, fw, webm, platform, status;
        // package is -1 where no package matches, as for the unknown type FOO-1.
        int package;
    };
    const Case cases[] = {
        {21, "PMV-70", "NBQ", "", "", "1.3s", "", "Zaškrtněte, co chcete aktualizovat...", 0},
        {22, "ZQS-16", "ZQ", "6.8.0s", "300", "1.3s", "0x2240", "Zaškrtněte, co chcete aktualizovat...", 4},
        {23, "ZQR-8", "NBQ", "", "100", "", "0x0000", "Zaškrtněte, co chcete aktualizovat...", 0},
        {24, "NBQ-TQV", "NBQTQV", "6.8.0t", "3170905", "1.3s", "", "Zaškrtněte, co chcete aktualizovat...", 1},
        {25, "NBQ-400", "NBQ400", "6.8.0n", "", "1.3s", "", "Zaškrtněte, co chcete aktualizovat...", 2},
        {26, "TQV-500", "TQV500", "5.1", "12", "", "", "Zaškrtněte, co chcete aktualizovat...", 3},
        {27, "NBQ-100", "NBQ", "", "", "", "", "Zaškrtněte, co chcete aktualizovat...", 0},  // broken manifest: no WebM
        {36, "NBQ-100", "NBQ", "", "", "", "", "Zaškrtněte, co chcete aktualizovat...", 0},  // endless manifest: cut off
        {29, "FOO-1", "", "", "", "", "", "Neznámý typ zařízení (FOO-1)!", -1},
    };
    for (const Case& c : cases) {
        // A fresh TXPortUpdate per row keeps one device's read state from leaking into the next.
        TXPortUpdate update(activity, kDefaultPackagePassword, kDefaultZQAccessCode, FastTimings());
        update.Reset(LanIp(c.octet));
        Await(update.ReadDevice());
        const TXPortDeviceInfo& info = update.Info();
        // Even the broken-manifest, endless-manifest and unknown-type rows count as loaded. Their
        // differences show only in the fields and the status.
        EXPECT_TRUE(update.DeviceInfoLoaded()) << c.octet;
        EXPECT_EQ(info.Type, c.type) << c.octet;
        EXPECT_EQ(info.ID, c.id) << c.octet;
        EXPECT_EQ(info.VerCGI, c.cgi) << c.octet;
        EXPECT_EQ(info.VerFW, c.fw) << c.octet;
        EXPECT_EQ(info.VerWebM, c.webm) << c.octet;
        EXPECT_EQ(info.Platform, c.platform) << c.octet;
        // Every row expects XPort identification X5.
        EXPECT_EQ(info.XPortID, "X5") << c.octet;
        EXPECT_EQ(update.Status(), c.status) << c.octet;
        EXPECT_EQ(update.SelectedPackage(), c.package) << c.octet;
    }
}

TEST_F(UpdateNet, CgiImageByTftpThenRestartReconnectionAndTheNewVersion)
{
    const QString mac = "00-20-4A-00-00-21";
    TXPortUpdate update(activity, kDefaultPackagePassword, kDefaultZQAccessCode, FastTimings());
    update.Reset(LanIp(21));
    Await(update.ReadDevice());
    // Before the update, the CPK version comes from the device's fw_ext_version. The package
    // offers 6.8.1s.
    EXPECT_EQ(update.Info().VerCPK, "V6.7.0.0");
    EXPECT_EQ(update.PackageInfo().VerCGI, "6.8.1s");
    TFWZIPWithInfo package;
    package.LoadFromResource("NBQ", kDefaultPackagePassword);
    // The package's CGI entry for XPort X5 is read here. Its length and checksum are what the
    // simulator must log.
    const QByteArray image = package.FWZ().ReadBytes(package.IndexOf("CGI", "X5"));

    QList<int> progress;
    // Progress and status signals are recorded throughout RunUpdate for the checks afterwards.
    QObject::connect(&update, &TXPortUpdate::progressChanged, [&](int p) { progress << p; });
    QStringList statuses;
    QObject::connect(&update, &TXPortUpdate::statusChanged, [&](const QString& s) { statuses << s; });
    const auto mark = sim->log().size();
    // The flag pattern (true, false, false) uploads only the CGI image, which forces the restart
    // and reconnection steps.
    Await(update.RunUpdate(true, false, false));

    // The simulator logs what it received. Name X5, block size 1500, tsize and size must equal the
    // image length, and crc32 its checksum.
    const auto transfer = sim->waitForLog([&](const DevSimLogLine& l) { return l.is("event", mac, "tftp transfer"); }, mark, kWaitMs);
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->json.value("name").toString(), "X5");
    EXPECT_EQ(transfer->json.value("blksize").toInt(), 1500);
    EXPECT_EQ(transfer->json.value("tsize").toInt(), image.size());
    EXPECT_EQ(transfer->json.value("size").toInt(), image.size());
    EXPECT_EQ(transfer->json.value("crc32").toString(), QString::number(UsualCrc32(image), 16));
    // A wait of 0 checks only what was already logged since the mark. The restart must have begun.
    EXPECT_TRUE(sim->waitForLog([&](const DevSimLogLine& l) { return l.is("event", mac, "restart begin"); }, mark, 0));
    EXPECT_TRUE(statuses.contains("Probíhá aktualizace CGI..."));
    EXPECT_TRUE(statuses.contains("Probíhá restart..."));
    EXPECT_TRUE(statuses.contains("Obnova spojení..."));
    EXPECT_EQ(update.Status(), "Zařízení bylo aktualizováno!");
    EXPECT_EQ(update.Info().VerCPK, "6.8.1s");  // the version the image carried
    // Progress must have reached 100 at some point of the run.
    EXPECT_TRUE(progress.contains(100));
    EXPECT_FALSE(update.Uploading());
}

// WebM alone goes by TFTP as WEB1 and takes no restart. There is no restart status and no restart
// entry in the log.
TEST_F(UpdateNet, WebManagerOnlyHasNoRestartWait)
{
    const QString mac = "00-20-4A-00-00-24";
    TXPortUpdate update(activity, kDefaultPackagePassword, kDefaultZQAccessCode, FastTimings());
    update.Reset(LanIp(24));
    Await(update.ReadDevice());
    QStringList statuses;
    QObject::connect(&update, &TXPortUpdate::statusChanged, [&](const QString& s) { statuses << s; });
    const auto mark = sim->log().size();
    Await(update.RunUpdate(false, true, false));
    const auto transfer = sim->waitForLog([&](const DevSimLogLine& l) { return l.is("event", mac, "tftp transfer"); }, mark, kWaitMs);
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->json.value("name").toString(), "WEB1");
    EXPECT_FALSE(statuses.contains("Probíhá restart..."));
    EXPECT_FALSE(sim->waitForLog([&](const DevSimLogLine& l) { return l.is("event", mac, "restart begin"); }, mark, 0));
    // The new WebM version, 2.2s, is read back without any reconnection wait.
    EXPECT_EQ(update.Info().VerWebM, "2.2s");
}

// Device 22 reports firmware 300 and the package holds 310. The third flag sends the firmware by
// UDP, and the simulator logs the image with crc_ok.
TEST_F(UpdateNet, ZQFirmwareOverUdp)
{
    const QString mac = "00-20-4A-00-00-22";
    TXPortUpdate update(activity, kDefaultPackagePassword, kDefaultZQAccessCode, FastTimings());
    update.Reset(LanIp(22));
    Await(update.ReadDevice());
    EXPECT_EQ(update.PackageInfo().VerFW, "310");
    const auto mark = sim->log().size();
    Await(update.RunUpdate(false, false, true));
    const auto image = sim->waitForLog([&](const DevSimLogLine& l) { return l.is("event", mac, "zq image"); }, mark, kWaitMs);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->json.value("crc_ok").toBool());
    EXPECT_EQ(update.Info().VerFW, "310");
    EXPECT_EQ(update.Status(), "Zařízení bylo aktualizováno!");
}

// The firmware lines for platform 0x2240 are sent through the simulator's serial path instead of
// the network.
TEST_F(UpdateNet, ZQFirmwareOverTheSerialLine)
{
    const QString mac = "00-20-4A-00-00-22";
    TFWZIPWithInfo package;
    package.LoadFromResource("ZQ", kDefaultPackagePassword);
    QStringList lines;
    package.FWZ().Read(package.IndexOf("FW", "0x2240"), lines);
    TZQModule zq(activity, kDefaultZQAccessCode, FastTimings().ZQ);
    // Port number 7 is mapped to the simulator's serial path, so opening COM7 reaches it.
    zq.SetPortPaths({{7, ZQSerialPath()}});
    zq.OpenPort("", "COM7");
    const auto mark = sim->log().size();
    Await(zq.UploadFirmWare(lines));
    const auto image = sim->waitForLog([&](const DevSimLogLine& l) { return l.is("event", mac, "zq image"); }, mark, kWaitMs);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->json.value("crc_ok").toBool());
    EXPECT_TRUE(sim->waitForLog([&](const DevSimLogLine& l) { return l.is("event", mac, "zq serial frame"); }, mark, 0));
    EXPECT_EQ(zq.DeviceVersionFW(), "310");
    // Over the serial line no JSON request is made, so the CGI version stays empty.
    EXPECT_EQ(zq.DeviceVersionCGI(), "");  // no JSON request on a serial line
    zq.ClosePort();
}

TEST_F(UpdateNet, ZQModuleFaults)
{
    TFWZIPWithInfo package;
    package.LoadFromResource("ZQ", kDefaultPackagePassword);
    QStringList lines;
    package.FWZ().Read(package.IndexOf("FW", "0x2240"), lines);
    // Each row pairs a faulty device with the error the upload must raise. <no error> is expected
    // where the fault is recovered from.
    const std::pair<int, std::string> cases[] = {
        {32, "<no error>"},  // one bad checksum: the block is sent again
        {33, "Chyba (4) zápisu FW!"},
        {34, "Zařízení po aktualizaci FirmWare neodpovídá!"},  // silent after the restart: no success
        {35, "Aktualizace FirmWare se nezdařila, kód chyby: 7!"},
    };
    for (const auto& [octet, error] : cases) {
        TZQModule zq(activity, kDefaultZQAccessCode, FastTimings().ZQ);
        // Port 10001 on each device is where the module is opened over the network.
        zq.OpenPort(LanIp(octet), "10001");
        EXPECT_EQ(ErrorOf([&] { Await(zq.UploadFirmWare(lines)); }), error) << octet;
        // Only device 34 stays silent after the restart. Its module name must remain empty.
        if (octet == 34) EXPECT_EQ(zq.DeviceName(), "") << "the module stayed silent";
    }
}

// Device 21 is type PMV-70. Package 1 is for NBQ-TQV, so selecting it must warn and produce the
// confirmation question.
TEST_F(UpdateNet, PackageOfAnotherTypeIsWarnedAbout)
{
    TXPortUpdate update(activity, kDefaultPackagePassword, kDefaultZQAccessCode, FastTimings());
    update.Reset(LanIp(21));
    Await(update.ReadDevice());
    // With the matching package selected after reading, no question is needed.
    EXPECT_EQ(update.MismatchQuestion(), "");
    Await(update.SelectPackage(1));
    EXPECT_EQ(update.Status(), "--- Pozor, nesouhlasí typ zařízení! ---");
    EXPECT_EQ(update.MismatchQuestion(),
              "Pozor, chystáte se do zařízení <PMV-70> nahrát soubory určené pro <NBQ-TQV>!\r\n\r\nOpravdu to chcete provést?");
    // Nothing goes out unless the question was asked and answered yes.
    const auto mark = sim->log().size();
    // Without confirmation RunUpdate fails before sending anything. After a declined ConfirmUpdate
    // it fails the same way.
    EXPECT_EQ(ErrorOf([&] { Await(update.RunUpdate(false, true, false)); }), "Aktualizace nebyla potvrzena, nic nebylo odesláno!");
    TScriptedDialogs dialogs;
    dialogs.answerOK = false;
    EXPECT_FALSE(update.ConfirmUpdate(dialogs));
    EXPECT_EQ(ErrorOf([&] { Await(update.RunUpdate(false, true, false)); }), "Aktualizace nebyla potvrzena, nic nebylo odesláno!");
    // ConfirmUpdate asked exactly one question, the mismatch text.
    EXPECT_EQ(dialogs.questions, QStringList{update.MismatchQuestion()});
    // A 300 ms wait must find no transfer for device 21 after the mark.
    EXPECT_FALSE(sim->waitForLog([](const DevSimLogLine& l) { return l.is("event", "00-20-4A-00-00-21", "tftp transfer"); }, mark, 300));
    // For a device of unknown type, even package 0 brings a warning and a question of its own.
    TXPortUpdate unknown(activity, kDefaultPackagePassword, kDefaultZQAccessCode, FastTimings());
    unknown.Reset(LanIp(29));
    Await(unknown.ReadDevice());
    Await(unknown.SelectPackage(0));
    EXPECT_EQ(unknown.Status(), "--- Pozor, neznámé zařízení! ---");
    EXPECT_TRUE(unknown.MismatchQuestion().startsWith("Pozor, chystáte se přeprogramovat zařízení neznámého typu"));
}

TEST_F(UpdateNet, FailuresTheUserIsToldAbout)
{
    {
        // The package holds no CGI image for this XPort identification.
        TXPortUpdate update(activity, kDefaultPackagePassword, kDefaultZQAccessCode, FastTimings());
        // Device 30 reports xid X9. The package has no CGI image for it, so its version is empty
        // and the update fails before uploading.
        update.Reset(LanIp(30));
        Await(update.ReadDevice());
        EXPECT_EQ(update.PackageInfo().VerCGI, "");
        EXPECT_EQ(ErrorOf([&] { Await(update.RunUpdate(true, false, false)); }), "Chybí soubor CGI!");
        EXPECT_FALSE(update.Uploading());
    }
    {
        TXPortUpdate update(activity, kDefaultPackagePassword, kDefaultZQAccessCode, FastTimings());
        // Device 28 stops answering after the update, so the reconnection fails with its own
        // message.
        update.Reset(LanIp(28));
        Await(update.ReadDevice());
        EXPECT_EQ(ErrorOf([&] { Await(update.RunUpdate(true, false, false)); }), "Nepodařilo se obnovit spojení!");
    }
    {
        // An INFO answer without end is cut off at a size a device really sends.
        TXPortUpdate update(activity, kDefaultPackagePassword, kDefaultZQAccessCode, FastTimings());
        // Device 37 answers INFO without end. Reading is cut at 65536 bytes and the status shows
        // that the read failed.
        update.Reset(LanIp(37));
        EXPECT_EQ(ErrorOf([&] { Await(update.ReadDevice()); }),
                  "Odpověď serveru je delší než povolených 65536 bajtů; přenos byl ukončen.");
        EXPECT_EQ(update.Status(), "Načtení údajů selhalo!");
    }
}

TEST_F(UpdateNet, SetupPageDeviceInfo)
{
    // RequestDeviceInfo returns label markup. Device 24 on port 10002 reports the connected state
    // and version 3170905.
    const QString label = Await(RequestDeviceInfo(activity, LanIp(24), "10002"));
    EXPECT_TRUE(label.contains("<B>Připojeno</B>, verze <B>3170905</B>")) << label.toStdString();
    // A device that does not answer on that port.
    EXPECT_EQ(Await(RequestDeviceInfo(activity, LanIp(31), "10002")),
              "<B>Chyba:</B> <FONT color=\"#ff0000\">Bez odezvy!</FONT><BR>");
}

// The test is skipped when in.tftpd is absent. Otherwise the real server runs in the LAN network
// namespace on device 31's address, port 69.
TEST_F(UpdateNet, TftpdHpaReceivesTheSameUpload)
{
    const QString server = QStandardPaths::findExecutable("in.tftpd", {"/usr/sbin", "/usr/bin"});
    if (server.isEmpty()) GTEST_SKIP() << "tftpd-hpa is not installed";
    QTemporaryDir root;
    QProcess tftpd;
    tftpd.start("ip", {"netns", "exec", qEnvironmentVariable("QRA_NETNS_LAN"), server, "--foreground", "--create",
                       "--secure", "--user", "root", "--address", LanIp(31) + ":69", root.path()});
    ASSERT_TRUE(tftpd.waitForStarted());
    // waitForStarted only confirms the process was launched, so the test waits 300 ms before
    // uploading.
    RunEventsFor(300);
    TFWZIPWithInfo package;
    package.LoadFromResource("NBQ", kDefaultPackagePassword);
    const QByteArray image = package.FWZ().ReadBytes(package.IndexOf("CGI", "X5"));
    TCurlRunner curl;
    // The same CGI image is written with default TFTP options. The file in the server root must
    // equal it byte for byte.
    Await(curl.TftpWrite(activity, LanIp(31), "X5", image, TTftpOptions{}, std::make_shared<TTransferProgress>(), "CGI"));
    QFile received(root.filePath("X5"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), image);
    // The server is stopped and waited for before root is deleted.
    tftpd.terminate();
    tftpd.waitForFinished();
}

}  // namespace
