// The ZQ module client against a scripted module on loopback UDP or on a
// pseudo-terminal: every reply a case needs (bad checksums, refusals,
// silence), and what the client sent, frame by frame.
#include "AwaitTask.h"
#include "ErrorOf.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "firmware/CRC.h"
#include "firmware/ZQ.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numeric>
#include <mutex>
#include <thread>

namespace {

// The tests build their expected frames from this code with the Make* helpers, and check that its
// bytes never appear in the log.
constexpr uint32_t kCode = 0xA1B2C3D4;

// A reply frame: "ZQ", address, L, 3, code, then `body` from offset 6, and
// the checksum.
QByteArray Reply(uint8_t code, QByteArray body, uint8_t address = 7)
{
    // The length byte is body size + 7: six header bytes, the body and the checksum. For example,
    // a 6-byte body gives a 13-byte frame whose byte 3 is 13. The checksum covers every byte
    // before it.
    QByteArray f("ZQ");
    f.append(char(address));
    f.append(char(body.size() + 7));
    f.append(char(3));
    f.append(char(code));
    f.append(body);
    f.append(char(ZQChecksum(f.constData(), int(f.size()))));
    return f;
}

// A 25-byte body makes a 32-byte frame (byte 3 is 0x20, as the log test expects). It holds fw
// little-endian at offsets 6..9 (1000 becomes e8 03 00 00), 0x1234 at 10..11, status at 12..13,
// platform at 14..15, the name at 18..27, the boot-loader code at 28..29, 0xFF at 30 and the
// checksum at 31.
QByteArray InfoReply(uint32_t fw, uint16_t platform, const QByteArray& name, uint16_t bldr = 0, uint16_t status = 0)
{
    QByteArray body(25, '\0');  // offsets 6..30
    for (int i = 0; i < 4; ++i) body[i] = char(fw >> (8 * i));
    body[4] = char(0x34), body[5] = char(0x12);
    body[6] = char(status), body[7] = char(status >> 8);
    body[8] = char(platform), body[9] = char(platform >> 8);
    for (int i = 0; i < name.size() && i < 10; ++i) body[12 + i] = name[i];
    body[22] = char(bldr), body[23] = char(bldr >> 8);
    body[24] = char(0xFF);
    return Reply(0x11, body);
}

// A 13-byte frame: four zero bytes at 6..9, the result at 10, 0xFF at 11 and the checksum at 12.
// Tests that add 1 to byte 12 spoil only the checksum.
QByteArray Result(uint8_t code, uint8_t result) { return Reply(code, QByteArray(4, '\0') + char(result) + char(0xFF)); }

using THandler = std::function<QList<QByteArray>(const QByteArray& frame, int index)>;

// The module's answers to the frames in order; records every frame.
class TScriptedModule {
public:
    // In serial mode a pseudo-terminal is opened in raw mode, so bytes pass unchanged and the
    // client can open the slave path. Otherwise it binds a loopback UDP socket on a kernel-chosen
    // port.
    explicit TScriptedModule(THandler handler, bool serial = false) : FHandler(std::move(handler)), FSerial(serial)
    {
        if (serial) {
            int slave = -1;
            char name[64];
            termios raw{};
            cfmakeraw(&raw);
            openpty(&FFd, &slave, name, &raw, nullptr);
            FSlavePath = name;
            FSlave = slave;  // kept open so the master never sees a hang-up
        } else {
            FFd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            socklen_t len = sizeof addr;
            ::getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
            FPort = ntohs(addr.sin_port);
        }
        FThread = std::thread([this] { Serve(); });
    }
    // Stops and joins the thread before closing the descriptors it reads from.
    ~TScriptedModule()
    {
        FStop = true;
        FThread.join();
        ::close(FFd);
        if (FSlave >= 0) ::close(FSlave);
    }
    QString Port() const { return QString::number(FPort); }
    QString SlavePath() const { return FSlavePath; }
    // Returns a copy taken under the lock, because Serve appends to the list on its own thread.
    QList<QByteArray> Frames() const
    {
        std::lock_guard lock(FMutex);
        return FFrames;
    }

private:
    // Polls in 10 ms slices so FStop is seen promptly. UDP datagrams are answered one by one,
    // while serial bytes are gathered and split into frames.
    void Serve()
    {
        pollfd p{FFd, POLLIN, 0};
        QByteArray pending;
        while (!FStop) {
            if (::poll(&p, 1, 10) <= 0) continue;
            char buffer[9000];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = FSerial ? ::read(FFd, buffer, sizeof buffer)
                                      : ::recvfrom(FFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            if (!FSerial) {
                // Remembers the sender so that replies go back to the client's address.
                FLast = from;
                Answer(QByteArray(buffer, n));
                continue;
            }
            pending.append(buffer, n);  // a serial line carries frames back to back
            // Byte 3 gives the frame length, so a frame is handled once that many bytes are
            // pending. For example, the 12-byte info request (length 0x0c) waits until all 12
            // bytes have arrived, and any bytes after it stay for the next frame.
            while (pending.size() >= 4 && pending.size() >= uint8_t(pending[3])) {
                const int length = uint8_t(pending[3]);
                Answer(pending.left(length));
                pending.remove(0, length);
            }
        }
    }
    // The frame is recorded under the lock, but the handler runs outside it. Its replies are sent
    // in order, and an empty list leaves the client waiting in silence.
    void Answer(const QByteArray& frame)
    {
        int index;
        {
            std::lock_guard lock(FMutex);
            FFrames << frame;
            // A zero-based position among all the frames received so far.
            index = int(FFrames.size()) - 1;
        }
        for (const QByteArray& reply : FHandler(frame, index)) {
            if (FSerial)
                (void)!::write(FFd, reply.constData(), reply.size());
            else
                ::sendto(FFd, reply.constData(), reply.size(), 0, reinterpret_cast<sockaddr*>(&FLast), sizeof FLast);
        }
    }

    THandler FHandler;
    bool FSerial;
    int FFd = -1;
    int FSlave = -1;
    quint16 FPort = 0;
    QString FSlavePath;
    sockaddr_in FLast{};
    mutable std::mutex FMutex;
    QList<QByteArray> FFrames;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

TActivity activity;

// Short time-outs make silent or bad replies fail within about 400 ms. The 1 ms restart steps let
// the restart progress run through quickly.
TZQTimings FastTimings()
{
    TZQTimings t;
    t.UdpTimeoutMs = 400;
    t.SerialTimeoutMs = 400;
    t.ReplyTimeoutMs = 400;
    t.SerialSliceMs = 20;
    t.RestartStepMs = 1;
    t.PlatformRestartStepMs = 1;
    return t;
}

// Intel HEX lines writing `size` bytes (value = address & 0xFF) from `start`.
QStringList HexImage(uint32_t size, uint32_t start = 0)
{
    QStringList lines;
    for (uint32_t a = start; a < start + size; a += 16) {
        // Before each 64 KiB boundary after 0, an extended segment record (type 02) is written.
        // For example, at 0x10000 the segment is 0x1000.
        if ((a & 0xFFFF) == 0 && a != 0) {
            const uint16_t segment = uint16_t((a >> 4) & 0xF000);
            QByteArray rec = QByteArray::fromHex("02000002") + char(segment >> 8) + char(segment);
            lines << QStringLiteral(":%1%2").arg(QString::fromLatin1(rec.toHex().toUpper()))
                         .arg(uint8_t(-std::accumulate(rec.begin(), rec.end(), 0)), 2, 16, QLatin1Char('0')).toUpper();
        }
        // The last record holds only the bytes left, here 300 - 288 = 12.
        const int n = int(qMin<uint32_t>(16, start + size - a));
        QByteArray rec;
        rec.append(char(n)).append(char((a >> 8) & 0xFF)).append(char(a & 0xFF)).append(char(0));
        for (int i = 0; i < n; ++i) rec.append(char((a + i) & 0xFF));
        uint8_t sum = 0;
        for (char c : rec) sum = uint8_t(sum + uint8_t(c));
        lines << QStringLiteral(":%1%2").arg(QString::fromLatin1(rec.toHex().toUpper()))
                     .arg(uint8_t(-sum), 2, 16, QLatin1Char('0')).toUpper();
    }
    lines << QStringLiteral(":00000001FF");
    return lines;
}

// A module that takes every frame; `blockReply` may spoil block answers.
struct TGoodModule {
    // By default every block is accepted with result 0.
    std::function<QByteArray(int blockAttempt)> blockReply = [](int) { return Result(0xF1, 0); };
    uint16_t bldrAfter = 0;
    bool restarted = false;
    int blockAttempts = 0;
    // Dispatches on the code at byte 5. Once a restart (FE) has been seen, the information reply
    // reports firmware 2000 and bldrAfter. A frame that starts with '{' gets the JSON device
    // information.
    QList<QByteArray> operator()(const QByteArray& f, int)
    {
        switch (uint8_t(f[5])) {
        case 0x10: return {InfoReply(restarted ? 2000 : 1000, 0x2240, "ZQS-16", restarted ? bldrAfter : 0)};
        case 0xF0: return {blockReply(blockAttempts++)};
        case 0xF2: return {Result(0xF3, 0)};
        case 0xFE: restarted = true; return {Result(0xFF, 0)};
        default:
            if (f.startsWith('{'))
                return {R"({"response":"device_info","saddr":12,"sdesc":"Kotelna","data":{"ver_cgi":"3.1","ver_cpk":"6.8","ver_xpt":"X5"}})"};
            return {};
        }
    }
};

// Keeps only ZQ frames carrying the given code. JSON requests are left out.
QList<QByteArray> OfCode(const QList<QByteArray>& frames, uint8_t code)
{
    QList<QByteArray> out;
    for (const QByteArray& f : frames)
        if (f.size() > 5 && f.startsWith("ZQ") && uint8_t(f[5]) == code) out << f;
    return out;
}

}  // namespace

TEST(ZQModule, OpeningChecksThePortText)
{
    TZQModule zq(activity, kCode, FastTimings());
    EXPECT_EQ(ErrorOf([&] { zq.OpenPort("127.0.0.1", "  "); }), "Není zadán port!");
    EXPECT_EQ(ErrorOf([&] { zq.OpenPort("127.0.0.1", "abc"); }), "\"abc\" není platné celé číslo!");
    EXPECT_EQ(ErrorOf([&] { zq.OpenPort("", "COM9"); }), "Port \"COM9\" nelze otevřít!");  // no such device here
    // Serial mode follows from the empty host even though the port could not be opened.
    EXPECT_TRUE(zq.SerialMode());
    EXPECT_EQ(zq.Timeout(), 400);
    // With nothing open, a request fails before any frame is sent.
    EXPECT_EQ(ErrorOf([&] { Await(zq.LoadDeviceInfo()); }), "Není otevřen port!");
    zq.ClosePort();  // harmless when nothing is open
}

TEST(ZQModule, InformationOverUdpTakesTheFramesAndTheJsonReply)
{
    TScriptedModule module(TGoodModule{});
    TZQModule zq(activity, kCode, FastTimings());
    // Spaces around the host are ignored.
    zq.OpenPort(" 127.0.0.1 ", module.Port());
    Await(zq.LoadDeviceInfo());
    EXPECT_EQ(zq.DeviceName(), "ZQS-16");
    EXPECT_EQ(zq.DeviceVersionFW(), "1000");
    EXPECT_EQ(zq.DevicePlatform(), 0x2240);
    EXPECT_EQ(zq.DevicePlatformGen(), "AVR");
    EXPECT_EQ(zq.DeviceConfig(), 0x1234);
    EXPECT_EQ(zq.DeviceAddress(), 12);  // the JSON address replaces the frame's 7
    EXPECT_EQ(zq.DeviceDesc(), "Kotelna");
    EXPECT_EQ(zq.DeviceVersionCGI(), "3.1");
    EXPECT_EQ(zq.CPKVersion(), "6.8");
    EXPECT_EQ(zq.XPTVersion(), "X5");
    const QList<QByteArray> frames = module.Frames();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0], MakeZQInfoRequest(kCode));
    EXPECT_EQ(frames[1], ZQDeviceInfoRequest());
    // The log shows the frames but never the access code.
    EXPECT_TRUE(zq.RcvLOG().startsWith("\r\nTX: 5a 51 ff 0c 03 10 ** ** ** ** ff "));
    EXPECT_TRUE(zq.RcvLOG().contains("\r\nRX: 5a 51 07 20 03 11 e8 03 00 00 "));
    EXPECT_FALSE(zq.RcvLOG().contains("d4 c3 b2 a1"));
}

