// Discovery against simulated devices in the test network: what the searches
// send (read from the simulator's log), what they put into the device list,
// the status texts, the reply handler's rules and the polling.
#include "AwaitTask.h"
#include "DevSimProcess.h"
#include "PlantBuilder.h"
#include "RecordingReporter.h"

#include "app/QraError.h"
#include "app/TickClock.h"
#include "devicelist/DeviceList.h"
#include "devicelist/DevicePoller.h"
#include "xport/Discovery.h"

#include <QCoreApplication>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// Time limit in milliseconds for each `waitForLog` and `WaitUntil` that expects something to
// happen; the shorter 300 and 500 ms limits below are used where a test expects nothing to arrive.
constexpr int kWaitMs = 5000;

// Turns the byte vectors built by `MakeConfigReply` and `MakeFWInfoReply` into a `QByteArray`, so
// they can be passed to `UDPServerUDPRead` or written to a socket as a datagram.
QByteArray Bytes(const std::vector<uint8_t>& v) { return {reinterpret_cast<const char*>(v.data()), qsizetype(v.size())}; }

// A request counts as broadcast when its logged destination is the limited broadcast address
// followed by a port; a direct request carries the device's own address there.
bool IsBroadcastTo(const DevSimLogLine& line) { return line.dst.startsWith(QStringLiteral("255.255.255.255:")); }

// gtest builds a new fixture for each test, so every test starts with an empty list, a fresh
// reporter and its own discovery object.
class DiscoveryNetTest : public ::testing::Test {
protected:
    // Activation opens the discovery's UDP port; if it throws, the test body does not run.
    void SetUp() override { ASSERT_NO_THROW(discovery.Activate()); }

    void StartPlant(DevSimProcess& sim, const QJsonArray& devices)
    {
        // A failed start is reported together with the simulator's own error text.
        ASSERT_TRUE(sim.start(SimPlant(devices, QJsonObject{{"restart_ms", 200}}))) << sim.errorString().toStdString();
    }

    // Requests of one type that the simulator received since a log line.
    static std::vector<DevSimLogLine> Received(const DevSimProcess& sim, uint8_t ptype, std::size_t from = 0)
    {
        // Byte 3 of a logged datagram is the packet type, as the expected payload `000000f6`
        // shows: three zero bytes, then the type. Lines shorter than 4 bytes are skipped so that
        // indexing them stays in range. Passing `from` as a mark taken from `log().size()` limits
        // the result to requests that arrived after that mark.
        std::vector<DevSimLogLine> found;
        const auto log = sim.log();
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].dir == "in" && log[i].bytes.size() >= 4 && uint8_t(log[i].bytes[3]) == ptype) found.push_back(log[i]);
        return found;
    }

    // Reads the display text of one column row by row, in the list's current order, so a
    // comparison checks the sorting as well as the contents.
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < list.Count(); ++row) texts << list.data(list.index(row, column)).toString();
        return texts;
    }

    TDeviceList list;
    TRecordingReporter reporter;
    // Declared before `discovery`, which takes these timings, so they are constructed before it.
    TDiscoveryTimings timings{20, 10, 5, 5};
    // `list` and `reporter` are declared above this member, so they exist for the discovery's
    // whole lifetime.
    TDiscovery discovery{list, reporter, XPORT_UDP_PORT, timings};
    QStringList focused;  // what the searches asked the view to select
    // Records an empty string for `searchFinished` and the address for `deviceFound`, so `focused`
    // keeps the order of both signals. It must be called before the search whose signals are to be
    // checked.
    void SetUpFocus()
    {
        QObject::connect(&discovery, &TDiscovery::searchFinished, [this] { focused << QString(); });
        QObject::connect(&discovery, &TDiscovery::deviceFound, [this](const QString& ip) { focused << ip; });
    }

    // FindDevice as the window awaits it; the missing text filled in on success.
    bool Find(QString& ip, QString& mac)
    {
        // `Await` runs the task until it finishes. Both in/out arguments are then taken from the
        // result whether or not the device was found.
        const TDiscovery::TFound found = Await(discovery.FindDevice(ip, mac));
        ip = found.ip;
        mac = found.mac;
        return found.found;
    }
};

