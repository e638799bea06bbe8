// The serial driver on pseudo-terminal pairs (the test holds the master side,
// the driver opens the slave through a [COMPorts] mapping), its name and rate
// tables, and the RTS sequence of the direction modes against a recording
// fake of the modem-line calls.
#include "app/IniFile.h"
#include "app/QraError.h"
#include "app/Settings.h"
#include "terminals/ComPortDrv.h"
#include "terminals/ComPortSystem.h"
#include "terminals/ComPortTermios.h"
#include "terminals/SerEnum.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A pseudo-terminal pair; the slave side is opened by the driver under COM7.
class PtyPair {
public:
    // The pair is opened in raw mode, so the pseudo-terminal neither echoes nor edits lines, and
    // bytes pass unchanged. If openpty fails, path stays empty, which the tests check before using
    // it.
    PtyPair()
    {
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) return;
        path = QString::fromLocal8Bit(name);
        // The test keeps a slave descriptor too, as the simulator does, so
        // the master never sees a hang-up between the driver's opens.
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~PtyPair()
    {
        CloseMaster();
        if (slave >= 0) close(slave);
    }
    void CloseMaster()
    {
        if (master >= 0) close(master);
        master = -1;
    }
    // Waits up to waitMs for the first bytes, then at most 20 ms for each further chunk, so it
    // returns once the stream has gone quiet. A read of zero or less, such as EAGAIN on the
    // non-blocking master, ends it with what has been gathered.
    QByteArray ReadMaster(int waitMs = 1000)
    {
        QByteArray bytes;
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, bytes.isEmpty() ? waitMs : 20) > 0) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, n);
        }
        return bytes;
    }
    // Polls without waiting: it tells only whether bytes have already reached the master side.
    bool MasterReadable() const
    {
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    void WriteMaster(const QByteArray& bytes) { ASSERT_EQ(write(master, bytes.constData(), bytes.size()), bytes.size()); }
    // Maps COM7 to this pair's slave path, the number every test uses.
    TComPortPaths Paths() const { return {{7, path}}; }

    int master = -1;
    int slave = -1;
    QString path;
};

// Records the modem-line calls and pauses; on a write it also notes whether
// the bytes had reached the other side at each pause.
class RecordingSystem : public TComPortSystem {
public:
    // Logs "get" and returns lines, which is empty unless a test sets it.
    std::optional<uint32_t> ModemLines(int) override
    {
        events.push_back("get");
        return lines;
    }
    // Any line other than RTS is recorded as DTR, followed by + for on or - for off.
    void SetModemLines(int, uint32_t l, bool on) override
    {
        events.push_back(std::string(l == cmlRTS ? "RTS" : "DTR") + (on ? "+" : "-"));
    }
    std::optional<TComLineCounters> LineCounters(int) override { return counters; }
    // Once pty is set, each pause also notes whether the written bytes were readable on the master
    // at that moment. This shows whether a pause came before or after the data left.
    void Pause(int ms) override
    {
        std::string e = "pause" + std::to_string(ms);
        if (pty) e += pty->MasterReadable() ? " sent" : " unsent";
        events.push_back(e);
    }
    std::vector<std::string> events;
    std::optional<uint32_t> lines;
    std::optional<TComLineCounters> counters;
    PtyPair* pty = nullptr;
};

using Events = std::vector<std::string>;

}  // namespace