TEST(ZQModule, NameEndsAtAControlByteAndTakesTenCharactersWhole)
{
    // In the first name, the control byte \x01 ends the name. The second fills all ten bytes and
    // must come back whole, with no terminator.
    for (const auto& [name, expected] : {std::pair{QByteArray("ZQR-8\x01xyz"), QString("ZQR-8")},
                                         std::pair{QByteArray("ABCDEFGHIJ"), QString("ABCDEFGHIJ")}}) {
        TScriptedModule module([name](const QByteArray& f, int) -> QList<QByteArray> {
            if (f.startsWith("ZQ")) return {InfoReply(1, 0x1104, name)};
            return {};
        });
        TZQModule zq(activity, kCode, FastTimings());
        zq.OpenPort("127.0.0.1", module.Port());
        Await(zq.LoadDeviceInfo());
        EXPECT_EQ(zq.DeviceName(), expected);
        // Platform 0x1104 gives "x51", where 0x2240 gave "AVR".
        EXPECT_EQ(zq.DevicePlatformGen(), "x51");
        EXPECT_EQ(zq.DeviceVersionCGI(), "");  // no JSON reply: fields stay empty
    }
}

TEST(ZQModule, TwoBadInformationRepliesLeaveTheFieldsClearedWithoutError)
{
    TScriptedModule module([](const QByteArray&, int) -> QList<QByteArray> {
        QByteArray bad = InfoReply(1000, 0x2240, "ZQS-16");
        // Byte 31 is the checksum of the 32-byte information frame, so this reply has valid
        // content with a wrong checksum.
        bad[31] = char(bad[31] + 1);
        return {bad};
    });
    TZQModule zq(activity, kCode, FastTimings());
    zq.OpenPort("127.0.0.1", module.Port());
    EXPECT_NO_THROW(Await(zq.LoadDeviceInfo()));
    EXPECT_EQ(module.Frames().size(), 2);  // two attempts, and no JSON request after them
    EXPECT_EQ(zq.DeviceName(), "");
    EXPECT_EQ(zq.DevicePlatform(), 0);
    EXPECT_EQ(zq.DeviceVersionFW(), "");
}