// The hosts are listed out of address order so the broadcast test can check the sorting. The first
// device stores the short type that the list shows expanded.
const QJsonArray kThreeDevices{
    SimDevice(60, "00-20-4A-00-00-60", {{"type", "BQ-100"}, {"description", "Kotelna"}, {"fw", "6.8"}, {"xid", "X5"}}),
    SimDevice(50, "00-20-4A-00-00-50", {{"type", "TQV-500"}, {"description", "Rozvaděč č. 2"}}),
    SimDevice(70, "00-20-4A-00-00-70"),  // no type stored
};

}  // namespace

TEST_F(DiscoveryNetTest, BroadcastSearchListsEveryDeviceWithWhatItReports)
{
    SetUpFocus();
    DevSimProcess sim;
    StartPlant(sim, kThreeDevices);

    // Blocks until the whole search, including its follow-up F8 requests, has finished.
    Await(discovery.SearchDevicesBroadcast());

    EXPECT_EQ(reporter.statuses.first(), QString::fromUtf8("Probíhá hledání v lokální síti pomocí \"BROADCAST\"..."));
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Bylo nalezeno 3 zařízení!"));
    // Busy is set exactly once at the start and cleared exactly once at the end.
    EXPECT_EQ(reporter.busyChanges, (std::vector<bool>{true, false}));
    // The progress reaches 100 and is then reset to 0 as its last step.
    EXPECT_EQ(reporter.progress.back(), 0);
    EXPECT_EQ(reporter.progress[reporter.progress.size() - 2], 100);

    // Sorted by address; the legacy short type is expanded.
    EXPECT_EQ(Column(dlcIP), (QStringList{LanIp(50), LanIp(60), LanIp(70)}));
    EXPECT_EQ(Column(dlcMAC), (QStringList{"00-20-4A-00-00-50", "00-20-4A-00-00-60", "00-20-4A-00-00-70"}));
    EXPECT_EQ(Column(dlcType), (QStringList{"TQV-500", "NBQ-100", ""}));
    EXPECT_EQ(Column(dlcDesc), (QStringList{QString::fromUtf8("Rozvaděč č. 2"), "Kotelna", ""}));
    EXPECT_EQ(Column(dlcXVer)[1], "6.8");
    EXPECT_EQ(Column(dlcXID)[1], "X5");
    // A broadcast search emits only `searchFinished`, with no `deviceFound`, so just one empty
    // entry is recorded.
    EXPECT_EQ(focused, QStringList{QString()});

    // On the wire: one broadcast F6, an F8 to each new device, one broadcast F8.
    const auto f6 = Received(sim, xptFWInfoRequest);
    ASSERT_EQ(f6.size(), 1u);
    EXPECT_TRUE(IsBroadcastTo(f6[0]));
    // The request is a bare four-byte header carrying the F6 type.
    EXPECT_EQ(f6[0].bytes, QByteArray::fromHex("000000f6"));
    int direct = 0, broadcast = 0;
    for (const auto& line : Received(sim, xptConfigRequest)) {
        EXPECT_EQ(line.bytes, QByteArray::fromHex("000000f8"));
        IsBroadcastTo(line) ? ++broadcast : ++direct;
    }
    // At least one direct F8 per listed device; more than one per device is allowed.
    EXPECT_GE(direct, 3);
    EXPECT_EQ(broadcast, 1);
}

TEST_F(DiscoveryNetTest, LaterSearchesCountOnlyNewDevicesAndSortAgain)
{
    DevSimProcess first;
    StartPlant(first, kThreeDevices);
    // Three devices are listed before the second simulator joins.
    Await(discovery.SearchDevicesBroadcast());
    ASSERT_EQ(list.Count(), 3);

    DevSimProcess second;  // two more devices join the network
    StartPlant(second, QJsonArray{SimDevice(55, "00-20-4A-00-00-55"), SimDevice(65, "00-20-4A-00-00-65")});
    Await(discovery.SearchDevicesBroadcast());
    // Only the two new devices are counted, and the wording says they are additional ones.
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Bylo nalezeno 2 dalších zařízení!"));
    EXPECT_EQ(Column(dlcIP), (QStringList{LanIp(50), LanIp(55), LanIp(60), LanIp(65), LanIp(70)}));

    // All five devices answer again, but none is new, so the count is zero.
    Await(discovery.SearchDevicesBroadcast());
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Nebylo nalezeno žádné další zařízení!"));
}

