// The XPort UDP protocol between a client in the pc namespace and simulated
// devices in the lan namespace: real broadcast, real addresses, real restarts.
#include "DevSimProcess.h"
#include "PlantBuilder.h"

#include "xport/XPortDef.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <set>
#include <span>

namespace {

// Default wait for a reply or a log line; receiveUntil and receiveFrom fall back to it, so a
// device that never answers costs a test 5 s rather than hanging it.
constexpr int kTimeoutMs = 5000;

// Ip and Host both come from LanIp, so tests name devices by last octet only: Host(101) is the
// address that device 101's replies come from.
QString Ip(int lastOctet) { return LanIp(lastOctet); }
QHostAddress Host(int lastOctet) { return QHostAddress(LanIp(lastOctet)); }

// Packets built by XPortDef become QByteArrays, so they can be passed to writeDatagram and
// compared with the bytes in the simulator's log.
QByteArray ToBytes(const std::vector<uint8_t>& v) { return {reinterpret_cast<const char*>(v.data()), qsizetype(v.size())}; }
// Non-owning view into the array; it is valid only while that QByteArray lives, which is why
// callers build it inside the same expression that reads it.
std::span<const uint8_t> Span(const QByteArray& b) { return {reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())}; }
// The record's raw memory, byte for byte, so equality checks compare the exact layout that travels
// in F9 and FA packets.
QByteArray RecordBytes(const TXPORTConfiguration& c) { return {reinterpret_cast<const char*>(&c), qsizetype(sizeof c)}; }

TMACAddress Mac(const char* text)
{
    TMACAddress mac{};
    StrToMAC(text, mac);
    return mac;
}

// Dotted text to in_addr, for record fields and IP-SETUP targets; the value starts zeroed before
// StrToIP fills it.
in_addr InAddr(const QString& text)
{
    in_addr ip{};
    StrToIP(text.toStdString(), ip);
    return ip;
}

// One received datagram; `from` holds a plain IPv4 address so it compares equal with Host(n).
struct Datagram {
    QHostAddress from;
    quint16 fromPort = 0;
    QByteArray bytes;
};

// The client's side of the protocol reduced to one socket: sends the packets
// XPortDef builds and collects what comes back.
class XPortProbe {
public:
    // Binds an ephemeral port on every IPv4 address; a failure is only recorded here, and SetUp
    // asserts it, because a constructor cannot fail a test.
    XPortProbe() { m_bound = m_socket.bind(QHostAddress::AnyIPv4, 0); }

    bool bound() const { return m_bound; }
    quint16 port() const { return m_socket.localPort(); }

    void send(const std::vector<uint8_t>& packet, const QHostAddress& to) { send(ToBytes(packet), to); }
    void send(const QByteArray& packet, const QHostAddress& to)
    {
        // Every packet goes to XPORT_UDP_PORT; a short write fails the assertion, which returns
        // only from send, not from the calling test.
        ASSERT_EQ(m_socket.writeDatagram(packet, to, XPORT_UDP_PORT), packet.size()) << m_socket.errorString().toStdString();
    }

    // Collects datagrams until `enough` holds for them or the time is up.
    std::vector<Datagram> receiveUntil(const std::function<bool(const std::vector<Datagram>&)>& enough,
                                       int timeoutMs = kTimeoutMs)
    {
        std::vector<Datagram> received;
        const QDeadlineTimer deadline(timeoutMs);
        // The predicate is checked before any read, so a condition already met returns at once,
        // and an expired deadline ends the loop even if nothing came.
        while (!enough(received) && !deadline.hasExpired()) {
            // Waits only when the queue is empty; a timed-out wait falls through to `continue`,
            // and the loop condition then sees the expired deadline.
            if (!m_socket.hasPendingDatagrams() && !m_socket.waitForReadyRead(int(deadline.remainingTime()))) continue;
            // Drains everything queued per wake-up, so the result can hold more datagrams than the
            // predicate needed; the broadcast test's exact count of 3 relies on no extra reply
            // arriving.
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                // The sender is rebuilt from its IPv4 value so it compares equal with Host(n)
                // whatever form the socket reports it in.
                received.push_back({QHostAddress(d.senderAddress().toIPv4Address()), quint16(d.senderPort()), d.data()});
            }
        }
        return received;
    }

    // Waits until one datagram from `from` has arrived and returns the first such; datagrams from
    // other senders read meanwhile are discarded, and a timeout gives nullopt.
    std::optional<Datagram> receiveFrom(const QHostAddress& from, int timeoutMs = kTimeoutMs)
    {
        for (const Datagram& d : receiveUntil([&](const auto& r) { return FromCount(r, from) > 0; }, timeoutMs))
            if (d.from == from) return d;
        return std::nullopt;
    }

    // What has arrived already, without waiting.
    std::vector<Datagram> pending() { return receiveUntil([](const auto&) { return true; }, 0); }

    // Static so the lambdas passed to receiveUntil can count without a probe.
    static std::size_t FromCount(const std::vector<Datagram>& received, const QHostAddress& from)
    {
        return std::count_if(received.begin(), received.end(), [&](const Datagram& d) { return d.from == from; });
    }