// Each driver starts at port 5, so a rejected name leaves the number at 5. Accepted names have
// non-digits followed by digits up to the end, giving 1 to 99, leading zeros allowed, so COM07 and
// COM-7 give 7. A trailing space, 0, 100 or no digits are rejected. PortName is always rebuilt
// from the number.
TEST(ComPortDriver, PortNameTakesWholeNumbers1To99AfterLeadingNonDigits)
{
    const struct {
        const char* name;
        int32_t number;  // from 5
    } cases[] = {
        {"COM7", 7},      {"COM12", 12}, {"7", 7},      {"com99", 99}, {"Port: 3", 3},
        {"COM100", 5},    {"COM0", 5},   {"", 5},       {"COM3 (USB)", 5}, {"COM", 5},
        {"COM07", 7},     {"COM-7", 7},  {"COM7 ", 5},
    };
    for (const auto& c : cases) {
        TComPortDriver driver;
        driver.SetPortNumber(5);
        driver.SetPortName(QString::fromUtf8(c.name));
        EXPECT_EQ(driver.PortNumber(), c.number) << c.name;
        EXPECT_EQ(driver.PortName(), QStringLiteral("COM%1").arg(c.number));
    }
}

// The value 0 gives the fallback br57600. Any other value takes the first rate at or above it, for
// example 111 gives br300 and 10000 gives br14400. Values above the top rate give br115200. Parity
// indexes out of range give ptNONE.
TEST(ComPortDriver, BaudRateFromValueTakesTheFirstRateAtOrAbove)
{
    const struct {
        uint32_t value;
        TComPortBaudRate rate;
    } cases[] = {{0, br57600},      {1, br110},      {110, br110},       {111, br300},       {9600, br9600},
                 {10000, br14400},  {14400, br14400}, {50000, br56000},  {56000, br56000},   {57600, br57600},
                 {115200, br115200}, {115201, br115200}, {1000000, br115200}};
    for (const auto& c : cases) EXPECT_EQ(BaudRateFromValue(c.value, br57600), c.rate) << c.value;
    EXPECT_EQ(ParityFromIndex(-1), ptNONE);
    EXPECT_EQ(ParityFromIndex(2), ptEVEN);
    EXPECT_EQ(ParityFromIndex(9), ptNONE);
}

TEST(ComPortDriver, BytesGoBothWaysAtEitherSpeed)
{
    for (const TComPortBaudRate rate : {br9600, br115200, br14400, br56000}) {
        PtyPair pty;
        ASSERT_FALSE(pty.path.isEmpty());
        TComPortDriver driver;
        driver.SetPortPaths(pty.Paths());
        driver.SetPortName("COM7");
        driver.SetSpeed(rate);
        ASSERT_TRUE(driver.Open()) << kComPortBaudTable[rate];
        EXPECT_EQ(ComLineSpeed(driver.Handle()), kComPortBaudTable[rate]);

        // The bytes include a carriage return and two values above 0x7F; raw mode must pass all
        // five unchanged.
        const QByteArray out("AT\r\xE1\x9E", 5);
        EXPECT_TRUE(driver.WriteString(out));
        EXPECT_EQ(pty.ReadMaster(), out);

        // The expected read drops the NUL byte: A, NUL, B arrives as "AB". The 200 bytes that
        // follow check that a longer block comes through too.
        pty.WriteMaster(QByteArray("A\0B", 3) + QByteArray(200, 'z'));
        EXPECT_EQ(driver.ReadString(), QByteArray("AB") + QByteArray(200, 'z'));
        EXPECT_EQ(driver.ReadString(), QByteArray());
        EXPECT_TRUE(driver.WriteString(QByteArray()));
        EXPECT_FALSE(pty.MasterReadable());
    }
}

