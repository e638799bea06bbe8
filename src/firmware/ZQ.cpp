/*
 * Drives one ZQ module over a serial line or UDP. OpenPort picks the transport and its timeout.
 * Each request goes out through IWrite and comes back through IRead, and Exchange resends until a
 * reply passes IsValidZQReply. LoadDeviceInfo fills the device fields from the binary INFO reply
 * and, over UDP, from a JSON answer. UploadImage sends the image in 128-byte blocks, seals it with
 * size and CRC, restarts the module and reads its information again to learn the boot loader's
 * result. Operations need an open port, throw QraError on failure and report progress through
 * onProgress.
 */
#include "firmware/ZQ.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "firmware/CRC.h"
#include "firmware/ZQTransport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cfenv>
#include <cmath>
#include <cstring>

namespace {

[[noreturn]] void Fail(const QString& text) { throw QraError(text.toStdString()); }

// Little-endian 16-bit value at offset: bytes 0x34, 0x12 give 0x1234. The caller keeps offset + 1
// inside the reply.
uint16_t Word(const QByteArray& reply, int offset)
{
    return uint16_t(uint8_t(reply[offset]) | (uint8_t(reply[offset + 1]) << 8));
}

// Low word first: bytes 78 56 34 12 give 0x12345678.
uint32_t DWord(const QByteArray& reply, int offset)
{
    return uint32_t(Word(reply, offset)) | (uint32_t(Word(reply, offset + 2)) << 16);
}

}  // namespace

// Only the top nibble counts: 0x2240 gives "AVR", 0x1104 gives "x51", and a platform of 0 (no
// information read) gives "?".
QString ZQPlatformGen(uint16_t platform)
{
    switch (platform & 0xF000) {
    case 0x1000: return QStringLiteral("x51");
    case 0x2000: return QStringLiteral("AVR");
    default: return QStringLiteral("?");
    }
}

// Three bits are named, in a fixed order. Status 0x0300 gives "FRAM, DATAFLASH"; a status with
// none of them set gives an empty string.
QString ZQDeviceErrors(uint16_t status)
{
    QStringList names;
    if (status & 0x0100) names << QStringLiteral("FRAM");
    if (status & 0x0200) names << QStringLiteral("DATAFLASH");
    if (status & 0x1000) names << QStringLiteral("FLASHAPI");
    return names.join(QStringLiteral(", "));
}

// FTimeout starts as the UDP wait; OpenPort replaces it with the wait of the transport it opens.
TZQModule::TZQModule(TActivity& activity, uint32_t accessCode, TZQTimings timings, QObject* parent)
    : QObject(parent), FActivity(activity), FAccessCode(accessCode), FTimings(timings), FTimeout(timings.UdpTimeoutMs)
{
}

TZQModule::~TZQModule() = default;

QString TZQModule::DeviceErrors() const { return ZQDeviceErrors(FDeviceStatus); }

void TZQModule::OpenPort(const QString& AHost, const QString& APort)
{
    // Any earlier transport is dropped first, so a failed open leaves the module closed rather
    // than on the old port.
    ClosePort();
    const QString host = AHost.trimmed();
    const QString port = APort.trimmed();
    if (port.isEmpty()) Fail(QStringLiteral("Není zadán port!"));
    FSerialMode = host.isEmpty();
    // An empty host means serial: the port text names the COM port, driven at 9600 baud, 8N1.
    if (FSerialMode) {
        FTimeout = FTimings.SerialTimeoutMs;
        FCOM.SetPortName(port);
        SetPlain8N1Line(FCOM, br9600);
        FCOM.Open();
        FTransport = std::make_unique<TZQSerialTransport>(FActivity, FCOM, FTimings.SerialSliceMs);
        // A transport that did not open is dropped, so Opened() stays false when the error is
        // thrown.
        if (!FTransport->Opened()) {
            FTransport.reset();
            Fail(QStringLiteral("Port \"%1\" nelze otevřít!").arg(port));
        }
    } else {
        FTimeout = FTimings.UdpTimeoutMs;
        bool ok = false;
        // Only a decimal number up to 65535 passes; "65536", "0x50" or "-1" throw.
        const uint number = port.toUInt(&ok, 10);
        if (!ok || number > 65535) Fail(QStringLiteral("\"%1\" není platné celé číslo!").arg(port));
        FTransport = std::make_unique<TZQUdpTransport>(FActivity, host, uint16_t(number));
        if (!FTransport->Opened()) {
            FTransport.reset();
            Fail(QStringLiteral("Port \"%1:%2\" nelze otevřít!").arg(host, port));
        }
    }
    // Reached only when a transport opened, so a failed open keeps the log of the earlier session.
    FRcvLOG.clear();
}

