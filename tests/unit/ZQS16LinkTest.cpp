// The ZQS-16 transmitter link against frames written by hand from the
// protocol's tables (checksums summed on paper; the A4 frame's CRC from an
// independent implementation of the polynomial), on the manual clock.
#include "app/TickClock.h"
#include "firmware/CRC.h"
#include "terminals/ZQS16Link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

namespace {

// Turns spaced hex text into bytes; the spaces are removed first, so a fixture can be grouped by
// the protocol's fields.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Inputs 1 and 16 on; input bytes 1..15, the 16th is the checksum (0x3C).
const QByteArray kStatus = Hex("5a 51 01 1c 02 01 00 00 00 00 80 01 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 3c");
// The same from a transmitter with the older firmware (version 1).
const QByteArray kStatusV1 = Hex("5a 51 01 1c 01 01 00 00 00 00 80 01 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 3d");
// The configuration answer: ZQS -> TQV, address 5.
const QByteArray kConfig = Hex("5a 51 05 1a 02 03 01 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ff 2c");
// A4 type 0x008B: inputs 1 and 3 on, bytes 1..16, intervals 1.4 and 2.6.
const QByteArray kA4 = Hex("41 34 00 60 00 8b 00 ff ac f5"
                           "00 00 00 00 05 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10"
                           "33 33 b3 3f 66 66 26 40") +
                       QByteArray(56, '\0');
// An A4 frame claiming 300 bytes (type 0x0090), its body full of "ZQ" pairs
// that would pass for frame starts.
QByteArray OversizedA4()
{
    // The length sits little-endian at offsets 3 and 4: here 2c 01 gives 0x012C = 300, as kA4's 60
    // 00 gives 96, its 10 header bytes plus the 86 that CalcCRC16 covers. The 4-byte pattern is
    // appended until the frame reaches at least 300, and left(300) cuts the last copy short.
    QByteArray frame = Hex("41 34 00 2c 01 90 00 00 00 ce");
    while (frame.size() < 300) frame += Hex("5a 51 01 1c");
    return frame.left(300);
}

// Stands in for the serial port. Reads are served from queued chunks and writes are recorded, so a
// test decides exactly which bytes each Tick sees.
class FakePort : public IZQSPort {
public:
    bool open = true;
    std::deque<QByteArray> reads;  // one chunk per read
    std::vector<QByteArray> writes;

    bool ZQSPortOpen() const override { return open; }
    // Hands out at most count bytes from the front chunk. Any rest of a longer chunk stays queued
    // for the next read, and 0 means nothing is waiting.
    int ZQSPortRead(uint8_t* buffer, int count) override
    {
        if (reads.empty()) return 0;
        QByteArray& chunk = reads.front();
        const int n = std::min<int>(count, int(chunk.size()));
        std::memcpy(buffer, chunk.constData(), size_t(n));
        chunk.remove(0, n);
        if (chunk.isEmpty()) reads.pop_front();
        return n;
    }
    void ZQSPortWrite(const QByteArray& frame) override { writes.push_back(frame); }
};

// Installs the manual clock, records or counts every signal the link emits, and opens the link
// before any test body runs. The destructor removes the clock again so that no later test reads
// this fixture's clock.
class ZQS16LinkTest : public ::testing::Test {
protected:
    ZQS16LinkTest()
    {
        // Set before the link is opened and ticked, so every timestamp the link takes, including
        // the opening time, comes from this clock.
        SetTickClock(&clock);
        QObject::connect(&link, &TZQS16Link::dataReceived, [this] { ++data; });
        QObject::connect(&link, &TZQS16Link::inputsReceived, [this](const TZQSInputs& i) {
            inputs = i;
            ++inputFrames;
        });
        QObject::connect(&link, &TZQS16Link::protocolReceived, [this](int p) { protocol = p; });
        QObject::connect(&link, &TZQS16Link::addressReceived, [this](int a) { address = a; });
        QObject::connect(&link, &TZQS16Link::configSaved, [this] { ++saved; });
        QObject::connect(&link, &TZQS16Link::configNotConfirmed, [this] { ++notConfirmed; });
        link.PortOpened();
    }
    ~ZQS16LinkTest() override { SetTickClock(nullptr); }