TEST(ZQModule, UploadSendsBlocksCompletionAndRestartWithProgress)
{
    TGoodModule script;
    // std::ref keeps one script, so restarted and blockAttempts persist across all frames and show
    // the state the test set.
    TScriptedModule module(std::ref(script));
    TZQModule zq(activity, kCode, FastTimings());
    QList<std::pair<int, QString>> progress;
    QObject::connect(&zq, &TZQModule::onProgress, [&](TZQModule* m) { progress << std::pair{m->Progress(), m->ProgressMsg()}; });
    zq.OpenPort("127.0.0.1", module.Port());
    Await(zq.UploadFirmWare(HexImage(300)));

    const QList<QByteArray> blocks = OfCode(module.Frames(), 0xF0);
    // 300 bytes go out in three blocks, and each block carries its number at byte 10.
    ASSERT_EQ(blocks.size(), 3);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(uint8_t(blocks[n][10]), n);
    // The last block is padded with the image's fill byte.
    EXPECT_EQ(blocks[2].mid(12 + 44, 84), QByteArray(84, '\xFF'));
    QByteArray image;
    for (int i = 0; i < 300; ++i) image.append(char(i & 0xFF));
    // The CRC covers the 300 image bytes without the padding.
    const uint16_t crc = CalcCRC16Modbus(image.constData(), 300);
    EXPECT_EQ(OfCode(module.Frames(), 0xF2).value(0), MakeZQCompleteRequest(kCode, 300, crc));
    EXPECT_EQ(OfCode(module.Frames(), 0xFE).value(0), MakeZQRestartRequest(kCode));

    const QString sending = "Přenos FirmWare do zařízení...";
    const QString restarting = "Probíhá restart a aktualizace FirmWare zařízení...";
    // Four steps while sending (0, then about 128/300 and 256/300 of the image, then 100),
    // followed by 101 restart steps from 0 to 100.
    ASSERT_EQ(progress.size(), 4 + 101);
    EXPECT_EQ(progress.mid(0, 4), (QList<std::pair<int, QString>>{{0, sending}, {43, sending}, {85, sending}, {100, sending}}));
    EXPECT_EQ(progress[4], std::pair(0, restarting));
    EXPECT_EQ(progress.last(), std::pair(100, restarting));
    EXPECT_EQ(zq.DeviceVersionFW(), "2000");  // read again after the restart
}

