/*
 * Implements the serial port driver on POSIX descriptors. Free helpers map baud numbers, parity
 * indices and COM numbers to the driver's enumerations and device paths. The setters store line
 * settings only while the port is closed, and Open turns them into a line setup through
 * ApplyCommState. Reads poll the descriptor for a short wait and compare the device's error
 * counters with those kept at the previous read to build the line error mask. Writes loop over
 * non-blocking write until a deadline. In a direction mode, BeginTransmit and EndTransmit wrap
 * each write, switching RTS and pausing, and Open leaves RTS in the receive state; modem-line
 * calls and pauses go through FSystem so a test can record them.
 */
#include "terminals/ComPortDrv.h"

#include "app/QraError.h"
#include "terminals/ComPortSystem.h"
#include "terminals/ComPortTermios.h"

#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr int kReadWaitMs = 10;
constexpr int kOpenPauseMs = 100;
constexpr int kDirectionSettleMs = 300;
constexpr int kBeforeWriteMs = 10;
constexpr int kAfterWriteMs = 20;
constexpr int kWriteTimeoutMs = 1000;
// With kWriteTimeoutMs, the write deadline grows with the count: 100 bytes get 1000 + 2 * 100 =
// 1200 ms.
constexpr int kWriteTimeoutPerByteMs = 2;
constexpr qsizetype kReadStringLimit = 16 * 1024;

// The line error mask bits, as the callers know them.
enum : uint32_t { ceRXOVER = 0x01, ceOVERRUN = 0x02, ceRXPARITY = 0x04, ceFRAME = 0x08, ceBREAK = 0x10 };

}  // namespace

TComPortBaudRate BaudRateFromValue(uint32_t value, TComPortBaudRate def)
{
    if (value == 0) return def;
    // The table ascends, so the first entry not below value is the nearest rate at or above it:
    // 10000 skips 9600 and stops at index 7, br14400; anything above 115200 falls through to
    // br115200.
    for (int i = 0; i < 13; ++i)
        if (kComPortBaudTable[i] >= value) return static_cast<TComPortBaudRate>(i);
    return br115200;
}

TComPortParity ParityFromIndex(int index)
{
    // ptNONE..ptSPACE are 0..4, so an index in that range casts straight to the enumeration; -1 or
    // 5 give ptNONE.
    return index >= ptNONE && index <= ptSPACE ? static_cast<TComPortParity>(index) : ptNONE;
}

QString ComPortDevicePath(int number, const TComPortPaths& paths)
{
    // A [COMPorts] entry wins even for numbers inside the default ranges: COM7=/dev/ttyACM2
    // replaces the default /dev/ttyUSB2.
    if (const auto it = paths.constFind(number); it != paths.constEnd()) return *it;
    if (number >= 1 && number <= 4) return QStringLiteral("/dev/ttyS%1").arg(number - 1);
    // COM5 gives /dev/ttyUSB0 and COM20 gives /dev/ttyUSB15.
    if (number >= 5 && number <= 20) return QStringLiteral("/dev/ttyUSB%1").arg(number - 5);
    if (number >= 21 && number <= 36) return QStringLiteral("/dev/ttyACM%1").arg(number - 21);
    return {};
}

// Without a recorder, the reference binds to what SystemComPortCalls returns; it must outlive the
// driver.
TComPortDriver::TComPortDriver(TComPortSystem* system) : FSystem(system ? *system : SystemComPortCalls()) {}

TComPortDriver::~TComPortDriver()
{
    Close();
}

void TComPortDriver::SetHandle(int handle)
{
    // Setting the current descriptor again does nothing, so Close below never closes the
    // descriptor about to be adopted.
    if (handle == FHandle) return;
    if (handle < 0) {
        FHandle = -1;
        return;
    }
    Close();
    FHandle = handle;
}

QString TComPortDriver::PortName() const
{
    return QStringLiteral("COM%1").arg(FPortNumber);
}

