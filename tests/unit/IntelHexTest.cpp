// Intel HEX to image: the accepted records, the refused ones with their
// messages, the address rules and the state after a failure.
#include "firmware/IntelHexTools.h"

#include "ErrorOf.h"
#include "app/FileAccess.h"
#include "app/TextDecoding.h"
#include "firmware/CRC.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A data record with a correct checksum.
QString Data(std::uint16_t offset, std::initializer_list<std::uint8_t> bytes, std::uint8_t type = 0)
{
    // The sum starts from the count, both offset bytes and the type. For Data(0x10, {1, 2}) that
    // is 2 + 0x00 + 0x10 + 0 = 0x12, and the loop adds 1 and 2 to reach 0x15.
    std::uint8_t sum = static_cast<std::uint8_t>(bytes.size() + (offset >> 8) + (offset & 0xFF) + type);
    // Count, offset and type are zero-padded hex fields of 2, 4 and 2 digits. A count above 255
    // would not fit two digits, so a longer record has to be built by hand.
    QString line = QStringLiteral(":%1%2%3").arg(bytes.size(), 2, 16, QLatin1Char('0')).arg(offset, 4, 16, QLatin1Char('0')).arg(type, 2, 16, QLatin1Char('0'));
    for (std::uint8_t b : bytes) {
        line += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
        sum = static_cast<std::uint8_t>(sum + b);
    }
    // Appending the two's complement makes all bytes of the record sum to zero modulo 256: 0x100 −
    // 0x15 = 0xEB gives ":020010000102EB". toUpper gives the same upper-case form as hand-written
    // records.
    return (line + QStringLiteral("%1").arg(static_cast<std::uint8_t>(-sum), 2, 16, QLatin1Char('0'))).toUpper();
}

}  // namespace

// Written by hand: 3 bytes at 0x0100, 2 at 0x0103, end of file.
TEST(IntelHex, ASmallFileGivesItsImageAddressesAndCheckValues)
{
    auto hex = std::make_unique<TIntelHex>();
    // The first record puts 0x41 0x42 0x43 at 0x0100: 0x03 + 0x01 + 0x41 + 0x42 + 0x43 = 0xCA, so
    // its checksum is 0x100 − 0xCA = 0x36. Surrounding blanks and an empty line are accepted.
    hex->SetIntelhex({":0301000041424336", "  :02010300444571  ", "", ":00000001FF"});
    EXPECT_EQ(hex->StartAddr(), 0x100u);
    // EndAddr is the address of the last byte, so five bytes from 0x100 end at 0x104, and Size is
    // 0x104 − 0x100 + 1 = 5.
    EXPECT_EQ(hex->EndAddr(), 0x104u);
    EXPECT_EQ(hex->Size(), 5u);
    EXPECT_EQ(hex->CRC16(), CalcCRC16("ABCDE", 5));
    EXPECT_EQ(hex->CRC32(), CalcCRC32("ABCDE", 5));
    EXPECT_EQ(hex->CRC32(), 0x8D2CE52Au);  // the complement of zlib's 0x72D31AD5
    // Data() is the whole buffer indexed by absolute address, so the image begins at offset 0x100
    // inside it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex->Data().data()) + 0x100, 5), "ABCDE");
    // Bytes that no record wrote hold the fill byte on both sides of the image. It is 0xFF unless
    // SetInitByte changed it.
    EXPECT_EQ(hex->Data()[0xFF], 0xFF);
    EXPECT_EQ(hex->Data()[0x105], 0xFF);
    // List keeps every input line, the empty one included, so it has four entries.
    EXPECT_EQ(hex->List().size(), 4);
}

