// The whole update check against qra-updatesim in the lan namespace, over
// http and https with a test CA, with the program's version set for the test:
// the questions, the verified download, the hand-over, and what is refused.
#include "update/UpdateCheck.h"

#include "UpdateServer.h"

#include "app/Activity.h"
#include "app/UserDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

// The exact texts of the check's two questions, compared with the recorded question lists.
const QString kAskDownload = QString::fromUtf8("Stáhnout aktualizaci programu?");
const QString kAskInstall = QString::fromUtf8("Aktualizace programu byla stažena. Provést aktualizaci?");

// Each question is recorded, then answered from the front of the queue. An empty queue answers
// every question no.
class TAnswers : public IUserDialogs {
public:
    void ErrorBox(const QString& text) override { errors << text; }
    void InfoBox(const QString& text) override { infos << text; }
    // Warnings draw from the same queue and count as questions in the expected lists.
    bool WarningQuestionBox(const QString& text) override { return QuestionBox(text); }
    bool QuestionBox(const QString& text) override
    {
        questions << text;
        if (answers.empty()) return false;
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }
    // Accepts the proposed value unchanged.
    QString InputQuery(const QString&, const QString&, const QString& initial) override { return initial; }

    std::deque<bool> answers;
    QStringList errors, infos, questions;
};

// Stands in for the desktop's package installer.
class TRecordedHandOver : public IInstallerHandOver {
public:
    // Reads the file and its folder's permissions at the moment of hand-over. Returns available,
    // which a test sets false to act as a desktop without an installer.
    bool OpenInstaller(const QString& path) override
    {
        opened << path;
        bytes = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // QFileInfo(path).path() is the containing folder, so mode holds the folder's permissions,
        // not the file's.
        mode = QFileInfo(QFileInfo(path).path()).permissions();
        return available;
    }
    bool available = true;
    QStringList opened;
    QByteArray bytes;
    QFileDevice::Permissions mode;
};

class UpdateCheckNetTest : public testing::Test {
protected:
    // Runs once for the suite. It makes a CA for the lan address and a 200000-byte installer of
    // pseudo-random data from seed 7, so every test serves and expects the same bytes.
    static void SetUpTestSuite()
    {
        address = qEnvironmentVariable("QRA_LAN_IP");
        ca = std::make_unique<TTestCA>(address);
        files = std::make_unique<QTemporaryDir>();
        installer.resize(200000);
        // fillRange takes a count of 32-bit words: 200000 / 4 = 50000.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(installer.data()), installer.size() / 4);
        QFile file(files->filePath("qra_4.30.0.0_amd64.deb"));
        // An ASSERT here leaves only SetUpTestSuite, not a test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(installer);
    }
    // Both statics are released once, after the last test of the suite.
    static void TearDownTestSuite() { ca.reset(), files.reset(); }

    void SetUp() override
    {
        // QRA_LAN_IP is empty outside the test network, so every test stops here.
        ASSERT_FALSE(address.isEmpty()) << "run inside tests/net/testnet";
        ASSERT_TRUE(ca->Ok());
        ASSERT_TRUE(temp.isValid());
        // Unlike the Telnet tests, failures are not copied into statuses, so statuses hold only
        // status texts.
        QObject::connect(&activity, &TActivity::statusChanged, [this](const QString& s) { statuses << s; });
        QObject::connect(&activity, &TActivity::failed, [this](const QString& s) { failures << s; });
    }

    // Starts a server with the knobs, runs one check to its end.
    void RunCheck(const QStringList& knobs, const QString& infoPath = "/qra/qra.inf")
    {
        // Each check gets a new server, so one run's knobs never reach the next. Port 0 leaves the
        // choice of ports to the server.
        server = std::make_unique<TUpdateServer>();
        QStringList args{"--http-port", "0", "--https-port", "0", "--offer", "4.30.0.0", "--installer",
                         files->filePath("qra_4.30.0.0_amd64.deb")};
        ASSERT_TRUE(server->Start(QRA_UPDATESIM, args + knobs, ca.get(), qEnvironmentVariable("QRA_NETNS_LAN"), address));
        TUpdateCheckOptions options;
        options.InfoURL = server->Url(infoPath, true);
        options.CurrentVersion = "4.20.10.15";
        options.TempFolder = temp.path();
        options.Description.CAFile = options.Installer.CAFile = ca->CAFile();
        // Limits a test can reach: seconds, and a few times the test installer.
        options.Description.TotalTimeoutMs = 2000;
        options.Installer.TotalTimeoutMs = 4000;
        options.Installer.LowSpeedSeconds = 2;
        // 1000000 bytes is five times the 200000-byte installer, so only the endless and huge
        // cases reach this limit.
        options.Installer.MaxBytes = 1000000;
        // The check holds activity, dialogs and handOver by reference. It is declared after them
        // and so destroyed first.
        check = std::make_unique<TUpdateCheck>(options, activity, dialogs, handOver);
        QObject::connect(check.get(), &TUpdateCheck::closeRequested, [this] { ++closeRequests; });
        QSignalSpy finished(check.get(), &TUpdateCheck::finished);
        check->Start();
        // Waits up to 20 s for finished, which must fire exactly once per check.
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_EQ(finished.count(), 1);
    }