bool TZQModule::Opened() const { return FTransport && FTransport->Opened(); }

void TZQModule::ClosePort()
{
    // The serial transport was built on FCOM, so it goes before the port it uses is closed.
    FTransport.reset();
    FCOM.Close();
}

void TZQModule::CheckOpened() const
{
    if (!Opened()) Fail(QStringLiteral("Není otevřen port!"));
}

void TZQModule::Log(const char* direction, const QByteArray& bytes, bool maskCode)
{
    // One line per frame: the direction, then each byte as two lowercase hex digits and a blank.
    QString line = QStringLiteral("\r\n") + QLatin1String(direction);
    for (int i = 0; i < bytes.size(); ++i) {
        // The access code is a secret of the maker: the log shows where it
        // stands, never what it is.
        if (maskCode && i >= kZQAccessCodeOffset && i < kZQAccessCodeOffset + 4)
            line += QStringLiteral("** ");
        else
            line += QString::asprintf("%.2x ", uint8_t(bytes[i]));
    }
    FRcvLOG += line + QStringLiteral("\r\n");
}

void TZQModule::IWrite(const QByteArray& frame)
{
    Log("TX: ", frame, true);
    FTransport->Send(frame);
}

QCoro::Task<QByteArray> TZQModule::IRead(int count, int timeout)
{
    // A count over the limit throws before anything is read.
    if (count > kZQMaxReceive) Fail(QStringLiteral("IRead bufsize > 8kB!"));
    QByteArray received = co_await FTransport->Receive(count, timeout);
    // Nothing received within the timeout: returned empty and not logged, which Exchange and the
    // callers read as no reply.
    if (received.isEmpty()) co_return received;
    // The log keeps every byte received; only the returned copy is cut to `count`.
    Log("RX: ", received, false);
    received.truncate(qMin<qsizetype>(received.size(), count));
    co_return received;
}

QCoro::Task<QByteArray> TZQModule::Exchange(QByteArray frame, uint8_t code, int minSize, int timeout, int attempts)
{
    // Each attempt sends the frame again. A reply that fails the check (short, wrong code, bad
    // checksum) uses up an attempt just as silence does, and after the last one the result is
    // empty.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        IWrite(frame);
        const QByteArray reply = co_await IRead(minSize, timeout);
        if (IsValidZQReply(reply, code, minSize)) co_return reply;
    }
    co_return QByteArray();
}

void TZQModule::SetProgress(int value, const QString& text)
{
    // Clamped to 0..100, because the last block of an upload may count more bytes than the image
    // holds.
    FProgress = qBound(0, value, 100);
    FProgressMsg = text;
    emit onProgress(this);
}

void TZQModule::ClearDeviceFields()
{
    // LoadDeviceInfo calls this first, so a module that does not answer leaves no values of an
    // earlier read behind.
    FDeviceAddress = 0;
    FDeviceName.clear();
    FDeviceDesc.clear();
    FDeviceVersionFW.clear();
    FDeviceVersionCGI.clear();
    FDevicePlatformGen.clear();
    FCPKVersion.clear();
    FXPTVersion.clear();
    FDeviceStatus = 0;
    FDeviceConfig = 0;
    FDevicePlatform = 0;
    FDeviceBldrResult = 0;
}

void TZQModule::ReadInfoReply(const QByteArray& reply)
{
    // Offsets of the INFO reply: address 2, firmware version 6..9 (shown in decimal), config 10,
    // status 12, platform 14, name 18..27, boot loader result 28..29. The 32-byte minimum Exchange
    // enforces keeps all of them inside the reply.
    FDeviceAddress = uint8_t(reply[2]);
    QString name;
    // At most 10 name bytes, ending early at the first control byte; each byte becomes one Latin-1
    // character.
    for (int i = 18; i < 28 && uint8_t(reply[i]) >= 0x20; ++i) name += QChar(uint8_t(reply[i]));
    FDeviceName = name;
    FDeviceVersionFW = QString::number(DWord(reply, 6));
    FDeviceConfig = Word(reply, 10);
    FDeviceStatus = Word(reply, 12);
    FDevicePlatform = Word(reply, 14);
    FDeviceBldrResult = Word(reply, 28);
    FDevicePlatformGen = ZQPlatformGen(FDevicePlatform);
}

