// The ZQ page against simulated ZQ modules, over UDP in the test network and
// over the simulator's serial line: the module's information, the platform
// setup as the module received it, updates from an Intel HEX file and from
// packages (firmware, CGI and web manager by TFTP; firmware only over the
// serial line), the files refused before anything is sent, and the warning
// for the older platforms. A screenshot of the page goes to
// $QRA_SCREENSHOT_DIR.
#include "DevSimProcess.h"
#include "GuiTestSupport.h"
#include "PlantBuilder.h"
#include "ScriptedDialogs.h"

#include "app/Activity.h"
#include "app/UserDialogs.h"
#include "firmware/FWZIPWithInfo.h"
#include "firmware/PackagePassword.h"
#include "firmware/ZQ.h"
#include "firmware/ui/PageZQ.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 20000;
const QString kZQS16 = "00-20-4A-00-00-61";     // the serial line's module too
const QString kOlder = "00-20-4A-00-00-62";     // platform 0x1104
const QString kPlatform = "00-20-4A-00-00-63";  // gets a new platform


TZQTimings FastModule()
{
    TZQTimings t;
    t.UdpTimeoutMs = 800;
    t.ReplyTimeoutMs = 800;
    t.RestartStepMs = 6;          // 0.6 s, the simulated restart takes 0.3 s
    t.PlatformRestartStepMs = 6;
    return t;
}

// One page on its own activity, its statuses recorded, and what the page
// itself showed while an update ran.
struct TPageHost {
    TActivity activity;
    TScriptedDialogs dialogs;
    TZQModule zq{activity, kDefaultZQAccessCode, FastModule()};
    TPageZQ page{activity, dialogs, zq};
    QStringList statuses;
    QStringList pageTexts;
    QList<int> progress;
    bool barShown = false;

    explicit TPageHost(const QString& host, const QString& port = "10001")
    {
        dialogs.answerOK = false;  // Cancel, unless a test says OK
        TZQServiceTimings timings;
        timings.RestartStepMs = 6;
        timings.TftpTimeoutMs = 2000;
        page.SetTimings(timings);
        page.EZQHost->setText(host);
        page.EZQPort->setText(port);
        QObject::connect(&activity, &TActivity::statusChanged, [this](const QString& s) {
            statuses << s;
            if (page.UpdateActive()) pageTexts << page.LZQFWUpdInfo->text();
            barShown = barShown || !page.ZQUProgressBar->isHidden();
        });
        QObject::connect(&activity, &TActivity::progressChanged, [this](int p) { progress << p; });
    }
    QString LastStatus() const { return statuses.value(statuses.size() - 1); }
    // Starts the update from `file` and waits for it to end.
    bool Update(const QString& file)
    {
        page.EZQFWFileName->setText(file);
        page.LZQUpdateFWClick();
        return WaitUntil([this] { return !activity.Running(); }, kWaitMs);
    }
};