void TComPortDriver::SetPortName(const QString& name)
{
    if (Opened()) return;
    qsizetype start = 0;
    while (start < name.size() && !(name[start] >= u'0' && name[start] <= u'9')) ++start;
    const QStringView digits = QStringView(name).mid(start);
    // "COM" + up to two digits; a longer run is out of range anyway.
    if (digits.isEmpty() || digits.size() > 3) return;
    int number = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return;
        number = number * 10 + (c.unicode() - u'0');
    }
    // Three digits pass the length check but are dropped here: "COM100" and "COM0" leave the
    // number as it was.
    if (number >= 1 && number <= 99) FPortNumber = number;
}

void TComPortDriver::SetPortNumber(int32_t number)
{
    // Each line setter writes only while closed; an open port keeps the settings it was opened
    // with until Close and the next Open.
    if (!Opened()) FPortNumber = number;
}

void TComPortDriver::SetSpeed(TComPortBaudRate speed)
{
    if (!Opened()) FBaudRate = speed;
}

void TComPortDriver::SetDataBits(TComPortDataBits bits)
{
    if (!Opened()) FDataBits = bits;
}

void TComPortDriver::SetStopBits(TComPortStopBits bits)
{
    if (!Opened()) FStopBits = bits;
}

void TComPortDriver::SetParity(TComPortParity parity)
{
    if (!Opened()) FParity = parity;
}

void TComPortDriver::SetHwHandshaking(TComPortHwHandshaking handshaking)
{
    if (!Opened()) FHwHandshaking = handshaking;
}

void TComPortDriver::SetSwHandshaking(TComPortSwHandshaking handshaking)
{
    if (!Opened()) FSwHandshaking = handshaking;
}

void TComPortDriver::SetInBufSize(uint16_t size)
{
    if (!Opened()) FInBufSize = size;
}

void TComPortDriver::SetOutBufSize(uint16_t size)
{
    if (!Opened()) FOutBufSize = size;
}

// ---- Modem lines ---------------------------------------------------------

void TComPortDriver::SetRTS(bool on)
{
    if (!Opened()) return;
    FSystem.SetModemLines(FHandle, cmlRTS, on);
    // FRTS records the requested state, and RTS() returns it without reading the line back.
    FRTS = on;
}

void TComPortDriver::SetDTR(bool on)
{
    if (!Opened()) return;
    FSystem.SetModemLines(FHandle, cmlDTR, on);
    FDTR = on;
}

std::optional<uint32_t> TComPortDriver::ModemLines() const
{
    if (!Opened()) return std::nullopt;
    return FSystem.ModemLines(FHandle);
}

// A closed port or a device without modem lines gives nullopt, which reads as 0, so each input
// line reads false.
bool TComPortDriver::CTS() const { return ModemLines().value_or(0) & cmlCTS; }
bool TComPortDriver::DSR() const { return ModemLines().value_or(0) & cmlDSR; }
bool TComPortDriver::RING() const { return ModemLines().value_or(0) & cmlRING; }
bool TComPortDriver::DCD() const { return ModemLines().value_or(0) & cmlDCD; }

// ---- Opening and closing ---------------------------------------------------

bool TComPortDriver::Open(int adoptHandle)
{
    if (Opened()) return false;
    // An adopted descriptor skips the path, the locking and ApplyCommState, but still gets the
    // flush, counter baseline, pause and receive-state RTS below.
    if (adoptHandle >= 0) {
        FHandle = adoptHandle;
    } else {
        const QString path = DevicePath();
        if (path.isEmpty()) return false;
        // O_NONBLOCK lets Read and Write do all their waiting through poll, and O_NOCTTY keeps the
        // port from becoming the controlling terminal.
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        // No sharing: the lock keeps out other programs that lock (root
        // included), TIOCEXCL every further open by an ordinary user.
        if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
            ::close(fd);
            return false;
        }
        FHandle = fd;
        // Close here also releases the flock and TIOCEXCL taken above, so a refused speed leaves
        // the port free.
        if (!ApplyCommState()) {
            Close();
            return false;
        }
    }
    FlushBuffers(true, true);
    FTransmitMode = false;
    // The counters at open are the baseline for the first read's error mask, so errors from before
    // the open are not reported.
    FLineCounters = FSystem.LineCounters(FHandle);
    FSystem.Pause(kOpenPauseMs);
    // The receive state of a direction mode, with time for a converter to
    // settle; without a direction mode the lines stay as they are.
    if (FDirectionHandle == dhRTS || FDirectionHandle == dhInvRTS) {
        // In the receive state, dhRTS raises RTS (it drops it only while sending) and dhInvRTS
        // lowers it.
        FSystem.SetModemLines(FHandle, cmlRTS, FDirectionHandle == dhRTS);
        FSystem.Pause(kDirectionSettleMs);
    }
    return true;
}