private:
    QUdpSocket m_socket;
    bool m_bound = false;
};

// Distinct sender addresses; broadcasts stop on this count, so a device answering twice still
// counts once.
std::set<QString> Sources(const std::vector<Datagram>& received)
{
    std::set<QString> sources;
    for (const Datagram& d : received) sources.insert(d.from.toString());
    return sources;
}

class XPortNet : public ::testing::Test {
protected:
    // Every test needs the probe's socket; without it nothing could be sent.
    void SetUp() override { ASSERT_TRUE(probe.bound()); }

    // The default passes --restart-ms 300; any arguments given replace that pair entirely.
    void startPlant(const QJsonObject& plant, const QStringList& arguments = {QStringLiteral("--restart-ms"), QStringLiteral("300")})
    {
        // A failed start ends only this helper; the test body still runs, and its later waits
        // fail.
        ASSERT_TRUE(sim.start(plant, arguments)) << sim.errorString().toStdString();
    }

    // F8 to the device, its F9 record; fails the test without one.
    std::optional<TXPORTConfiguration> readConfig(const QHostAddress& device)
    {
        probe.send(MakeXPortRequest(xptConfigRequest), device);
        const auto reply = probe.receiveFrom(device);
        // On no reply the caller gets nullopt and stops on its own ASSERT_TRUE.
        EXPECT_TRUE(reply) << "no F9 from " << device.toString().toStdString();
        if (!reply) return std::nullopt;
        EXPECT_EQ(reply->bytes.size(), qsizetype(sizeof(TXPORTPacket_Configuration)));
        EXPECT_EQ(XPortPacketType(Span(reply->bytes)), std::optional<uint8_t>(xptConfigReply));
        // Only the record is returned; the packet header is dropped after its type was checked.
        return ReadXPortPacket<TXPORTPacket_Configuration>(Span(reply->bytes)).config;
    }

    // Lines of the given direction for the device from line `from` on.
    std::size_t countLog(const QString& dir, const QString& mac, std::size_t from = 0) const
    {
        // One snapshot of the log; qMin clamps `from`, so a mark past the end counts nothing: from
        // 50 with 40 lines starts at the end and gives 0.
        const auto lines = sim.log();
        return std::count_if(lines.begin() + qMin(from, lines.size()), lines.end(),
                             [&](const DevSimLogLine& l) { return l.dir == dir && l.device == mac; });
    }

    // The mac is captured by value so the filter stays valid after this call returns.
    DevSimLogFilter restartEnded(const QString& mac) const
    {
        return [mac](const DevSimLogLine& l) { return l.is("event", mac, "restart end"); };
    }

    // Members are destroyed in reverse order, so the probe's socket closes before the simulator is
    // torn down.
    DevSimProcess sim;
    XPortProbe probe;
};

const char* const kMac1 = "00-20-4A-10-00-01";
const char* const kMac2 = "00-20-4A-10-00-02";
const char* const kMac3 = "00-20-4A-10-00-03";