void TZQModule::ReadJsonInfo(const QByteArray& reply)
{
    // A reply that is no JSON object, or lacks a member, leaves those fields
    // as they are: the module's firmware still answered the binary request.
    const QJsonObject object = QJsonDocument::fromJson(reply).object();
    // The JSON address replaces the binary one only when the member is present.
    if (object.contains(QLatin1String("saddr"))) FDeviceAddress = uint8_t(object.value(QLatin1String("saddr")).toInt());
    FDeviceDesc = object.value(QLatin1String("sdesc")).toString();
    const QJsonObject data = object.value(QLatin1String("data")).toObject();
    FDeviceVersionCGI = data.value(QLatin1String("ver_cgi")).toString();
    FCPKVersion = data.value(QLatin1String("ver_cpk")).toString();
    FXPTVersion = data.value(QLatin1String("ver_xpt")).toString();
}

QCoro::Task<> TZQModule::LoadDeviceInfo()
{
    ClearDeviceFields();
    // Cleared before CheckOpened, so even a closed port leaves InfoRead() false.
    FInfoRead = false;
    CheckOpened();
    // Two tries. Silence or only invalid replies end the read without an error; the caller sees
    // that through InfoRead().
    const QByteArray reply = co_await Exchange(MakeZQInfoRequest(FAccessCode), zqcInfo, kZQInfoReplyMin, FTimeout, 2);
    if (reply.isEmpty()) co_return;
    FInfoRead = true;
    ReadInfoReply(reply);
    // The serial line gets no JSON request, so description and the CGI, CPK and XPORT versions
    // stay empty.
    if (FSerialMode) co_return;
    IWrite(ZQDeviceInfoRequest());
    const QByteArray json = co_await IRead(kZQMaxReceive, FTimeout);
    if (!json.isEmpty()) ReadJsonInfo(json);
}

QCoro::Task<> TZQModule::UploadFirmWare(QString filename)
{
    QStringList lines = ReadIntelHexFile(filename);
    co_await UploadFirmWare(std::move(lines));
}

QCoro::Task<> TZQModule::UploadFirmWare(QStringList lines)
{
    FIH.SetIntelhex(lines);
    co_await UploadImage();
}

QCoro::Task<> TZQModule::UploadFirmWare(std::shared_ptr<const TIntelHex> image)
{
    FIH = *image;
    co_await UploadImage();
}