    // One timer tick that reads the given bytes (nothing when empty).
    void Tick(const QByteArray& bytes = {})
    {
        if (!bytes.isEmpty()) port.reads.push_back(bytes);
        link.Tick();
    }
    // Counts only the configuration requests among all writes; configuration saves and other
    // frames are not counted.
    int Requests() const
    {
        return int(std::count(port.writes.begin(), port.writes.end(), BuildZQSConfigRequest()));
    }

    TManualClock clock{5000};
    FakePort port;
    TZQS16Link link{port};
    TZQSInputs inputs;
    int inputFrames = 0;
    int data = 0;
    // -2 is never emitted by the link, so it shows that protocolReceived did not fire; -1 is what
    // the link emits for an unknown protocol byte.
    int protocol = -2;
    int address = -1;
    int saved = 0;
    int notConfirmed = 0;
};

// Every received fixture must give a checksum of 0 over its whole length. For A4, only the 10
// header bytes are checksummed, and the 86-byte body is covered by CalcCRC16; its value 0xACFF
// sits little-endian at offsets 7 and 8 of kA4 (ff ac).
TEST(ZQS16Frames, SentFramesByteForByteAndCheckValues)
{
    EXPECT_EQ(BuildZQSConfigRequest(), Hex("5a 51 ff 08 02 02 ff 4b"));
    EXPECT_EQ(BuildZQSConfigWrite(1, 5), Hex("5a 51 ff 1a 02 03 01 05 00 00 00 00 00 00 00 00"
                                             "00 00 00 00 00 00 00 00 ff 32"));
    EXPECT_EQ(BuildZQSConfigWrite(0, 255), Hex("5a 51 ff 1a 02 03 00 ff 00 00 00 00 00 00 00 00"
                                               "00 00 00 00 00 00 00 00 ff 39"));
    for (const QByteArray& frame : {kStatus, kStatusV1, kConfig, BuildZQSConfigRequest()})
        EXPECT_EQ(ZQSChecksum(reinterpret_cast<const uint8_t*>(frame.constData()), int(frame.size())), 0) << frame.toHex().constData();
    EXPECT_EQ(ZQSChecksum(reinterpret_cast<const uint8_t*>(kA4.constData()), 10), 0);
    EXPECT_EQ(CalcCRC16("123456789", 9), 0xA69D);
    EXPECT_EQ(CalcCRC16(kA4.constData() + 10, 86), 0xACFF);
}

TEST(ZQS16Frames, IntervalTexts)
{
    const struct {
        float value;
        const char* text;
    } cases[] = {{1.4f, "1"}, {2.6f, "3"}, {2.5f, "3"}, {-2.5f, "-3"}, {0.4f, "0"}, {-0.4f, "0"}, {0, "0"},
                 {999999.4f, "999999"}, {1234567.0f, "1.23457E+06"},
                 {std::numeric_limits<float>::quiet_NaN(), "NAN"}, {std::numeric_limits<float>::infinity(), "INF"},
                 {-std::numeric_limits<float>::infinity(), "-INF"}};
    for (const auto& c : cases) EXPECT_EQ(FormatZQSInterval(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST_F(ZQS16LinkTest, StatusFramesRequestTheConfigurationUntilItArrives)
{
    EXPECT_EQ(link.TransmitterStateText(), QStringLiteral("Čeká se na data..."));
    Tick(kStatus);
    ASSERT_EQ(inputFrames, 1);
    // The mask is read high byte first from offsets 10 and 11: 80 01 gives 0x8001.
    EXPECT_EQ(inputs.Mask, 0x8001) << "0x80 0x01: input 16 and input 1";
    for (int i = 0; i < 16; ++i) EXPECT_EQ(((inputs.Mask >> i) & 1) != 0, i == 0 || i == 15) << i;
    EXPECT_EQ(inputs.Bytes[0], 1);
    EXPECT_EQ(inputs.Bytes[14], 15);
    // The 28-byte frame ends 16 bytes after offset 12, so its checksum byte is taken as the 16th
    // input byte.
    EXPECT_EQ(inputs.Bytes[15], 0x3C);
    for (float f : inputs.Intervals) EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(data, 1);
    EXPECT_EQ(link.Version(), 2);
    EXPECT_TRUE(link.IsZQSResponding());
    EXPECT_EQ(link.TransmitterStateText(), QStringLiteral("Připojeno."));
    // A status frame selects protocol 0 before any configuration answer has come.
    EXPECT_EQ(protocol, 0) << "\"ZQS -> ZQR\" until the answer says otherwise";
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0], BuildZQSConfigRequest());
    EXPECT_FALSE(link.ConfigEditable());

    Tick(kStatus);
    // Until a configuration answer arrives, each status frame sends one more request.
    EXPECT_EQ(Requests(), 2) << "every status frame asks again";

    Tick(kConfig);
    EXPECT_EQ(protocol, 1);
    EXPECT_EQ(address, 5);
    EXPECT_TRUE(link.CfgLoaded());
    EXPECT_TRUE(link.ConfigEditable());
    EXPECT_EQ(saved, 0) << "no write was pending";
    Tick(kStatus);
    EXPECT_EQ(Requests(), 2) << "loaded: no more requests";

    // A protocol byte other than 0 and 1 selects nothing.
    QByteArray odd = kConfig;
    // Byte 6 goes from 1 to 2, and the last byte is lowered by one to offset it. The frame still
    // passes its checksum, so only the unknown protocol byte decides the -1.
    odd[6] = char(2);
    odd[25] = char(uint8_t(odd[25]) - 1);
    Tick(odd);
    EXPECT_EQ(protocol, -1);
}

// Version byte 1 is shown as connected, but no request is ever written, and protocolReceived stays
// silent.
TEST_F(ZQS16LinkTest, OlderFirmwareIsShownButNeverAsked)
{
    Tick(kStatusV1);
    Tick(kStatusV1);
    EXPECT_EQ(inputFrames, 2);
    EXPECT_EQ(link.Version(), 1);
    EXPECT_EQ(link.TransmitterStateText(), QStringLiteral("Připojeno. Nelze konfigurovat - starší verze FW!"));
    EXPECT_TRUE(port.writes.empty());
    EXPECT_FALSE(link.ConfigEditable());
    EXPECT_EQ(protocol, -2) << "the protocol box is left alone";
}

TEST_F(ZQS16LinkTest, BrokenFramesChangeNothingAndEmptyTheBuffer)
{
    // Copies the frame and changes one byte, so cases can be built by nesting calls.
    auto with = [](QByteArray frame, int index, uint8_t value) {
        frame[index] = char(value);
        return frame;
    };
    QByteArray badCrc = kA4;
    // Offset 40 lies in the zero padding, which the CRC still covers (offsets 10 to 95). Only the
    // body check can therefore refuse this frame.
    badCrc[40] = char(1);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"checksum", with(kStatus, 27, 0x3D)},
        {"length 7", with(kStatus, 3, 7)},
        {"length 33", with(kStatus, 3, 33)},
        {"magic ZX", with(kStatus, 1, 'X')},
        {"foreign first byte", QByteArray("\x00", 1) + kStatus},
        {"A4 header checksum", with(kA4, 9, 0xF6)},
        {"A4 length 9", with(with(kA4, 3, 9), 9, uint8_t(0xF5 + 0x60 - 9))},
        {"A4 length 513", with(with(with(kA4, 3, 1), 4, 2), 9, uint8_t(0xF5 + 0x60 - 3))},
        {"A4 CRC", badCrc},
        {"magic A5", with(kA4, 1, '5')},
    };
    // The cases run one after another with no reset. Each one must therefore also leave the buffer
    // empty, or its bytes would spoil the next case.
    for (const auto& c : cases) {
        Tick(c.bytes);
        EXPECT_EQ(inputFrames, 0) << c.name;
        EXPECT_EQ(data, 0) << c.name;
        EXPECT_EQ(link.BufferCnt(), 0) << c.name;
        EXPECT_EQ(link.LastResponse(), 0u) << c.name;
        EXPECT_EQ(link.Version(), 0) << c.name;
        EXPECT_TRUE(port.writes.empty()) << c.name;
    }
    Tick(kStatus);
    // Only the clean frame that follows shows the earlier rejects left nothing behind.
    EXPECT_EQ(inputFrames, 1) << "the next frame that starts a read is parsed afresh";
}