TEST(IntelHex, EdgeCases)
{
    // Sixteen records of sixteen bytes, from 0x100 in steps of 16, cover 256 bytes ending at
    // 0x1FF.
    QStringList range;  // 0x0100..0x01FF
    for (std::uint16_t a = 0x100; a < 0x200; a += 16)
        range << Data(a, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // Count 0x11 with 17 zero bytes sums to 0x11, so the checksum 0xEF is right and only the
    // length can cause the refusal.
    const QString seventeen = QStringLiteral(":11000000") + QString(34, u'0') + QStringLiteral("EF");

    // Each case gives either the exact message or, when error is empty, acceptance. A refused case
    // expects start, end and size of 0, which checks that a failure leaves an empty image.
    struct TCase {
        const char* what;
        QStringList lines;
        std::string error;  // empty: accepted
        std::uint32_t start, end, size;
    };
    // In the segment cases a type 02 record holding 0x2000 gives a base of 0x2000 × 16 = 0x20000,
    // one past the 131072-byte buffer, while 0x1000 gives 0x10000. The 0x1A line is the DOS
    // end-of-file character and is ignored like other text after the end record. A real record
    // there is refused, and the message gives its 1-based line number, with the empty line
    // counted.
    const TCase cases[] = {
        {"17 data bytes with a good checksum", {seventeen}, "Error in intelhex record " + seventeen.toStdString(), 0, 0, 0},
        {"bad checksum", {":0100000041BF"}, "Error in intelhex record :0100000041BF", 0, 0, 0},
        {"no colon", {"0100000041BE"}, "Error in intelhex record 0100000041BE", 0, 0, 0},
        {"a digit missing", {":0100000041B"}, "Error in intelhex record :0100000041B", 0, 0, 0},
        {"type 04 with a good checksum", {Data(0, {0, 1}, 4)}, "Unsupported intelhex format!", 0, 0, 0},
        {"type 02 with one byte", {Data(0, {0x10}, 2)}, "Unsupported intelhex format!", 0, 0, 0},
        {"byte at 0x20000", {Data(0, {0x20, 0x00}, 2), Data(0, {1})},
         "Intelhex address range exceed internal buffer size (131072)", 0, 0, 0},
        {"offset wraps inside the segment", {Data(0, {0x10, 0x00}, 2), Data(0xFFFF, {0xAA, 0xBB})}, "", 0x10000, 0x1FFFF, 0x10000},
        {"text after the end record", {Data(0x10, {1, 2}), ":00000001FF", "garbage", ":zz", "\x1A"}, "", 0x10, 0x11, 2},
        {"a record after the end record", {Data(0x10, {1, 2}), ":00000001FF", "", Data(0x5000, {9})},
         "Intelhex record after the end of file record (line 4): " + Data(0x5000, {9}).toStdString(), 0, 0, 0},
        {"text after the checksum", {Data(0x10, {1, 2}) + "x"}, "Error in intelhex record " + Data(0x10, {1, 2}).toStdString() + "x", 0, 0, 0},
        {"two records on one line", {Data(0, {1}) + "\r" + Data(1, {2})},
         "Error in intelhex record " + (Data(0, {1}) + "\r" + Data(1, {2})).toStdString(), 0, 0, 0},
        {"blanks after the checksum", {Data(0x10, {1, 2}) + " \t "}, "", 0x10, 0x11, 2},
        {"a long bad line is quoted cut", {QString(100000, u'Z')}, "Error in intelhex record " + std::string(64, 'Z') + "…", 0, 0, 0},
        {"a file without an end record", {Data(0x10, {1, 2})}, "", 0x10, 0x11, 2},
        {"one byte only", {Data(0x10, {1})}, "", 0x10, 0x10, 0},
        {"no data records", {":00000001FF"}, "", 0, 0, 0},
        {"0x0100 to 0x01FF", range, "", 0x100, 0x1FF, 256},
        {"lower-case digits", {":0100000041be"}, "", 0, 0, 0},
    };
    // One object serves all cases, so anything left over from one case would show up in the next.
    auto hex = std::make_unique<TIntelHex>();
    for (const TCase& c : cases) {
        // Loading three bytes first makes each case start from a filled image. An accepted case
        // must then replace it, and a refused one must clear it.
        hex->SetIntelhex({Data(0, {1, 2, 3})});  // something to clear
        // ErrorOf yields the thrown message, or "<no error>" when the call returns normally.
        EXPECT_EQ(ErrorOf([&] { hex->SetIntelhex(c.lines); }), c.error.empty() ? "<no error>" : c.error) << c.what;
        EXPECT_EQ(hex->StartAddr(), c.start) << c.what;
        EXPECT_EQ(hex->EndAddr(), c.end) << c.what;
        EXPECT_EQ(hex->Size(), c.size) << c.what;
        if (!c.error.empty()) {
            // A refusal empties the line list as well as the image.
            EXPECT_TRUE(hex->List().isEmpty()) << c.what;
        }
        if (c.size == 0) {
            // An empty image reports zero for both check values.
            EXPECT_EQ(hex->CRC16(), 0) << c.what;
            EXPECT_EQ(hex->CRC32(), 0u) << c.what;
        }
    }
}

TEST(IntelHex, WrappedBytesLandAtBothEndsOfTheSegment)
{
    auto hex = std::make_unique<TIntelHex>();
    // Segment 0x1000 sets base 0x10000. The first byte lands at 0x10000 + 0xFFFF = 0x1FFFF, and
    // the second wraps to offset 0, which is 0x10000 rather than 0x20000.
    hex->SetIntelhex({Data(0, {0x10, 0x00}, 2), Data(0xFFFF, {0xAA, 0xBB})});
    EXPECT_EQ(hex->Data()[0x1FFFF], 0xAA);
    EXPECT_EQ(hex->Data()[0x10000], 0xBB);
}

TEST(IntelHex, TheFillByteAppliesToTheNextBuildAndAFailureClears)
{
    auto hex = std::make_unique<TIntelHex>();
    // The fill byte takes effect when the next image is built, not on the current buffer.
    hex->SetInitByte(0x00);
    // Records at 0x100 and 0x1FF give an image 0x1FF − 0x100 + 1 = 0x100 bytes long, and its gap
    // holds 0x00.
    hex->SetIntelhex({Data(0x100, {1, 2}), Data(0x1FF, {3})});
    EXPECT_EQ(hex->Data()[0x150], 0x00);
    EXPECT_EQ(hex->Size(), 0x100u);

    // The good first record is parsed before ":zz" fails.
    EXPECT_THROW(hex->SetIntelhex({Data(0x100, {1, 2}), ":zz"}), IntelHexException);
    // After the failure the buffer holds the fill byte even at 0x100, so the bytes of the record
    // parsed before the error are not kept.
    EXPECT_EQ(hex->Data()[0x100], 0x00);
    EXPECT_EQ(hex->Size(), 0u);
    EXPECT_TRUE(hex->List().isEmpty());
}

TEST(IntelHex, EveryKindOfLineEndEndsARecord)
{
    // CR, LF and CR LF each end a line. A line end at the very end adds no empty line, so "a\n"
    // splits like "a". Two line ends in a row leave an empty line between them.
    const std::pair<const char*, QStringList> texts[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\r\n", {"a", ""}},
        {"\r", {""}},
    };
    for (const auto& [text, lines] : texts) EXPECT_EQ(SplitTextLines(QString::fromLatin1(text)), lines) << text;

    // 3000 bytes in records of 16, written with each kind of line end.
    QStringList records;
    // 3000 = 187 × 16 + 8, so the loop writes 187 full records and a last one of 8 bytes at 2992.
    // That makes 188 data records before the end record.
    for (std::uint16_t a = 0; a < 3000; a += 16) {
        std::initializer_list<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        records << (a + 16 <= 3000 ? Data(a, bytes) : Data(a, {1, 2, 3, 4, 5, 6, 7, 8}));
    }
    records << ":00000001FF";
    QString mixed;
    // Line ends cycle CR, LF, CR LF by record index, so every kind occurs between records. The end
    // record, at index 188, ends with CR LF.
    for (qsizetype i = 0; i < records.size(); ++i) mixed += records[i] + QStringList{"\r", "\n", "\r\n"}[i % 3];
    QTemporaryDir dir;
    const std::pair<const char*, QString> files[] = {
        {"CR", records.join("\r")}, {"LF", records.join("\n") + "\n"}, {"CR LF", records.join("\r\n")}, {"mixed", mixed}};
    for (const auto& [what, text] : files) {
        const QString path = dir.filePath(QString::fromLatin1(what) + ".hex");
        WriteFileAtomically(path, text.toLatin1());
        auto hex = std::make_unique<TIntelHex>();
        hex->SetIntelhex(ReadIntelHexFile(path));
        EXPECT_EQ(hex->Size(), 3000u) << what;
        // An equal count shows that no line end, final or not, produced an extra empty line.
        EXPECT_EQ(hex->List().size(), records.size()) << what;
    }
}

TEST(IntelHex, AFileThatIsNoFirmwareIsRefusedUnread)
{
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.hex");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The size check has to refuse the file before anything is read.
        ASSERT_TRUE(file.resize(kMaxIntelHexFileSize + 1));  // sparse: nothing is written
    }
    EXPECT_EQ(ErrorOf([&] { ReadIntelHexFile(huge); }),
              QStringLiteral("Soubor \"%1\" je příliš velký (%2 B, nejvýše %3 B)!")
                  .arg(huge)
                  .arg(kMaxIntelHexFileSize + 1)
                  .arg(kMaxIntelHexFileSize)
                  .toStdString());
    // Reading /dev/zero would never end and /dev/null reads as empty. Both are refused as not
    // regular files, and so is a folder below.
    for (const char* device : {"/dev/zero", "/dev/null"})
        EXPECT_EQ(ErrorOf([&] { ReadIntelHexFile(device); }),
                  "Nelze načíst soubor \"" + std::string(device) + "\": nejde o běžný soubor.");
    EXPECT_EQ(ErrorOf([&] { ReadIntelHexFile(dir.path()); }),
              "Nelze načíst soubor \"" + dir.path().toStdString() + "\": nejde o běžný soubor.");
}
