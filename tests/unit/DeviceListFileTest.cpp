// The device list file: exact bytes written, what loads and what is refused,
// and that a failed save keeps the previous file.
#include "devicelist/DeviceListFile.h"

#include "app/FileAccess.h"
#include "app/QraError.h"
#include "ErrorOf.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// The version written into every file these tests save; GoldenBytes shows it lands verbatim in the
// "version" member.
const QString kVersion = QStringLiteral("4.20.10.15");

// Uses EXPECT rather than ASSERT because ASSERT needs a void function; a file that cannot be
// opened yields empty bytes and the test then fails on its comparison.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Void so ASSERT can be used; a failed ASSERT returns only from this helper, and the calling test
// goes on running. Truncate drops any longer earlier content.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Each test gets its own temporary folder, removed with it, so no file from one test reaches
// another.
class DeviceListFileTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return dir.filePath(name); }

    // Every call writes to the same list.qra, so each case replaces the previous one's bytes;
    // whatever LoadDeviceListFile throws passes through.
    TDeviceListFileContent LoadBytes(const QByteArray& bytes)
    {
        const QString path = PathOf(QStringLiteral("list.qra"));
        WriteBytes(path, bytes);
        return LoadDeviceListFile(path);
    }

    QTemporaryDir dir;
};

} // namespace

// Pins the exact bytes of a saved list.
TEST(DeviceListFileText, GoldenBytes)
{
    // The first description mixes a non-ASCII letter, quotes, a backslash, a tab, a control byte,
    // a slash and a character outside the BMP, so one row covers every kind of escape.
    const QList<TDeviceListRow> rows = {
        {"192.168.1.10", "00-20-4A-A1-44-B3", "NBQ-100",
         QString::fromUtf16(u"Kotelna \u010d.1 \"A\" C:\\data\tx\x01 a/b \U0001F600"), "6.11", "X6"},
        {"10.0.0.2", "", "", "", "", ""},
    };
    const QByteArray expected =
        R"json({"info":"QRA device list","version":"4.20.10.15","devices":[)json"
        R"json({"ip":"192.168.1.10","mac":"00-20-4A-A1-44-B3","type":"NBQ-100",)json"
        R"json("desc":"Kotelna \u010d.1 \"A\" C:\\data\tx\u0001 a/b \ud83d\ude00","xver":"6.11","xid":"X6"},)json"
        R"json({"ip":"10.0.0.2","mac":"","type":"","desc":"","xver":"","xid":""}]})json";
    EXPECT_EQ(DeviceListFileText(rows, kVersion), expected);

    // An empty list still writes the devices member, as [].
    EXPECT_EQ(DeviceListFileText({}, kVersion),
              QByteArray(R"({"info":"QRA device list","version":"4.20.10.15","devices":[]})"));
}