class PageZQNet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QJsonObject web{{"version", "1.3s"}};
        const QJsonObject zq{{"platform", "0x2240"}, {"name", "ZQS-16"}, {"fw", 300},         {"address", 5},
                             {"desc", "Kotelna"},    {"ver_cgi", "6.8.0s"}, {"ver_cpk", "V6.8"}, {"ver_xpt", "X5"}};
        QJsonObject older = zq;
        older.insert("platform", "0x1104");
        older.insert("name", "ZQR-16");
        const QJsonArray devices{
            SimDevice(61, "00-20-4A-00-00-61", {{"type", "ZQS-16"}, {"web", web}, {"zq", zq}}),
            SimDevice(62, "00-20-4A-00-00-62", {{"type", "ZQR-16"}, {"web", web}, {"zq", older}}),
            SimDevice(63, "00-20-4A-00-00-63", {{"type", "ZQS-16"}, {"zq", zq}}),
        };
        sim = new DevSimProcess;
        files = new QTemporaryDir;
        ASSERT_TRUE(sim->start(SimPlant(devices, {{"restart_ms", 300}}), {"--zq-serial", files->filePath("zq-serial")}))
            << sim->errorString().toStdString();
        // The packages as a user has them on disk, and the firmware alone as Intel HEX.
        ASSERT_TRUE(QFile::copy(":/firmware/ZQ.fwz", Path("ZQ.fwz")));
        ASSERT_TRUE(QFile::copy(":/firmware/NBQ.fwz", Path("NBQ.fwz")));
        TFWZIPWithInfo package;
        package.LoadFromFile(Path("ZQ.fwz"), kDefaultPackagePassword);
        QFile hex(Path("FW.HEX"));
        ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
        hex.write(package.FWZ().ReadBytes(package.IndexOf("FW", "0x2240")));
    }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
        delete files;
    }
    static QString Path(const QString& name) { return files->filePath(name); }
    static QString SerialPath()
    {
        QFile file(Path("zq-serial"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
    }
    // Whether the module or its XPort got any update data after `mark`.
    static bool Sent(const QString& mac, std::size_t mark)
    {
        for (const char* what : {"zq block", "tftp transfer"})
            if (sim->waitForLog([&](const DevSimLogLine& l) { return l.is("event", mac, what); }, mark, 0)) return true;
        return false;
    }
    static DevSimProcess* sim;
    static QTemporaryDir* files;
};

DevSimProcess* PageZQNet::sim = nullptr;
QTemporaryDir* PageZQNet::files = nullptr;

TEST_F(PageZQNet, InformationShownAndItsFailure)
{
    TPageHost host(LanIp(61));
    host.page.LZQInfoLoadClick();
    ASSERT_TRUE(WaitUntil([&] { return !host.activity.Running(); }, kWaitMs));
    const QString text = host.page.LHZQInfo->text();
    for (const char* part : {"<b>ZQS-16</b>, Kotelna", "verze FW/CGI/XPORT: <b>300 / 6.8.0s / V6.8 (X5)</b>",
                             "adresa: <B>5</B>, platforma: <B>0x2240</B> (<B>AVR</B>)", "<HR>"})
        EXPECT_TRUE(text.contains(part)) << part << "\n" << text.toStdString();
    EXPECT_TRUE(host.statuses.contains("Čekejte, zjišťuji informace o zařízení..."));
    EXPECT_EQ(host.LastStatus(), "");
    EXPECT_TRUE(host.dialogs.errors.isEmpty());

    // The screenshot: the group revealed, filled from the simulated module.
    host.page.ToggleService();
    host.page.CBZQPlatform->setCurrentIndex(1);
    host.page.EZQFWFileName->setText(Path("ZQ.fwz"));
    host.page.resize(760, 450);
    host.page.show();
    EXPECT_TRUE(SaveScreenshot(&host.page, "zq_page"));

    // A port that cannot be opened: the red error, and no update starts.
    TPageHost silent(LanIp(61), "100O1");
    const auto mark = sim->log().size();
    ASSERT_TRUE(silent.Update(Path("FW.HEX")));
    EXPECT_TRUE(silent.page.LHZQInfo->text().startsWith("Chyba: <FONT color=\"#FF0000\">")) << silent.page.LHZQInfo->text().toStdString();
    EXPECT_FALSE(silent.statuses.contains("Čekejte, probíhá nahrávání aktualizace..."));
    EXPECT_FALSE(Sent(kZQS16, mark));
    EXPECT_EQ(silent.LastStatus(), "\"100O1\" není platné celé číslo!");
    EXPECT_FALSE(silent.page.LZQUpdateFW->isHidden());

    // Nobody answers at this address: the empty fields come with a note that
    // no answer arrived, and an update would first ask the older-platform
    // question (a module that reports no platform).
    TPageHost nobody(LanIp(70));
    nobody.page.LZQInfoLoadClick();
    ASSERT_TRUE(WaitUntil([&] { return !nobody.activity.Running(); }, kWaitMs));
    const QString note = "Modul neposlal platnou odpověď na dotaz na informace!";
    EXPECT_TRUE(nobody.page.LHZQInfo->text().contains(note)) << nobody.page.LHZQInfo->text().toStdString();
    EXPECT_EQ(nobody.LastStatus(), note);
    ASSERT_TRUE(nobody.Update(Path("FW.HEX")));
    EXPECT_EQ(nobody.dialogs.questions.size(), 1);
}

TEST_F(PageZQNet, PlatformSetupSendsTheModelNameAndPlatform)
{
    TPageHost host(LanIp(63));
    host.page.CBZQPlatform->setCurrentIndex(1);
    ASSERT_EQ(host.page.CBZQPlatform->currentText(), "ZQS-8  (AVR, Platform ID: 0x2220)");
    const auto mark = sim->log().size();
    host.page.BitBtn1->click();
    ASSERT_TRUE(WaitUntil([&] { return !host.activity.Running(); }, kWaitMs));
    const auto frame = sim->waitForLog(
        [](const DevSimLogLine& l) { return l.is("in", kPlatform, "zq frame") && l.bytes.size() > 5 && uint8_t(l.bytes[5]) == zqcSetPlatform; },
        mark, 0);
    ASSERT_TRUE(frame);
    // "PID", the platform in little-endian order, the name in nine bytes, a zero.
    EXPECT_EQ(frame->bytes.mid(10, 15).toHex(), QByteArray("PID\x20\x22ZQS-8\0\0\0\0\0", 15).toHex());
    EXPECT_TRUE(host.page.LHZQInfo->text().contains("<b>ZQS-8</b>")) << host.page.LHZQInfo->text().toStdString();
    EXPECT_TRUE(host.page.LHZQInfo->text().contains("platforma: <B>0x2220</B>"));
    EXPECT_TRUE(host.statuses.contains("Čekejte, probíhá nastavení zařízení..."));
    EXPECT_EQ(host.LastStatus(), "");
    EXPECT_TRUE(host.progress.contains(100)) << "the restart wait";
    EXPECT_EQ(host.progress.value(host.progress.size() - 1), 0);
}

TEST_F(PageZQNet, UpdateFromAnIntelHexFileWithCapitalExtension)
{
    TPageHost host(LanIp(61));
    const auto mark = sim->log().size();
    ASSERT_TRUE(host.Update(" " + Path("FW.HEX") + " "));
    const auto image = sim->waitForLog([](const DevSimLogLine& l) { return l.is("event", kZQS16, "zq image"); }, mark, 0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->json.value("crc_ok").toBool());
    EXPECT_EQ(host.LastStatus(), "Aktualizace (FirmWare) dokončena!");
    EXPECT_TRUE(host.dialogs.questions.isEmpty()) << "0x2240 is no older platform";
    EXPECT_TRUE(host.barShown);
    EXPECT_TRUE(host.pageTexts.contains("Přenos FirmWare do zařízení...")) << host.pageTexts.join(" | ").toStdString();
    EXPECT_TRUE(host.page.ZQUProgressBar->isHidden());
    EXPECT_FALSE(host.page.LZQUpdateFW->isHidden());
    EXPECT_EQ(host.page.LZQFWUpdInfo->text(), "Aktualizace (FirmWare) dokončena!");
    EXPECT_FALSE(host.page.UpdateActive());
}

TEST_F(PageZQNet, PackageOverTheNetworkSendsFirmwareCgiAndWebManager)
{
    TPageHost host(LanIp(61));
    TFWZIPWithInfo package;
    package.LoadFromFile(Path("ZQ.fwz"), kDefaultPackagePassword);
    const auto mark = sim->log().size();
    ASSERT_TRUE(host.Update(Path("ZQ.fwz")));
    EXPECT_EQ(host.LastStatus(), "Aktualizace (FirmWare, CGI, WEBM) dokončena!") << host.statuses.join(" | ").toStdString();
    ASSERT_TRUE(sim->waitForLog([](const DevSimLogLine& l) { return l.is("event", kZQS16, "zq image"); }, mark, 0));
    QStringList transfers;
    for (const DevSimLogLine& l : sim->log())
        if (l.is("event", kZQS16, "tftp transfer")) transfers << l.json.value("name").toString();
    EXPECT_EQ(transfers.mid(transfers.size() - 2), QStringList({"X5", "WEB1"}));
    const auto webm = sim->waitForLog([](const DevSimLogLine& l) { return l.is("event", kZQS16, "tftp transfer") && l.json.value("name") == "WEB1"; }, mark, 0);
    ASSERT_TRUE(webm);
    EXPECT_EQ(webm->json.value("size").toInt(), package.FWZ().ReadBytes(package.IndexOf("WEBM", "X5")).size());
    for (const char* text : {"Probíhá nahrávání CGI...", "Probíhá restart...", "Probíhá nahrávání správce WEBu..."})
        EXPECT_TRUE(host.pageTexts.contains(text)) << text;
}

TEST_F(PageZQNet, PackageOverTheSerialLineSendsTheFirmwareOnly)
{
    TPageHost host("", "COM7");
    host.page.SetPortPaths({{7, SerialPath()}});
    const auto mark = sim->log().size();
    ASSERT_TRUE(host.Update(Path("ZQ.fwz")));
    EXPECT_EQ(host.LastStatus(), "Aktualizace (FirmWare) dokončena!") << host.statuses.join(" | ").toStdString();
    EXPECT_TRUE(sim->waitForLog([](const DevSimLogLine& l) { return l.is("event", kZQS16, "zq serial frame"); }, mark, 0));
    const auto image = sim->waitForLog([](const DevSimLogLine& l) { return l.is("event", kZQS16, "zq image"); }, mark, 0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->json.value("crc_ok").toBool());
    EXPECT_FALSE(sim->waitForLog([](const DevSimLogLine& l) { return l.is("event", "", "tftp transfer"); }, mark, 0));
}

// Files that are no update for this module end the update before any data
// goes out (the module's information is read first, as always).
TEST_F(PageZQNet, FilesRefusedBeforeAnythingIsSent)
{
    {
        QFile huge(Path("huge.hex"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(kMaxIntelHexFileSize + 1));
    }
    const std::pair<QString, QString> cases[] = {
        {Path("NBQ.fwz"), "Zadaný soubor neobsahuje platné údaje pro aktualizaci tohoto zařízení!"},
        {"  ", "Není zadán soubor pro aktualizaci!"},
        {Path("missing.fwz"), QStringLiteral("Zadaný soubor \"%1\" nebyl nalezen!").arg(Path("missing.fwz"))},
        {Path("huge.hex"), QStringLiteral("Soubor \"%1\" je příliš velký (%2 B, nejvýše %3 B)!")
                               .arg(Path("huge.hex"))
                               .arg(kMaxIntelHexFileSize + 1)
                               .arg(kMaxIntelHexFileSize)},
    };
    for (const auto& [file, status] : cases) {
        TPageHost host(LanIp(61));
        const auto mark = sim->log().size();
        ASSERT_TRUE(host.Update(file));
        EXPECT_EQ(host.LastStatus(), status);
        EXPECT_FALSE(Sent(kZQS16, mark)) << file.toStdString();
        EXPECT_TRUE(host.dialogs.errors.isEmpty()) << "no box but the warning";
        EXPECT_FALSE(host.page.UpdateActive());
    }
}

TEST_F(PageZQNet, OlderPlatformIsWarnedAboutAndGetsOnlyTheXPortImages)
{
    const QString warning = QStringLiteral(
        "Upozornění - FirmWare tohoto staršího přístroje lze přeprogramovat pouze u výrobce!\r\n\r\n"
        "Pokud nahrajete nové CGI + Správce webu (to lze), může se stát, že přístroj nebude funkční! "
        "Ověřte kompatibilitu u výrobce!\r\n\r\nChcete pokračovat v aktualizaci?");
    {
        TPageHost host(LanIp(62));
        const auto mark = sim->log().size();
        ASSERT_TRUE(host.Update(Path("ZQ.fwz")));
        EXPECT_EQ(host.dialogs.questions, QStringList({warning}));
        EXPECT_FALSE(host.statuses.contains("Čekejte, probíhá nahrávání aktualizace..."));
        EXPECT_FALSE(Sent(kOlder, mark));
    }
    TPageHost host(LanIp(62));
    host.dialogs.answerOK = true;
    const auto mark = sim->log().size();
    ASSERT_TRUE(host.Update(Path("ZQ.fwz")));
    EXPECT_EQ(host.dialogs.questions, QStringList({warning}));
    // The package has no firmware for 0x1104, but images for the XPort X5.
    EXPECT_EQ(host.LastStatus(), "Aktualizace (CGI, WEBM) dokončena!") << host.statuses.join(" | ").toStdString();
    EXPECT_FALSE(sim->waitForLog([](const DevSimLogLine& l) { return l.is("event", kOlder, "zq block"); }, mark, 0));
}

}  // namespace
