#include "terminals/ZQS16Link.h"

#include "app/TickClock.h"
#include "firmware/CRC.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t kZQMin = 8;
constexpr uint8_t kZQMax = 32;
constexpr uint8_t kZQVersionSent = 2;
constexpr uint8_t kCodeStatus = 1;
constexpr uint8_t kCodeRequest = 2;
constexpr uint8_t kCodeConfig = 3;
constexpr int kStatusMask = 10;   // the state bits, most significant byte first
constexpr int kStatusBytes = 12;  // then one byte per input
constexpr int kConfigLength = 26;
constexpr int kA4Header = 10;
constexpr int kA4Max = 512;
constexpr uint16_t kA4Inputs = 0x008B;
constexpr int kA4Mask = 14;       // the state bits, little-endian
constexpr int kA4Bytes = 16;      // one byte per input
constexpr int kA4Intervals = 32;  // one float per input

// Of `count` fields of `size` bytes from `offset`, how many a frame of
// `length` bytes holds whole.
int FieldsIn(int length, int offset, int size, int count) { return std::clamp((length - offset) / size, 0, count); }

// A tick count of 0 means "none": a stamp taken at that very millisecond is
// moved one back, which no rule of seconds can notice.
uint32_t Stamp()
{
    const uint32_t now = GetTickCount32();
    return now == 0 ? UINT32_MAX : now;
}

QByteArray FinishFrame(QByteArray frame)
{
    frame[frame.size() - 2] = char(0xFF);
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.constData());
    frame[frame.size() - 1] = char(uint8_t(-ZQSChecksum(bytes, int(frame.size()) - 1)));
    return frame;
}

QByteArray FrameHead(int length, uint8_t code)
{
    QByteArray frame(length, '\0');
    frame[0] = 'Z';
    frame[1] = 'Q';
    frame[2] = char(0xFF);
    frame[3] = char(length);
    frame[4] = char(kZQVersionSent);
    frame[5] = char(code);
    return frame;
}

}  // namespace

uint8_t ZQSChecksum(const uint8_t* bytes, int n)
{
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i) sum = uint8_t(sum + bytes[i]);
    return sum;
}

QByteArray BuildZQSConfigRequest()
{
    return FinishFrame(FrameHead(kZQMin, kCodeRequest));
}

QByteArray BuildZQSConfigWrite(uint8_t protocol, uint8_t address)
{
    QByteArray frame = FrameHead(kConfigLength, kCodeConfig);
    frame[6] = char(protocol);
    frame[7] = char(address);
    return FinishFrame(frame);
}

QString FormatZQSInterval(float value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const double rounded = std::round(double(value));
    // Six digits of precision: a whole number with more of them turns to
    // the scientific form, as fixed notation would otherwise invent digits.
    if (std::fabs(rounded) >= 1e6) return QString::number(double(value), 'E', 5);
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 0);
}

TZQS16Link::TZQS16Link(IZQSPort& port, QObject* parent) : QObject(parent), FPort(port) {}

void TZQS16Link::PortOpened()
{
    FCOMOpenTime = GetTickCount32();
    // Opening empties the port's queue: no rest of an earlier frame follows.
    FSkipCnt = 0;
    Q_EMIT stateChanged();
}

void TZQS16Link::PortClosed()
{
    FZQSLastResponse = 0;
    FZQSCfgSavingTicks = 0;
    FZQSCfgLoaded = false;
    Q_EMIT stateChanged();
}

void TZQS16Link::Tick()
{
    if (!FPort.ZQSPortOpen()) return;
    const uint32_t now = GetTickCount32();
    if (FZQSLastResponse != 0 && now - FZQSLastResponse > kSilenceMs) ResetZQSState();
    if (FZQSCfgSavingTicks != 0 && now - FZQSCfgSavingTicks > kSaveConfirmMs) {
        FZQSCfgSavingTicks = 0;
        Q_EMIT stateChanged();
        Q_EMIT configNotConfirmed();
    }
    std::array<uint8_t, kBufferCapacity> bytes;
    const int count = FPort.ZQSPortRead(bytes.data(), FreeSpace());
    if (count > 0) Receive(bytes.data(), count);
}