TEST(DeviceListFileText, EscapesEachCharacter)
{
    struct Case {
        char16_t ch;
        const char* escaped;
    };
    const Case cases[] = {
        {0x00, "\\u0000"}, {0x08, "\\b"},     {0x09, "\\t"},     {0x0A, "\\n"},     {0x0B, "\\u000b"},
        {0x0C, "\\f"},     {0x0D, "\\r"},     {0x1F, "\\u001f"}, {0x20, " "},       {0x22, "\\\""},
        {0x2F, "/"},       {0x5C, "\\\\"},    {0x7E, "~"},       {0x7F, "\\u007f"}, {0xA0, "\\u00a0"},
        {0x0160, "\\u0160"}, {0xFEFF, "\\ufeff"}, {0xFFFF, "\\uffff"},
    };
    for (const auto& c : cases) {
        // The character is the whole description, and the check includes the closing quote and
        // comma, so any extra output after the escape fails.
        const QByteArray text = DeviceListFileText({{"", "", "", QString(QChar(c.ch)), "", ""}}, kVersion);
        EXPECT_TRUE(text.contains(QByteArray("\"desc\":\"") + c.escaped + "\",")) << int(c.ch) << ": " << text.constData();
    }
    // The version is a string like any other.
    EXPECT_TRUE(DeviceListFileText({}, QStringLiteral("4.1 \"beta\"")).contains(R"("version":"4.1 \"beta\"")"));
}

// Saves every UTF-16 character and loads it back unchanged.
TEST_F(DeviceListFileTest, RoundTripKeepsEveryCharacterAndWritesAscii)
{
    // Lone surrogates are skipped because they are not text on their own and cannot come back
    // unchanged.
    QString every;  // every UTF-16 code unit except lone surrogates, plus a pair
    for (char32_t u = 0; u <= 0xFFFF; ++u)
        if (u < 0xD800 || u > 0xDFFF)
            every += QChar(char16_t(u));
    every += QString::fromUtf16(u"\U0001F600");

    const QList<TDeviceListRow> rows = {
        {"", "00-20-4A-00-00-01", "", "bez adresy", "", ""},
        {"10.0.0.2", "00-20-4A-A1-44-B3", "NBQ-200", every, "6.11", "X6"},
        {"10.0.0.2", "", "", "", "", ""},
    };
    const QString path = PathOf(QStringLiteral("round.qra"));
    SaveDeviceListFile(path, rows, kVersion);

    const QByteArray bytes = ReadBytes(path);
    EXPECT_EQ(bytes, DeviceListFileText(rows, kVersion));
    // Every byte must be printable ASCII, so the file has no line breaks and no raw non-ASCII
    // bytes whatever the descriptions hold.
    for (const char b : bytes)
        ASSERT_TRUE(b >= 32 && b <= 126) << "byte " << int(static_cast<unsigned char>(b));

    const TDeviceListFileContent loaded = LoadDeviceListFile(path);
    EXPECT_EQ(loaded.rows, rows);
    EXPECT_EQ(loaded.firstIP, "10.0.0.2");  // the first row has no address
}

TEST_F(DeviceListFileTest, SaveReplacesAnExistingFile)
{
    const QString path = PathOf(QStringLiteral("list.qra"));
    // At 10000 bytes the old file is far longer than the new content, so the comparison below
    // proves none of its tail remains.
    WriteBytes(path, QByteArray(10000, 'x'));
    SaveDeviceListFile(path, {}, kVersion);
    EXPECT_EQ(ReadBytes(path), DeviceListFileText({}, kVersion));
    // Hidden files are listed too, which shows the save leaves no temporary or backup file beside
    // the list.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.qra"});
}

// Saving into a folder that does not exist must fail without creating anything.
TEST_F(DeviceListFileTest, SaveIntoAMissingFolderFails)
{
    const QString path = PathOf(QStringLiteral("missing/list.qra"));
    const std::string message = ErrorOf([&] { SaveDeviceListFile(path, {}, kVersion); });
    // rfind(prefix, 0) == 0 means the message starts with the prefix.
    EXPECT_EQ(message.rfind("Nelze uložit soubor \"" + path.toStdString() + "\": ", 0), 0u) << message;
    // The prefix is the path plus 25 bytes: 22 for the opening text up to the quote (ž takes two
    // bytes in UTF-8) and 3 for the closing quote, colon and blank. A longer message therefore
    // carries a reason after it.
    EXPECT_GT(message.size(), path.toUtf8().size() + 25) << "the file system's reason is missing";
    EXPECT_FALSE(QFile::exists(path));
}

// Files that are not a device list are refused, each with its message.
TEST_F(DeviceListFileTest, RefusesFilesThatAreNotADeviceList)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::string message;  // a prefix of the message
    };
    const std::string notAList = "Soubor neobsahuje seznam zařízení!";
    // Bytes that are not JSON, or JSON followed by other text, give the format message plus the
    // parser's reason. JSON whose top-level info is not exactly "QRA device list" gives only the
    // fixed message; case and a trailing blank count, and an array has no info at all.
    const Case cases[] = {
        {"empty file", "", "Chybný formát souboru: "},
        {"truncated", R"({"info":"QRA device list","devices":[)", "Chybný formát souboru: "},
        {"trailing garbage", R"({"info":"QRA device list"} x)", "Chybný formát souboru: "},
        {"info missing", R"({"version":"4.1.0.0","devices":[]})", notAList},
        {"info not a string", R"({"info":1,"devices":[]})", notAList},
        {"info other text", R"({"info":"QRA settings","devices":[]})", notAList},
        {"info other case", R"({"info":"QRA Device List","devices":[]})", notAList},
        {"info with a blank", R"({"info":"QRA device list ","devices":[]})", notAList},
        {"top level array", R"([{"info":"QRA device list"}])", notAList},
    };
    for (const auto& c : cases) {
        const std::string message = ErrorOf([&] { LoadBytes(c.bytes); });
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.name << ": " << message;
        // A format error must say more than its prefix; the not-a-list message must be exactly the
        // fixed text.
        if (c.message != notAList)
            EXPECT_GT(message.size(), c.message.size()) << c.name << ": the parser's reason is missing";
        else
            EXPECT_EQ(message, notAList) << c.name;
    }
}

