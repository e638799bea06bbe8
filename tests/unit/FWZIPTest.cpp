// Firmware packages: the header as laid out by hand, writing and reading
// back, every refusal with its message, the description and the image
// look-up, and the built-in packages.
#include "firmware/FWZIPWithInfo.h"

#include "ErrorOf.h"
#include "PlainZip.h"
#include "app/FileAccess.h"
#include "firmware/CRC.h"
#include "firmware/IntelHexTools.h"
#include "firmware/PackagePassword.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// These two messages are shared by several of the refusal cases below.
const std::string kBadCheck = "Neautorizovaný přístup nebo je soubor poškozen!";
const std::string kBadFormat = "Soubor nemá očekávaný formát!";
// This is the password used by every package here unless a case names another one.
const QString kPassword = QString::fromLatin1(kDefaultPackagePassword);

// Le32 gives the 4 little-endian bytes of v, so 0x12345678 becomes 78 56 34 12. The header fields
// are compared in this form.
QByteArray Le32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
    return b;
}

class FWZIPTest : public ::testing::Test {
protected:
    // Every package lives in the temporary directory, which is removed together with the fixture.
    QString PathOf(const QString& name) const { return Dir.filePath(name); }

    // A package of the given entries (name, bytes), written by TFWZIP.
    QString Write(const QString& name, const std::vector<std::pair<QString, QByteArray>>& entries,
                  const QString& password = kPassword)
    {
        // The file appears only when CloseArchive runs, as the replacement test below shows.
        TFWZIP fwz;
        fwz.CreateArchive(PathOf(name), password);
        for (const auto& [entry, bytes] : entries) fwz.Add(entry, bytes);
        fwz.CloseArchive();
        return PathOf(name);
    }

    QTemporaryDir Dir;
};

// [Info] holds the package description and platform. Each entry section gives a FileType, a
// Platform list and an optional FileVersion, which IndexOf and VersionOf search. The lines end in
// CRLF.
const QByteArray kInfo = "[Info]\r\nDescription=Zkušební balíček\r\nPlatform=ZQ\r\n\r\n"
                         "[fw_a.hex]\r\nFileType=FW\r\nPlatform=0x2240, 0x1120\r\nFileVersion=310\r\n"
                         "[fw_b.hex]\r\nFileType=fw\r\nPlatform=\"0x3000\",0x3001\r\nFileVersion=400\r\n"
                         "[cgi.bin]\r\nFileType=CGI\r\nPlatform=X5 X6\r\n";

}  // namespace