bool TComPortDriver::ApplyCommState()
{
    TComLineSettings settings;
    settings.Baud = kComPortBaudTable[FBaudRate];
    // db5BITS..db8BITS are 0..3, giving 5..8 data bits; only sb1BITS gives one stop bit, so
    // sb1HALFBITS is set like sb2BITS.
    settings.DataBits = FDataBits + 5;
    settings.StopBits = FStopBits == sb1BITS ? 1 : 2;
    settings.Parity = FParity;
    settings.RtsCts = FHwHandshaking == hhRTSCTS;
    settings.XonXoff = FSwHandshaking == shXONXOFF;
    return ApplyComLineSettings(FHandle, settings);
}

void TComPortDriver::Close()
{
    if (!Opened()) return;
    // The exclusive flag belongs to the device, not to this descriptor: it
    // would lock out the next open while anyone else holds the device.
    (void)ioctl(FHandle, TIOCNXCL);
    ::close(FHandle);
    FHandle = -1;
}

void TComPortDriver::FlushBuffers(bool inBuf, bool outBuf)
{
    if (Opened()) FlushComQueues(FHandle, inBuf, outBuf);
}

// ---- Reading and writing -----------------------------------------------------

void TComPortDriver::ThrowSystemError(int code) const
{
    // The message reads as the port name, the system's text for the code, then the code in
    // parentheses, e.g. "COM3: ... (5)".
    throw QraError(QStringLiteral("%1: %2 (%3)").arg(PortName(), qt_error_string(code)).arg(code).toStdString());
}

void TComPortDriver::UpdateLastCommError()
{
    const std::optional<TComLineCounters> now = FSystem.LineCounters(FHandle);
    // Without counters now or at the last read there is nothing to compare: only the baseline is
    // replaced, and the mask stays as it was.
    if (!now || !FLineCounters) {
        FLineCounters = now;
        return;
    }
    uint32_t mask = 0;
    if (now->BufOverrun != FLineCounters->BufOverrun) mask |= ceRXOVER;
    if (now->Overrun != FLineCounters->Overrun) mask |= ceOVERRUN;
    if (now->Parity != FLineCounters->Parity) mask |= ceRXPARITY;
    if (now->Frame != FLineCounters->Frame) mask |= ceFRAME;
    if (now->Break != FLineCounters->Break) mask |= ceBREAK;
    FLineCounters = now;
    // A read with no new errors keeps the previous mask. For example, Frame going from 3 to 4 with
    // the rest unchanged gives 0x08.
    if (mask != 0) FLastCommError = mask;
}

int32_t TComPortDriver::Read(void* buffer, int32_t count)
{
    return ReadWaiting(buffer, count, kReadWaitMs);
}

int32_t TComPortDriver::ReadWaiting(void* buffer, int32_t count, int waitMs)
{
    if (!Opened() || !buffer || count <= 0) return 0;
    UpdateLastCommError();
    pollfd p{FHandle, POLLIN, 0};
    int ready;
    // poll is retried when a signal interrupts it; any other failure throws.
    do ready = ::poll(&p, 1, waitMs);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) ThrowSystemError(errno);
    if (ready == 0) return 0;
    const ssize_t n = ::read(FHandle, buffer, static_cast<size_t>(count));
    if (n > 0) return static_cast<int32_t>(n);
    // EAGAIN or EINTR from the non-blocking read count as nothing received.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n < 0) ThrowSystemError(errno);
    // Readable but nothing to read: the device hung up (a USB adapter
    // pulled out reads as an endless end of file).
    ThrowSystemError(EIO);
}

