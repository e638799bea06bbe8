// TComPortDriver: every serial exchange of the program goes through it (the
// serial terminal, the module protocol over a COM port, the transmitter
// dialog). It opens a port by its "COMn" name, applies line settings from
// small enumerations, reads and writes raw bytes with short fixed time-outs,
// drives and reads the modem lines, and can switch RTS around each write for
// half-duplex converters.
//
// A port is named "COMn" (n = 1..99) everywhere in the program; one function
// (ComPortDevicePath) turns the number into a device path: the settings
// file's [COMPorts] map first, then the fixed defaults.
//
// Reads never wait longer than about 10 ms, so a timer can poll the port
// without freezing the window. The only longer stalls are the driver's own
// pauses: 100 ms when opening, 10 ms before and 20 ms after a write in a
// direction mode. The driver never shows anything: reads and writes that
// fail throw QraError with the system's text and code, Open returns false.
#pragma once

#include "terminals/ComPortSystem.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

enum TComPortBaudRate : uint8_t {
    br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000, br57600, br115200
};
enum TComPortDataBits : uint8_t { db5BITS, db6BITS, db7BITS, db8BITS };
enum TComPortStopBits : uint8_t { sb1BITS, sb1HALFBITS, sb2BITS };
enum TComPortParity : uint8_t { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum TComPortHwHandshaking : uint8_t { hhNONE, hhRTSCTS };
enum TComPortSwHandshaking : uint8_t { shNONE, shXONXOFF };
// How the transmit direction is signalled: dhRTS drops RTS while sending,
// dhInvRTS raises it, dhDelayed only pauses.
enum TComPortDirHandle : uint8_t { dhNone, dhRTS, dhInvRTS, dhDelayed };

// The baud number of each rate, indexed by TComPortBaudRate.
inline constexpr uint32_t kComPortBaudTable[13] = {110,   300,   600,   1200,  2400,  4800, 9600,
                                                   14400, 19200, 38400, 56000, 57600, 115200};

// 0 gives `def`; otherwise the first rate of the table at or above `value`,
// br115200 above it: 9600 gives br9600, 10000 br14400.
TComPortBaudRate BaudRateFromValue(uint32_t value, TComPortBaudRate def);
// A parity list's item index: 0 none, 1 odd, 2 even, ...; -1 (no selection) none.
TComPortParity ParityFromIndex(int index);

// COM number -> device path, set by hand in the settings file's [COMPorts]
// section ("COM7=/dev/ttyUSB0").
using TComPortPaths = QMap<int, QString>;
// The device path of "COMn": the map first, then COM1..4 = /dev/ttyS0..3,
// COM5..20 = /dev/ttyUSB0..15, COM21..36 = /dev/ttyACM0..15; empty for
// any other number.
QString ComPortDevicePath(int number, const TComPortPaths& paths);

class TComPortDriver;
// `rate`, 8 data bits, no parity, 1 stop bit, no handshaking: the line of the
// ZQ modules and of the ZQS-16 transmitter. Only while the port is closed.
void SetPlain8N1Line(TComPortDriver& port, TComPortBaudRate rate);

class TComPortDriver {
public:
    // `system` carries the modem-line calls and pauses (a test's recorder);
    // null means the system's own.
    explicit TComPortDriver(TComPortSystem* system = nullptr);
    ~TComPortDriver();
    TComPortDriver(const TComPortDriver&) = delete;
    TComPortDriver& operator=(const TComPortDriver&) = delete;

    // Where the "COMn" names lead; changes the next Open only.
    void SetPortPaths(const TComPortPaths& paths) { FPortPaths = paths; }
    const TComPortPaths& PortPaths() const { return FPortPaths; }
    // The device path of the current port number.
    QString DevicePath() const { return ComPortDevicePath(FPortNumber, FPortPaths); }

    // The open file descriptor, -1 while closed. Writing a negative value
    // forgets the descriptor without closing it; any other value closes the
    // open port first and adopts the descriptor.
    int Handle() const { return FHandle; }
    void SetHandle(int handle);
    uint32_t LastError() const { return FLastError; }
    // The last non-zero line error mask found before a read (0x01 input
    // queue overflow, 0x02 overrun, 0x04 parity, 0x08 framing, 0x10 break),
    // from the device's error counters where it keeps them.
    uint32_t LastCommError() const { return FLastCommError; }