TEST_F(ZQS16LinkTest, FrameSplitOverTwoTicksIsParsedWhenItsLastByteArrives)
{
    for (const QByteArray& frame : {kStatus, kA4}) {
        // The frame is cut at every point. The first part must stay buffered whole (BufferCnt
        // equals the cut), and the second part must complete exactly one frame.
        for (int cut = 1; cut < frame.size(); ++cut) {
            const int before = inputFrames;
            Tick(frame.left(cut));
            EXPECT_EQ(inputFrames, before) << cut;
            EXPECT_EQ(link.BufferCnt(), cut);
            Tick(frame.mid(cut));
            EXPECT_EQ(inputFrames, before + 1) << frame.left(2).constData() << " cut at " << cut;
            EXPECT_EQ(link.BufferCnt(), 0);
        }
    }
}

TEST_F(ZQS16LinkTest, A4FrameShowsIntervalsAndAsksForTheTqvConfiguration)
{
    Tick(kA4);
    ASSERT_EQ(inputFrames, 1);
    // 0x0005 is read little-endian from offsets 14 and 15 (05 00), meaning inputs 1 and 3.
    EXPECT_EQ(inputs.Mask, 0x0005);
    EXPECT_EQ(inputs.Bytes[0], 1);
    EXPECT_EQ(inputs.Bytes[15], 16);
    EXPECT_EQ(FormatZQSInterval(inputs.Intervals[0]), QStringLiteral("1"));
    EXPECT_EQ(FormatZQSInterval(inputs.Intervals[1]), QStringLiteral("3"));
    // The third interval is 0 in the frame, so it prints as 0.
    EXPECT_EQ(FormatZQSInterval(inputs.Intervals[2]), QStringLiteral("0"));
    EXPECT_EQ(link.Version(), 2);
    EXPECT_EQ(protocol, 1) << "\"ZQS -> TQV\"";
    EXPECT_EQ(Requests(), 1);

    // Another type is data, but shows nothing.
    QByteArray other = kA4;
    // The type goes from 0x8B to 0x8C, raising the header sum by one. Byte 9, the header checksum,
    // goes from 0xF5 to 0xF4 to offset it, so the frame stays valid with an unknown type.
    other[5] = char(0x8C);
    other[9] = char(0xF4);
    Tick(other);
    EXPECT_EQ(data, 2);
    EXPECT_EQ(inputFrames, 1);
}