int32_t TComPortDriver::Write(const void* buffer, int32_t count)
{
    if (!Opened() || !buffer || count <= 0) return 0;
    BeginTransmit();
    int32_t written = 0;
    int error = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    const int timeoutMs = kWriteTimeoutMs + kWriteTimeoutPerByteMs * count;
    // The deadline is in milliseconds on the monotonic clock, so changing the wall clock cannot
    // shorten or stretch it.
    const int64_t deadline = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }() + timeoutMs;
    while (written < count) {
        const ssize_t n = ::write(FHandle, bytes + written, static_cast<size_t>(count - written));
        if (n > 0) {
            written += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            error = errno;
            break;
        }
        // The device's queue is full: wait for room until the time-out.
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        const int64_t left = deadline - (int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
        // A time-out ends the loop without an error: Write returns the partial count, and
        // WriteString then reports false.
        if (left <= 0) break;
        pollfd p{FHandle, POLLOUT, 0};
        // An interrupted poll, or one that times out, goes round again; the next full queue then
        // finds left <= 0.
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            error = errno;
            break;
        }
    }
    // In a direction mode the line turns back only after the bytes left.
    if (error == 0 && FTransmitMode) DrainComOutput(FHandle);
    // This runs after errors too, so RTS is back in the receive state before the throw.
    EndTransmit();
    if (error != 0) ThrowSystemError(error);
    return written;
}

bool TComPortDriver::WriteString(const QByteArray& text)
{
    if (text.isEmpty()) return true;
    return Write(text.constData(), static_cast<int32_t>(text.size())) == text.size();
}

QByteArray TComPortDriver::ReadString()
{
    // Reading until a read finds nothing within its wait would never end
    // while a device sends without pause (a byte every 87 µs at 115200 Bd):
    // only the first read waits, and the bytes received (NULs included: a
    // line held in BREAK reads as an endless run of them) are bounded.
    QByteArray result;
    char chunk[4096];
    qsizetype received = 0;
    while (received < kReadStringLimit) {
        // asked is the smaller of 4096 and what is left of the limit, so the total never passes 16
        // KiB: after 14336 bytes it asks 2048.
        const int32_t asked = static_cast<int32_t>(std::min<qsizetype>(sizeof chunk, kReadStringLimit - received));
        const int32_t n = ReadWaiting(chunk, asked, received == 0 ? kReadWaitMs : 0);
        if (n <= 0) break;
        received += n;
        for (int32_t i = 0; i < n; ++i)
            if (chunk[i] != 0) result.append(chunk[i]);
    }
    return result;
}

void TComPortDriver::BeginTransmit()
{
    // FTransmitMode keeps a second call from repeating the switch; dhDelayed gets only the 10 ms
    // pause, with RTS untouched.
    if (FDirectionHandle == dhNone || FTransmitMode) return;
    FTransmitMode = true;
    if (FDirectionHandle == dhRTS) FSystem.SetModemLines(FHandle, cmlRTS, false);
    else if (FDirectionHandle == dhInvRTS) FSystem.SetModemLines(FHandle, cmlRTS, true);
    FSystem.Pause(kBeforeWriteMs);
}

void TComPortDriver::EndTransmit()
{
    if (FDirectionHandle == dhNone || !FTransmitMode) return;
    FTransmitMode = false;
    // The pause comes before RTS turns back, so the converter still drives the line while the last
    // byte leaves.
    FSystem.Pause(kAfterWriteMs);
    if (FDirectionHandle == dhRTS) FSystem.SetModemLines(FHandle, cmlRTS, true);
    else if (FDirectionHandle == dhInvRTS) FSystem.SetModemLines(FHandle, cmlRTS, false);
}

void SetPlain8N1Line(TComPortDriver& port, TComPortBaudRate rate)
{
    // These values reach the line only through ApplyCommState at the next Open by name.
    port.SetSpeed(rate);
    port.SetDataBits(db8BITS);
    port.SetParity(ptNONE);
    port.SetStopBits(sb1BITS);
    port.SetHwHandshaking(hhNONE);
    port.SetSwHandshaking(shNONE);
}