    // The line settings change only while the port is closed; a write while
    // it is open is ignored.
    QString PortName() const;
    // Leading non-digits are dropped; the rest must be a whole number 1..99
    // ("COM7", "7"); anything else ("COM3 (USB)", "COM0") changes nothing.
    void SetPortName(const QString& name);
    int32_t PortNumber() const { return FPortNumber; }
    void SetPortNumber(int32_t number);
    TComPortBaudRate Speed() const { return FBaudRate; }
    void SetSpeed(TComPortBaudRate speed);
    TComPortDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TComPortDataBits bits);
    TComPortStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TComPortStopBits bits);
    TComPortParity Parity() const { return FParity; }
    void SetParity(TComPortParity parity);
    TComPortHwHandshaking HwHandshaking() const { return FHwHandshaking; }
    void SetHwHandshaking(TComPortHwHandshaking handshaking);
    TComPortSwHandshaking SwHandshaking() const { return FSwHandshaking; }
    void SetSwHandshaking(TComPortSwHandshaking handshaking);
    // Queue sizes are kept for the callers; Linux sizes its queues itself.
    uint16_t InBufSize() const { return FInBufSize; }
    void SetInBufSize(uint16_t size);
    uint16_t OutBufSize() const { return FOutBufSize; }
    void SetOutBufSize(uint16_t size);
    // Any time.
    TComPortDirHandle DirectionHandle() const { return FDirectionHandle; }
    void SetDirectionHandle(TComPortDirHandle handle) { FDirectionHandle = handle; }

    // The last state written; a write while closed is ignored.
    bool RTS() const { return FRTS; }
    void SetRTS(bool on);
    bool DTR() const { return FDTR; }
    void SetDTR(bool on);
    // The input lines now; false while closed or on a device without them.
    bool CTS() const;
    bool DSR() const;
    bool RING() const;
    bool DCD() const;

    // False at once when already open. With adoptHandle < 0 the port is
    // opened by name, exclusively, and the line settings are applied; false
    // when it does not exist, is in use, is no serial device or refuses the
    // speed (14400 and 56000 Bd where the UART has no divisor for them).
    // Otherwise the descriptor is adopted with its settings as they are.
    bool Open(int adoptHandle = -1);
    bool Opened() const { return FHandle >= 0; }
    void Close();

    // Up to `count` bytes, waiting at most about 10 ms for the first; 0 when
    // closed or nothing came. Throws QraError when the device fails or is gone.
    int32_t Read(void* buffer, int32_t count);
    // All bytes, unless the device stops taking them for 1000 ms + 2 ms per
    // byte; the count written. Throws QraError when the device fails.
    int32_t Write(const void* buffer, int32_t count);
    // True when every byte went out; an empty text writes nothing.
    bool WriteString(const QByteArray& text);
    // Everything waiting, NUL bytes dropped: the first read waits up to
    // about 10 ms, the following ones take only what is there already, so a
    // device that never stops sending cannot hold the caller; at most
    // 16 KiB received a call (NULs count: a line held in BREAK sends
    // nothing else), 28 times what 115200 Bd brings in 50 ms.
    QByteArray ReadString();
    void FlushBuffers(bool inBuf, bool outBuf);

private:
    int32_t ReadWaiting(void* buffer, int32_t count, int waitMs);
    bool ApplyCommState();
    void BeginTransmit();
    void EndTransmit();
    void UpdateLastCommError();
    std::optional<uint32_t> ModemLines() const;
    [[noreturn]] void ThrowSystemError(int code) const;

    TComPortSystem& FSystem;
    TComPortPaths FPortPaths;
    int FHandle = -1;
    int32_t FPortNumber = 1;
    TComPortBaudRate FBaudRate = br9600;
    TComPortDataBits FDataBits = db8BITS;
    TComPortStopBits FStopBits = sb1BITS;
    TComPortParity FParity = ptNONE;
    TComPortHwHandshaking FHwHandshaking = hhNONE;
    TComPortSwHandshaking FSwHandshaking = shNONE;
    TComPortDirHandle FDirectionHandle = dhNone;
    uint16_t FInBufSize = 2048;
    uint16_t FOutBufSize = 2048;
    uint32_t FLastCommError = 0;
    bool FTransmitMode = false;
    bool FRTS = true;
    bool FDTR = true;
    uint32_t FLastError = 0;
    std::optional<TComLineCounters> FLineCounters;  // at the last read
};