TEST(ZQModule, BlockRepliesAndResultsDecideTheUpload)
{
    // Valid content with a spoiled checksum.
    QByteArray bad = Result(0xF1, 0);
    bad[12] = char(bad[12] + 1);
    struct Case {
        const char* name;
        std::function<QByteArray(int)> blockReply;
        uint16_t bldr;
        std::string error;
        int blockFrames;
    };
    // blockFrames counts the block frames sent. Two bad replies to block 0 are retried, so 3 + 2
    // frames are sent. Three bad replies end the upload after three attempts. A refusal stops at
    // the first block. A boot-loader code of 9 after the restart fails only once all blocks are
    // sent.
    const Case cases[] = {
        {"two bad checksums then good", [bad](int a) { return a < 2 ? bad : Result(0xF1, 0); }, 0, "<no error>", 3 + 2},
        {"three bad checksums", [bad](int) { return bad; }, 0, "Chyba komunikace!", 3},
        {"write refused", [](int) { return Result(0xF1, 5); }, 0, "Chyba (5) zápisu FW!", 1},
        {"boot loader failed", [](int) { return Result(0xF1, 0); }, 9, "Aktualizace FirmWare se nezdařila, kód chyby: 9!", 3},
    };
    for (const Case& c : cases) {
        TGoodModule script;
        script.blockReply = c.blockReply;
        script.bldrAfter = c.bldr;
        TScriptedModule module(std::ref(script));
        TZQModule zq(activity, kCode, FastTimings());
        zq.OpenPort("127.0.0.1", module.Port());
        EXPECT_EQ(ErrorOf([&] { Await(zq.UploadFirmWare(HexImage(300))); }), c.error) << c.name;
        EXPECT_EQ(OfCode(module.Frames(), 0xF0).size(), c.blockFrames) << c.name;
    }
}

