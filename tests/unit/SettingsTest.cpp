// The settings file: keys, order, defaults, the web history, range addresses,
// window placement, keeping other features' data, and where the file lives.
#include "app/QraError.h"
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Dir is declared before Path, so it is constructed first and Path names a file inside an existing
// temporary folder.
class SettingsFile : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path = Dir.filePath("qra.ini");

    // Non-zero window values make a loaded default distinguishable from a zero read from the file.
    static TSettings Defaults()
    {
        TSettings d;
        d.Window.Left = 10;
        d.Window.Top = 20;
        d.Window.Width = 800;
        d.Window.Height = 600;
        return d;
    }

    void WriteText(const QString& path, const QString& text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    // A file that cannot be read gives a marker text, so a comparison fails instead of matching
    // empty text.
    QString ReadText(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
    }

    // Writes the text to Path and loads it with the given defaults.
    TSettings LoadText(const QString& text, const TSettings& defaults = Defaults())
    {
        WriteText(Path, text);
        return LoadSettings(Path, defaults);
    }
};

TEST_F(SettingsFile, EveryKeyIsWrittenInOrderAndReadBack)
{
    TSettings s;
    s.Window.Maximized = true;
    s.Window.Left = -8;
    s.Window.Top = 1200;
    s.Window.Width = 1024;
    s.Window.Height = 700;
    s.Network.MAC = "00-20-4A-A1-44-B3";
    s.Network.AssignIP = "10.0.0.7";
    s.Terminal.COMPort = "USB Serial Port (COM7)";
    s.Web.WebAddress = "http://10.0.0.7/";
    s.Web.WebHistory = {"http://10.0.0.7/", "http://192.168.1.20/stav"};
    s.Network.FileName = "/home/technik/zařízení.qra";
    s.Terminal.TelnetAddress = "10.0.0.7";
    s.ZQ.ZQHost = "192.168.1.30";
    s.ZQ.ZQPort = "COM3";
    s.ZQ.ZQUpdateFWFileName = "/tmp/zq.hex";
    s.Info.ShowInfo = false;
    // 0xC0A80101 is 3232235777, above INT32_MAX, so it goes into the file as 3232235777 − 2^32 =
    // −1062731519.
    s.Network.SearchRangeIP1 = 0xC0A80101;  // 192.168.1.1
    s.Network.SearchRangeIP2 = 0x0A000001;  // 10.0.0.1

    SaveSettings(Path, s);
    // Keys come in one fixed order under [QRA]. The history count is written before FileName and
    // its items after it, booleans are 1 or 0, and the path keeps its UTF-8 text.
    EXPECT_EQ(ReadText(Path), QStringLiteral("[QRA]\n"
                                             "Maximized=1\n"
                                             "Left=-8\n"
                                             "Top=1200\n"
                                             "Width=1024\n"
                                             "Height=700\n"
                                             "MAC=00-20-4A-A1-44-B3\n"
                                             "AssignIP=10.0.0.7\n"
                                             "COM.Port=USB Serial Port (COM7)\n"
                                             "Web.Address=http://10.0.0.7/\n"
                                             "Web.History.Count=2\n"
                                             "FileName=/home/technik/zařízení.qra\n"
                                             "Web.History.Items0=http://10.0.0.7/\n"
                                             "Web.History.Items1=http://192.168.1.20/stav\n"
                                             "Telnet.Address=10.0.0.7\n"
                                             "ZQ.Host=192.168.1.30\n"
                                             "ZQ.Port=COM3\n"
                                             "ZQ.UpdateFW.FileName=/tmp/zq.hex\n"
                                             "ShowInfo=0\n"
                                             "SearchRangeIP1=-1062731519\n"
                                             "SearchRangeIP2=167772161\n"));
    // Loading the saved file must give back every field.
    EXPECT_EQ(LoadSettings(Path, Defaults()), s);
}

TEST_F(SettingsFile, DefaultsAreWrittenWithEmptyValues)
{
    SaveSettings(Path, Defaults());
    // Empty strings are still written as keys with empty values, and the MAC default is six zero
    // bytes.
    EXPECT_EQ(ReadText(Path), QStringLiteral("[QRA]\nMaximized=0\nLeft=10\nTop=20\nWidth=800\nHeight=600\n"
                                             "MAC=00-00-00-00-00-00\nAssignIP=\nCOM.Port=\nWeb.Address=\n"
                                             "Web.History.Count=0\nFileName=\nTelnet.Address=\nZQ.Host=\n"
                                             "ZQ.Port=\nZQ.UpdateFW.FileName=\nShowInfo=1\n"
                                             "SearchRangeIP1=0\nSearchRangeIP2=0\n"));
    TSettings withPort = Defaults();
    withPort.Terminal.COMPort = "COM3";
    // Loading with a COM3 default still gives the file's empty value.
    EXPECT_EQ(LoadSettings(Path, withPort).Terminal.COMPort, "") << "an empty value is a value, not a missing key";
}