QCoro::Task<> TZQModule::UploadImage()
{
    const uint32_t size = FIH.Size();
    if (size == 0) Fail(QStringLiteral("Soubor neobsahuje žádná data pro aktualizaci FW!"));
    // The completion frame describes the image from address 0 in 16 bits: a
    // different start or a larger image would be flashed corrupt.
    if (FIH.StartAddr() != 0 || size > 0xFFFF)
        Fail(QStringLiteral("Obraz FW musí začínat adresou 0 a mít nejvýše 65535 bajtů (začíná na 0x%1, má %2 bajtů)!")
                 .arg(FIH.StartAddr(), 0, 16)
                 .arg(size));
    CheckOpened();
    // A read before the first block whose result is not checked here; the read after the restart
    // is the one checked.
    co_await LoadDeviceInfo();
    const QString sending = QStringLiteral("Přenos FirmWare do zařízení...");
    SetProgress(0, sending);
    const uint8_t* image = FIH.Data().data();
    // Blocks of 128 bytes from offset 0 until the image is covered: a 300-byte image goes as
    // blocks 0, 1 and 2. With at most 65535 bytes the block number stays below 512 and fits 16
    // bits.
    for (uint32_t n = 0; n * kZQBlockSize < size; ++n) {
        const std::span<const uint8_t, kZQBlockSize> block(image + n * kZQBlockSize, kZQBlockSize);
        const QByteArray reply = co_await Exchange(MakeZQBlockRequest(FAccessCode, uint16_t(n), block), zqcWriteBlock,
                                                   kZQReplyMin, FTimeout, 3);
        if (reply.isEmpty()) Fail(QStringLiteral("Chyba komunikace!"));
        // Byte 10 is the module's write result; any non-zero value stops the upload.
        const uint8_t result = uint8_t(reply[10]);
        if (result != 0) Fail(QStringLiteral("Chyba (%1) zápisu FW!").arg(result));
        // nearbyint rounds in the current mode, set here to nearest. Block 0 of a 1000-byte image
        // gives 12.8, shown as 13; block 2 of a 300-byte image gives 128, clamped to 100.
        std::fesetround(FE_TONEAREST);
        const double percent = double(n + 1) * kZQBlockSize * 100.0 / size;
        SetProgress(int(std::nearbyint(percent)), sending);
    }
    // CRC-16/Modbus over exactly `size` bytes, with no padding of the last block.
    const uint16_t crc = CalcCRC16Modbus(image, size);
    // One try each, with the reply wait: first the module stores size and CRC, then the restart
    // frame follows.
    const QByteArray stored = co_await Exchange(MakeZQCompleteRequest(FAccessCode, uint16_t(size), crc),
                                                zqcImageComplete, kZQReplyMin, FTimings.ReplyTimeoutMs, 1);
    if (stored.isEmpty()) Fail(QStringLiteral("Chyba komunikace!"));
    if (stored[10] != 0) Fail(QStringLiteral("Chyba uložení údajů FW image!"));
    const QByteArray restarted = co_await Exchange(MakeZQRestartRequest(FAccessCode), zqcRestart, kZQReplyMin,
                                                   FTimings.ReplyTimeoutMs, 1);
    if (restarted.isEmpty()) Fail(QStringLiteral("Chyba komunikace!"));
    if (restarted[10] != 0) Fail(QStringLiteral("Zařízení se nepodařilo restartovat!"));
    // About 10 s with the default steps. LoadDeviceInfo then refreshes FInfoRead and
    // FDeviceBldrResult for the checks below.
    co_await WaitForRestart(QStringLiteral("Probíhá restart a aktualizace FirmWare zařízení..."), FTimings.RestartStepMs);
    // A module that stays silent has not reported a boot loader result of 0:
    // the user must not read that as success.
    if (!FInfoRead) Fail(QStringLiteral("Zařízení po aktualizaci FirmWare neodpovídá!"));
    if (FDeviceBldrResult != 0)
        Fail(QStringLiteral("Aktualizace FirmWare se nezdařila, kód chyby: %1!").arg(FDeviceBldrResult));
}

QCoro::Task<> TZQModule::PlatformSetup(uint16_t pid, QString pdesc)
{
    CheckOpened();
    // A single send with no retry, unlike the INFO and block requests; silence and a failed check
    // give different errors.
    IWrite(MakeZQPlatformRequest(FAccessCode, pid, pdesc));
    const QByteArray reply = co_await IRead(kZQReplyMin, FTimings.ReplyTimeoutMs);
    if (reply.isEmpty()) Fail(QStringLiteral("Bez odezvy!"));
    if (!IsValidZQReply(reply, zqcSetPlatform, kZQReplyMin)) Fail(QStringLiteral("Neplatná odpověď!"));
    if (reply[10] != 0) Fail(QStringLiteral("Nastavení bylo odmítnuto!"));
    // 100 steps of 50 ms by default, about 5 s, after which the information is read again.
    co_await WaitForRestart(QStringLiteral("Probíhá restart zařízení..."), FTimings.PlatformRestartStepMs);
}

QCoro::Task<> TZQModule::WaitForRestart(QString text, int stepMs)
{
    SetProgress(0, text);
    for (int step = 1; step <= 100; ++step) {
        co_await FActivity.Sleep(stepMs);
        SetProgress(step, text);
    }
    // Does not throw when the module stays silent; callers check InfoRead().
    co_await LoadDeviceInfo();
}

void TZQModule::SendInputsBuf(std::span<const uint32_t> buf, uint16_t AState, uint32_t pindex)
{
    CheckOpened();
    // Sent without waiting for a reply.
    IWrite(MakeZQInputsRequest(FAccessCode, buf, AState, pindex));
}