TEST_F(ZQS16LinkTest, OversizedA4FrameIsSkippedAndTheNextFrameParsed)
{
    const QByteArray stream = OversizedA4() + kStatus;
    // Chunk sizes range from single bytes, through sizes smaller than the frame header, to one
    // chunk larger than the whole 328-byte stream. The skip must work however the bytes arrive.
    for (const int chunk : {1, 7, 100, 255, 400}) {
        const int before = inputFrames;
        for (int at = 0; at < stream.size(); at += chunk) Tick(stream.mid(at, chunk));
        while (!port.reads.empty()) Tick();
        EXPECT_EQ(inputFrames, before + 1) << "chunks of " << chunk;
        EXPECT_EQ(link.BufferCnt(), 0);
        EXPECT_EQ(link.SkipCnt(), 0);
    }
    // Five chunk sizes give five status frames. The oversized frame added no data, and none of the
    // "ZQ" pairs inside it was parsed.
    EXPECT_EQ(data, 5) << "nothing in the oversized frame passed for a frame";

    // Reopened in the middle of one: the emptied port brings no rest of it.
    Tick(OversizedA4().left(20));
    EXPECT_EQ(link.SkipCnt(), 280);
    // Closing and reopening drops the pending skip; otherwise the next status frame would be
    // swallowed as the rest of the oversized one.
    link.PortClosed();
    link.PortOpened();
    Tick(kStatus);
    EXPECT_EQ(inputFrames, 6);
}

TEST_F(ZQS16LinkTest, ConfirmationRightBehindAStatusFrameIsKept)
{
    Tick(kStatus);
    Tick(kConfig);
    link.SendZQSConfig(1, 5);
    EXPECT_EQ(port.writes.back(), BuildZQSConfigWrite(1, 5));
    EXPECT_FALSE(link.ConfigEditable()) << "a save is pending";
    clock.Advance(300);
    // Both frames come in one read, and the configuration answer behind the status frame must
    // still be parsed and confirm the save.
    Tick(kStatus + kConfig);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(link.CfgSavingTicks(), 0u);
    EXPECT_TRUE(link.ConfigEditable());
    // Once confirmed, the save has ended, so the 4-second rule cannot fire later.
    clock.Advance(5000);
    Tick(kStatus);
    EXPECT_EQ(notConfirmed, 0);
}

