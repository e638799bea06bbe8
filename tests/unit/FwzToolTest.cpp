// qra-fwz as a technician runs it: a package it creates opens in the
// program, verify tells a damaged copy, extract keeps entry names from
// choosing paths, hex-info reports the image.
#include "app/FileAccess.h"
#include "firmware/FWZIPWithInfo.h"
#include "firmware/PackagePassword.h"

#include "PlainZip.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Outcome of one run of the tool: its exit code and the whole standard output and error, each read
// as UTF-8.
struct TRun {
    int exitCode = -1;
    QString out, err;
};

// Runs the tool built at QRA_FWZ_PATH with folder as its working directory, so relative names in
// args resolve inside the test's temporary folder. The default null envPassword leaves the
// inherited environment alone. Any non-null value, even an empty one, sets QRA_FWZ_PASSWORD on a
// copy of the system environment. A run longer than 30 s records a failure but still returns
// whatever was read.
TRun Fwz(const QStringList& args, const QString& folder, const QString& envPassword = {})
{
    QProcess p;
    p.setWorkingDirectory(folder);
    if (!envPassword.isNull()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QRA_FWZ_PASSWORD"), envPassword);
        p.setProcessEnvironment(env);
    }
    p.start(QStringLiteral(QRA_FWZ_PATH), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Each test gets a fresh temporary folder holding a description that lists fw.hex for two
// platforms, a one-record Intel HEX image and a 2000-byte binary that has no section of its own.
class FwzTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFileAtomically(PathOf("info.ini"), "[Info]\nDescription=Zkouška\nPlatform=ZQ\n"
                                                "[fw.hex]\nFileType=FW\nPlatform=0x2240, 0x1120\nFileVersion=310\n");
        // One data record of three bytes at address 0, then the end-of-file record; hex-info below
        // reports exactly this range.
        WriteFileAtomically(PathOf("fw.hex"), ":0300000041424337\r\n:00000001FF\r\n");
        WriteFileAtomically(PathOf("cgi.bin"), QByteArray(2000, 'c'));
    }
    QString PathOf(const QString& name) const { return Dir.filePath(name); }
    QTemporaryDir Dir;
};

}  // namespace

TEST_F(FwzTool, CreatedPackageOpensInTheProgramAndLists)
{
    // Two files are named but three entries are reported, so the description given with --info is
    // stored as an entry as well.
    const TRun create = Fwz({"create", "out.fwz", "--info", "info.ini", "fw.hex", "cgi.bin"}, Dir.path());
    ASSERT_EQ(create.exitCode, 0) << create.err.toStdString();
    EXPECT_TRUE(create.out.endsWith(QString::fromUtf8("out.fwz: zapsány 3 položky\n"))) << create.out.toStdString();

    // Read back through the program's own loader with the built-in password, which create uses
    // when none is given.
    TFWZIPWithInfo p;
    p.LoadFromFile(PathOf("out.fwz"), QString::fromLatin1(kDefaultPackagePassword));
    EXPECT_EQ(p.GetDescription(), QStringLiteral("Zkouška"));
    // 310 is found under the second platform of the list, so every listed platform is matched, not
    // only the first.
    EXPECT_EQ(p.VersionOf("FW", "0x1120"), QStringLiteral("310"));
    EXPECT_EQ(p.FWZ().ReadBytes(p.FWZ().IndexOf("cgi.bin")), QByteArray(2000, 'c'));

    const TRun list = Fwz({"list", "out.fwz"}, Dir.path());
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.out.contains(QStringLiteral("Popis:     Zkouška\n"))) << list.out.toStdString();
    // Columns are tab-separated: name, type, platforms without spaces, version, size. cgi.bin has
    // no section, so its three middle columns are empty.
    EXPECT_TRUE(list.out.contains(QStringLiteral("fw.hex\tFW\t0x2240,0x1120\t310\t")));
    EXPECT_TRUE(list.out.contains(QStringLiteral("cgi.bin\t\t\t\t2000\n")));

    // A wrong password gives exit 1 and the same message as a damaged file, so the output does not
    // tell the two apart.
    const TRun other = Fwz({"--password", "jine", "list", "out.fwz"}, Dir.path());
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err, QStringLiteral("qra-fwz: Neautorizovaný přístup nebo je soubor poškozen!\n"));
}