void TZQS16Link::Receive(const uint8_t* data, int count)
{
    if (FSkipCnt > 0 && count > 0) {
        const int skipped = std::min(FSkipCnt, count);
        FSkipCnt -= skipped;
        data += skipped;
        count -= skipped;
    }
    count = std::min(count, FreeSpace());
    if (count <= 0) return;
    std::memcpy(FBuffer.data() + FBufferCnt, data, size_t(count));
    FBufferCnt += count;
    ParseBuffer();
}

void TZQS16Link::ParseBuffer()
{
    // Every frame taken out leaves what followed it at the front: a write's
    // confirmation right behind a status frame must not be thrown away.
    while (FBufferCnt > 0) {
        TParse result = TParse::Drop;
        if (FBuffer[0] == 'A') result = ParseA4Frame();
        else if (FBuffer[0] == 'Z') result = ParseZQFrame();
        if (result == TParse::Wait) return;
        if (result == TParse::Drop) {
            ClearZQSBuffer();
            return;
        }
    }
}

void TZQS16Link::Consume(int n)
{
    std::memmove(FBuffer.data(), FBuffer.data() + n, size_t(FBufferCnt - n));
    FBufferCnt -= n;
    std::memset(FBuffer.data() + FBufferCnt, 0, size_t(kBufferSize - FBufferCnt));
}

void TZQS16Link::ClearZQSBuffer()
{
    FBuffer.fill(0);
    FBufferCnt = 0;
}

TZQS16Link::TParse TZQS16Link::ParseZQFrame()
{
    if (FBufferCnt < 2) return TParse::Wait;
    if (FBuffer[0] != 'Z' || FBuffer[1] != 'Q') return TParse::Drop;
    if (FBufferCnt < 6) return TParse::Wait;
    const int length = FBuffer[3];
    if (length < kZQMin || length > kZQMax) return TParse::Drop;
    if (FBufferCnt < length) return TParse::Wait;
    if (ZQSChecksum(FBuffer.data(), length) != 0) return TParse::Drop;

    std::array<uint8_t, kZQMax> frame;
    std::memcpy(frame.data(), FBuffer.data(), size_t(length));
    Consume(length);

    FZQSVersion = frame[4];
    Q_EMIT dataReceived();
    if (frame[5] == kCodeStatus) {
        // Every valid status frame is an answer, however short; only the
        // frame's own bytes are read, never the next frame's. It carries no
        // intervals, so all of them show 0.
        TZQSInputs inputs;
        inputs.HasMask = FieldsIn(length, kStatusMask, 2, 1) == 1;
        if (inputs.HasMask) inputs.Mask = uint16_t(frame[kStatusMask] << 8 | frame[kStatusMask + 1]);
        inputs.ByteCount = FieldsIn(length, kStatusBytes, 1, 16);
        std::memcpy(inputs.Bytes.data(), frame.data() + kStatusBytes, size_t(inputs.ByteCount));
        ShowZQSInputs(inputs);
        if (!FZQSCfgLoaded && FZQSVersion >= 2) {
            Q_EMIT protocolReceived(0);
            RequestZQSConfig();
        }
    } else if (frame[5] == kCodeConfig) {
        Q_EMIT protocolReceived(frame[6] <= 1 ? int(frame[6]) : -1);
        Q_EMIT addressReceived(frame[7]);
        FZQSCfgLoaded = true;
        Q_EMIT stateChanged();
        if (FZQSCfgSavingTicks != 0) {
            FZQSCfgSavingTicks = 0;
            Q_EMIT stateChanged();
            Q_EMIT configSaved();
        }
    }
    return TParse::Done;
}

