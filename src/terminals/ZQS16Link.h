// TZQS16Link: the conversation with a ZQS-16 transmitter over RS-232, without
// widgets. The transmitter sends status frames by itself ("ZQ" frames of code
// 1, or "A4" frames of type 0x008B when it works for a TQV regulator); the
// link collects the bytes its owner reads each 100 ms tick, takes the frames
// apart, asks a configurable transmitter for its configuration, writes a new
// one and watches two time rules on the program's clock: a transmitter silent
// for 12 s no longer counts as connected, and a write not confirmed within
// 4 s is reported.
//
// The owner (the transmitter dialog) gives it the port through IZQSPort and
// shows what the signals report. Frames are taken out of the buffer before
// they are acted on, so a port error thrown by a write leaves the buffer
// whole; bytes that follow a frame in the same read are parsed at once.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

// The serial line of the transmitter, as its owner opened it.
class IZQSPort {
public:
    virtual ~IZQSPort() = default;
    virtual bool ZQSPortOpen() const = 0;
    // Up to `count` bytes, waiting briefly; 0 when nothing came. May throw QraError.
    virtual int ZQSPortRead(uint8_t* buffer, int count) = 0;
    // The whole frame. May throw QraError.
    virtual void ZQSPortWrite(const QByteArray& frame) = 0;
};

// The 16 inputs as a frame reports them: state bits (bit i = input i + 1),
// one byte per input and one interval value per input (0 in "ZQ" frames).
// A short frame carries only part of them: the counts say which inputs, from
// the first, it reported; the rest is not known from it.
struct TZQSInputs {
    uint16_t Mask = 0;
    std::array<uint8_t, 16> Bytes{};
    std::array<float, 16> Intervals{};
    bool HasMask = true;
    int ByteCount = 16;
    int IntervalCount = 16;
};

// The 8-bit sum of n bytes; a frame is whole when the sum over all of it is 0.
uint8_t ZQSChecksum(const uint8_t* bytes, int n);
// "ZQ" 0xFF 0x08 0x02 0x02 0xFF checksum: the configuration request.
QByteArray BuildZQSConfigRequest();
// The 26-byte configuration write: protocol (0 ZQS -> ZQR, 1 ZQS -> TQV)
// in byte 6, the address in byte 7.
QByteArray BuildZQSConfigWrite(uint8_t protocol, uint8_t address);
// An interval value as the grid shows it: rounded to a whole number (half
// away from zero), scientific with six digits from 1e6 up, "NAN"/"INF"/"-INF".
QString FormatZQSInterval(float value);

class TZQS16Link : public QObject {
    Q_OBJECT
public:
    static constexpr int kBufferSize = 256;
    static constexpr int kBufferCapacity = 255;  // bytes a tick may fill it with
    static constexpr uint32_t kSilenceMs = 12000;
    static constexpr uint32_t kSaveConfirmMs = 4000;

    explicit TZQS16Link(IZQSPort& port, QObject* parent = nullptr);

    // The port was opened now (the 12 s rule of "no answer" counts from
    // here) with its input queue emptied.
    void PortOpened();
    // The port was closed: not responding, nothing pending, nothing loaded.
    // The buffer and the version stay.
    void PortClosed();

    // One timer tick with the port open: the time rules, then a read and the
    // frames it completes. Port errors propagate (QraError).
    void Tick();
    // Bytes read from the port; at most FreeSpace() of them are kept.
    void Receive(const uint8_t* data, int count);
    int FreeSpace() const { return kBufferCapacity - FBufferCnt; }

    void ClearZQSBuffer();
    void ResetZQSState();
    // Only while the port is open.
    void RequestZQSConfig();
    void SendZQSConfig(uint8_t protocol, uint8_t address);

    bool IsZQSResponding() const;
    // The protocol and address may be changed and written.
    bool ConfigEditable() const;
    // The transmitter's state text while the port is open.
    QString TransmitterStateText() const;

    uint32_t COMOpenTime() const { return FCOMOpenTime; }
    uint32_t LastResponse() const { return FZQSLastResponse; }
    uint8_t Version() const { return FZQSVersion; }
    bool CfgLoaded() const { return FZQSCfgLoaded; }
    uint32_t CfgSavingTicks() const { return FZQSCfgSavingTicks; }
    int BufferCnt() const { return FBufferCnt; }
    const uint8_t* Buffer() const { return FBuffer.data(); }
    int SkipCnt() const { return FSkipCnt; }

Q_SIGNALS:
    // A valid frame arrived (the "...data" indicator).
    void dataReceived();
    void inputsReceived(const TZQSInputs& inputs);
    // The protocol to show: 0 ZQS -> ZQR, 1 ZQS -> TQV, -1 none.
    void protocolReceived(int index);
    void addressReceived(int address);
    // Anything the state texts or the enabled controls depend on changed.
    void stateChanged();
    // The transmitter confirmed a write.
    void configSaved();
    // A write went unconfirmed for 4 s.
    void configNotConfirmed();

private:
    enum class TParse { Wait, Drop, Done };
    void ParseBuffer();
    TParse ParseZQFrame();
    TParse ParseA4Frame();
    // Removes the first n bytes; the rest moves to the front.
    void Consume(int n);
    void ShowZQSInputs(const TZQSInputs& inputs);

    IZQSPort& FPort;
    uint32_t FCOMOpenTime = 0;
    uint32_t FZQSLastResponse = 0;  // 0: none since the last reset
    uint8_t FZQSVersion = 0;
    bool FZQSCfgLoaded = false;
    uint32_t FZQSCfgSavingTicks = 0;  // 0: no save pending
    std::array<uint8_t, kBufferSize> FBuffer{};
    int FBufferCnt = 0;
    // Bytes still to come of a frame too large for the buffer, dropped as
    // they arrive so that parsing resumes on the frame after it.
    int FSkipCnt = 0;
};