TEST_F(FwzTool, PasswordFromAFileOrTheEnvironmentStaysOffTheCommandLine)
{
    // Only the first line counts, with its CR LF removed; the rest of the file is ignored.
    WriteFileAtomically(PathOf("heslo.txt"), "tajné heslo\r\nzbytek\n");
    const TRun create = Fwz({"--password-file", "heslo.txt", "create", "out.fwz", "--info", "info.ini", "cgi.bin"}, Dir.path());
    ASSERT_EQ(create.exitCode, 0) << create.err.toStdString();
    TFWZIPWithInfo p;
    EXPECT_NO_THROW(p.LoadFromFile(PathOf("out.fwz"), QString::fromUtf8("tajné heslo")));

    EXPECT_EQ(Fwz({"verify", "out.fwz"}, Dir.path()).exitCode, 1);  // the built-in password does not open it
    EXPECT_EQ(Fwz({"verify", "out.fwz"}, Dir.path(), QString::fromUtf8("tajné heslo")).exitCode, 0);
    EXPECT_EQ(Fwz({"verify", "out.fwz"}, Dir.path(), QStringLiteral("jiné")).exitCode, 1);
    // An option overrides the environment.
    EXPECT_EQ(Fwz({"--password-file", "heslo.txt", "verify", "out.fwz"}, Dir.path(), QStringLiteral("jiné")).exitCode, 0);

    // A password file that cannot be read is a usage error, exit 2, and the message names the
    // file.
    const TRun missing = Fwz({"--password-file", "chybi.txt", "verify", "out.fwz"}, Dir.path());
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("chybi.txt")) << missing.err.toStdString();
}

TEST_F(FwzTool, TellsItsVersion)
{
    const TRun run = Fwz({"--version"}, Dir.path());
    EXPECT_EQ(run.exitCode, 0);
    // QRA_VERSION is joined to the literal at compile time, so the tool must print the same
    // version it was built with.
    EXPECT_EQ(run.out, QStringLiteral("qra-fwz " QRA_VERSION "\n"));
}

TEST_F(FwzTool, VerifyTellsADamagedCopy)
{
    ASSERT_EQ(Fwz({"create", "out.fwz", "--info", "info.ini", "cgi.bin"}, Dir.path()).exitCode, 0);
    EXPECT_EQ(Fwz({"verify", "out.fwz"}, Dir.path()).exitCode, 0);

    QByteArray damaged = ReadWholeFile(PathOf("out.fwz"));
    // One bit flipped in the middle of the package must fail verification with nothing on standard
    // output.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x01);
    WriteFileAtomically(PathOf("damaged.fwz"), damaged);
    const TRun verify = Fwz({"verify", "damaged.fwz"}, Dir.path());
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_EQ(verify.err, QStringLiteral("qra-fwz: Neautorizovaný přístup nebo je soubor poškozen!\n"));
    EXPECT_TRUE(verify.out.isEmpty());
}

TEST_F(FwzTool, ExtractWritesOnlyBareNamesUnlessToldWhere)
{
    // Written directly through TFWZIP so that one entry's name climbs out of the folder it is
    // extracted into.
    TFWZIP fwz;
    fwz.CreateArchive(PathOf("names.fwz"), QString::fromLatin1(kDefaultPackagePassword));
    fwz.Add("../escape.txt", "out");
    fwz.Add("plain.txt", "in");
    fwz.CloseArchive();
    QDir(Dir.path()).mkdir("work");
    const QString work = PathOf("work");

    // Run from work, one folder below the package. An entry name holding a path is refused with a
    // hint to use -o, and nothing appears in the parent folder.
    const TRun refused = Fwz({"extract", "../names.fwz", "../escape.txt"}, work);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("zadejte -o SOUBOR"))) << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(PathOf("escape.txt")));

    EXPECT_EQ(Fwz({"extract", "../names.fwz", "../escape.txt", "-o", "chosen.txt"}, work).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(work + "/chosen.txt"), QByteArray("out"));
    // Entry names match without regard to case, and the file written takes the stored spelling.
    EXPECT_EQ(Fwz({"extract", "../names.fwz", "PLAIN.TXT"}, work).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(work + "/plain.txt"), QByteArray("in"));
    // "-o -" sends the entry to standard output instead of a file.
    EXPECT_EQ(Fwz({"extract", "../names.fwz", "plain.txt", "-o", "-"}, work).out, QStringLiteral("in"));
}