TEST_F(SettingsFile, RangeAddressesAreSignedInTheFile)
{
    struct Case {
        uint32_t address;
        int32_t stored;
    };
    const Case cases[] = {
        {0xC0A80101, -1062731519},  // 192.168.1.1
        {0x0A000001, 167772161},    // 10.0.0.1
        {0x7FFFFFFF, INT32_MAX},    // 127.255.255.255
        {0x80000000, INT32_MIN},    // 128.0.0.0
        {0xFFFFFFFF, -1},
        {0, 0},
    };
    for (const auto& c : cases) {
        // The stored value is the same 32 bits read as signed: 0x80000000 is INT32_MIN and
        // 0xFFFFFFFF is −1. Converting back restores each address exactly.
        EXPECT_EQ(RangeAddressToStored(c.address), c.stored);
        EXPECT_EQ(RangeAddressFromStored(c.stored), c.address);
    }
    const TSettings s = LoadText("[QRA]\nSearchRangeIP1=-1062731519\nSearchRangeIP2=167772161\n");
    EXPECT_EQ(s.Network.SearchRangeIP1, 0xC0A80101u);
    EXPECT_EQ(s.Network.SearchRangeIP2, 0x0A000001u);
}

TEST(WindowPlacement, IsLimitedFromAboveOnly)
{
    const QSize screen(1920, 1080);
    struct Case {
        QRect saved;
        QRect loaded;
    };
    const Case cases[] = {
        {QRect(5000, 100, 800, 600), QRect(1870, 100, 800, 600)},
        {QRect(100, 5000, 800, 600), QRect(100, 1030, 800, 600)},
        {QRect(0, 0, 3000, 2000), QRect(0, 0, 1920, 1080)},
        {QRect(-300, -20, 640, 480), QRect(-300, -20, 640, 480)},
        {QRect(1870, 1030, 1920, 1080), QRect(1870, 1030, 1920, 1080)},
    };
    // The cases fit these limits: left at most width − 50 and top at most height − 50, so 5000
    // becomes 1870 and 1030. Width and height are at most the screen's. Negative positions, and a
    // window already within the limits, stay as they are.
    for (const auto& c : cases)
        EXPECT_EQ(ClampWindowPlacement(c.saved, screen), c.loaded);
}

TEST_F(SettingsFile, SavedLeftBeyondTheScreenLoadsWithinIt)
{
    TSettings s = LoadText("[QRA]\nLeft=5000\n");
    // The loaded Left of 5000 comes out as 1920 − 50 = 1870.
    EXPECT_EQ(ClampWindowPlacement(s.Window.WindowRect(), QSize(1920, 1080)).left(), 1870);
}

TEST_F(SettingsFile, WebHistoryTakesCountedNonEmptyEntries)
{
    struct Case {
        const char* body;
        QStringList history;
    };
    const Case cases[] = {
        {"Web.History.Count=3\nWeb.History.Items0=a\nWeb.History.Items1=\nWeb.History.Items2=c\n", {"a", "c"}},
        {"Web.History.Count=2\nWeb.History.Items0=  a  \nWeb.History.Items1=b\nWeb.History.Items2=beyond\n",
         {"a", "b"}},
        {"Web.History.Count=5\nWeb.History.Items0=a\nWeb.History.Items3=d\n", {"a", "d"}},
        {"Web.History.Count=2147483647\nweb.history.items1=b\nWeb.History.Items0=a\nWeb.History.Items01=x\n",
         {"a", "b"}},
        {"Web.History.Count=-1\nWeb.History.Items0=a\n", {}},
        {"Web.History.Count=two\nWeb.History.Items0=a\n", {}},
        {"Web.History.Items0=a\n", {}},
    };
    // Count sets how many indexed items are read. Empty items are skipped and values are trimmed,
    // while items past the count or missing ones are left out. Key names match regardless of case,
    // but Items01 is not Items1. A negative, non-numeric or missing count gives an empty history.
    for (const auto& c : cases) {
        TSettings defaults = Defaults();
        // A non-empty default shows that the history is replaced, even by an empty list.
        defaults.Web.WebHistory = {"replaced"};
        EXPECT_EQ(LoadText(QStringLiteral("[QRA]\n") + c.body, defaults).Web.WebHistory, c.history) << c.body;
    }
}