// Missing files, folders, special files and files over the size limit cannot be loaded.
TEST_F(DeviceListFileTest, UnreadableFileFails)
{
    const QString missing = PathOf(QStringLiteral("none.qra"));
    // A missing file gives the load prefix with the path, followed by the system's reason.
    EXPECT_EQ(ErrorOf([&] { LoadDeviceListFile(missing); }).rfind("Nelze načíst soubor \"" + missing.toStdString() + "\": ", 0), 0u);
    // A folder must be refused too; its message is not pinned.
    const std::string folder = ErrorOf([&] { LoadDeviceListFile(dir.path()); });
    EXPECT_NE(folder, "<no error>");

    // Neither a device nor a pipe is read: one never ends, the other waits
    // for a writer. A file beyond the limit is refused by its size.
    const QString fifo = PathOf(QStringLiteral("pipe.qra"));
    // No process ever writes to this fifo, so opening it for reading would block; the load must
    // refuse it before that.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Both paths get the same message, saying they are not regular files.
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo})
        EXPECT_EQ(ErrorOf([&] { LoadDeviceListFile(path); }), "Nelze načíst soubor \"" + path.toStdString() + "\": nejde o běžný soubor.");
    const QString huge = PathOf(QStringLiteral("huge.qra"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // resize makes a file one byte over the limit without writing any data, so only the size
        // check can refuse it.
        ASSERT_TRUE(file.resize(kMaxDataFileSize + 1));
    }
    // The message names the path, the actual size and the limit, both in bytes.
    EXPECT_EQ(ErrorOf([&] { LoadDeviceListFile(huge); }),
              QStringLiteral("Soubor \"%1\" je příliš velký (%2 B, nejvýše %3 B)!").arg(huge).arg(kMaxDataFileSize + 1).arg(kMaxDataFileSize).toStdString());
}

// Lists that are odd but readable load without an error.
TEST_F(DeviceListFileTest, LoadsWhatItCanRead)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<TDeviceListRow> rows;
        QString firstIP;
    };
    // A missing, empty or non-array devices member gives no rows. The CRLF line ends and spaces of
    // a pretty-printed file are accepted, and two entries with one address stay two rows. A
    // missing or non-string member becomes empty text and an unknown member is ignored; an entry
    // that is not an object still becomes an empty row, so the row count matches the entries.
    const Case cases[] = {
        {"devices missing", R"({"info":"QRA device list","version":"4.20.10.15"})", {}, ""},
        {"devices empty", R"({"info":"QRA device list","devices":[]})", {}, ""},
        {"devices not an array", R"({"info":"QRA device list","devices":{"ip":"10.0.0.1"}})", {}, ""},
        {"older program, pretty printed",
         "{\r\n  \"info\" : \"QRA device list\",\r\n  \"version\" : \"3.2.0.7\",\r\n  \"devices\" : [\r\n"
         "    { \"ip\" : \"10.0.0.1\", \"mac\" : \"00-20-4A-00-00-01\", \"type\" : \"PMW-60\",\r\n"
         "      \"desc\" : \"\", \"xver\" : \"6.8\", \"xid\" : \"X5\" }\r\n  ]\r\n}\r\n",
         {{"10.0.0.1", "00-20-4A-00-00-01", "PMW-60", "", "6.8", "X5"}}, "10.0.0.1"},
        {"two entries for one address",
         R"({"info":"QRA device list","devices":[{"ip":"10.0.0.5","desc":"a"},{"ip":"10.0.0.5","desc":"b"}]})",
         {{"10.0.0.5", "", "", "a", "", ""}, {"10.0.0.5", "", "", "b", "", ""}}, "10.0.0.5"},
        {"missing, non-string and extra members",
         R"({"info":"QRA device list","devices":[{"ip":"","mac":5,"type":null,"desc":["x"],"extra":"y"},)"
         R"({"xid":"X6","ip":"10.0.0.7"},"not an object"]})",
         {{"", "", "", "", "", ""}, {"10.0.0.7", "", "", "", "", "X6"}, {"", "", "", "", "", ""}}, "10.0.0.7"},
    };
    for (const auto& c : cases) {
        TDeviceListFileContent loaded;
        ASSERT_NO_THROW(loaded = LoadBytes(c.bytes)) << c.name;
        EXPECT_EQ(loaded.rows, c.rows) << c.name;
        EXPECT_EQ(loaded.firstIP, c.firstIP) << c.name;
    }
}

