// The INI reader and writer: lookup, value conversions, preservation of what
// it does not know, encodings and file errors.
#include "app/IniFile.h"
#include "app/QraError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>
#include <iterator>
#include <utility>

namespace {

const QString kSample = QStringLiteral(
    "; settings of a test\n"
    "stray=before any section\n"
    "[Main]\n"
    "  Name = Alpha  \n"
    "Empty=\n"
    "Quoted=\"  in quotes  \"\n"
    "Single='single'\n"
    "Mixed=\"mixed'\n"
    "Lone=\"\n"
    ";Commented=x\n"
    "Dup=first\n"
    "dup=second\n"
    "Eq=a=b\n"
    "no equals sign here\n"
    "\n"
    "[main]\n"
    "Later=ignored\n"
    "[Other] ; trailing text\n"
    "Key=other\n");

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

TEST(IniFile, ReadsValuesAsTheProfileFunctionsDo)
{
    const TIniFile ini = TIniFile::FromText(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;  // "<def>" when the default comes back
    };
    const Case cases[] = {
        {"Main", "Name", "Alpha"},
        {"MAIN", "name", "Alpha"},              // names without regard to case
        {"Main", "Empty", ""},                  // empty value, not the default
        {"Main", "Quoted", "  in quotes  "},
        {"Main", "Single", "single"},
        {"Main", "Mixed", "\"mixed'"},          // quotes must match
        {"Main", "Lone", "\""},
        {"Main", "Commented", "<def>"},
        {"Main", ";Commented", "<def>"},
        {"Main", "Dup", "first"},               // the first key counts
        {"Main", "Eq", "a=b"},
        {"Main", "no equals sign here", "<def>"},
        {"Main", "Later", "<def>"},             // in a repeated section
        {"Main", "stray", "<def>"},             // lines before the first header
        {"Other", "Key", "other"},
        {"Missing", "Key", "<def>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;

    EXPECT_EQ(ini.ReadSections(), QStringList({"Main", "Other"}));
    EXPECT_EQ(ini.ReadSection("main"), QStringList({"Name", "Empty", "Quoted", "Single", "Mixed", "Lone", "Dup", "Eq"}));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_FALSE(ini.SectionExists("Missing"));
    EXPECT_TRUE(ini.ValueExists("Main", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("Main", "Later"));
}

TEST(IniFile, IntegersAreWholeDecimalNumbersOfThirtyTwoBits)
{
    struct Case {
        const char* value;
        int32_t integer;  // with default 77
        bool boolean;     // with default true
    };
    const Case cases[] = {
        {"42", 42, true},
        {"-7", -7, true},
        {"+5", 5, true},
        {" 12 ", 12, true},
        {"0", 0, false},
        {"-0", 0, false},
        {"2147483647", 2147483647, true},
        {"-2147483648", INT32_MIN, true},
        {"2147483648", 77, true},
        {"-2147483649", 77, true},
        {"99999999999999999999", 77, true},
        {"", 77, true},
        {"abc", 77, true},
        {"12abc", 77, true},
        {"0x10", 77, true},
        {"1.5", 77, true},
        {"-", 77, true},
        {"yes", 77, true},
    };
    for (const auto& c : cases) {
        const TIniFile ini = TIniFile::FromText(QStringLiteral("[S]\nK=%1\n").arg(c.value));
        EXPECT_EQ(ini.ReadInteger("S", "K", 77), c.integer) << c.value;
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.boolean) << c.value;
    }
    const TIniFile zero = TIniFile::FromText("[S]\nK=0\nJ=x\n");
    EXPECT_FALSE(zero.ReadBool("S", "J", false));
    EXPECT_TRUE(zero.ReadBool("S", "Missing", true));
}

TEST(IniFile, WritingKeepsEverythingElseInPlace)
{
    TIniFile ini = TIniFile::FromText(QStringLiteral(
        "; head comment\r\n"
        "[Main]\r\n"
        "  Name = Alpha  \r\n"
        "; inside\r\n"
        "Count=1\r\n"
        "\r\n"
        "[Unknown]\r\n"
        "Secret=  kept as is\r\n"));
    ini.WriteString("MAIN", "name", "Beta");       // changed in place, spelling kept
    ini.WriteInteger("Main", "Added", -5);          // after the last line, before the blank
    ini.WriteBool("New", "Flag", true);             // a new section at the end
    ini.WriteString("New", "Text", "ž");
    EXPECT_EQ(ini.ToText(), QStringLiteral(
        "; head comment\r\n"
        "[Main]\r\n"
        "Name=Beta\r\n"
        "; inside\r\n"
        "Count=1\r\n"
        "Added=-5\r\n"
        "\r\n"
        "[Unknown]\r\n"
        "Secret=  kept as is\r\n"
        "\r\n"
        "[New]\r\n"
        "Flag=1\r\n"
        "Text=ž\r\n"));
    EXPECT_EQ(TIniFile::FromText("").ToText(), "");
    TIniFile fresh;
    fresh.WriteString("A", "k", "v");
    EXPECT_EQ(fresh.ToText(), "[A]\nk=v\n");
}

TEST(IniFile, EveryWrittenValueReadsBackUnchanged)
{
    const QString values[] = {"",      "plain", " padded ",        "\ttab", "\"quoted\"",        "'single'",
                              "\"open", "a=b",   "; not a comment", "[x]",   "Příliš žluťoučký", "\"", "x\"y\"z"};
    TIniFile ini;
    for (int i = 0; i < int(std::size(values)); ++i)
        ini.WriteString("S", QStringLiteral("K%1").arg(i), values[i]);
    const TIniFile reread = TIniFile::FromBytes(ini.ToBytes());
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(reread.ReadString("S", QStringLiteral("K%1").arg(i), "<def>"), values[i]) << values[i].toStdString();
}

TEST(IniFile, NamesTheFormatCannotHoldAreRefused)
{
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"", "K", "v"},       {"A]B", "K", "v"},   {" S", "K", "v"},      {"S\nT", "K", "v"},
        {"S", "", "v"},       {"S", "K=L", "v"},   {"S", " K", "v"},      {"S", "[K", "v"},
        {"S", ";K", "v"},     {"S", "K\r", "v"},
    };
    for (const auto& c : cases) {
        TIniFile ini = TIniFile::FromText("[S]\nK=old\n");
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), QraError) << c.section << "/" << c.key;
        EXPECT_EQ(ini.ToText(), "[S]\nK=old\n");
    }
}