TEST_F(SettingsFile, ValuesThatAreNoNumbersReadAsDefaults)
{
    TSettings defaults = Defaults();
    defaults.Network.SearchRangeIP1 = 0x0A000001;
    // Each value that is not a number falls back to its own default, while Height=480 still loads.
    // yes and true are not read as booleans, an empty Top is not a number, and a dotted address is
    // refused for a range key.
    const TSettings s = LoadText("[QRA]\nLeft=abc\nTop=\nWidth=12px\nMaximized=yes\nShowInfo=true\n"
                                 "SearchRangeIP1=192.168.1.1\nHeight=480\n",
                                 defaults);
    EXPECT_EQ(s.Window.Left, 10);
    EXPECT_EQ(s.Window.Top, 20);
    EXPECT_EQ(s.Window.Width, 800);
    EXPECT_EQ(s.Window.Height, 480);
    EXPECT_FALSE(s.Window.Maximized);
    EXPECT_TRUE(s.Info.ShowInfo);
    EXPECT_EQ(s.Network.SearchRangeIP1, 0x0A000001u);
}

TEST_F(SettingsFile, MissingFileGivesDefaultsAndUnreadableOneThrows)
{
    // A missing file and an empty path both give the defaults.
    EXPECT_EQ(LoadSettings(Path, Defaults()), Defaults());
    EXPECT_EQ(LoadSettings(QString(), Defaults()), Defaults());
    // Keys outside the [QRA] section are not read, so Left=1 under [Other] changes nothing.
    EXPECT_EQ(LoadText("; nothing of ours\n[Other]\nLeft=1\n"), Defaults());

    const QString folder = Dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folder));
    TSettings kept = Defaults();
    // A folder cannot be read as the file, so the load throws before the assignment, and kept
    // stays as it was.
    EXPECT_THROW(kept = LoadSettings(folder, Defaults()), QraError);
    EXPECT_EQ(kept, Defaults());
}

TEST_F(SettingsFile, SavingKeepsWhatOtherFeaturesWrote)
{
    // The section is written here as [qra] in lower case and is still found. It holds old history
    // items 0, 3 and 12, some of them beyond the new count.
    WriteText(Path,
              "; kept comment\n"
              "[COMPorts]\n"
              "COM7=/dev/ttyUSB0\n"
              "\n"
              "[qra]\n"
              "ShowInfo=1\n"
              "FWZ.Password=secret\n"
              "Web.History.Count=4\n"
              "Web.History.Items0=old0\n"
              "Web.History.Items3=old3\n"
              "Web.History.Items12=old12\n"
              "; kept in the section\n"
              "\n"
              "[Other]\n"
              "x = 1\n");
    TSettings s = Defaults();
    s.Info.ShowInfo = false;
    s.Web.WebHistory = {"new0"};
    SaveSettings(Path, s);
    // Known keys are updated where they stand, and history items past the new count are removed.
    // Foreign keys and comments stay. Keys not yet present are appended after the section's last
    // non-empty line, before the empty line that precedes [Other].
    EXPECT_EQ(ReadText(Path), QStringLiteral("; kept comment\n"
                                             "[COMPorts]\n"
                                             "COM7=/dev/ttyUSB0\n"
                                             "\n"
                                             "[qra]\n"
                                             "ShowInfo=0\n"
                                             "FWZ.Password=secret\n"
                                             "Web.History.Count=1\n"
                                             "Web.History.Items0=new0\n"
                                             "; kept in the section\n"
                                             "Maximized=0\n"
                                             "Left=10\n"
                                             "Top=20\n"
                                             "Width=800\n"
                                             "Height=600\n"
                                             "MAC=00-00-00-00-00-00\n"
                                             "AssignIP=\n"
                                             "COM.Port=\n"
                                             "Web.Address=\n"
                                             "FileName=\n"
                                             "Telnet.Address=\n"
                                             "ZQ.Host=\n"
                                             "ZQ.Port=\n"
                                             "ZQ.UpdateFW.FileName=\n"
                                             "SearchRangeIP1=0\n"
                                             "SearchRangeIP2=0\n"
                                             "\n"
                                             "[Other]\n"
                                             "x = 1\n"));
    TSettings expected = s;
    // The password kept in the file is loaded into the settings, and so are the COM port paths
    // from [COMPorts].
    expected.Firmware.PackagePassword = "secret";
    expected.Terminal.COMPortPaths = {{7, "/dev/ttyUSB0"}};  // read from the file, never written
    EXPECT_EQ(LoadSettings(Path, Defaults()), expected);
}