TEST_F(ZQS16LinkTest, UnconfirmedWriteIsReportedAfterALittleOverFourSeconds)
{
    const struct {
        uint32_t answerAfterMs;  // 0: never
        int saved;
        int notConfirmed;
    } cases[] = {{3800, 1, 0}, {0, 0, 1}};
    for (const auto& c : cases) {
        saved = notConfirmed = 0;
        Tick(kStatus);
        Tick(kConfig);
        link.SendZQSConfig(0, 7);
        const uint32_t sentAt = clock.Now();
        for (uint32_t t = 100; t <= 6000; t += 100) {
            clock.Set(sentAt + t);
            // A status frame every 300 ms keeps the transmitter answering, so only the missing
            // confirmation can end the save.
            if (t % 300 == 0) {
                Tick(kStatus);
            } else {
                Tick(t == c.answerAfterMs ? kConfig : QByteArray());
            }
            if (t == 4000) {
                // At exactly 4000 ms the save is still pending; it is reported only after that.
                EXPECT_EQ(notConfirmed, 0) << "not yet at 4000 ms";
            }
        }
        EXPECT_EQ(saved, c.saved) << c.answerAfterMs;
        EXPECT_EQ(notConfirmed, c.notConfirmed) << c.answerAfterMs;
        EXPECT_EQ(link.CfgSavingTicks(), 0u);
        EXPECT_TRUE(link.ConfigEditable()) << "usable again";
    }
}

TEST_F(ZQS16LinkTest, TwelveSecondsOfSilenceResetEverything)
{
    Tick(kStatus);
    Tick(kConfig);
    link.SendZQSConfig(1, 5);
    const int notConfirmedBefore = notConfirmed;
    const uint32_t last = link.LastResponse();
    // At 11999 ms the transmitter still counts as answering, and a tick must not reset the loaded
    // configuration.
    clock.Set(last + 11999);
    EXPECT_TRUE(link.IsZQSResponding());
    Tick();
    EXPECT_TRUE(link.CfgLoaded());
    // At exactly 12000 ms it stops counting as answering, even before any tick.
    clock.Set(last + 12000);
    EXPECT_FALSE(link.IsZQSResponding());
    EXPECT_EQ(link.TransmitterStateText(), QStringLiteral("Žádná odezva - nepřipojeno!"));
    // The first tick after 12000 ms clears the last answer, the loaded configuration and the
    // pending save.
    clock.Set(last + 12001);
    Tick();
    EXPECT_EQ(link.LastResponse(), 0u);
    EXPECT_FALSE(link.CfgLoaded());
    EXPECT_EQ(link.CfgSavingTicks(), 0u);
    // The pending save had passed its 4-second limit on the way, and it was reported once, not
    // again at the reset.
    EXPECT_EQ(notConfirmed, notConfirmedBefore + 1) << "the 4 s rule fired on the way, once";
    const int requests = Requests();
    Tick(kStatus);
    EXPECT_EQ(Requests(), requests + 1) << "the next status frame asks again";
}

TEST_F(ZQS16LinkTest, NoAnswerTextFollowsTheOpeningAcrossAWrap)
{
    // Opened 4096 ms before the 32-bit tick count wraps, so the 12-second limit can only be
    // measured correctly with unsigned subtraction across the wrap.
    clock.Set(0xFFFFF000u);
    link.PortOpened();
    clock.Advance(11999);
    EXPECT_EQ(link.TransmitterStateText(), QStringLiteral("Čeká se na data..."));
    clock.Advance(1);
    EXPECT_EQ(link.TransmitterStateText(), QStringLiteral("Žádná odezva - nepřipojeno!"));
    clock.Set(0);
    Tick(kStatus);
    // A LastResponse of 0 means no answer, so a frame received at tick 0 must still leave a
    // nonzero value.
    EXPECT_NE(link.LastResponse(), 0u) << "a frame at tick 0 still counts";
    EXPECT_TRUE(link.IsZQSResponding());
}