TEST(FWZHeader, IsLaidOutAsSpecifiedByHand)
{
    // The 16 bytes are "FWZ1", the header size 16, the payload length 9, and the check value of
    // the nine bytes, each number little-endian.
    const QByteArray expected("FWZ1\x10\0\0\0\x09\0\0\0\xD9\xC6\x0B\x34", 16);
    EXPECT_EQ(BuildFWZHeader("123456789"), expected);
    // An empty payload gives zero for both the length and the check value.
    EXPECT_EQ(BuildFWZHeader(QByteArray()), QByteArray("FWZ1\x10\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST_F(FWZIPTest, WrittenPackageReadsBackAndIsEncipheredExceptItsTail)
{
    const QByteArray image(3001, 'i');
    const QString path = Write("p.fwz", {{"Info", kInfo}, {"fw_a.hex", image}, {"cgi.bin", "CGI"}});

    const QByteArray file = ReadWholeFile(path);
    // n is the payload length, which is the file size less the 16-byte header.
    const std::uint32_t n = static_cast<std::uint32_t>(file.size() - 16);
    QByteArray payload = file.mid(16);
    EXPECT_EQ(file.left(8), QByteArray("FWZ1\x10\0\0\0", 8));
    EXPECT_EQ(file.mid(8, 4), Le32(n));
    EXPECT_NE(payload.left(4), QByteArray("PK\x03\x04"));  // enciphered
    DecipherFWZPayload(payload, kPassword);
    EXPECT_EQ(payload.left(4), QByteArray("PK\x03\x04"));
    // The check value covers the deciphered payload, not the bytes as stored.
    EXPECT_EQ(file.mid(12, 4), Le32(CalcCRC32(payload.constData(), payload.size())));
    // Only whole 8-byte blocks are enciphered, so the last n % 8 bytes are stored as they are. A
    // payload of 1003 bytes would leave its last 3 bytes plain.
    const int tail = n % 8;
    EXPECT_EQ(file.right(tail), payload.right(tail));

    TFWZIPWithInfo p;
    p.LoadFromFile(path, kPassword);
    ASSERT_TRUE(p.Opened());
    EXPECT_EQ(p.FWZ().FileCount(), 3);
    // Entry names are found regardless of letter case, so "FW_A.HEX" finds "fw_a.hex".
    EXPECT_EQ(p.FWZ().ReadBytes(p.FWZ().IndexOf("FW_A.HEX")), image);
    EXPECT_EQ(p.GetDescription(), QStringLiteral("Zkušební balíček"));
    EXPECT_EQ(p.GetID(), QStringLiteral("ZQ"));
    // The CRLF line endings of the stored entry come back as plain "\n".
    EXPECT_TRUE(p.GetInfo().startsWith(QStringLiteral("[Info]\nDescription=")));
    auto stream = p.FWZ().Read(p.FWZ().IndexOf("cgi.bin"));
    p.Close();
    EXPECT_FALSE(p.Opened());
    EXPECT_EQ(stream->readAll(), QByteArray("CGI"));  // outlives the package
}

TEST_F(FWZIPTest, RefusalsCarryTheirMessages)
{
    const QString good = Write("good.fwz", {{"Info", kInfo}, {"fw_a.hex", QByteArray(5000, 'x')}});
    const QByteArray bytes = ReadWholeFile(good);

    // Each of these copies spoils one part of the good package: the header size byte, the magic
    // digit, or the length field, which is raised to 0xFFFFFFF0 = 4294967280.
    QByteArray badSize = bytes;
    badSize[4] = 17;
    QByteArray badMagic = bytes;
    badMagic[3] = '2';
    QByteArray huge = bytes.left(8) + Le32(0xFFFFFFF0u) + bytes.mid(12);

    struct TCase {
        const char* what;
        QByteArray file;
        QString password;
        std::string message;
    };
    const TCase cases[] = {
        {"wrong password", bytes, "jine", kBadCheck},
        {"no password for an enciphered package", bytes, "", kBadCheck},
        {"truncated inside the payload", bytes.left(bytes.size() - 100), kPassword, kBadCheck},
        {"a damaged payload byte", QByteArray(bytes).replace(40, 1, "\x55"), kPassword, kBadCheck},
        {"header size 17", badSize, kPassword, kBadFormat},
        {"another magic", badMagic, kPassword, kBadFormat},
        {"payload length beyond the limit", huge, kPassword, "Balíček je příliš velký (4294967280 B, nejvýše 16777216 B)!"},
        {"shorter than a header", bytes.left(10), kPassword, "Chyba čtení: balíček je kratší než jeho hlavička (10 B)!"},
    };
    for (const TCase& c : cases) {
        const QString path = PathOf("bad.fwz");
        WriteFileAtomically(path, c.file);
        TFWZIPWithInfo p;
        // ErrorOf returns the thrown message text, or "<no error>" when nothing is thrown. A
        // failed load must also leave the package closed.
        EXPECT_EQ(ErrorOf([&] { p.LoadFromFile(path, c.password); }), c.message) << c.what;
        EXPECT_FALSE(p.Opened()) << c.what;
    }
}

TEST_F(FWZIPTest, AFailedStreamOpenKeepsThePreviousPackage)
{
    const QString path = Write("p.fwz", {{"Info", kInfo}, {"cgi.bin", "CGI"}});
    TFWZIP fwz;
    // A good package is opened first, so each failure below can be checked against it.
    fwz.OpenArchive(path, kPassword);

    for (QByteArray bad : {QByteArray("FWZ1\x11\0\0\0", 8) + QByteArray(8, '\0'), ReadWholeFile(path).left(40),
                           BuildFWZHeader("not a zip") + "not a zip"}) {
        QBuffer stream(&bad);
        stream.open(QIODevice::ReadOnly);
        // A failed open from a stream keeps the earlier archive in read mode with its entries
        // readable.
        EXPECT_THROW(fwz.OpenArchive(stream, kPassword), QraError);
        EXPECT_EQ(fwz.Mode(), TFWZIPOpenMode::omRead);
        EXPECT_EQ(fwz.ReadBytes(fwz.IndexOf("cgi.bin")), QByteArray("CGI"));
    }
    // The file variant closes first, so its failure leaves nothing open.
    EXPECT_THROW(fwz.OpenArchive(PathOf("missing.fwz"), kPassword), QraError);
    EXPECT_FALSE(fwz.Opened());
}

TEST_F(FWZIPTest, ModesAndAddOutsideWriting)
{
    const std::string addRefused = "Nelze použít funkci \"TFWZIP.Add\" před vytvořením archívu!";
    TFWZIP fwz;
    // Add is refused before any archive is created, and closing an archive that was never opened
    // does nothing.
    EXPECT_EQ(ErrorOf([&] { fwz.Add("x", "y"); }), addRefused);
    EXPECT_NO_THROW(fwz.CloseArchive());
    fwz.OpenArchive(Write("p.fwz", {{"a", "1"}}), kPassword);
    // Read mode refuses Add just as the closed state does.
    EXPECT_EQ(ErrorOf([&] { fwz.Add("x", "y"); }), addRefused);
    fwz.CloseArchive();
    EXPECT_EQ(fwz.Mode(), TFWZIPOpenMode::omClosed);
    EXPECT_EQ(fwz.FileCount(), 0);

    // An empty password writes and reads the ZIP as it is.
    const QString plain = Write("plain.fwz", {{"a", "1"}}, QString());
    // With an empty password the ZIP signature follows the 16-byte header directly.
    EXPECT_EQ(ReadWholeFile(plain).mid(16, 4), QByteArray("PK\x03\x04"));
    fwz.OpenArchive(plain, QString());
    EXPECT_EQ(fwz.FileName(0), QStringLiteral("a"));
    // Asking for a name past the last entry throws.
    EXPECT_THROW(fwz.FileName(1), QraError);
}

TEST_F(FWZIPTest, TheTargetIsReplacedOnlyByAWholeNewPackage)
{
    const QString path = Write("p.fwz", {{"old", "old"}});
    const QByteArray before = ReadWholeFile(path);
    {
        TFWZIP fwz;
        fwz.CreateArchive(path, kPassword);
        fwz.Add("new", "new");
        // Creating over an existing file does not touch it until the new package is complete.
        EXPECT_EQ(ReadWholeFile(path), before);  // not deleted at the start
    }  // abandoned unwritten
    // Destroying the archive without CloseArchive leaves the old file as it was.
    EXPECT_EQ(ReadWholeFile(path), before);

    QDir(Dir.path()).mkdir("folder.fwz");
    TFWZIP fwz;
    const QString folder = PathOf("folder.fwz");
    // A directory at the target path is refused when creating, and nothing stays open.
    EXPECT_EQ(ErrorOf([&] { fwz.CreateArchive(folder, kPassword); }),
              "Soubor \"" + folder.toStdString() + "\" se nepodařilo přepsat!");
    EXPECT_FALSE(fwz.Opened());
}

// Run by run-in-tiny-fs in a 64 KiB private file system: the new package
// does not fit, and the old one must survive.
TEST(FWZIPFullDisk, FullDiskKeepsTheOldPackage)
{
    const QByteArray tinyDir = qgetenv("QRA_TINY_FS_DIR");
    // The case runs only when the environment names the small file system, and is skipped
    // otherwise.
    if (tinyDir.isEmpty()) GTEST_SKIP() << "needs the private tmpfs of run-in-tiny-fs";
    const QString path = QString::fromLocal8Bit(tinyDir) + QStringLiteral("/p.fwz");
    {
        TFWZIP old;
        old.CreateArchive(path, kPassword);
        old.Add("old", "old");
        old.CloseArchive();
    }
    const QByteArray before = ReadWholeFile(path);
    // The random bytes cannot be compressed below the 64 KiB available. The fixed seed makes every
    // run write the same bytes.
    QByteArray noise(256 * 1024, '\0');  // does not compress
    std::mt19937 random(1);
    for (char& b : noise) b = static_cast<char>(random());

    TFWZIP fwz;
    fwz.CreateArchive(path, kPassword);
    fwz.Add("big", noise);
    // The failed write throws and closes the archive, and the earlier file keeps its bytes.
    EXPECT_THROW(fwz.CloseArchive(), QraError);
    EXPECT_FALSE(fwz.Opened());
    EXPECT_EQ(ReadWholeFile(path), before);
}

TEST_F(FWZIPTest, AnEntryClaimingMoreThanTheLimitIsRefusedUnread)
{
    // A plain ZIP whose directory and local header are patched to claim an
    // entry of 2 GiB.
    QByteArray zipBytes = ReadWholeFile(Write("p.fwz", {{"big", QByteArray(100, 'b')}}, QString())).mid(16);
    for (const char* signature : {"PK\x03\x04", "PK\x01\x02"}) {
        const qsizetype at = zipBytes.indexOf(signature);
        ASSERT_GE(at, 0);
        // These are standard ZIP fields: offset 22 of a local header and offset 24 of a central
        // directory record hold the uncompressed size. Only that claim is raised, not the stored
        // data.
        zipBytes.replace(at + (signature[2] == 3 ? 22 : 24), 4, Le32(0x7FFFFFFF));
    }
    WriteFileAtomically(PathOf("claim.fwz"), BuildFWZHeader(zipBytes) + zipBytes);

    TFWZIP fwz;
    // Opening succeeds, because the claimed size is checked when the entry is read.
    fwz.OpenArchive(PathOf("claim.fwz"), QString());
    EXPECT_EQ(ErrorOf([&] { fwz.ReadBytes(0); }),
              "Soubor \"big\" v balíčku je příliš velký (2147483647 B, nejvýše 16777216 B)!");
}

// Packages that would cost minutes and gigabytes to read: each is refused
// from what its file or ZIP directory states, before anything is inflated.
TEST_F(FWZIPTest, PackagesBeyondTheLimitsAreRefusedBeforeInflating)
{
    std::vector<std::pair<QString, QByteArray>> many{{"Info", "[Info]\nPlatform=ZQ\n"}};
    // The Info entry plus MaxEntryCount more entries makes 257. After pop_back, full.fwz has
    // exactly 256 entries and is accepted.
    for (int i = 1; i <= TFWZIP::MaxEntryCount; ++i) many.push_back({QStringLiteral("e%1").arg(i), "x"});
    WriteFileAtomically(PathOf("many.fwz"), PackageAround(PlainZip(many), kPassword));
    many.pop_back();
    WriteFileAtomically(PathOf("full.fwz"), PackageAround(PlainZip(many), kPassword));
    // 100 KB of description that deflates to a few hundred bytes.
    WriteFileAtomically(PathOf("info.fwz"), PackageAround(PlainZip({{"Info", QByteArray(100000, ' ')}}), kPassword));
    const QString huge = PathOf("huge.fwz");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is one byte over MaxFileSize, which is 16777216 + 16 = 16777232 (the payload
        // limit plus the header). Its content never matters.
        ASSERT_TRUE(file.resize(TFWZIP::MaxFileSize + 1));
    }
    const std::pair<QString, std::string> cases[] = {
        {PathOf("many.fwz"), "Balíček má příliš mnoho položek (257, nejvýše 256)!"},
        {PathOf("info.fwz"), "Popis balíčku (položka \"Info\") je příliš velký (100000 B, nejvýše 65536 B)!"},
        {huge, QStringLiteral("Soubor \"%1\" je příliš velký (16777233 B, nejvýše 16777232 B)!").arg(huge).toStdString()},
        {"/dev/zero", "Nelze načíst soubor \"/dev/zero\": nejde o běžný soubor."},
        {PathOf("full.fwz"), "<no error>"},
    };
    for (const auto& [path, message] : cases) {
        TFWZIPWithInfo p;
        EXPECT_EQ(ErrorOf([&] { p.LoadFromFile(path, kPassword); }), message) << path.toStdString();
        EXPECT_EQ(p.Opened(), message == "<no error>") << path.toStdString();
        TFWZIP fwz;
        // Only the package reader with description reads Info, so the bare archive is not checked
        // against the description limit.
        if (path != PathOf("info.fwz")) {
            EXPECT_EQ(ErrorOf([&] { fwz.OpenArchive(path, kPassword); }), message);
        }
    }

    // A package is never written with more entries than it may be read with.
    TFWZIP fwz;
    fwz.CreateArchive(PathOf("out.fwz"), kPassword);
    // Entries 0 to 255 make 256, and the 257th Add is refused at once.
    for (int i = 0; i < TFWZIP::MaxEntryCount; ++i) fwz.Add(QStringLiteral("e%1").arg(i), "x");
    EXPECT_EQ(ErrorOf([&] { fwz.Add("one more", "x"); }), "Balíček může mít nejvýše 256 položek!");
    // Add with only a name reads a file from disk, and a device file is refused as not a regular
    // file.
    EXPECT_EQ(ErrorOf([&] { fwz.Add("/dev/zero"); }), "Nelze načíst soubor \"/dev/zero\": nejde o běžný soubor.");
}

TEST_F(FWZIPTest, TheDescriptionEntryIsFoundInAnyLetterCase)
{
    // The description is found under each spelling of the entry name, and its section and key
    // names also ignore case.
    for (const QString name : {"info", "INFO", "Info"}) {
        TFWZIPWithInfo p;
        p.LoadFromFile(Write(name + ".fwz", {{"x", "1"}, {name, "[INFO]\ndescription=popis\n"}}), kPassword);
        EXPECT_EQ(p.GetDescription(), QStringLiteral("popis")) << name.toStdString();
    }
    TFWZIPWithInfo none;
    none.LoadFromFile(Write("none.fwz", {{"fw_a.hex", "1"}}), kPassword);
    EXPECT_TRUE(none.Opened());
    // Without Info no type is known, so even fw_a.hex is not found as FW.
    EXPECT_EQ(none.IndexOf("FW", ""), -1);
    EXPECT_EQ(none.GetInfo(), QString());
}

TEST_F(FWZIPTest, ImagesAreFoundByTypeAndPlatform)
{
    TFWZIPWithInfo p;
    p.LoadFromFile(Write("p.fwz", {{"Info", kInfo}, {"cgi.bin", "c"}, {"fw_b.hex", "b"}, {"fw_a.hex", "a"}}), kPassword);
    // A missing entry (-1) prints as "-", so a miss can be compared as text.
    const auto name = [&](int index) { return index < 0 ? QStringLiteral("-") : p.FWZ().FileName(index); };

    struct TCase {
        QString type, platform, entry, version;
    };
    const TCase cases[] = {
        {"FW", "", "fw_b.hex", "400"},       // the first FW in archive order, whatever its platforms
        {"fw", "0X1120", "fw_a.hex", "310"}, // second item after comma and blank, any case
        {"FW", "0x2240", "fw_a.hex", "310"},
        {"FW", "0x3000", "fw_b.hex", "400"}, // a quoted item
        {"FW", "0x3001", "fw_b.hex", "400"},
        {"FW", "0x22", "-", ""},             // a prefix is no match
        {"CGI", "x6", "cgi.bin", ""},        // blank-separated; no FileVersion key
        {"WEBM", "X5", "-", ""},             // absent type
        {"", "", "Info", ""},                // two empty types are equal
    };
    for (const TCase& c : cases) {
        // VersionOf is empty when no entry matches or when the matched section has no FileVersion
        // key.
        EXPECT_EQ(name(p.IndexOf(c.type, c.platform)), c.entry) << c.type.toStdString() << "/" << c.platform.toStdString();
        EXPECT_EQ(p.VersionOf(c.type, c.platform), c.version) << c.type.toStdString() << "/" << c.platform.toStdString();
    }
}

TEST(PlatformList, SplitsAtCommasAndBlanksWithQuotes)
{
    // Inside quotes a doubled quote becomes one literal quote. An empty item between commas is
    // kept, and blanks alone give an empty list.
    const std::pair<QString, QStringList> cases[] = {
        {"0x2240, 0x1120", {"0x2240", "0x1120"}},
        {"X5 X6", {"X5", "X6"}},
        {"\"a b\",c", {"a b", "c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a,,b", {"a", "", "b"}},
        {"  ", {}},
    };
    for (const auto& [value, items] : cases) EXPECT_EQ(SplitPlatformList(value), items) << value.toStdString();
}

TEST_F(FWZIPTest, TheBuiltInPackagesOpenFromTheProgram)
{
    // Each built-in package must load from the program's resources, report its own ID and carry
    // CGI and WEBM images for X5.
    for (const QString& id : BuiltInPackageIDs()) {
        TFWZIPWithInfo p;
        ASSERT_NO_THROW(p.LoadFromResource(id, kPassword)) << id.toStdString();
        EXPECT_EQ(p.GetID(), id);
        EXPECT_FALSE(p.VersionOf("CGI", "X5").isEmpty()) << id.toStdString();
        EXPECT_FALSE(p.VersionOf("WEBM", "X5").isEmpty()) << id.toStdString();
    }
    TFWZIPWithInfo zq;
    zq.LoadFromResource("ZQ", kPassword);
    const int fw = zq.IndexOf("FW", "0x2240");
    ASSERT_GE(fw, 0);
    QStringList lines;
    // The image is read as text lines, which is the form the Intel HEX parser takes.
    zq.FWZ().Read(fw, lines);
    TIntelHex hex;
    hex.SetIntelhex(lines);
    EXPECT_EQ(hex.StartAddr(), 0u);
    EXPECT_GT(hex.Size(), 0u);
    EXPECT_LE(hex.Size(), 0xFFFFu);  // the module takes a 16-bit image size

    TFWZIPWithInfo missing;
    EXPECT_EQ(ErrorOf([&] { missing.LoadFromResource("NOPE", kPassword); }), "Balíček \"NOPE\" nebyl nalezen!");
}

TEST_F(FWZIPTest, AUsersPackageTakesPrecedenceOverTheBuiltInOne)
{
    // Without a user copy the resource path is returned.
    EXPECT_EQ(BuiltInPackagePath("NBQ", Dir.path()), QStringLiteral(":/firmware/NBQ.fwz"));
    QDir(Dir.path()).mkpath("packages");
    Write("packages/NBQ.fwz", {{"Info", "[Info]\nPlatform=NBQ\nDescription=novější\n"}});
    // A file under packages/ in the given directory wins for its own ID. Other IDs still resolve
    // to their resources.
    EXPECT_EQ(BuiltInPackagePath("NBQ", Dir.path()), PathOf("packages/NBQ.fwz"));
    EXPECT_EQ(BuiltInPackagePath("ZQ", Dir.path()), QStringLiteral(":/firmware/ZQ.fwz"));
}