// While closed, SetRTS and SetDTR are ignored and both lines read true. While open, speed, name,
// parity and buffer size keep their values (9600, COM7, none, 2048 here). After Close the new
// speed is taken.
TEST(ComPortDriver, SettingsChangeOnlyWhileClosed)
{
    PtyPair pty;
    TComPortDriver driver;
    driver.SetPortPaths(pty.Paths());
    driver.SetPortNumber(7);
    EXPECT_FALSE(driver.CTS());
    driver.SetRTS(false);
    driver.SetDTR(false);
    EXPECT_TRUE(driver.RTS()) << "a write while closed is ignored";
    EXPECT_TRUE(driver.DTR());

    ASSERT_TRUE(driver.Open());
    const int handle = driver.Handle();
    EXPECT_FALSE(driver.Open()) << "a second open changes nothing";
    EXPECT_EQ(driver.Handle(), handle);
    driver.SetSpeed(br115200);
    driver.SetPortName("COM3");
    driver.SetParity(ptEVEN);
    driver.SetInBufSize(16);
    EXPECT_EQ(driver.Speed(), br9600);
    EXPECT_EQ(driver.PortNumber(), 7);
    EXPECT_EQ(driver.Parity(), ptNONE);
    EXPECT_EQ(driver.InBufSize(), 2048);
    EXPECT_EQ(ComLineSpeed(driver.Handle()), 9600u);
    driver.SetDirectionHandle(dhDelayed);
    EXPECT_EQ(driver.DirectionHandle(), dhDelayed) << "the direction mode changes any time";

    // A pseudo-terminal has no modem lines: they read false, writes do no harm.
    EXPECT_FALSE(driver.CTS());
    EXPECT_FALSE(driver.DSR());
    EXPECT_FALSE(driver.RING());
    EXPECT_FALSE(driver.DCD());
    driver.SetRTS(false);
    EXPECT_FALSE(driver.RTS());

    driver.Close();
    EXPECT_FALSE(driver.Opened());
    driver.SetSpeed(br115200);
    EXPECT_EQ(driver.Speed(), br115200);
    EXPECT_TRUE(driver.Open()) << "the port opens again after a close";
}

// Open fails for a path that does not exist, for /dev/null, which is no terminal, and for port 50,
// which has no default path. It also fails for a second driver on a port that is already open,
// until the first one closes.
TEST(ComPortDriver, OpenFailsForMissingBusyAndNonSerialDevices)
{
    TComPortDriver missing;
    missing.SetPortPaths({{7, "/nonexistent/ttyX"}});
    missing.SetPortNumber(7);
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.Opened());

    TComPortDriver notSerial;
    notSerial.SetPortPaths({{7, "/dev/null"}});
    notSerial.SetPortNumber(7);
    EXPECT_FALSE(notSerial.Open());

    TComPortDriver unnamed;
    unnamed.SetPortNumber(50);  // no default path, no mapping
    EXPECT_FALSE(unnamed.Open());

    PtyPair pty;
    TComPortDriver first, second;
    for (TComPortDriver* d : {&first, &second}) {
        d->SetPortPaths(pty.Paths());
        d->SetPortNumber(7);
    }
    ASSERT_TRUE(first.Open());
    EXPECT_FALSE(second.Open()) << "two programs never share a port";
    first.Close();
    EXPECT_TRUE(second.Open());
}

TEST(ComPortDriver, AVanishedDeviceRaisesTheSystemErrorOnRead)
{
    PtyPair pty;
    TComPortDriver driver;
    driver.SetPortPaths(pty.Paths());
    driver.SetPortNumber(7);
    ASSERT_TRUE(driver.Open());
    // With the master closed, a read on the slave fails with EIO. The driver reports it as a
    // QraError that carries the port name and the errno value, and stays open.
    pty.CloseMaster();
    try {
        driver.ReadString();
        FAIL() << "no error";
    } catch (const QraError& e) {
        EXPECT_EQ(std::string(e.what()), "COM7: " + qt_error_string(EIO).toStdString() + " (5)");
    }
    EXPECT_TRUE(driver.Opened()) << "the caller closes it";
}