TZQS16Link::TParse TZQS16Link::ParseA4Frame()
{
    if (FBufferCnt < 2) return TParse::Wait;
    if (FBuffer[0] != 'A' || FBuffer[1] != '4') return TParse::Drop;
    if (FBufferCnt < kA4Header) return TParse::Wait;
    if (ZQSChecksum(FBuffer.data(), kA4Header) != 0) return TParse::Drop;
    const int length = qFromLittleEndian<uint16_t>(FBuffer.data() + 3);
    if (length < kA4Header || length > kA4Max) return TParse::Drop;
    if (length > kBufferCapacity) {
        // It can never be whole in the buffer: the rest of it is dropped
        // as it comes, and the frame after it is parsed as usual.
        FSkipCnt = length - FBufferCnt;
        return TParse::Drop;
    }
    if (FBufferCnt < length) return TParse::Wait;
    if (CalcCRC16(FBuffer.data() + kA4Header, size_t(length - kA4Header)) !=
        qFromLittleEndian<uint16_t>(FBuffer.data() + 7))
        return TParse::Drop;

    std::array<uint8_t, kBufferCapacity> frame;
    std::memcpy(frame.data(), FBuffer.data(), size_t(length));
    Consume(length);

    Q_EMIT dataReceived();
    if (qFromLittleEndian<uint16_t>(frame.data() + 5) == kA4Inputs) {
        // As with status frames: a short one counts, and shows what it holds.
        FZQSVersion = 2;
        TZQSInputs inputs;
        inputs.HasMask = FieldsIn(length, kA4Mask, 2, 1) == 1;
        if (inputs.HasMask) inputs.Mask = qFromLittleEndian<uint16_t>(frame.data() + kA4Mask);
        inputs.ByteCount = FieldsIn(length, kA4Bytes, 1, 16);
        std::memcpy(inputs.Bytes.data(), frame.data() + kA4Bytes, size_t(inputs.ByteCount));
        inputs.IntervalCount = FieldsIn(length, kA4Intervals, 4, 16);
        for (int i = 0; i < inputs.IntervalCount; ++i)
            inputs.Intervals[size_t(i)] =
                std::bit_cast<float>(qFromLittleEndian<uint32_t>(frame.data() + kA4Intervals + 4 * i));
        ShowZQSInputs(inputs);
        if (!FZQSCfgLoaded) {
            Q_EMIT protocolReceived(1);
            RequestZQSConfig();
        }
    }
    return TParse::Done;
}

void TZQS16Link::ShowZQSInputs(const TZQSInputs& inputs)
{
    Q_EMIT inputsReceived(inputs);
    FZQSLastResponse = Stamp();
    Q_EMIT stateChanged();
}

void TZQS16Link::ResetZQSState()
{
    FZQSLastResponse = 0;
    FZQSCfgSavingTicks = 0;
    FZQSCfgLoaded = false;
    Q_EMIT stateChanged();
}

void TZQS16Link::RequestZQSConfig()
{
    if (!FPort.ZQSPortOpen()) return;
    FPort.ZQSPortWrite(BuildZQSConfigRequest());
    FZQSCfgLoaded = false;
    Q_EMIT stateChanged();
}

void TZQS16Link::SendZQSConfig(uint8_t protocol, uint8_t address)
{
    if (!FPort.ZQSPortOpen()) return;
    FPort.ZQSPortWrite(BuildZQSConfigWrite(protocol, address));
    FZQSCfgSavingTicks = Stamp();
    Q_EMIT stateChanged();
}

bool TZQS16Link::IsZQSResponding() const
{
    return FZQSLastResponse != 0 && GetTickCount32() - FZQSLastResponse < kSilenceMs;
}

bool TZQS16Link::ConfigEditable() const
{
    return IsZQSResponding() && FZQSCfgLoaded && FZQSCfgSavingTicks == 0;
}

QString TZQS16Link::TransmitterStateText() const
{
    if (IsZQSResponding())
        return FZQSVersion >= 2 ? QStringLiteral("Připojeno.")
                                : QStringLiteral("Připojeno. Nelze konfigurovat - starší verze FW!");
    return GetTickCount32() - FCOMOpenTime >= kSilenceMs ? QStringLiteral("Žádná odezva - nepřipojeno!")
                                                         : QStringLiteral("Čeká se na data...");
}