TEST_F(XPortNet, BroadcastIsAnsweredByEveryDeviceFromItsOwnAddress)
{
    // Device 101 leaves out fw and xid and device 103 leaves out xid, so their expected values
    // below are the simulator's defaults.
    startPlant(SimPlant({SimDevice(101, kMac1, {{"type", "NBQ-100"}}),
                         SimDevice(102, kMac2, {{"type", "PMV-70"}, {"fw", "6.1"}, {"xid", "X6"}}),
                         SimDevice(103, kMac3, {{"type", "ZQS-16"}, {"fw", "5.12"}})}));

    const QByteArray request = ToBytes(MakeXPortRequest(xptFWInfoRequest));
    // The limited broadcast reaches every device; each reply must still come from the device's own
    // address and port.
    probe.send(request, QHostAddress(QHostAddress::Broadcast));
    // Stops as soon as three different addresses have answered.
    const auto replies = probe.receiveUntil([](const auto& r) { return Sources(r).size() >= 3; });

    struct Expected {
        int host;
        const char* mac;
        const char* version;
        const char* id;
    };
    const Expected expected[] = {{101, kMac1, "6.8", "X5"}, {102, kMac2, "6.1", "X6"}, {103, kMac3, "5.12", "X5"}};
    ASSERT_EQ(replies.size(), 3u);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.mac);
        const auto it = std::find_if(replies.begin(), replies.end(), [&](const Datagram& d) { return d.from == Host(e.host); });
        ASSERT_NE(it, replies.end());
        EXPECT_EQ(it->fromPort, XPORT_UDP_PORT);
        ASSERT_EQ(XPortPacketType(Span(it->bytes)), std::optional<uint8_t>(xptFWInfoReply));
        // An FW-info reply is 30 bytes; the size is checked before the packet is read as
        // TXPORTPacket_FW_INFO.
        ASSERT_EQ(it->bytes.size(), 30);
        const auto info = ReadXPortPacket<TXPORTPacket_FW_INFO>(Span(it->bytes)).info;
        EXPECT_EQ(MACToStr(info.MAC), e.mac);
        EXPECT_EQ(FWInfoVersion(info), e.version);
        EXPECT_EQ(FWInfoID(info), e.id);
    }

    // The simulator saw the broadcast exactly as sent, from the pc's address.
    const auto in = sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in"; });
    ASSERT_TRUE(in);
    EXPECT_EQ(in->bytes, request);
    // Source address and the probe's port unchanged prove the datagram crossed namespaces
    // untouched.
    EXPECT_EQ(in->src, QStringLiteral("%1:%2").arg(qEnvironmentVariable("QRA_PC_IP")).arg(probe.port()));
    EXPECT_EQ(in->dst, QStringLiteral("255.255.255.255:30718"));
    EXPECT_EQ(in->what, "F6 identification request");
}

// Lists IPv4 addresses of the lan interface, one per line, by running ip inside that namespace; if
// the command fails the output is empty and every `contains` is false.
QString LanAddresses()
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {"netns", "exec", qEnvironmentVariable("QRA_NETNS_LAN"), "ip", "-4", "-o", "addr",
                                    "show", "dev", qEnvironmentVariable("QRA_LAN_IF")});
    ip.waitForFinished();
    return QString::fromLocal8Bit(ip.readAllStandardOutput());
}

TEST_F(XPortNet, StopTakesBackTheInterfaceAddresses)
{
    startPlant(SimPlant({SimDevice(101, kMac1), SimDevice(102, kMac2)}));
    // The "/24" suffix anchors the match: Ip(10) alone would also be found inside the text of
    // Ip(101).
    EXPECT_TRUE(LanAddresses().contains(Ip(101) + "/24"));
    EXPECT_TRUE(LanAddresses().contains(Ip(102) + "/24"));
    // stop must end the simulator with exit code 0 before the addresses are checked.
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(LanAddresses().contains(Ip(101) + "/"));
    EXPECT_FALSE(LanAddresses().contains(Ip(102) + "/"));
    EXPECT_TRUE(LanAddresses().contains(qEnvironmentVariable("QRA_LAN_IP") + "/24"));  // not ours, left alone
}