TEST_F(DiscoveryNetTest, SearchWithoutAnswersAsksForNoConfiguration)
{
    DevSimProcess sim;
    StartPlant(sim, QJsonArray{SimDevice(50, "00-20-4A-00-00-50", {{"silent", true}})});
    Await(discovery.SearchDevicesBroadcast());
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Nebylo nalezeno žádné zařízení!"));
    EXPECT_EQ(list.Count(), 0);
    // Waits until the simulator has logged the incoming broadcast, so the missing F8 checked next
    // is not simply a request that has not arrived yet.
    ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in" && IsBroadcastTo(l); }, 0, kWaitMs));
    EXPECT_TRUE(Received(sim, xptConfigRequest).empty());
}

TEST_F(DiscoveryNetTest, RangeSearchAsksEachAddressDirectly)
{
    DevSimProcess sim;
    StartPlant(sim, QJsonArray{SimDevice(50, "00-20-4A-00-00-50"), SimDevice(52, "00-20-4A-00-00-52")});
    const uint32_t base = (192u << 24) | (168u << 16) | (1u << 8);
    ASSERT_EQ(LanIp(0), "192.168.1.0");

    // The range is inclusive: hosts 49 to 53 each get their own status line, five in all.
    Await(discovery.SearchDevicesInRange(base + 49, base + 53));
    EXPECT_EQ(reporter.statuses.first(), QString::fromUtf8("Probíhá hledání v rozsahu: (192.168.1.49 - 192.168.1.53)..."));
    for (int host = 49; host <= 53; ++host)
        EXPECT_TRUE(reporter.statuses.contains(QString::fromUtf8("Probíhá hledání: %1...").arg(LanIp(host))));
    // The configuration is loaded from each answering device, here host 52.
    EXPECT_TRUE(reporter.statuses.contains(QString::fromUtf8("Načítání nastavení: %1...").arg(LanIp(52))));
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Bylo nalezeno 2 zařízení!"));
    EXPECT_EQ(Column(dlcIP), (QStringList{LanIp(50), LanIp(52)}));
    for (const auto& line : Received(sim, xptFWInfoRequest)) EXPECT_FALSE(IsBroadcastTo(line));
    EXPECT_EQ(Received(sim, xptFWInfoRequest).size(), 2u);  // only the two existing addresses heard theirs

    // A reversed range does nothing; a range of 256 addresses asks only the first 254.
    reporter.statuses.clear();
    // With the start above the end, no status is reported at all.
    Await(discovery.SearchDevicesInRange(base + 53, base + 49));
    EXPECT_TRUE(reporter.statuses.isEmpty());
    // Hosts 50 and 52 answer again but are already listed, so the final status reports nothing
    // further.
    Await(discovery.SearchDevicesInRange(base, base + 255));
    EXPECT_TRUE(reporter.statuses.contains(QString::fromUtf8("Probíhá hledání: 192.168.1.253...")));
    EXPECT_FALSE(reporter.statuses.contains(QString::fromUtf8("Probíhá hledání: 192.168.1.254...")));
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Nebylo nalezeno žádné další zařízení!"));
}

