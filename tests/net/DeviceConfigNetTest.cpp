// Changing devices over the test network: setup pages' read-modify-write
// (compared byte by byte in the simulator's log), the type, address
// assignment by MAC, network parameters, description and the communication
// test, with every refusal reported before anything is sent.
#include "AwaitTask.h"
#include "DevSimProcess.h"
#include "PlantBuilder.h"
#include "RecordingReporter.h"
#include "TestHost.h"

#include "devicelist/DeviceList.h"
#include "devicesetup/DeviceSetup.h"
#include "terminals/Ping.h"
#include "xport/ConfigExchange.h"
#include "xport/Discovery.h"
#include "xport/NetworkConfigOps.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Bound for a datagram that should arrive; checks that nothing was sent use a short 300 ms
// instead.
constexpr int kWaitMs = 8000;
// The one simulated device's MAC; one test passes it as "00204aa144b3", which must select the same
// device.
const char* const kMac = "00-20-4A-A1-44-B3";

// A record with a distinct value in every byte that the device itself does
// not interpret, so any byte a write should have carried unchanged shows.
TXPORTConfiguration PatternedRecord(const QString& ip, const char* type)
{
    // Every member is overwritten below or kept as the pattern, so nothing in the record is left
    // uninitialised.
    TXPORTConfiguration c;
    auto* bytes = reinterpret_cast<uint8_t*>(&c);
    // Byte i holds 0x80 + i, so every untouched byte differs from its neighbours and from zero,
    // and ChangedBytes shows exactly which offsets a write altered.
    for (std::size_t i = 0; i < sizeof c; ++i) bytes[i] = static_cast<uint8_t>(0x80 + i);
    StrToIP(ip.toStdString(), c.IPAddress);
    c.mask_bits_count = 8;
    c.GWAddress = in_addr{};
    c.Channel1.InterfaceMode = 0xDF;  // RS485, odd parity, other bits set
    c.Channel1.LineSpeed = 0x00;      // 38400
    // Zero-filled before copying, so a shorter name is zero padded and "" leaves an untyped
    // device.
    std::memset(c.Channel1.device_type, 0, 16);
    std::memcpy(c.Channel1.device_type, type, std::strlen(type));
    SetConfigDescription(c, "Hala 3");
    return c;
}

QString Hex(const TXPORTConfiguration& c)
{
    // The raw record as hex, the form the simulator's record_hex field takes.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(&c), sizeof c).toHex());
}

std::set<std::size_t> ChangedBytes(const QByteArray& before, const QByteArray& after)
{
    std::set<std::size_t> changed;
    // Only the common length is compared, so a size difference never shows here; the page test
    // checks the datagram size separately.
    for (qsizetype i = 0; i < std::min(before.size(), after.size()); ++i)
        if (before[i] != after[i]) changed.insert(std::size_t(i));
    return changed;
}

QByteArray Record(const TXPORTConfiguration& c) { return {reinterpret_cast<const char*>(&c), sizeof c}; }

// An address of the lan written with a zero-led last part, "192.168.1.050".
QString ZeroLedLanIp(int lastOctet) { return LanIp(0).chopped(1) + QStringLiteral("%1").arg(lastOctet, 3, 10, QChar('0')); }

class DeviceConfigNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Activated so that a found device focuses its list entry through the host, which the
        // address tests check.
        ASSERT_NO_THROW(discovery.Activate());
        QObject::connect(&discovery, &TDiscovery::deviceFound, [this](const QString& ip) { host.FocusDeviceList(ip); });
        StrToIP("192.168.1.0", localNetwork.network);
        StrToIP("255.255.255.0", localNetwork.mask);
    }

    // One simulated device at .50 holding `record`, listed and selected.
    void StartDevice(const TXPORTConfiguration& record, QJsonObject extra = {})
    {
        // record_hex always comes from `record`, while other options such as "truncate" pass
        // through unchanged.
        extra.insert("record_hex", Hex(record));
        // A short restart time so the device answers again soon after a write and can be found at
        // its new address.
        ASSERT_TRUE(sim.start(SimPlant(QJsonArray{SimDevice(50, kMac, extra)}, QJsonObject{{"restart_ms", 300}})))
            << sim.errorString().toStdString();
        // Selected, because the description, communication-test and network operations act on the
        // selected entry.
        host.selected = list.AddDeviceItem(LanIp(50), kMac);
    }

    std::optional<DevSimLogLine> Received(const char* what, std::size_t from = 0, int timeoutMs = kWaitMs)
    {
        // Any device; "in" lines are datagrams the simulator received, i.e. what the tested code
        // sent.
        return sim.waitForLog([what](const DevSimLogLine& l) { return l.dir == "in" && l.what.startsWith(what); },
                              from, timeoutMs);
    }

    // Declared first, so it is destroyed last and its destructor stops the simulator after
    // everything that used it.
    DevSimProcess sim;
    TDeviceList list;
    TRecordingReporter reporter;
    TScriptedDialogs dialogs;
    TTestHost host{list};
    // Members are initialised in declaration order, so list, reporter, dialogs and host exist
    // before the objects below take references to them.
    TDiscovery discovery{list, reporter, XPORT_UDP_PORT, TDiscoveryTimings{20, 10, 20, 20}};
    TConfigExchange exchange{reporter, XPORT_UDP_PORT, 700};
    TDeviceSetup setup{exchange, list, reporter, dialogs};
    TLocalNetwork localNetwork;
    TPinger pinger{reporter, TIcmpEchoParams{56, 64, 1000}};
    TNetworkConfigOps ops{list, discovery, exchange, setup, pinger, reporter, dialogs, host, localNetwork,
                          TNetworkConfigTimings{10, 500, 600, 300}};
};

struct PageCase {
    const char* name;
    const char* storedType;
    TSetupRequest request;  // ip is filled in by the test
    // Record offsets the page's write may alter; any other changed byte fails the test.
    std::set<std::size_t> changed;
};

TSetupRequest Request(const char* type, const char* port, const char* port2, int baud, int parity, int protocol)
{
    TSetupRequest r;
    r.typeName = type;
    r.localPort = port;
    r.channel2Port = port2;
    r.baud = baud;
    r.parity = parity;
    r.protocol = protocol;
    return r;
}

// What each setup page sends: its own fields and its fixed values.
std::vector<PageCase> PageCases()
{
    // Only this case sets a remote IP and port, and only its expected set reaches offsets 22 to
    // 27.
    TSetupRequest zqOld = Request("ZQS-16", "10010", "", 6, 1, 1);
    zqOld.remoteIP = "192.168.1.81";
    zqOld.remotePort = "10011";
    return {
        {"NBQ-100", "NBQ-100", Request("NBQ-100", "10005", "", 10, 2, 1), {16, 17, 20, 21}},
        {"NBQ-200", "NBQ-200", Request("NBQ-200", "10006", "", 7, 3, 3), {16, 17, 20, 21}},
        {"NBQ-TQV", "NBQ-TQV", Request("NBQ-TQV", "10007", "10008", 6, 1, 1), {16, 17, 20, 21, 68, 69}},
        {"NBQ-400", "NBQ-400", Request("NBQ-400", "502", "502", 9, 1, 3), {16, 17, 20, 21, 68, 69}},
        {"TQV-500", "TQV-500", Request("TQV-500", "10007", "10008", 0, 1, 1), {16, 20, 21, 68, 69}},
        {"PMW-60", "PMW-60", Request("PMW-60", "10001", "", 5, 1, 1), {16, 17, 20, 21}},
        {"PMV-70", "PMV-70", Request("PMV-70", "10001", "", 5, 1, 1), {16, 17, 20, 21}},
        {"ZQ old", "ZQS-16", zqOld, {16, 17, 20, 21, 22, 23, 24, 25, 26, 27}},
    };
}

}  // namespace