TEST_F(XPortNet, ConfigReadGivesTheDescribedRecord)
{
    // Device 103 serves this record as is; unusual values in it would show up as a byte difference
    // if the simulator rewrote anything.
    TXPORTConfiguration raw{};
    raw.IPAddress = InAddr(Ip(103));
    raw.mask_bits_count = 8;
    raw.Channel1.InterfaceMode = 0x4D;
    // Five bytes copied: two that are not valid text, then "odd"; the type name read back must be
    // empty.
    std::memcpy(raw.Channel1.device_type, "\xff\xfe" "odd", 5);  // undecodable type text
    // reserved3 gets a pattern 0xA0, 0xA1, ... so lost or shifted reserved bytes are visible.
    for (std::size_t i = 0; i < sizeof raw.reserved3; ++i) raw.reserved3[i] = uint8_t(0xA0 + i);
    const QByteArray rawBytes = RecordBytes(raw);

    // Overrides for channel 1; the interface mode is given as hex text and must arrive as 0x7F.
    const QJsonObject channel1{{"interface_mode", "0x7F"}, {"baud", 19200}, {"local_port", 4001},
                               {"remote_ip", Ip(50)}, {"remote_port", 502}};
    startPlant(SimPlant({SimDevice(101, kMac1,
                                   {{"type", "NBQ-100"},
                                    {"description", "Kotelna č. 2"},
                                    {"gateway", Ip(1)},
                                    {"telnet_password_hex", "01020304"},
                                    {"channel1", channel1}}),
                         SimDevice(103, kMac3, {{"record_hex", QString::fromLatin1(rawBytes.toHex())}})}));

    const auto record = readConfig(Host(101));
    ASSERT_TRUE(record);
    EXPECT_TRUE(IsConfigLoaded(*record));
    EXPECT_EQ(IPToStr(record->IPAddress), Ip(101).toStdString());
    EXPECT_EQ(record->mask_bits_count, 8);
    EXPECT_EQ(IPToStr(record->GWAddress), Ip(1).toStdString());
    EXPECT_EQ(GetDeviceTypeName(*record), "NBQ-100");
    EXPECT_EQ(ConfigDescription(*record), "Kotelna č. 2");
    EXPECT_EQ(record->telnet_password[0], 1);
    EXPECT_EQ(record->telnet_password[3], 4);
    EXPECT_EQ(record->Channel1.InterfaceMode, 0x7F);
    // The index from GetLineSpeedIndex counts from 1 and XPortBaudRates from 0, hence the -1.
    EXPECT_EQ(XPortBaudRates[GetLineSpeedIndex(record->Channel1) - 1], 19200u);
    EXPECT_EQ(record->Channel1.LocalPort, 4001);
    EXPECT_EQ(record->Channel1.RemotePort, 502);
    EXPECT_EQ(IPToStr(record->Channel1.RemoteIPAddr), Ip(50).toStdString());
    // Channel 2 is not described, so its port comes from the defaults.
    EXPECT_EQ(record->Channel2.LocalPort, 10002);  // defaults fill what the plant leaves out

    const auto verbatim = readConfig(Host(103));
    ASSERT_TRUE(verbatim);
    // Verbatim: the record comes back exactly as hex-encoded in the plant, reserved bytes
    // included.
    EXPECT_EQ(RecordBytes(*verbatim), rawBytes);
    EXPECT_EQ(GetDeviceTypeName(*verbatim), "");
}