TEST_F(DiscoveryNetTest, FindDeviceByAddressOrByMacFillsInTheOther)
{
    SetUpFocus();
    DevSimProcess sim;
    StartPlant(sim, kThreeDevices);

    QString ip = LanIp(60), mac;
    // A search by address fills in the MAC and reports both values in the status.
    ASSERT_TRUE(Find(ip, mac));
    EXPECT_EQ(mac, "00-20-4A-00-00-60");
    EXPECT_EQ(reporter.LastStatus(),
              QString::fromUtf8("Zařízení bylo nalezeno! IP=%1, MAC=00-20-4A-00-00-60").arg(LanIp(60)));
    EXPECT_EQ(focused.last(), LanIp(60));
    // After a device is found, its configuration is requested with a direct F8.
    ASSERT_TRUE(sim.waitForLog(
        [&](const DevSimLogLine& l) { return l.is("in", "00-20-4A-00-00-60", "F8") && !IsBroadcastTo(l); }, 0, kWaitMs));

    // Later checks look only at log lines after this point.
    const std::size_t mark = sim.log().size();
    ip.clear();
    // A lowercase MAC without separators still matches, and the status repeats it exactly as it
    // was typed.
    mac = "00204a000050";
    ASSERT_TRUE(Find(ip, mac));
    EXPECT_EQ(ip, LanIp(50));
    EXPECT_TRUE(reporter.statuses.contains(QString::fromUtf8("Vyhledání zařízení 00204a000050...")));
    const auto f6 = Received(sim, xptFWInfoRequest, mark);
    ASSERT_FALSE(f6.empty());
    // A search by MAC starts with a broadcast F6, since the address is not known.
    EXPECT_TRUE(IsBroadcastTo(f6.front()));
    // The device found by MAC is also added to the list.
    EXPECT_NE(list.FindDeviceItemByIP(LanIp(50)), nullptr);

    // Not there: neither by address nor by MAC.
    ip = LanIp(99);
    mac = "00-20-4A-00-00-99";
    EXPECT_FALSE(Find(ip, mac));
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Zařízení nebylo nalezeno!"));
    // Busy is cleared even when nothing was found.
    EXPECT_FALSE(reporter.Busy());

    // Busy or nothing to look for: false at once, nothing changes.
    const int statuses = reporter.statuses.size();
    QString none1, none2;
    // With neither address nor MAC given, the search returns false without reporting a status.
    EXPECT_FALSE(Find(none1, none2));
    reporter.SetBusy(true);
    ip = LanIp(50);
    // While busy, even a valid address is not searched for.
    EXPECT_FALSE(Find(ip, mac));
    EXPECT_EQ(reporter.statuses.size(), statuses);
}

TEST_F(DiscoveryNetTest, ReplyHandlerKeepsEntriesByMacAndIgnoresStrangers)
{
    DevSimProcess sim;
    StartPlant(sim, QJsonArray{SimDevice(50, "00-20-4A-00-00-50"), SimDevice(60, "00-20-4A-00-00-60")});

    // Listed MAC at an old address: the entry moves. Unlisted MAC at a listed
    // address: it takes that entry over.
    list.AddDeviceItem(LanIp(77), "00-20-4A-00-00-50", "NBQ-100");
    // Host 60's address, with a MAC that no device has.
    list.AddDeviceItem(LanIp(60), "00-20-4A-00-00-99", "TQV-500");
    Await(discovery.SearchDevicesBroadcast());
    // Both replies update the existing entries, so no new row appears.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(Column(dlcIP), (QStringList{LanIp(50), LanIp(60)}));
    EXPECT_EQ(Column(dlcMAC), (QStringList{"00-20-4A-00-00-50", "00-20-4A-00-00-60"}));
    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Nebylo nalezeno žádné další zařízení!"));

    // A configuration from an unlisted address is dropped; short or foreign
    // datagrams are ignored.
    TXPORTConfiguration config{};
    config.Channel1.InterfaceMode = 0x4C;
    // The configuration reply comes from an address that is not in the list.
    discovery.UDPServerUDPRead(Bytes(MakeConfigReply(config)), "10.9.9.9");
    TXPORT_FW_INFO info{};
    StrToMAC("00-20-4A-00-00-AA", info.MAC);
    QByteArray f7 = Bytes(MakeFWInfoReply(info));
    // A truncated identification is ignored.
    discovery.UDPServerUDPRead(f7.left(29), "10.9.9.9");
    QByteArray foreign = f7;
    // A nonzero byte among the header's leading zeros makes the datagram foreign.
    foreign[1] = 1;
    discovery.UDPServerUDPRead(foreign, "10.9.9.9");
    // A bare header of another type from a listed address changes nothing.
    discovery.UDPServerUDPRead(QByteArray::fromHex("000000fb"), LanIp(50));
    EXPECT_EQ(list.Count(), 2);

    // An unasked identification from a new device adds it at the end.
    discovery.UDPServerUDPRead(f7 + QByteArray(10, '\xEE'), "10.9.9.9");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Item(2)->mac, "00-20-4A-00-00-AA");
}