TEST_F(DeviceConfigNetTest, EachPageWritesOnlyItsOwnFields)
{
    for (const PageCase& page : PageCases()) {
        SCOPED_TRACE(page.name);
        // A separate simulator per page instead of the fixture's sim, so each page starts from the
        // patterned record.
        DevSimProcess device;
        const TXPORTConfiguration before = PatternedRecord(LanIp(50), page.storedType);
        ASSERT_TRUE(device.start(SimPlant(QJsonArray{SimDevice(50, kMac, {{"record_hex", Hex(before)}})},
                                          QJsonObject{{"restart_ms", 300}})))
            << device.errorString().toStdString();
        // Cleared so the previous page's entry does not linger with the same address.
        list.ClearList();
        TDeviceListItem* item = list.AddDeviceItem(LanIp(50), kMac);

        TSetupRequest request = page.request;
        request.ip = LanIp(50);
        // Cleared so each page must produce exactly one info message.
        dialogs.infos.clear();
        ASSERT_TRUE(Await(setup.SetupDevice(request))) << dialogs.errors.join('\n').toStdString();
        EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Nastavení bylo uloženo do zařízení!"));
        EXPECT_EQ(dialogs.infos,
                  QStringList{QString::fromUtf8("Nastavení bylo uloženo do zařízení! Nyní probíhá jeho restart (10-15 sekund)...")});

        const auto write = device.waitForLog([](const DevSimLogLine& l) { return l.dir == "in" && l.what.startsWith("FA"); },
                                             0, kWaitMs);
        ASSERT_TRUE(write);
        // The 124-byte datagram is four leading bytes followed by the record, which mid(4)
        // extracts.
        ASSERT_EQ(write->bytes.size(), 124);
        const QByteArray written = write->bytes.mid(4);
        EXPECT_EQ(ChangedBytes(Record(before), written), page.changed);
        EXPECT_EQ(Record(item->data.config), written);  // the list keeps what was written
        // Stopped before the next page starts another simulator at the same address.
        device.stop();
    }
}

TEST_F(DeviceConfigNetTest, FixedValuesOfThePages)
{
    // NBQ-400: RS485 two-wire and no parity whatever the device had; the
    // TQV-500 page never touches the line speed.
    StartDevice(PatternedRecord(LanIp(50), "NBQ-400"));
    TSetupRequest nbq400 = Request("NBQ-400", "", "", 0, 1, 3);
    nbq400.ip = LanIp(50);
    ASSERT_TRUE(Await(setup.SetupDevice(nbq400)));
    const auto write = Received("FA");
    ASSERT_TRUE(write);
    TXPORTConfiguration written{};
    std::memcpy(&written, write->bytes.constData() + 4, sizeof written);
    // Stored as 0xDF, the page must send 0xCF whatever the device held.
    EXPECT_EQ(written.Channel1.InterfaceMode, 0xCF);
    EXPECT_EQ(written.Channel1.LineSpeed, 0x00);
}

TEST_F(DeviceConfigNetTest, TheStoredTypeMustFitThePage)
{
    StartDevice(PatternedRecord(LanIp(50), "BQ-100"));
    TSetupRequest request = Request("NBQ-100", "10001", "", 0, 0, 1);
    request.ip = LanIp(50);
    // "BQ-100" is stored, so the page refuses before any write and shows no info.
    EXPECT_FALSE(Await(setup.SetupDevice(request)));
    EXPECT_EQ(dialogs.errors,
              QStringList{QString::fromUtf8("Nastavení se nezdařilo - Zařízení \"BQ-100\" nelze nastavit jako \"NBQ-100\"!")});
    EXPECT_TRUE(dialogs.infos.isEmpty());
    EXPECT_FALSE(Received("FA", 0, 300));
}

TEST_F(DeviceConfigNetTest, AnUntypedDeviceIsTypedByItsFirstSetupOrLeftAlone)
{
    StartDevice(PatternedRecord(LanIp(50), ""));
    TSetupRequest request = Request("PMV-70", "10001", "", 0, 0, 1);
    request.ip = LanIp(50);

    // Declines the question about the untyped device; exactly one question is asked, and nothing
    // is written.
    dialogs.answerOK = false;
    EXPECT_FALSE(Await(setup.SetupDevice(request)));
    EXPECT_EQ(dialogs.errors, QStringList{QString::fromUtf8("Nastavení se nezdařilo - Přerušeno!")});
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_FALSE(Received("FA", 0, 300));

    // Accepting the same question lets the first setup write the page's type into the record.
    dialogs.answerOK = true;
    ASSERT_TRUE(Await(setup.SetupDevice(request)));
    const auto write = Received("FA");
    ASSERT_TRUE(write);
    TXPORTConfiguration written{};
    std::memcpy(&written, write->bytes.constData() + 4, sizeof written);
    EXPECT_EQ(GetRawDeviceTypeText(written), "PMV-70");
}