// Every mode opens with a 100 ms pause. RTS modes then set the line to receive and wait 300 ms. A
// write in an RTS mode flips the line to transmit, pauses 10 ms while the bytes are still unsent,
// pauses 20 ms after they arrived, and flips it back. Inverted RTS uses the opposite levels.
// Delayed mode only pauses.
TEST(ComPortDriver, DirectionModesSwitchRtsAroundEachWrite)
{
    const struct {
        TComPortDirHandle mode;
        Events open;
        Events write;
    } cases[] = {
        {dhNone, {"pause100"}, {}},
        {dhRTS,
         {"pause100", "RTS+", "pause300"},
         {"RTS-", "pause10 unsent", "pause20 sent", "RTS+"}},
        {dhInvRTS,
         {"pause100", "RTS-", "pause300"},
         {"RTS+", "pause10 unsent", "pause20 sent", "RTS-"}},
        {dhDelayed, {"pause100"}, {"pause10 unsent", "pause20 sent"}},
    };
    for (const auto& c : cases) {
        PtyPair pty;
        RecordingSystem system;
        TComPortDriver driver(&system);
        driver.SetPortPaths(pty.Paths());
        driver.SetPortNumber(7);
        driver.SetDirectionHandle(c.mode);
        ASSERT_TRUE(driver.Open());
        EXPECT_EQ(system.events, c.open) << int(c.mode);

        // pty is attached only after the open, so the open's pauses carry no sent or unsent note.
        // A zero-length write must log nothing at all.
        system.events.clear();
        system.pty = &pty;
        EXPECT_EQ(driver.Write("\x55", 0), 0);
        EXPECT_EQ(system.events, Events{}) << "nothing to write touches nothing";
        EXPECT_EQ(driver.Write("abc", 3), 3);
        EXPECT_EQ(system.events, c.write) << int(c.mode);
        EXPECT_EQ(pty.ReadMaster(), "abc");
    }
}

TEST(ComPortDriver, ModemLinesAndLineErrorsComeFromTheSystem)
{
    PtyPair pty;
    RecordingSystem system;
    // With CTS and DCD reported by the system, those two read true and DSR and RING read false.
    system.lines = cmlCTS | cmlDCD;
    system.counters = TComLineCounters{};
    TComPortDriver driver(&system);
    driver.SetPortPaths(pty.Paths());
    driver.SetPortNumber(7);
    ASSERT_TRUE(driver.Open());
    EXPECT_TRUE(driver.CTS());
    EXPECT_FALSE(driver.DSR());
    EXPECT_FALSE(driver.RING());
    EXPECT_TRUE(driver.DCD());
    system.events.clear();
    driver.SetRTS(false);
    driver.SetDTR(true);
    EXPECT_EQ(system.events, (Events{"RTS-", "DTR+"}));

    char buffer[8];
    driver.Read(buffer, 8);
    EXPECT_EQ(driver.LastCommError(), 0u);
    // The frame count rising by 2 and the overrun count by 1 since the last read give the mask
    // 0x08 | 0x02 = 0x0A. A read with no counter change keeps that mask and does not clear it.
    system.counters->Frame = 2;
    system.counters->Overrun = 1;
    driver.Read(buffer, 8);
    EXPECT_EQ(driver.LastCommError(), 0x08u | 0x02u);
    driver.Read(buffer, 8);
    EXPECT_EQ(driver.LastCommError(), 0x0Au) << "no new error keeps the last mask";
}

// The map is checked first. Without an entry, COM1 to COM4 are /dev/ttyS0 to ttyS3, COM5 to COM20
// are ttyUSB0 to ttyUSB15, COM21 to COM36 are ttyACM0 to ttyACM15, and any other number has no
// path. The reverse lookup gives 0 for /dev/ttyS1 because COM2 is mapped elsewhere, and 0 for
// ttyUSB16, which is out of range.
TEST(ComPortNames, DevicePathsMapFirstThenDefaults)
{
    const TComPortPaths paths{{7, "/dev/pts/3"}, {2, "/dev/ttyUSB9"}};
    const struct {
        int number;
        const char* path;
    } cases[] = {{1, "/dev/ttyS0"},    {2, "/dev/ttyUSB9"},  {4, "/dev/ttyS3"},    {5, "/dev/ttyUSB0"},
                 {7, "/dev/pts/3"},    {20, "/dev/ttyUSB15"}, {21, "/dev/ttyACM0"}, {36, "/dev/ttyACM15"},
                 {37, ""},             {99, ""},              {0, ""}};
    for (const auto& c : cases) EXPECT_EQ(ComPortDevicePath(c.number, paths), QString(c.path)) << c.number;

    EXPECT_EQ(ComPortNumberOfPath("/dev/ttyUSB0", paths), 5);
    EXPECT_EQ(ComPortNumberOfPath("/dev/ttyUSB9", paths), 2) << "the map wins";
    EXPECT_EQ(ComPortNumberOfPath("/dev/ttyS1", paths), 0) << "COM2 is mapped elsewhere";
    EXPECT_EQ(ComPortNumberOfPath("/dev/pts/3", paths), 7);
    EXPECT_EQ(ComPortNumberOfPath("/dev/ttyUSB16", paths), 0);
}