    QStringList LeftInTemp() const
    {
        QStringList left;
        for (const QFileInfo& entry : QDir(temp.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            left << entry.fileName() + (entry.isDir() ? "/" + QDir(entry.filePath()).entryList(QDir::Files).join(',') : "");
        return left;
    }

    // Shared by all tests of the suite and defined below.
    static QString address;
    static std::unique_ptr<TTestCA> ca;
    static std::unique_ptr<QTemporaryDir> files;
    static QByteArray installer;

    QTemporaryDir temp;
    TActivity activity;
    TAnswers dialogs;
    TRecordedHandOver handOver;
    std::unique_ptr<TUpdateServer> server;
    std::unique_ptr<TUpdateCheck> check;
    QStringList statuses, failures;
    int closeRequests = 0;
};

QString UpdateCheckNetTest::address;
std::unique_ptr<TTestCA> UpdateCheckNetTest::ca;
std::unique_ptr<QTemporaryDir> UpdateCheckNetTest::files;
QByteArray UpdateCheckNetTest::installer;

TEST_F(UpdateCheckNetTest, DecliningTheFirstQuestionDownloadsNothing)
{
    // The one scripted answer is no to the download question.
    dialogs.answers = {false};
    RunCheck({});
    EXPECT_EQ(dialogs.questions, QStringList{kAskDownload});
    EXPECT_TRUE(LeftInTemp().isEmpty()) << LeftInTemp().join(' ').toStdString();
    EXPECT_TRUE(statuses.isEmpty());
    // The server's request log shows whether the installer was ever fetched.
    EXPECT_FALSE(server->Requests().contains("qra_4.30.0.0_amd64.deb"));
}

TEST_F(UpdateCheckNetTest, DecliningTheSecondQuestionDeletesTheDownload)
{
    // Yes to the download, no to the install.
    dialogs.answers = {true, false};
    RunCheck({});
    EXPECT_EQ(dialogs.questions, (QStringList{kAskDownload, kAskInstall}));
    // The progress ("... 40 %") shows only when the download takes a while.
    const QStringList steps = statuses.filter(QRegularExpression("^(?!Probíhá stahování aktualizace programu\\.\\.\\. \\d)"));
    EXPECT_EQ(steps, (QStringList{QString::fromUtf8("Probíhá stahování aktualizace programu..."),
                                  QString::fromUtf8("Aktualizace programu byla stažena.")}));
    EXPECT_TRUE(LeftInTemp().isEmpty()) << LeftInTemp().join(' ').toStdString();
    EXPECT_TRUE(handOver.opened.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(UpdateCheckNetTest, AcceptedInstallersAreVerifiedAndHandedOver)
{
    // https (checked against SHA256), through a redirect (to http too: the
    // SHA256 vouches for the bytes), and http with SHA256.
    const QString knobSets[] = {"", "--redirect-installer", "--installer-prefix=/redirect-http", "--installer-scheme=http"};
    // Each set runs a full check with two yes answers. Only opened, questions and closeRequests
    // are cleared per run, so failures must stay empty across all four runs.
    for (const QString& knobs : knobSets) {
        SCOPED_TRACE(knobs.toStdString());
        handOver.opened.clear();
        dialogs.questions.clear();
        closeRequests = 0;
        dialogs.answers = {true, true};
        RunCheck(knobs.isEmpty() ? QStringList() : QStringList{knobs});
        EXPECT_EQ(dialogs.questions, (QStringList{kAskDownload, kAskInstall}));
        ASSERT_EQ(handOver.opened.size(), 1);
        // The path handed over is the check's SetupFile, and its bytes equal the served installer.
        EXPECT_EQ(handOver.opened[0], check->SetupFile());
        EXPECT_EQ(handOver.bytes, installer);
        // The file's folder is the user's alone.
        EXPECT_EQ(handOver.mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                   QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                  QFileDevice::Permissions());
        // A successful hand-over asks exactly once for the window to close.
        EXPECT_EQ(closeRequests, 1);
        EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
        EXPECT_TRUE(QFile::exists(check->SetupFile()));  // the installer still needs it
    }
}

TEST_F(UpdateCheckNetTest, WithoutADesktopInstallerTheUserIsToldHowToInstall)
{
    // The hand-over returns false, as if no desktop installer were there.
    handOver.available = false;
    dialogs.answers = {true, true};
    RunCheck({});
    ASSERT_EQ(dialogs.infos.size(), 1);
    // The info text names the kept file in an apt command, and no close is requested.
    EXPECT_TRUE(dialogs.infos[0].contains("sudo apt install " + check->SetupFile())) << dialogs.infos[0].toStdString();
    EXPECT_TRUE(QFile::exists(check->SetupFile()));
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(UpdateCheckNetTest, UntrustedOrFailedDownloadsAreRefusedAndLeaveNothing)
{
    struct Case {
        QStringList knobs;
        QStringList questions;
        QString failure;  // the start of the reported message
    };
    // Plain http without a SHA256 is refused before any question. Every other case is refused
    // after a yes to the download question.
    const Case cases[] = {
        {{"--installer-scheme=http", "--no-sha256"}, {}, QString::fromUtf8("Je k dispozici nová verze programu 4.30.0.0, ale")},
        {{"--wrong-sha256"}, {kAskDownload}, QString::fromUtf8("Stažená aktualizace programu neodpovídá")},
        {{"--missing-installer"}, {kAskDownload}, QString::fromUtf8("Server odpověděl chybou (HTTP/1.1 404 Not Found).")},
        {{"--stall-installer"}, {kAskDownload}, QString::fromUtf8("Vypršel časový limit")},
        // Without a SHA256 only TLS vouches for the bytes: no hop may be plain http.
        {{"--no-sha256", "--installer-prefix=/redirect-http"}, {kAskDownload},
         QString::fromUtf8("Server přesměroval stahování na adresu mimo zabezpečené spojení https; nic nebylo staženo")},
        // Servers without an end: the minimum speed, the size limit (met, or announced beyond it).
        {{"--installer-prefix=/trickle"}, {kAskDownload}, QString::fromUtf8("Server posílá data příliš pomalu")},
        {{"--installer-prefix=/endless"}, {kAskDownload}, QString::fromUtf8("Odpověď serveru je delší než povolených 1000000 bajtů")},
        {{"--installer-prefix=/huge"}, {kAskDownload}, QString::fromUtf8("Odpověď serveru je delší než povolených 1000000 bajtů")},
    };
    // statuses are not cleared between cases, so the check after the loop still sees the stall
    // case's progress.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs.join(' ').toStdString());
        dialogs.questions.clear();
        failures.clear();
        dialogs.answers = {true, true};
        RunCheck(c.knobs);
        EXPECT_EQ(dialogs.questions, c.questions);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].startsWith(c.failure)) << failures[0].toStdString();
        EXPECT_TRUE(handOver.opened.isEmpty());
        // Whatever the failure, nothing stays in the temporary folder.
        EXPECT_TRUE(LeftInTemp().isEmpty()) << LeftInTemp().join(' ').toStdString();
    }
    // The installer that stalled halfway showed how far it had come.
    EXPECT_TRUE(statuses.contains(QString::fromUtf8("Probíhá stahování aktualizace programu... 50 %")))
        << statuses.join('\n').toStdString();
}

TEST_F(UpdateCheckNetTest, AFailedDescriptionIsSilent)
{
    // Missing, trickling (a byte every 0.5 s for ever), endless.
    for (const char* path : {"/qra/nothing.inf", "/trickle/qra/qra.inf", "/endless/qra/qra.inf"}) {
        SCOPED_TRACE(path);
        // A description that is missing, too slow or too long ends the check with no question,
        // failure or status, so the user sees nothing.
        RunCheck({}, path);
        EXPECT_TRUE(dialogs.questions.isEmpty());
        EXPECT_TRUE(failures.isEmpty());
        EXPECT_TRUE(statuses.isEmpty());
    }
}

TEST_F(UpdateCheckNetTest, ClosingDuringTheDownloadDeletesThePartialFile)
{
    // Built by hand, without RunCheck's short limits, so the stalled download stays open until the
    // check is destroyed.
    server = std::make_unique<TUpdateServer>();
    ASSERT_TRUE(server->Start(QRA_UPDATESIM,
                              {"--https-port", "0", "--offer", "4.30.0.0", "--installer",
                               files->filePath("qra_4.30.0.0_amd64.deb"), "--stall-installer"},
                              ca.get(), qEnvironmentVariable("QRA_NETNS_LAN"), address));
    TUpdateCheckOptions options;
    options.InfoURL = server->Url("/qra/qra.inf", true);
    options.CurrentVersion = "4.20.10.15";
    options.TempFolder = temp.path();
    options.Description.CAFile = options.Installer.CAFile = ca->CAFile();
    // One yes, for the download question.
    dialogs.answers = {true};
    check = std::make_unique<TUpdateCheck>(options, activity, dialogs, handOver);
    QSignalSpy status(&activity, &TActivity::statusChanged);
    check->Start();
    // The first status change marks the start of the download.
    ASSERT_TRUE(status.wait(10000));  // the download has begun
    // The single entry is the partial download.
    ASSERT_EQ(LeftInTemp().size(), 1);
    // Destroying the check during the download must remove the partial file.
    check.reset();
    EXPECT_TRUE(LeftInTemp().isEmpty()) << LeftInTemp().join(' ').toStdString();
}

}  // namespace