TEST_F(DeviceConfigNetTest, RefusedPortsAreReportedAndNothingIsWritten)
{
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"));
    const char* const invalid = "Neplatné číslo portu!";
    const char* const reserved = "Porty 69, 80, 9999, <14000..14009>, 30704, 30718 jsou vyhrazeny!";
    // 65535 is refused as invalid; 9999 and 14005 fall under the reserved ports, 14005 inside
    // 14000..14009.
    for (const auto& [port, message] : {std::pair{"65535", invalid}, {"9999", reserved}, {"14005", reserved}}) {
        // Cleared on each pass so each port must produce exactly its own message.
        dialogs.errors.clear();
        TSetupRequest request = Request("NBQ-100", port, "", 0, 0, 1);
        request.ip = LanIp(50);
        EXPECT_FALSE(Await(setup.SetupDevice(request)));
        EXPECT_EQ(dialogs.errors, QStringList{QString::fromUtf8(message)});
        EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8(message));
    }
    EXPECT_TRUE(dialogs.infos.isEmpty());
    EXPECT_FALSE(Received("FA", 0, 300));
}

TEST_F(DeviceConfigNetTest, ShortAndMissingRepliesAreNamedWithTheAddress)
{
    // With the simulator's truncate option the reply is refused as unexpected, and the message
    // names the device's address.
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"), {{"truncate", 123}});
    TSetupRequest request = Request("NBQ-100", "", "", 0, 0, 1);
    request.ip = LanIp(50);
    EXPECT_FALSE(Await(setup.SetupDevice(request)));
    EXPECT_EQ(dialogs.errors.last(),
              QString::fromUtf8("Nastavení se nezdařilo - Neočekávaná odpověď od zařízení (%1)!").arg(LanIp(50)));

    request.ip = LanIp(99);  // nobody there
    EXPECT_FALSE(Await(setup.SetupDevice(request)));
    EXPECT_EQ(dialogs.errors.last(),
              QString::fromUtf8("Nastavení se nezdařilo - Zařízení (%1) není připojeno!").arg(LanIp(99)));
}

TEST_F(DeviceConfigNetTest, TypeIsWrittenOrClearedWithFa)
{
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"));
    // Clearing the type must still be an FA write, and its result is judged only from the
    // datagram.
    Await(setup.SetDeviceType(LanIp(50), ""));
    const auto write = Received("FA");
    ASSERT_TRUE(write);
    // The type occupies 16 bytes from offset 48 of the record and must be all zero.
    EXPECT_EQ(write->bytes.mid(4 + 48, 16), QByteArray(16, '\0'));
    // "NBQ-100" has seven characters at offsets 48 to 54; clearing zeroes them, while 55 to 63
    // were already zero from padding, so only those seven change.
    EXPECT_EQ(ChangedBytes(Record(PatternedRecord(LanIp(50), "NBQ-100")), write->bytes.mid(4)),
              (std::set<std::size_t>{48, 49, 50, 51, 52, 53, 54}));
}

TEST_F(DeviceConfigNetTest, AssignIPByMacBroadcastsIpSetupAndFindsTheDeviceAtItsNewAddress)
{
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"));
    // The device is given a new address by its MAC alone, through a broadcast.
    Await(ops.AssignIPByMAC(kMac, LanIp(60)));

    const auto ipSetup = Received("FC");
    ASSERT_TRUE(ipSetup);
    EXPECT_TRUE(ipSetup->dst.startsWith("255.255.255.255:"));
    // The whole datagram is compared byte for byte, header and address included.
    EXPECT_EQ(ipSetup->bytes, QByteArray::fromHex("000000fc49502d534554555000" "0044b3c0a8013c"));
    // .60 must fail to answer ping before the broadcast is sent, proving it free.
    const QString pingResult = QStringLiteral("%1: PING ERROR: ").arg(LanIp(60));  // checked to be free first
    EXPECT_TRUE(std::any_of(reporter.statuses.begin(), reporter.statuses.end(),
                            [&](const QString& s) { return s.startsWith(pingResult); }))
        << reporter.statuses.join('\n').toStdString();
    EXPECT_TRUE(reporter.statuses.contains(QString::fromUtf8("Pokus o nastavení IP adresy...")));
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Zařízení bylo nalezeno! IP=%1, MAC=%2").arg(LanIp(60), kMac));
    // Focused through discovery's deviceFound signal once the device answered at .60.
    ASSERT_FALSE(host.focused.isEmpty());
    EXPECT_EQ(host.focused.last(), LanIp(60));
    EXPECT_EQ(list.Item(0)->ip, LanIp(60));  // the entry moved with the device
    // The host is reset once, and the reporter is no longer busy at the end.
    EXPECT_EQ(host.resets, 1);
    EXPECT_FALSE(reporter.Busy());
}