TEST_F(FwzTool, HexInfoAndUsageErrors)
{
    const TRun info = Fwz({"hex-info", "fw.hex"}, Dir.path());
    EXPECT_EQ(info.exitCode, 0);
    // The check values of "ABC", worked out apart from this code.
    EXPECT_EQ(info.out, QStringLiteral("StartAddr: 0x00000\nEndAddr:   0x00002\nSize:      0x00003 (3)\n"
                                       "CRC16:     0xD63A\nCRC32:     0x5C7CFCB7\n"));
    // An unknown command is a usage error, exit 2, not the exit 1 of a failed operation.
    EXPECT_EQ(Fwz({"frobnicate"}, Dir.path()).exitCode, 2);
    const TRun help = Fwz({"--help"}, Dir.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("verify BALÍČEK.fwz")));
    // A missing description file fails with exit 1 before any package file is created.
    EXPECT_EQ(Fwz({"create", "x.fwz", "--info", "missing.ini", "cgi.bin"}, Dir.path()).exitCode, 1);
    EXPECT_FALSE(QFile::exists(PathOf("x.fwz")));
}

// Input that cost minutes or all the memory before: each ends at once with
// exit 1 and the reason, and nothing is written.
TEST_F(FwzTool, HostileInputIsRefusedAtOnce)
{
    const QString password = QString::fromLatin1(kDefaultPackagePassword);
    std::vector<std::pair<QString, QByteArray>> entries{{"Info", "[Info]\nPlatform=ZQ\n"}};
    // Together with Info this makes 2001 entries, above the limit of 256 that the message reports.
    for (int i = 0; i < 2000; ++i) entries.push_back({QStringLiteral("e%1").arg(i), "x"});
    // 8 << 20 = 8388608 bytes of description, the figure the message reports against the limit of
    // 65536.
    WriteFileAtomically(PathOf("many.fwz"), PackageAround(PlainZip(entries), password));
    WriteFileAtomically(PathOf("info.fwz"), PackageAround(PlainZip({{"Info", QByteArray(8 << 20, ';')}}), password));
    // Text after the record's checksum makes the first line no valid record.
    WriteFileAtomically(PathOf("garbage.hex"), ":0300000041424337 junk\r\n:00000001FF\r\n");

    // /dev/zero is no regular file and never ends, so each command must reject it before reading.
    const std::pair<QStringList, QString> cases[] = {
        {{"hex-info", "/dev/zero"}, "Nelze načíst soubor \"/dev/zero\": nejde o běžný soubor."},
        {{"create", "out.fwz", "--info", "info.ini", "/dev/zero"}, "Nelze načíst soubor \"/dev/zero\": nejde o běžný soubor."},
        {{"create", "out.fwz", "--info", "/dev/zero", "cgi.bin"}, "Nelze načíst soubor \"/dev/zero\": nejde o běžný soubor."},
        {{"list", "/dev/zero"}, "Nelze načíst soubor \"/dev/zero\": nejde o běžný soubor."},
        {{"list", "many.fwz"}, "Balíček má příliš mnoho položek (2001, nejvýše 256)!"},
        {{"verify", "info.fwz"}, "Popis balíčku (položka \"Info\") je příliš velký (8388608 B, nejvýše 65536 B)!"},
        {{"hex-info", "garbage.hex"}, "Error in intelhex record :0300000041424337 junk"},
    };
    for (const auto& [args, message] : cases) {
        const TRun run = Fwz(args, Dir.path());
        EXPECT_EQ(run.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_EQ(run.err, "qra-fwz: " + message + "\n");
    }
    // None of the three create cases left a package behind.
    EXPECT_FALSE(QFile::exists(PathOf("out.fwz")));

    // Lines ended by CR alone give the image, not its first record.
    WriteFileAtomically(PathOf("cr.hex"), ":0300000041424337\r:030003004445462B\r:00000001FF\r");
    // Records of three bytes at 0 and three at 3 give 6 only if each CR ends a line; otherwise
    // only the first record's 3 would count.
    EXPECT_TRUE(Fwz({"hex-info", "cr.hex"}, Dir.path()).out.contains(QStringLiteral("Size:      0x00006 (6)\n")));
}