TEST(ZQModule, CompletionAndRestartFailures)
{
    for (const auto& [code, result, error] :
         {std::tuple{0xF2, 1, "Chyba uložení údajů FW image!"}, std::tuple{0xFE, 1, "Zařízení se nepodařilo restartovat!"},
          std::tuple{0xF2, -1, "Chyba komunikace!"}, std::tuple{0xFE, -1, "Chyba komunikace!"}}) {
        TGoodModule good;
        // Wraps the good module and overrides only the frames carrying code. A result of -1 leaves
        // them unanswered.
        TScriptedModule module([&, code, result](const QByteArray& f, int i) -> QList<QByteArray> {
            if (f.startsWith("ZQ") && uint8_t(f[5]) == code)
                return result < 0 ? QList<QByteArray>{} : QList<QByteArray>{Result(uint8_t(code + 1), uint8_t(result))};
            return good(f, i);
        });
        TZQModule zq(activity, kCode, FastTimings());
        zq.OpenPort("127.0.0.1", module.Port());
        EXPECT_EQ(ErrorOf([&] { Await(zq.UploadFirmWare(HexImage(200))); }), error);
    }
}

TEST(ZQModule, ImagesTheFramesCannotDescribeAreRefusedBeforeSendingAnything)
{
    TScriptedModule module(TGoodModule{});
    TZQModule zq(activity, kCode, FastTimings());
    zq.OpenPort("127.0.0.1", module.Port());
    // An image starting at 0x100, one of 65552 bytes, and a file holding only the end record are
    // each refused. Frames() stays empty, so nothing was sent.
    EXPECT_EQ(ErrorOf([&] { Await(zq.UploadFirmWare(HexImage(256, 0x100))); }),
              "Obraz FW musí začínat adresou 0 a mít nejvýše 65535 bajtů (začíná na 0x100, má 256 bajtů)!");
    EXPECT_EQ(ErrorOf([&] { Await(zq.UploadFirmWare(HexImage(65536 + 16))); }),
              "Obraz FW musí začínat adresou 0 a mít nejvýše 65535 bajtů (začíná na 0x0, má 65552 bajtů)!");
    EXPECT_EQ(ErrorOf([&] { Await(zq.UploadFirmWare(QStringList{":00000001FF"})); }),
              "Soubor neobsahuje žádná data pro aktualizaci FW!");
    EXPECT_TRUE(module.Frames().isEmpty());
}