TEST_F(DeviceConfigNetTest, AssignIPByMacWithoutAddressLetsTheDeviceChooseAndSearchesByMac)
{
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"));
    const std::size_t mark = sim.log().size();
    // A MAC without dashes and in lower case still picks the device; an empty address lets the
    // device choose.
    Await(ops.AssignIPByMAC("00204aa144b3", QString()));
    const auto ipSetup = Received("FC", mark);
    ASSERT_TRUE(ipSetup);
    // With no address given, the last four bytes carry zeros.
    EXPECT_EQ(ipSetup->bytes.mid(16), QByteArray(4, '\0'));
    EXPECT_TRUE(reporter.statuses.contains(QString::fromUtf8("Vyhledání zařízení %1...").arg(kMac)));
    // The search goes by MAC, never by the old address.
    EXPECT_FALSE(reporter.statuses.contains(QString::fromUtf8("Vyhledání zařízení %1...").arg(LanIp(50))));
}

TEST_F(DeviceConfigNetTest, AssignIPByMacChecksItsInputBeforeSending)
{
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"));
    Await(ops.AssignIPByMAC("00-20-4A-A1-44", LanIp(60)));
    Await(ops.AssignIPByMAC(kMac, "192.168.1"));
    // Both refusals happen before any datagram, each shown as its own dialog error.
    EXPECT_EQ(dialogs.errors, (QStringList{QString::fromUtf8("Neplatná MAC adresa: 00-20-4A-A1-44"),
                                           QString::fromUtf8("Neplatná IP adresa: 192.168.1")}));
    // Outside the local network: the warning question, and No stops it.
    dialogs.answerOK = false;
    Await(ops.AssignIPByMAC(kMac, "10.1.1.1"));
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions.first(),
              QString::fromUtf8("Varování!\r\nZadaná IP adresa (10.1.1.1) není v rozsahu adres místní sítě! Po "
                                "nastavení této adresy může být zařízení nedostupné!"));
    // An address already in use (the lan side answers ping) stops it too.
    Await(ops.AssignIPByMAC(kMac, LanIp(1)));
    // The ping answered at .1, so this address counts as in use.
    EXPECT_EQ(dialogs.errors.last(),
              QString::fromUtf8("Do sítě je již připojeno zařízení nebo počítač s touto IP adresou: %1").arg(LanIp(1)));
    // None of the four calls sent an IP-SETUP.
    EXPECT_FALSE(Received("FC", 0, 300));
}