// One list read from five encodings.
TEST_F(DeviceListFileTest, ReadsEachEncoding)
{
    // The same list with the description written raw, not escaped.
    const QString text = QString::fromUtf16(
        u"{\"info\":\"QRA device list\",\"devices\":[{\"ip\":\"10.0.0.1\",\"desc\":\"Kotelna \u010d. 2 \U0001F600\"}]}");
    const QString desc = QString::fromUtf16(u"Kotelna \u010d. 2 \U0001F600");
    QStringEncoder toUtf16LE(QStringConverter::Utf16LE);
    QStringEncoder toUtf16BE(QStringConverter::Utf16BE);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString desc;
    };
    // A byte-order mark selects UTF-8 or UTF-16; bytes with no mark that are not valid UTF-8 are
    // read as Windows-1250. The UTF-16 cases add the mark by hand because the encoders are built
    // with the default flags, which write none.
    const Case cases[] = {
        {"UTF-8 without a mark", text.toUtf8(), desc},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + text.toUtf8(), desc},
        {"UTF-16 LE with a mark", "\xFF\xFE" + QByteArray(toUtf16LE(text)), desc},
        {"UTF-16 BE with a mark", "\xFE\xFF" + QByteArray(toUtf16BE(text)), desc},
        // A file from a Czech Windows program: c with caron is byte E8, s with caron 9A.
        {"Windows-1250", "{\"info\":\"QRA device list\",\"devices\":[{\"ip\":\"10.0.0.1\",\"desc\":\"Kotelna \xE8. \x9A\"}]}",
         QString::fromUtf16(u"Kotelna \u010d. \u0161")},
    };
    for (const auto& c : cases) {
        TDeviceListFileContent loaded;
        ASSERT_NO_THROW(loaded = LoadBytes(c.bytes)) << c.name;
        ASSERT_EQ(loaded.rows.size(), 1) << c.name;
        EXPECT_EQ(loaded.rows[0].ip, "10.0.0.1") << c.name;
        EXPECT_EQ(loaded.rows[0].desc, c.desc) << c.name;
    }
}

// Runs only under run-in-tiny-fs, which mounts a small private tmpfs and names
// it in QRA_TINY_FS_DIR: a full file system stops root as well. A small list
// fails only when the write buffer is flushed, a large one already in write().
TEST(DeviceListFileFullDisk, FailedSaveKeepsTheOldFile)
{
    // Outside that wrapper the test is skipped, because filling a real disk would affect the whole
    // machine.
    const QByteArray tinyDir = qgetenv("QRA_TINY_FS_DIR");
    if (tinyDir.isEmpty())
        GTEST_SKIP() << "needs the private tmpfs of run-in-tiny-fs";
    const QDir dir(QString::fromLocal8Bit(tinyDir));
    const QString path = dir.filePath(QStringLiteral("list.qra"));
    const QString filler = dir.filePath(QStringLiteral("filler"));
    const QList<TDeviceListRow> oldRows = {{"10.0.0.1", "00-20-4A-00-00-01", "NBQ-100", "old", "6.8", "X5"}};

    QList<TDeviceListRow> largeRows;
    for (int i = 0; i < 200; ++i)
        largeRows.append({QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1), "00-20-4A-00-00-02", "NBQ-200",
                          QStringLiteral("zařízení %1").arg(i), "6.11", "X6"});
    const QList<TDeviceListRow> smallRows = {{"10.0.0.2", "", "", "new", "", ""}};

    // Three rounds: a small list onto a full disk, a large list onto a full disk, and a large list
    // with 8192 bytes left, which is far less than its 200 rows of about 100 bytes each, so the
    // write starts and then fails.
    for (const auto& [newRows, roomLeft] : {std::pair{smallRows, 0}, {largeRows, 0}, {largeRows, 8192}}) {
        // Names the round in every failure message.
        SCOPED_TRACE(newRows.size() == 1 ? "small list" : roomLeft ? "large list, disk full midway" : "large list");
        // Each round first saves the old list while there is room, because the previous round
        // ended by saving newRows.
        SaveDeviceListFile(path, oldRows, kVersion);
        const QByteArray oldBytes = ReadBytes(path);

        // Take every free byte.
        const int fd = ::open(filler.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray chunk(4096, 'f');
        // Stops when write returns 0 or -1, which is when the file system has no room left.
        while (::write(fd, chunk.constData(), size_t(chunk.size())) > 0) {
        }
        // Some room left: the write takes part of the list and then stops.
        if (roomLeft > 0) {
            // Cutting roomLeft bytes off the filler's end gives that much space back.
            ASSERT_EQ(::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - roomLeft), 0);
        }
        ::close(fd);

        const std::string message = ErrorOf([&] { SaveDeviceListFile(path, newRows, kVersion); });
        // The message is the save prefix followed by the system's text for ENOSPC, whether the
        // failure came in write() or at the flush.
        EXPECT_EQ(message, "Nelze uložit soubor \"" + path.toStdString() + "\": " + qt_error_string(ENOSPC).toStdString());
        // The old bytes must be intact, and the listing must show no leftover temporary file.
        EXPECT_EQ(ReadBytes(path), oldBytes);
        EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden | QDir::System), (QStringList{"filler", "list.qra"}));

        // With room again the same save succeeds: the space was the only obstacle.
        ASSERT_TRUE(QFile::remove(filler));
        // Removing the filler gives the space back; the same save then succeeds and loads back
        // equal, so lack of space was the only obstacle.
        SaveDeviceListFile(path, newRows, kVersion);
        EXPECT_EQ(LoadDeviceListFile(path).rows, newRows);
    }
}