TEST_F(SettingsFile, APastedLineBreakCostsNoKey)
{
    TSettings s = Defaults();
    // A trailing CR LF must not reach the file, where it would push part of the value onto a line
    // of its own.
    s.Network.MAC = "00-20-4A-A1-44-B3\r\n";
    s.Network.FileName = "/home/technik/hala.qra";
    s.Network.SearchRangeIP1 = 0xC0A80101;
    s.Web.WebHistory = {"http://10.0.0.5/\n", "http://10.0.0.6/"};
    ASSERT_NO_THROW(SaveSettings(Path, s));
    TSettings expected = s;
    expected.Network.MAC = "00-20-4A-A1-44-B3";
    // The loaded values come back without their line breaks.
    expected.Web.WebHistory = {"http://10.0.0.5/", "http://10.0.0.6/"};
    EXPECT_EQ(LoadSettings(Path, Defaults()), expected);
}

// Keeping the old file on a failed write is the INI class's atomic save.
TEST_F(SettingsFile, TheListLimitIsReadWhenSetByHandAndKept)
{
    // Without the key, with 0, or with a value that is not a number, the count is 65536. A value
    // of 5000 set by hand is read as it stands.
    for (const auto& [text, expected] : {std::pair{"", 65536}, {"DeviceList.MaxCount=5000\n", 5000},
                                          {"DeviceList.MaxCount=0\n", 65536}, {"DeviceList.MaxCount=x\n", 65536}}) {
        EXPECT_EQ(LoadText(QStringLiteral("[QRA]\n") + text).Network.DeviceListMaxCount, expected) << text;
    }
    WriteText(Path, "[QRA]\nDeviceList.MaxCount=5000\n");
    // The save does not write this key, but existing keys are kept, so the hand-set 5000 stays in
    // the file.
    SaveSettings(Path, Defaults());
    EXPECT_EQ(LoadSettings(Path, Defaults()).Network.DeviceListMaxCount, 5000);
}

// The package password is set by hand only: read with its default, never
// written into the file.
TEST_F(SettingsFile, ThePackagePasswordIsReadButNeverWritten)
{
    // Without the key the password has its default.
    EXPECT_EQ(LoadText("[QRA]\n").Firmware.PackagePassword, QStringLiteral("trumaqo"));
    EXPECT_EQ(LoadText("[QRA]\nFWZ.Password=jine\n").Firmware.PackagePassword, QStringLiteral("jine"));
    // Removing the file first means the save cannot simply keep an existing key.
    QFile::remove(Path);
    SaveSettings(Path, Defaults());
    EXPECT_FALSE(ReadText(Path).contains(QStringLiteral("FWZ")));
    EXPECT_FALSE(ReadText(Path).contains(QStringLiteral("trumaqo")));
}

TEST_F(SettingsFile, TheZQAccessCodeIsReadButNeverWritten)
{
    EXPECT_EQ(LoadText("[QRA]\n").Firmware.ZQAccessCode, kDefaultZQAccessCode);
    // The code is read as hex with a 0x prefix or as decimal, so 305419896 is 0x12345678. Anything
    // else gives the default.
    EXPECT_EQ(LoadText("[QRA]\nZQ.AccessCode=0x1A2B3C4D\n").Firmware.ZQAccessCode, 0x1A2B3C4Du);
    EXPECT_EQ(LoadText("[QRA]\nZQ.AccessCode=305419896\n").Firmware.ZQAccessCode, 0x12345678u);
    EXPECT_EQ(LoadText("[QRA]\nZQ.AccessCode=nonsense\n").Firmware.ZQAccessCode, kDefaultZQAccessCode);
    QFile::remove(Path);
    TSettings s = Defaults();
    s.Firmware.ZQAccessCode = 0x1A2B3C4D;
    SaveSettings(Path, s);
    // Even a non-default code is not written as a key.
    EXPECT_FALSE(ReadText(Path).contains(QStringLiteral("AccessCode")));
}