TEST_F(DiscoveryNetTest, PollingAsksOneDevicePerTickByItsState)
{
    // A manual clock installed for the whole program lets the test decide when polls become due;
    // it is removed at the end of the test.
    TManualClock clock(100000);
    SetTickClock(&clock);
    DevSimProcess sim;
    StartPlant(sim, QJsonArray{SimDevice(50, "00-20-4A-00-00-50")});
    TDevicePoller poller(list, discovery, reporter);
    auto* device = list.AddDeviceItem(LanIp(50), "00-20-4A-00-00-50");
    list.AddDeviceItem(LanIp(99), "00-20-4A-00-00-99");  // never answers

    // The first tick polls the first entry, which is not yet connected, with an F6.
    poller.RefreshTimerTimer();
    ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.is("in", "00-20-4A-00-00-50", "F6"); }, 0, kWaitMs));
    // The reply makes the entry connected; then its record is asked for.
    EXPECT_TRUE(WaitUntil([&] { return TDeviceList::IsDeviceConnected(device); }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return TDeviceList::IsDeviceConfigLoaded(device); }, kWaitMs));

    // The second tick polls the other entry, and the third finds nothing due. Only after the clock
    // moves 10000 ms further is the connected device polled again.
    clock.Advance(333);
    poller.RefreshTimerTimer();  // the other entry, never polled
    clock.Advance(333);
    const std::size_t mark = sim.log().size();
    poller.RefreshTimerTimer();  // nothing is due yet
    clock.Advance(10000);
    poller.RefreshTimerTimer();  // now the connected device: F8
    const auto f8 = sim.waitForLog([](const DevSimLogLine& l) { return l.is("in", "00-20-4A-00-00-50", "F8"); }, mark, kWaitMs);
    ASSERT_TRUE(f8);
    EXPECT_FALSE(IsBroadcastTo(*f8));
    // A connected device with its configuration loaded is polled with F8 only, never F6.
    EXPECT_EQ(Received(sim, xptFWInfoRequest, mark).size(), 0u);

    // While busy, nothing is sent.
    reporter.SetBusy(true);
    clock.Advance(20000);
    const std::size_t busyMark = sim.log().size();
    poller.RefreshTimerTimer();
    // Waits 300 ms for any incoming request and expects none.
    EXPECT_FALSE(sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in"; }, busyMark, 300));
    SetTickClock(nullptr);
}