TEST_F(DeviceConfigNetTest, NetworkParametersAreWrittenWithFdAndTheDeviceFoundAgain)
{
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"));

    // The present address skips the local-network and ping checks (the device
    // answers ping at it, which would stop the change).
    EXPECT_TRUE(Await(ops.SetDeviceNetworkConfig(LanIp(50), QString(), LanIp(1))));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    auto write = Received("FD");
    ASSERT_TRUE(write);
    TXPORTConfiguration written{};
    std::memcpy(&written, write->bytes.constData() + 4, sizeof written);
    // An empty mask field is written as 0 bits, not kept from the device.
    EXPECT_EQ(written.mask_bits_count, 0);  // empty mask field
    EXPECT_EQ(IPToStr(written.GWAddress), LanIp(1).toStdString());
    // The patterned record had mask 8 and a zero gateway; only the bytes where the new mask and
    // gateway differ may change.
    EXPECT_EQ(ChangedBytes(Record(PatternedRecord(LanIp(50), "NBQ-100")), write->bytes.mid(4)),
              (std::set<std::size_t>{6, 12, 13, 14, 15}));

    // A new address, free: found there afterwards.
    const std::size_t mark = sim.log().size();
    // An empty gateway field this time, with a new free address.
    EXPECT_TRUE(Await(ops.SetDeviceNetworkConfig(LanIp(61), "255.255.255.0", QString())));
    write = Received("FD", mark);
    ASSERT_TRUE(write);
    std::memcpy(&written, write->bytes.constData() + 4, sizeof written);
    EXPECT_EQ(written.mask_bits_count, 8);
    EXPECT_EQ(IPToStr(written.IPAddress), LanIp(61).toStdString());
    // The list entry follows the device to .61.
    EXPECT_EQ(list.Item(0)->ip, LanIp(61));
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Zařízení bylo nalezeno! IP=%1, MAC=%2").arg(LanIp(61), kMac));

    // Bad fields are refused before anything is read.
    for (const auto& [ip, mask, gw, message] :
         {std::tuple{"1.2.3", "", "", "Neplatná IP adresa: 1.2.3"}, {"", "255.255.0", "", "Neplatná maska: 255.255.0"},
          {"", "", "x", "Neplatná brána: x"}}) {
        // Each row fills one field badly and leaves the others empty; every refusal must come
        // before anything is read from the device.
        EXPECT_FALSE(Await(ops.SetDeviceNetworkConfig(ip, mask, gw)));
        EXPECT_EQ(dialogs.errors.last(), QString::fromUtf8(message));
    }
}

TEST_F(DeviceConfigNetTest, ZeroLedAddressPartsAreWrittenAsTheyRead)
{
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"));

    // .050 is the present address, so no check runs and FD carries .50.
    ASSERT_TRUE(Await(ops.SetDeviceNetworkConfig(ZeroLedLanIp(50), "255.255.255.000", ZeroLedLanIp(1))));
    const auto fd = Received("FD");
    ASSERT_TRUE(fd);
    TXPORTConfiguration written{};
    std::memcpy(&written, fd->bytes.constData() + 4, sizeof written);
    EXPECT_EQ(IPToStr(written.IPAddress), LanIp(50).toStdString());
    EXPECT_EQ(IPToStr(written.GWAddress), LanIp(1).toStdString());
    EXPECT_EQ(written.mask_bits_count, 8);

    // IP-SETUP for .077 carries .77, and the address checked to be free is .77.
    const std::size_t mark = sim.log().size();
    Await(ops.AssignIPByMAC(kMac, ZeroLedLanIp(77)));
    const auto ipSetup = Received("FC", mark);
    ASSERT_TRUE(ipSetup);
    in_addr expected{};
    StrToIP(LanIp(77).toStdString(), expected);
    // The last four bytes of IP-SETUP are the raw address bytes of .77 as StrToIP produces them.
    EXPECT_EQ(ipSetup->bytes.right(4), QByteArray(reinterpret_cast<const char*>(&expected), 4));
    // The freeness ping names .77, not .077.
    EXPECT_TRUE(reporter.statuses.contains(QStringLiteral("PING ") + LanIp(77))) << reporter.statuses.join('\n').toStdString();
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Zařízení bylo nalezeno! IP=%1, MAC=%2").arg(LanIp(77), kMac));
}

TEST_F(DeviceConfigNetTest, DescriptionOfBlanksIsWrittenEmptyAndCancelChangesNothing)
{
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"));
    list.SetItemDescription(host.selected, "Hala 3");

    // A null string stands for Cancel: nothing is written and the entry keeps "Hala 3".
    dialogs.input = QString();  // Cancel
    Await(ops.ChangeDescription());
    EXPECT_FALSE(Received("FA", 0, 300));

    // Only blanks: written as an empty description, not as spaces.
    dialogs.input = "   ";
    Await(ops.ChangeDescription());
    const auto write = Received("FA");
    ASSERT_TRUE(write);
    // The description field is the 28 bytes from offset 84 of the record, all zero here.
    EXPECT_EQ(write->bytes.mid(4 + 84, 28), QByteArray(28, '\0'));
    EXPECT_EQ(host.selected->desc, "");
    // Only the blank write shows an info; the cancelled one showed none.
    EXPECT_EQ(dialogs.infos.size(), 1);
}