TEST(ZQModule, PlatformSetupAnswers)
{
    QByteArray bad = Result(0xFD, 0);
    bad[12] = char(bad[12] + 1);
    // The replies to the FC request: silence, a bad checksum, a refusal with result 2, and
    // acceptance.
    for (const auto& [reply, error] : {std::pair{QByteArray(), std::string("Bez odezvy!")},
                                       std::pair{bad, std::string("Neplatná odpověď!")},
                                       std::pair{Result(0xFD, 2), std::string("Nastavení bylo odmítnuto!")},
                                       std::pair{Result(0xFD, 0), std::string("<no error>")}}) {
        TScriptedModule module([reply](const QByteArray& f, int) -> QList<QByteArray> {
            if (uint8_t(f[5]) == 0xFC) return reply.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{reply};
            // Every other frame gets an information reply for the same platform.
            return {InfoReply(1, 0x2241, "ZQR-8")};
        });
        TZQModule zq(activity, kCode, FastTimings());
        zq.OpenPort("127.0.0.1", module.Port());
        EXPECT_EQ(ErrorOf([&] { Await(zq.PlatformSetup(0x2241, "ZQR-8 nové")); }), error);
        // The first frame sent is the platform request, with the name cut to "ZQR-8 nov".
        EXPECT_EQ(module.Frames().value(0), MakeZQPlatformRequest(kCode, 0x2241, "ZQR-8 nov"));
        if (error == "<no error>") {
            EXPECT_EQ(zq.DevicePlatform(), 0x2241);
        }
    }
}

TEST(ZQModule, SerialModeUploadsFrameByFrameAndNeverAsksForJson)
{
    TGoodModule script;
    TScriptedModule module(std::ref(script), true);
    TZQModule zq(activity, kCode, FastTimings());
    // Maps port number 9 to the pseudo-terminal's slave, so "COM9" opens it.
    zq.SetPortPaths({{9, module.SlavePath()}});
    zq.OpenPort("", "COM9");
    EXPECT_TRUE(zq.SerialMode());
    Await(zq.UploadFirmWare(HexImage(300)));
    EXPECT_EQ(OfCode(module.Frames(), 0xF0).size(), 3);
    // Over the serial line only ZQ frames are sent. There is no JSON request, and DeviceVersionCGI
    // stays empty.
    for (const QByteArray& f : module.Frames()) EXPECT_TRUE(f.startsWith("ZQ"));
    EXPECT_EQ(zq.DeviceVersionFW(), "2000");
    EXPECT_EQ(zq.DeviceVersionCGI(), "");
    const std::vector<uint32_t> values{7};
    zq.SendInputsBuf(values, 1, 2);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);  // the module's waits run in the event loop
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