TEST_F(ZQS16LinkTest, ShortFramesAreAnswersAndShowOnlyWhatTheyCarry)
{
    const struct {
        const char* name;
        QByteArray bytes;
        bool hasMask;
        uint16_t mask;
        int byteCount;
        int intervalCount;  // a status frame carries none: all 16 show 0
        int protocol;
    } cases[] = {
        {"status, 8 bytes", Hex("5a 51 01 08 02 01 ff 4a"), false, 0, 0, 16, 0},
        // Its last byte is the checksum, read as the mask's low byte as in a whole frame.
        {"status, 12 bytes", Hex("5a 51 01 0c 02 01 00 00 00 00 80 c5"), true, 0x80C5, 0, 16, 0},
        {"status, 20 bytes", Hex("5a 51 01 14 02 01 00 00 00 00 00 03 0a 0b 0c 0d 0e 0f 10 df"), true, 0x0003, 8, 16, 0},
        {"A4, header only (the CRC of nothing is 0)", Hex("41 34 00 0a 00 8b 00 00 00 f6"), false, 0, 0, 0, 1},
        {"A4, 15 bytes", Hex("41 34 00 0f 00 8b 00 09 11 d7 00 00 00 00 05"), false, 0, 0, 0, 1},
        {"A4, 40 bytes", Hex("41 34 00 28 00 8b 00 6d ce 9d 00 00 00 00 05 00 01 02 03 04 05 06 07 08 09 0a 0b 0c"
                             "0d 0e 0f 10 33 33 b3 3f 66 66 26 40"),
         true, 0x0005, 16, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a freshly opened link with cleared writes, counters and protocol
        // sentinel, so earlier cases cannot help it pass.
        link.PortClosed();
        link.PortOpened();
        port.writes.clear();
        inputFrames = 0;
        protocol = -2;
        const uint32_t start = clock.Now();

        Tick(c.bytes);
        ASSERT_EQ(inputFrames, 1);
        EXPECT_EQ(link.BufferCnt(), 0);
        EXPECT_EQ(inputs.HasMask, c.hasMask);
        EXPECT_EQ(inputs.Mask, c.mask);
        EXPECT_EQ(inputs.ByteCount, c.byteCount);
        // Input bytes start at offset 12 in a status frame and at offset 16 in an A4 frame.
        const int bytesAt = c.protocol == 0 ? 12 : 16;
        for (int i = 0; i < c.byteCount; ++i) EXPECT_EQ(inputs.Bytes[size_t(i)], uint8_t(c.bytes[bytesAt + i]));
        for (int i = c.byteCount; i < 16; ++i) EXPECT_EQ(inputs.Bytes[size_t(i)], 0) << "no byte from beyond the frame";
        EXPECT_EQ(inputs.IntervalCount, c.intervalCount);
        if (c.intervalCount == 2) {
            EXPECT_EQ(FormatZQSInterval(inputs.Intervals[0]), QStringLiteral("1"));
            EXPECT_EQ(FormatZQSInterval(inputs.Intervals[1]), QStringLiteral("3"));
        }
        // Every interval of a status frame must be 0. For an A4 frame, only those past the ones it
        // carries must be 0.
        for (int i = c.protocol == 0 ? 0 : c.intervalCount; i < 16; ++i) EXPECT_EQ(inputs.Intervals[size_t(i)], 0.0f);
        EXPECT_EQ(protocol, c.protocol);
        EXPECT_EQ(Requests(), 1) << "the configuration is asked for";

        // Each short frame keeps the transmitter connected past the 12 s rule.
        for (int second = 1; second <= 3; ++second) {
            // Frames arrive at 11, 22 and 33 s. Each comes within 12 s of the one before, so the
            // link never times out.
            clock.Set(start + 11000 * uint32_t(second));
            Tick(c.bytes);
        }
        // 44 s is 11 s after the last frame, still inside the 12-second limit.
        clock.Advance(11000);
        Tick();
        EXPECT_TRUE(link.IsZQSResponding());
        EXPECT_EQ(link.TransmitterStateText(), QStringLiteral("Připojeno."));
        // One request for the first frame plus one for each of the three later frames.
        EXPECT_EQ(Requests(), 4) << "every frame asks again until the configuration comes";
    }
}

TEST_F(ZQS16LinkTest, ClosedPortSendsAndReadsNothing)
{
    // Closed on the link and on the port alike. Neither the request nor the save may write, and a
    // tick must not read the queued frame.
    link.PortClosed();
    port.open = false;
    link.RequestZQSConfig();
    link.SendZQSConfig(1, 1);
    EXPECT_TRUE(port.writes.empty());
    port.reads.push_back(kStatus);
    link.Tick();
    EXPECT_EQ(inputFrames, 0) << "nothing is read while closed";
}

}  // namespace