// The update description's address is set by hand (or by the build): read,
// kept as it stands, never written.
TEST_F(SettingsFile, TheUpdateURLIsReadButNeverWritten)
{
    // Without the key the URL is the one given to the build.
    EXPECT_EQ(LoadText("[QRA]\n").Update.URL, QStringLiteral(QRA_UPDATE_URL));
    EXPECT_EQ(LoadText("[QRA]\nUpdate.URL=https://u.example/qra/qra.inf\n").Update.URL, "https://u.example/qra/qra.inf");
    EXPECT_EQ(LoadText("[QRA]\nUpdate.URL=\n").Update.URL, QString());  // no check
    QFile::remove(Path);
    SaveSettings(Path, Defaults());
    EXPECT_FALSE(ReadText(Path).contains(QStringLiteral("Update.")));
}

TEST_F(SettingsFile, FailedSaveThrows)
{
    const QString blocked = Dir.filePath("blocked");
    WriteText(blocked, "a file, not a folder");
    // A path below an ordinary file cannot be created, so the save throws.
    EXPECT_THROW(SaveSettings(blocked + "/qra.ini", Defaults()), QraError);
    // An empty path makes the save do nothing and throw nothing.
    EXPECT_NO_THROW(SaveSettings(QString(), Defaults()));
}

TEST(IniFileLocation, FollowsTheFallbackChain)
{
    QTemporaryDir root;
    // bin holds the program in the plain cases, pkg/usr/bin represents an installed program, and
    // usr/src/qra/build represents a build below /usr/src.
    ASSERT_TRUE(QDir(root.path()).mkpath("bin"));
    ASSERT_TRUE(QDir(root.path()).mkpath("pkg/usr/bin"));
    ASSERT_TRUE(QDir(root.path()).mkpath("usr/src/qra/build"));
    {
        // plain is an ordinary file, so no file or folder can be created below it.
        QFile plain(root.filePath("plain"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    {
        QFile existing(root.filePath("bin/old.ini"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        // The 13 bytes of this text are the size the existing file must keep.
        existing.write("[QRA]\nLeft=1\n");
    }
    struct Case {
        const char* executable;  // below root
        const char* dataHome;    // below root; "" for none
        QString expected;        // below root unless it is the bare name
        qint64 expectedSize;     // -1: the file need not exist
    };
    const Case cases[] = {
        {"bin/qra", "data", "bin/qra.ini", 0},             // created empty beside the program
        {"bin/old", "data", "bin/old.ini", 13},            // an existing file is kept as it is
        {"plain/qra", "data/deep/share", "data/deep/share/QRA4/QRA.ini", -1},
        {"plain/qra", "plain/share", "qra.ini", -1},       // no folder can be made either
        {"plain/qra", "", "qra.ini", -1},
        // an installed program (here an unpacked package) never writes into its usr tree
        {"pkg/usr/bin/qra", "data", "data/QRA4/QRA.ini", -1},
        {"usr/src/qra/build/qra", "data", "usr/src/qra/build/qra.ini", 0},  // a build below /usr/src
    };
    // The cases fit this order. First comes the program's name with .ini beside it, created empty
    // when missing and kept when present. Next is QRA4/QRA.ini below the data folder, created with
    // its parents, and last the bare name qra.ini. A program below a usr/bin tree skips the first
    // choice, while a build below usr/src keeps it.
    for (const auto& c : cases) {
        // A dataHome of "" is passed as an empty path.
        const QString dataHome = *c.dataHome ? root.filePath(c.dataHome) : QString();
        const QString path = GetIniFileName(root.filePath(c.executable), dataHome);
        // Only the bare name is compared as it stands, and every other expectation is joined to
        // root.
        const QString expected = c.expected == "qra.ini" ? c.expected : root.filePath(c.expected);
        EXPECT_EQ(path, expected) << c.executable << " / " << c.dataHome;
        if (c.expectedSize >= 0) {
            EXPECT_EQ(QFileInfo(path).size(), c.expectedSize) << path.toStdString();
        }
        if (path.endsWith("QRA4/QRA.ini")) {
            // The data folder must exist as a folder after the call.
            EXPECT_TRUE(QFileInfo(QFileInfo(path).path()).isDir());
        }
    }
    // The installed program's folder stays empty, so no ini file was created beside it.
    EXPECT_TRUE(QDir(root.filePath("pkg/usr/bin")).isEmpty());
}

}  // namespace