TEST(IniFile, ControlCharactersAreNoPartOfNamesOrValues)
{
    // A MAC pasted with a line break once made the whole settings file unsavable.
    TIniFile ini = TIniFile::FromText("[S]\nK=old\n");
    const struct {
        QString written;
        QString read;
    } values[] = {{"00-20-4A-A1-44-B3\r\n", "00-20-4A-A1-44-B3"}, {"a\nb", "ab"}, {"cr\r", "cr"},
                  {QStringLiteral("nul") + QChar(0) + u'x', "nulx"}, {"\x01\x1F bell\a", " bell"},
                  {"tab\tstays", "tab\tstays"}};
    for (const auto& v : values) {
        ini.WriteString("S", "K", v.written);
        EXPECT_EQ(ini.ReadString("S", "K", {}), v.read);
        EXPECT_EQ(TIniFile::FromBytes(ini.ToBytes()).ReadString("S", "K", {}), v.read);
    }

    // A line ending in CR CR LF is a number all the same, and an extra CR
    // inside a line is dropped from the name or value it stands in.
    const TIniFile crcr = TIniFile::FromBytes("[S]\r\r\nWidth=800\r\r\nN\rame=a\rb\r\n");
    EXPECT_EQ(crcr.ReadInteger("S", "Width", 0), 800);
    EXPECT_EQ(crcr.ReadString("S", "Name", {}), "ab");
    EXPECT_EQ(crcr.ToBytes(), "[S]\r\r\nWidth=800\r\r\nN\rame=a\rb\r\n");  // lines untouched stay as read
}

TEST(IniFile, WhatAUtf16FileHeldWritesBackExactly)
{
    // An unpaired surrogate cannot be written as UTF-8: it reads as U+FFFD,
    // so what was read is what is saved.
    const char16_t units[] = {u'[', u'S', u']', u'\n', u'K', u'=', 0xD800, u'x', 0xDC00, u'\n', u'L', u'=',
                              0xD83D, 0xDE00, u'\n'};
    const QByteArray bytes =
        QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(units), sizeof units);
    const TIniFile ini = TIniFile::FromBytes(bytes);
    EXPECT_EQ(ini.ReadString("S", "K", {}), QString::fromUtf16(u"\uFFFDx\uFFFD"));
    EXPECT_EQ(ini.ReadString("S", "L", {}), QString::fromUtf16(u"\U0001F600"));
    const TIniFile saved = TIniFile::FromBytes(ini.ToBytes());
    for (const char* key : {"K", "L"}) EXPECT_EQ(saved.ReadString("S", key, {}), ini.ReadString("S", key, {}));

    // Reading drops two marks at most; text that starts with a mark of its own
    // (a third one here, so "[S]" is no section) keeps it, and the key stays
    // where it was read.
    const TIniFile marked = TIniFile::FromBytes("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[S]\nK=v\n");
    ASSERT_TRUE(marked.ToText().startsWith(QChar(0xFEFF)));
    const TIniFile reread = TIniFile::FromBytes(marked.ToBytes());
    EXPECT_EQ(reread.ToText(), marked.ToText());
    EXPECT_EQ(reread.ReadSections(), marked.ReadSections());
    EXPECT_EQ(TIniFile::FromBytes("\xEF\xBB\xBF\xEF\xBB\xBF[S]\nK=v\n").ReadString("S", "K", ""), "v");
}