TEST_F(XPortNet, ConfigWriteKeepsNetworkFieldsAndRestartsSilently)
{
    // A restart long enough that the request sent right after the FB surely falls into it.
    startPlant(SimPlant({SimDevice(101, kMac1, {{"type", "NBQ-100"}, {"gateway", Ip(1)}, {"restart_ms", 2000}}),
                         SimDevice(102, kMac2)}));

    const auto original = readConfig(Host(101));
    ASSERT_TRUE(original);
    // Starts from the device's own record, so only the fields set below differ.
    TXPORTConfiguration written = *original;
    SetConfigDescription(written, "Sklad");
    written.Channel1.LocalPort = 5001;
    for (std::size_t i = 0; i < sizeof written.reserved3; ++i) written.reserved3[i] = uint8_t(0x11 * (i + 1));
    // An FA does not move the device: these must not be taken.
    written.IPAddress = InAddr(Ip(199));
    written.mask_bits_count = 16;
    written.GWAddress = InAddr(Ip(254));

    // Log index before the write; the waits below only look at lines after it.
    const std::size_t beforeWrite = sim.log().size();
    const QByteArray packet = ToBytes(MakeConfigWritePacket(xptConfigWrite, written));
    probe.send(packet, Host(101));
    const auto ack = probe.receiveFrom(Host(101));
    ASSERT_TRUE(ack);
    // The acknowledgement has the shape of a bare request of type xptConfigAck.
    EXPECT_EQ(ack->bytes, ToBytes(MakeXPortRequest(xptConfigAck)));

    const auto logged = sim.waitForLog([](const DevSimLogLine& l) { return l.is("in", kMac1, "FA config write"); }, beforeWrite);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->bytes, packet);  // all 124 bytes as sent

    // Restarting: a read is received but not answered.
    ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.is("event", kMac1, "restart begin"); }, beforeWrite));
    // A second mark, so the silence check covers only what follows this read.
    const std::size_t beforeRead = sim.log().size();
    probe.send(MakeXPortRequest(xptConfigRequest), Host(101));
    const auto ignored = sim.waitForLog([](const DevSimLogLine& l) { return l.is("in", kMac1, "restarting: silent"); }, beforeRead);
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->bytes, ToBytes(MakeXPortRequest(xptConfigRequest)));
    // Nothing was sent by this device after the read arrived.
    EXPECT_EQ(countLog("out", kMac1, beforeRead), 0u);
    EXPECT_TRUE(probe.pending().empty());

    // Searched from beforeWrite, so a restart end logged before beforeRead is still found.
    ASSERT_TRUE(sim.waitForLog(restartEnded(kMac1), beforeWrite));
    const auto after = readConfig(Host(101));
    ASSERT_TRUE(after);
    TXPORTConfiguration expected = written;
    // The FA write must leave IP, mask and gateway as they were; the expectation restores them
    // from the original record.
    expected.IPAddress = original->IPAddress;
    expected.mask_bits_count = original->mask_bits_count;
    expected.GWAddress = original->GWAddress;
    // Compared as hex so a failure prints which bytes differ.
    EXPECT_EQ(RecordBytes(*after).toHex(), RecordBytes(expected).toHex());
}

TEST_F(XPortNet, NetConfigWriteMovesTheDevice)
{
    startPlant(SimPlant({SimDevice(101, kMac1), SimDevice(102, kMac2), SimDevice(103, kMac3)}));

    const auto original = readConfig(Host(102));
    ASSERT_TRUE(original);
    TXPORTConfiguration written = *original;
    written.IPAddress = InAddr(Ip(120));
    written.GWAddress = InAddr(Ip(1));
    SetConfigDescription(written, "Přesunuto");

    const std::size_t beforeWrite = sim.log().size();
    // Unlike the FA write above, this packet type carries the network fields to the device.
    probe.send(MakeConfigWritePacket(xptNetConfigWrite, written), Host(102));
    const auto ack = probe.receiveFrom(Host(102));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->bytes, ToBytes(MakeXPortRequest(xptConfigAck)));

    const auto moved = sim.waitForLog([](const DevSimLogLine& l) { return l.is("event", kMac2, "address moved"); }, beforeWrite);
    ASSERT_TRUE(moved);
    // The event's JSON carries the old and the new address.
    EXPECT_EQ(moved->json.value("from").toString(), Ip(102));
    EXPECT_EQ(moved->json.value("to").toString(), Ip(120));
    ASSERT_TRUE(sim.waitForLog(restartEnded(kMac2), beforeWrite));

    // Only the new address answers now, and it returns the record exactly as written.
    const auto after = readConfig(Host(120));
    ASSERT_TRUE(after);
    EXPECT_EQ(RecordBytes(*after).toHex(), RecordBytes(written).toHex());  // network fields included

    probe.send(MakeXPortRequest(xptFWInfoRequest), QHostAddress(QHostAddress::Broadcast));
    const auto replies = probe.receiveUntil([](const auto& r) { return Sources(r).size() >= 3; });
    // Device 102's old address is gone and the other devices keep theirs.
    EXPECT_EQ(Sources(replies), (std::set<QString>{Ip(101), Ip(120), Ip(103)}));
}