// Only names ending in "(COMn)" with n from 1 to 99 count, leading zeros allowed. The numbers come
// back sorted and without duplicates, so the two COM3 names give one entry. Bare "COM5" and
// "(COM7" with no closing bracket are dropped.
TEST(ComPortNames, EnumerationParsesSortsAndDropsDuplicates)
{
    EXPECT_EQ(ComPortNumbersFromNames({"Communications Port (COM1)", "USB Serial Device (COM12)",
                                       "USB Serial Device (COM3)", "Printer Port (LPT1)", "Another (COM3)"}),
              (std::vector<int>{1, 3, 12}));
    EXPECT_EQ(ComPortNumbersFromNames({"X (COM0)", "X (COM100)", "X (COM)", "COM5", "X (COM7", "X (COM0012)"}),
              (std::vector<int>{12})) << "the last character is never a digit taken";
    EXPECT_EQ(ComPortNumbersFromNames({"x COMMON (COM4)"}), std::vector<int>{}) << "digits after the first COM only";
    EXPECT_EQ(DefaultComPortNames().size(), 20);
    EXPECT_EQ(DefaultComPortNames().first(), "COM1");
    EXPECT_EQ(DefaultComPortNames().last(), "COM20");

    // A mapped device that exists is present, with its path for the tooltip.
    PtyPair pty;
    QStringList names;
    std::vector<TComPortEntry> entries;
    // A mapped path that exists is listed as COMn; a mapped path that does not exist is left out.
    EXPECT_TRUE(EnumComPorts(names, {{42, pty.path}, {43, "/nonexistent/tty"}}, &entries));
    ASSERT_TRUE(names.contains("COM42"));
    EXPECT_FALSE(names.contains("COM43"));
    const auto it = std::find_if(entries.begin(), entries.end(), [](const TComPortEntry& e) { return e.Name == "COM42"; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->DevicePath, pty.path);
    QStringList sorted = names;
    // Sorts by the number after "COM", so COM9 comes before COM42, which a plain text sort would
    // not give.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.mid(3).toInt() < b.mid(3).toInt(); });
    EXPECT_EQ(names, sorted);
}

// Keys are matched without regard to case and with spaces trimmed. COM07, COM100, an empty value
// and LPT1 add nothing, and COM07 does not overwrite COM7.
TEST(ComPortNames, SettingsFileMapsComNames)
{
    TTerminalSettings s;
    ReadSettings(TIniFile::FromText("[COMPorts]\n"
                                    "COM7=/dev/pts/4\n"
                                    "com12 = /dev/ttyAMA0\n"
                                    "COM07=/dev/x\n"
                                    "COM100=/dev/y\n"
                                    "COM3=\n"
                                    "LPT1=/dev/lp0\n"
                                    "[QRA]\nCOM.Port=COM7\n"),
                 s);
    EXPECT_EQ(s.COMPortPaths, (QMap<int, QString>{{7, "/dev/pts/4"}, {12, "/dev/ttyAMA0"}}));
    EXPECT_EQ(s.COMPort, "COM7");
}