TEST(IniFile, EraseSectionAndDeleteKey)
{
    TIniFile ini = TIniFile::FromText("[A]\nx=1\ny=2\nX=3\n[b]\nz=1\n[B]\nw=2\n");
    ini.DeleteKey("a", "X");
    ini.DeleteKey("Missing", "x");
    ini.EraseSection("B");
    EXPECT_EQ(ini.ToText(), "[A]\ny=2\n");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    EXPECT_FALSE(ini.SectionExists("b"));
}

TEST(IniFile, DecodesUtf8Utf16AndWindows1250)
{
    const QString czech = QStringLiteral("Příliš žluťoučký kůň");
    const QString utf16Text = "[S]\r\nK=" + czech;
    const QByteArray utf16Bytes = QByteArray("\xFF\xFE") +
        QByteArray(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    QByteArray utf16BeBytes = utf16Bytes;  // the same with each code unit's bytes swapped
    for (qsizetype i = 0; i + 1 < utf16BeBytes.size(); i += 2)
        std::swap(utf16BeBytes[i], utf16BeBytes[i + 1]);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString value;
        const char* lineBreak;
    };
    const Case cases[] = {
        {"UTF-8", "[S]\nK=" + czech.toUtf8() + "\n", czech, "\n"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF[S]\nK=" + czech.toUtf8() + "\n", czech, "\n"},
        {"Windows-1250", "[S]\nK=P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2\n", czech, "\n"},
        {"UTF-16LE with BOM", utf16Bytes, czech, "\r\n"},
        {"UTF-16BE with BOM", utf16BeBytes, czech, "\r\n"},
        // Undefined bytes of the code page survive as the C1 control of the same value.
        {"Windows-1250 undefined", "[S]\nK=\x81\x98\n", QString(QChar(0x81)) + QChar(0x98), "\n"},
    };
    for (const auto& c : cases) {
        const TIniFile ini = TIniFile::FromBytes(c.bytes);
        EXPECT_EQ(ini.ReadString("S", "K", {}), c.value) << c.name;
        const QByteArray lb = c.lineBreak;
        EXPECT_EQ(ini.ToBytes(), "[S]" + lb + "K=" + c.value.toUtf8() + lb) << c.name << ": UTF-8 without BOM";
    }
}

TEST(IniFile, MissingFileIsEmptyAndSavesToItsPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.ini");
    TIniFile ini(path);
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    ini.WriteString("S", "K", "v");
    ini.Save();
    EXPECT_EQ(ReadBytes(path), "[S]\nK=v\n");
    EXPECT_EQ(TIniFile(path).ReadString("s", "k", {}), "v");
}

TEST(IniFile, UnreadableFileThrowsNamingThePath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(path));
    try {
        TIniFile ini(path);
        FAIL() << "a folder was read as an INI file";
    } catch (const QraError& e) {
        EXPECT_NE(std::string(e.what()).find("Nelze načíst soubor \"" + path.toStdString() + "\""), std::string::npos)
            << e.what();
    }
}

TEST(IniFile, WriteIntoAMissingFolderThrowsNamingThePath)
{
    QTemporaryDir dir;
    WriteBytes(dir.filePath("plain"), "not a folder");
    const QString path = dir.filePath("plain/qra.ini");
    TIniFile ini(path);
    ini.WriteString("S", "K", "v");
    try {
        ini.Save();
        FAIL() << "saved below a regular file";
    } catch (const QraError& e) {
        EXPECT_NE(std::string(e.what()).find("Nelze uložit soubor \"" + path.toStdString() + "\""), std::string::npos)
            << e.what();
    }
}

// A file size limit stops root as well, the way a full disk would. A small
// text fails when the write buffer is flushed, a large one in the write
// itself; either way the old file must stay as it was, with no temporary left.
TEST(IniFile, FailedWriteKeepsTheOldFile)
{
    const QByteArray old = "; old\n[S]\nK=old\n";
    for (const int valueSize : {100, 64 * 1024}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("qra.ini");
        WriteBytes(path, old);
        TIniFile ini(path);
        ini.WriteString("S", "K", QString(valueSize, u'x'));

        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved;
        tiny.rlim_cur = 32;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        bool threw = false;
        try {
            ini.Save();
        } catch (const QraError&) {
            threw = true;
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_TRUE(threw) << valueSize;
        EXPECT_EQ(ReadBytes(path).toStdString(), old.toStdString()) << valueSize;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"qra.ini"})) << valueSize;
    }
}