TEST_F(XPortNet, IPSetupMovesEveryDeviceWithTheLastTwoMacBytes)
{
    // Two modules whose MACs end alike both take an IP-SETUP meant for one of them.
    const char* const twinA = "00-20-4A-00-12-34";
    const char* const twinB = "00-20-4A-99-12-34";
    startPlant(SimPlant({SimDevice(101, kMac1), SimDevice(102, twinA), SimDevice(103, twinB)},
                        {{"ip_pool", QJsonArray{Ip(150), Ip(151)}}}));

    std::size_t mark = sim.log().size();
    // Sent as a broadcast; the device is selected by MAC, not by address.
    probe.send(MakeIPSetupPacket(Mac(kMac1), InAddr(Ip(130))), QHostAddress(QHostAddress::Broadcast));
    ASSERT_TRUE(sim.waitForLog(restartEnded(kMac1), mark));
    const auto moved = readConfig(Host(130));
    ASSERT_TRUE(moved);
    EXPECT_EQ(IPToStr(moved->IPAddress), Ip(130).toStdString());

    // 0.0.0.0: each takes the next free pool address; the record keeps 0.0.0.0.
    mark = sim.log().size();
    probe.send(MakeIPSetupPacket(Mac(twinA), in_addr{}), QHostAddress(QHostAddress::Broadcast));
    ASSERT_TRUE(sim.waitForLog(restartEnded(twinA), mark));
    ASSERT_TRUE(sim.waitForLog(restartEnded(twinB), mark));
    // No event line for device 101 since the mark: it did not restart.
    EXPECT_EQ(countLog("event", kMac1, mark), 0u);  // the other device did not restart

    probe.send(MakeXPortRequest(xptFWInfoRequest), QHostAddress(QHostAddress::Broadcast));
    const auto replies = probe.receiveUntil([](const auto& r) { return Sources(r).size() >= 3; });
    // Address 130 from the first move, plus 150 and 151 from the pool; which twin took which is
    // not asserted.
    EXPECT_EQ(Sources(replies), (std::set<QString>{Ip(130), Ip(150), Ip(151)}));
    const auto pooled = readConfig(Host(150));
    ASSERT_TRUE(pooled);
    // The pooled address is only where the device answers; its record still holds 0.0.0.0.
    EXPECT_EQ(pooled->IPAddress.s_addr, 0u);
}