TEST_F(DiscoveryNetTest, PollingNeverAsksAnEntryWithoutAnAddress)
{
    DevSimProcess sim;
    StartPlant(sim, QJsonArray{SimDevice(50, "00-20-4A-00-00-50")});
    TDevicePoller poller(list, discovery, reporter);
    list.AddDeviceItem(QString(), "00-20-4A-00-00-77");  // a list file may hold such entries
    // An entry whose address is only blanks is skipped the same way as an empty one.
    list.AddDeviceItem(QStringLiteral("  "), QString());
    for (int tick = 0; tick < 3; ++tick) poller.RefreshTimerTimer();
    EXPECT_FALSE(sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in"; }, 0, 500));
    // Without any request being sent, no device answers, so the list neither grows nor shrinks.
    EXPECT_EQ(list.Count(), 2);  // no device answered a broadcast
    EXPECT_TRUE(reporter.statuses.isEmpty()) << reporter.statuses.join('\n').toStdString();
}

TEST_F(DiscoveryNetTest, ADeviceAnsweringTheRecordRequestWithItsIdentityIsAskedOnceASecond)
{
    DevSimProcess sim;
    // Every reply carries F7: the record request comes back as an identification.
    StartPlant(sim, QJsonArray{SimDevice(50, "00-20-4A-00-00-50", {{"wrong_type", 0xF7}})});
    // Every reply from this device carries the F7 type, so each F8 it is sent is answered with
    // another identification.
    discovery.SendXPortRequest(LanIp(50), xptFWInfoRequest);
    // The condition is never true, so this just keeps the event loop running for 1500 ms while
    // replies are handled.
    WaitUntil([] { return false; }, 1500);  // replies are handled meanwhile
    const auto asked = Received(sim, xptConfigRequest);
    // In 1.5 seconds, one or two F8 requests are consistent with at most one per second.
    EXPECT_GE(asked.size(), 1u);
    EXPECT_LE(asked.size(), 2u);
}

TEST_F(DiscoveryNetTest, AReplyFloodIsTakenInBatchesBetweenTurnsOfTheEventLoop)
{
    // Known devices whose identifications arrive all at once.
    constexpr int kReplies = 2000;
    std::vector<QByteArray> replies;
    for (int i = 0; i < kReplies; ++i) {
        TXPORT_FW_INFO info{};
        const QString mac = QStringLiteral("00-20-4A-00-%1-%2").arg(i >> 8, 2, 16, QChar('0')).arg(i & 255, 2, 16, QChar('0'));
        StrToMAC(mac.toStdString(), info.MAC);
        list.AddDeviceItem(QStringLiteral("10.1.%1.%2").arg(i >> 8).arg(i & 255), mac);
        replies.push_back(Bytes(MakeFWInfoReply(info)));
    }
    QUdpSocket flood;
    for (const QByteArray& reply : replies)
        ASSERT_EQ(flood.writeDatagram(reply, QHostAddress::LocalHost, XPORT_UDP_PORT), reply.size());
    const auto handled = [this] {
        int count = 0;
        for (int row = 0; row < list.Count(); ++row) count += list.Item(row)->ip == "127.0.0.1";
        return count;
    };
    // A single turn of the event loop handles at most `datagramsPerTurn` replies; the rest follow
    // in later turns.
    QCoreApplication::processEvents();  // one turn: one batch, then the window's turn
    EXPECT_GT(handled(), 0);
    EXPECT_LE(handled(), discovery.Limits().datagramsPerTurn);
    EXPECT_TRUE(WaitUntil([&] { return handled() == kReplies; }, kWaitMs)) << handled();
}

TEST_F(DiscoveryNetTest, RepliesFillTheListOnlyUpToItsLimitAndSaySoOnce)
{
    // The list may hold at most three devices.
    discovery.SetLimits(TDiscoveryLimits{256, 3});
    const auto reply = [](int i) {
        TXPORT_FW_INFO info{};
        StrToMAC(QStringLiteral("00-20-4A-00-00-%1").arg(i, 2, 10, QChar('0')).toStdString(), info.MAC);
        return Bytes(MakeFWInfoReply(info));
    };
    // Five new MACs arrive but only three fit, and the list-full status is reported once for the
    // two rejected ones.
    for (int i = 1; i <= 5; ++i) discovery.UDPServerUDPRead(reply(i), QStringLiteral("10.9.9.%1").arg(i));
    EXPECT_EQ(list.Count(), 3);
    const QString full = QString::fromUtf8("Seznam zařízení je plný (3 zařízení), další odpovídající zařízení nebyla přidána!");
    EXPECT_EQ(reporter.statuses, QStringList{full});

    // Listed devices are still updated; with room again a new one is taken.
    discovery.UDPServerUDPRead(reply(2), QStringLiteral("10.9.9.22"));
    EXPECT_EQ(list.FindDeviceItemByMAC("00-20-4A-00-00-02")->ip, "10.9.9.22");
    // Removing one entry frees one place: reply 6 takes it, reply 7 is rejected and the list-full
    // status is reported again.
    list.RemoveItem(list.Item(0));
    discovery.UDPServerUDPRead(reply(6), QStringLiteral("10.9.9.6"));
    discovery.UDPServerUDPRead(reply(7), QStringLiteral("10.9.9.7"));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(reporter.statuses, (QStringList{full, full}));
}

TEST(DiscoveryPortTest, APortAlreadyTakenMakesActivationFail)
{
    QUdpSocket other;
    // Another socket holds the discovery port before activation is attempted.
    ASSERT_TRUE(other.bind(QHostAddress::AnyIPv4, XPORT_UDP_PORT, QAbstractSocket::ShareAddress));
    TDeviceList list;
    TRecordingReporter reporter;
    // Built with the default port and timings, since this test does not use the fixture.
    TDiscovery discovery(list, reporter);
    try {
        discovery.Activate();
        FAIL() << "bound a port that another socket holds";
    } catch (const QraError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QString::fromUtf8("Nelze otevřít UDP port 30718")))
            << e.what();
    }
    // After the failed activation, the discovery stays inactive.
    EXPECT_FALSE(discovery.Active());
    // Without a socket, the search returns without reporting any status.
    Await(discovery.SearchDevicesBroadcast());  // does nothing without the socket
    EXPECT_TRUE(reporter.statuses.isEmpty());
}