TEST_F(DeviceConfigNetTest, DescriptionIsWrittenOnlyToAnEntryThatOutlivedTheDialog)
{
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"));
    dialogs.input = "Hala 4";

    // A list file loaded while the dialog is open frees the entry: nothing is written.
    dialogs.whileOpen = [this] {
        list.ClearList();
        host.selected = nullptr;
    };
    Await(ops.ChangeDescription());
    // The entry was freed during the dialog, so nothing is sent and no info shown.
    EXPECT_FALSE(Received("FA", 0, 300));
    EXPECT_TRUE(dialogs.infos.isEmpty());

    // Reloaded with the same device at the same address: its new entry is written.
    host.selected = list.AddDeviceItem(LanIp(50), kMac);
    // Replaced during the dialog by a new entry for the same MAC and address, which is the one
    // that must receive the text.
    dialogs.whileOpen = [this] {
        list.ClearList();
        host.selected = list.AddDeviceItem(LanIp(50), kMac);
    };
    Await(ops.ChangeDescription());
    const auto write = Received("FA");
    ASSERT_TRUE(write);
    // "Hala 4" is six bytes at the start of the description field.
    EXPECT_EQ(write->bytes.mid(4 + 84, 6), QByteArray("Hala 4"));
    EXPECT_EQ(list.Item(0)->desc, "Hala 4");
}

TEST_F(DeviceConfigNetTest, ADeviceWhoseEntryWentDuringAQuestionIsNotWritten)
{
    StartDevice(PatternedRecord(LanIp(50), ""));
    // whileOpen runs for every dialog, questions included, so both questions below free the entry.
    dialogs.whileOpen = [this] {
        list.ClearList();
        host.selected = nullptr;
    };
    // The setup page's question about an untyped device...
    TSetupRequest request = Request("PMV-70", "10001", "", 0, 0, 1);
    request.ip = LanIp(50);
    EXPECT_FALSE(Await(setup.SetupDevice(request)));
    EXPECT_EQ(dialogs.errors, QStringList{QString::fromUtf8("Nastavení se nezdařilo - Přerušeno!")});
    // ...and the warning about an address outside the local network.
    host.selected = list.AddDeviceItem(LanIp(50), kMac);
    EXPECT_FALSE(Await(ops.SetDeviceNetworkConfig("10.1.1.1", QString(), QString())));
    // One question from each call, and neither call got further.
    EXPECT_EQ(dialogs.questions.size(), 2);
    // Neither a setup-page write (FA) nor a network write (FD) reached the device.
    EXPECT_FALSE(sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in" && (l.what.startsWith("FA") || l.what.startsWith("FD")); },
                                0, 300));
}

TEST_F(DeviceConfigNetTest, CommunicationTestReportsTheLongestResponse)
{
    StartDevice(PatternedRecord(LanIp(50), "NBQ-100"));
    // Acts on the selected entry at .50; success is one info naming the longest response time in
    // ms.
    Await(ops.TestCommunication());
    ASSERT_EQ(dialogs.infos.size(), 1) << dialogs.errors.join('\n').toStdString();
    const QString prefix = QString::fromUtf8("Test komunikace se zařízením (UDP/IP %1:30718) úspěšně dokončen - max. doba "
                                             "odezvy: ").arg(LanIp(50));
    EXPECT_TRUE(dialogs.infos.first().startsWith(prefix)) << dialogs.infos.first().toStdString();
    EXPECT_TRUE(dialogs.infos.first().endsWith(" ms!"));
    // A successful test also loads the device's record into its entry and updates the setup pages
    // once.
    EXPECT_TRUE(TDeviceList::IsDeviceConfigLoaded(host.selected));
    EXPECT_EQ(host.setupPagesUpdated, 1);

    // A silent device: "Bez odezvy!".
    host.selected = list.AddDeviceItem(LanIp(99), QString());
    Await(ops.TestCommunication());
    EXPECT_EQ(dialogs.errors.last(),
              QString::fromUtf8("Test komunikace se zařízením (UDP/IP %1:30718) selhal - Bez odezvy!").arg(LanIp(99)));
}