TEST_F(XPortNet, FaultKnobsShapeTheReplies)
{
    // "defaults" drops everything; each device but the dropping one overrides it.
    startPlant(SimPlant({SimDevice(111, kMac1, {{"drop", 0}, {"truncate", 20}}),
                         SimDevice(112, kMac2, {{"drop", 0}, {"wrong_type", "0xF9"}}),
                         SimDevice(113, kMac3, {{"drop", 0}, {"silent", true}}),
                         SimDevice(114, "00-20-4A-10-00-04"),
                         SimDevice(115, "00-20-4A-10-00-05", {{"drop", 0}, {"delay_ms", 300}})},
                        {{"defaults", QJsonObject{{"drop", 1.0}}}}));

    probe.send(MakeXPortRequest(xptFWInfoRequest), QHostAddress(QHostAddress::Broadcast));
    const auto replies = probe.receiveUntil([](const auto& r) { return Sources(r).size() >= 3; });
    // The 300 ms delay of 115 fits within the wait, so all three are collected.
    ASSERT_EQ(Sources(replies), (std::set<QString>{Ip(111), Ip(112), Ip(115)}));
    for (const Datagram& d : replies) {
        SCOPED_TRACE(d.from.toString().toStdString());
        if (d.from == Host(111)) {
            EXPECT_EQ(d.bytes.size(), 20);
            // Byte 3 is the type byte; truncation keeps it, so the reply is still recognisable in
            // raw form.
            EXPECT_EQ(uint8_t(d.bytes[3]), xptFWInfoReply);
            EXPECT_FALSE(XPortPacketType(Span(d.bytes)));  // too short for a client to take
        } else if (d.from == Host(112)) {
            ASSERT_EQ(d.bytes.size(), 30);
            // wrong_type changes only the type byte; the payload still carries the device's MAC.
            EXPECT_EQ(uint8_t(d.bytes[3]), 0xF9);
            EXPECT_EQ(MACToStr(ReadXPortPacket<TXPORTPacket_FW_INFO>(Span(d.bytes)).info.MAC), kMac2);
        } else {
            EXPECT_EQ(XPortPacketType(Span(d.bytes)), std::optional<uint8_t>(xptFWInfoReply));
        }
    }

    const auto in = sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in"; });
    const auto delayed = sim.waitForLog([](const DevSimLogLine& l) { return l.is("out", "00-20-4A-10-00-05", "F7"); });
    ASSERT_TRUE(in && delayed);
    // Both times come from the simulator's log, so scheduling on the test side cannot shorten the
    // measured gap.
    EXPECT_GE(delayed->tMs - in->tMs, 300);  // on the simulator's own clock

    EXPECT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.is("event", kMac3, "silent"); }));
    EXPECT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.is("event", "00-20-4A-10-00-04", "dropped"); }));
    const std::size_t mark = sim.log().size();
    // A unicast to the silent device must be logged on arrival and still not answered.
    probe.send(MakeXPortRequest(xptConfigRequest), Host(113));
    EXPECT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.is("in", kMac3, "silent"); }, mark));
    // Counted from the start of the log: neither device sent anything during the whole test.
    EXPECT_EQ(countLog("out", kMac3), 0u);
    EXPECT_EQ(countLog("out", "00-20-4A-10-00-04"), 0u);
}

TEST_F(XPortNet, MalformedRequestsAreLoggedAndIgnored)
{
    startPlant(SimPlant({SimDevice(101, kMac1, {{"type", "NBQ-200"}})}));
    const auto original = readConfig(Host(101));
    ASSERT_TRUE(original);

    TXPORTConfiguration changed = *original;
    SetConfigDescription(changed, "nesmí se zapsat");
    QByteArray notTagged = ToBytes(MakeIPSetupPacket(Mac(kMac1), InAddr(Ip(130))));
    // Byte 4 falls inside the IP-SETUP text, so the packet is an FC without it.
    notTagged[4] = 'X';

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* what;
    };
    // Each case pairs the bytes with the exact text the simulator logs when it drops them.
    const Case cases[] = {
        {"three bytes", QByteArray::fromHex("000000"), "ignored: short (3 bytes)"},
        {"header not zero", QByteArray::fromHex("000100f8"), "ignored: header bytes not zero"},
        {"short config write", ToBytes(MakeConfigWritePacket(xptConfigWrite, changed)).left(100),
         "ignored: short FA config write (100 of 124 bytes)"},
        {"a reply type", ToBytes(MakeConfigReply(changed)), "ignored: F9 config reply is a reply"},
        {"unknown type", QByteArray::fromHex("00000042"), "ignored: unknown type 42"},
        {"IP-SETUP without its text", notTagged, "ignored: FC without the IP-SETUP text"},
    };
    // Mark before all cases, for the checks after the loop.
    const std::size_t start = sim.log().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A mark per case, so each case's "in" line is its own, not the previous one's.
        const std::size_t mark = sim.log().size();
        probe.send(c.bytes, Host(101));
        const auto line = sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in"; }, mark);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->what, c.what);
        EXPECT_EQ(line->bytes.toHex(), c.bytes.toHex());
    }
    // No answer and no event for any malformed packet: nothing was sent and no restart began.
    EXPECT_EQ(countLog("out", kMac1, start), 0u);
    EXPECT_EQ(countLog("event", kMac1, start), 0u);  // no restart

    const auto after = readConfig(Host(101));
    ASSERT_TRUE(after);
    // The short FA and the F9 carrying a new description left the stored record unchanged.
    EXPECT_EQ(RecordBytes(*after), RecordBytes(*original));
}

}  // namespace
