/*
 * Simulates a ZQS-16 transmitter on a raw pseudo-terminal. After start opens the pty, the period
 * timer calls sendStatus, which builds a ZQ or A4 frame from m_options and the running m_frames
 * counter. readMaster cuts the incoming bytes into ZQ frames for handleFrame, which can rewrite
 * m_options and answer with configFrame. Every outgoing byte takes the path send → write →
 * flushPending: m_pending holds what the master descriptor cannot take yet, and the write notifier
 * resumes flushing when it can. The names in m_options.faults change behaviour at these points and
 * can be toggled at run time through command.
 */
#include "Zqs16Transmitter.h"

#include "DatagramLog.h"
#include "RawPty.h"

#include "firmware/CRC.h"

#include <QtEndian>

#include <bit>
#include <cstring>
#include <unistd.h>

namespace {

const QString kChannel = QStringLiteral("zqs16");
constexpr int kSplitDelayMs = 150;  // more than one of the program's 100 ms ticks
// Whole-frame lengths in bytes, header and checksum included. For the A4 frames the 10-byte header
// that A4Frame prepends is counted too, so their bodies are 86 and 290 bytes.
constexpr int kStatusLength = 28;
constexpr int kConfigLength = 26;
constexpr int kA4InputsLength = 96;
constexpr int kA4OversizedLength = 300;

// Adds the first n bytes modulo 256; n must not exceed the size. Over a whole sealed frame the
// result is 0, which is how handleFrame checks a frame.
uint8_t Sum(const QByteArray& bytes, int n)
{
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i) sum = uint8_t(sum + uint8_t(bytes[i]));
    return sum;
}

// The last byte makes the 8-bit sum of the frame 0.
void SealZQ(QByteArray& frame) { frame[frame.size() - 1] = char(uint8_t(-Sum(frame, int(frame.size()) - 1))); }

// Zero-filled frame with the 6-byte header: "ZQ", address, length, version, code, each truncated
// to a byte. SealZQ must run after every other byte is set, because the checksum covers the header
// as well.
QByteArray ZQHead(int length, int address, int version, int code)
{
    QByteArray frame(length, '\0');
    frame[0] = 'Z';
    frame[1] = 'Q';
    frame[2] = char(address);
    frame[3] = char(length);
    frame[4] = char(version);
    frame[5] = char(code);
    return frame;
}

// Header layout: "A4", byte 2 left 0, total length little-endian at 3, type at 5, CRC16 of the
// body at 7, and at 9 the byte that zeroes the header's 8-bit sum. An 86-byte body gives length
// 96, stored as 60 00.
QByteArray A4Frame(uint16_t type, const QByteArray& body)
{
    QByteArray frame(10, '\0');
    frame[0] = 'A';
    frame[1] = '4';
    qToLittleEndian<uint16_t>(uint16_t(10 + body.size()), frame.data() + 3);
    qToLittleEndian<uint16_t>(type, frame.data() + 5);
    qToLittleEndian<uint16_t>(CalcCRC16(body.constData(), size_t(body.size())), frame.data() + 7);
    // Computed last, after the length, type and CRC are in place, since it sums bytes 0..8.
    frame[9] = char(uint8_t(-Sum(frame, 9)));
    return frame + body;
}

}  // namespace

// The list that both command and the --zqs16-fault option check names against.
const QStringList& Zqs16Transmitter::FaultNames()
{
    static const QStringList names{QStringLiteral("bad-checksum"), QStringLiteral("split"), QStringLiteral("silent"),
                                   QStringLiteral("no-confirm"), QStringLiteral("oversized-a4")};
    return names;
}

Zqs16Transmitter::Zqs16Transmitter(DatagramLog& log, Zqs16Options options, QObject* parent)
    : QObject(parent), m_log(log), m_options(std::move(options))
{
    // The timer is only set up here; start() starts it, so no status frame is written before the
    // pty exists.
    m_period.setInterval(m_options.periodMs);
    connect(&m_period, &QTimer::timeout, this, &Zqs16Transmitter::sendStatus);
}

Zqs16Transmitter::~Zqs16Transmitter()
{
    // The notifiers go first, while the descriptor they watch is still open.
    m_notifier.reset();
    m_writeNotifier.reset();
    if (m_master >= 0) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
}

bool Zqs16Transmitter::start(QString& error)
{
    RawPty pty;
    const bool opened = OpenRawPty(m_options.pathFile, pty, error);
    m_master = pty.master;  // closed by the destructor either way
    m_slave = pty.slave;
    if (!opened) return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &Zqs16Transmitter::readMaster);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    // Enabled only while m_pending holds bytes (see flushPending); a write notifier on a writable
    // descriptor would otherwise fire continuously.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &Zqs16Transmitter::flushPending);
    m_period.start();
    // Sorted so the logged list does not depend on the QSet's iteration order.
    QStringList faults(m_options.faults.begin(), m_options.faults.end());
    faults.sort();
    m_log.event(kChannel, QStringLiteral("zqs16 ready"),
                {{"path", pty.path}, {"version", m_options.version},
                 {"protocol", m_options.protocol}, {"address", m_options.address},
                 {"period_ms", m_options.periodMs}, {"faults", faults.join(',')}});
    return true;
}

bool Zqs16Transmitter::command(const QStringList& words)
{
    // Accepts only "<any> fault NAME on|off" with a known NAME; words[0] is not checked here.
    // Turning off a fault that is not on is a harmless no-op.
    if (words.size() == 4 && words[1] == QStringLiteral("fault") && FaultNames().contains(words[2]) &&
        (words[3] == QStringLiteral("on") || words[3] == QStringLiteral("off"))) {
        if (words[3] == QStringLiteral("on")) m_options.faults.insert(words[2]);
        else m_options.faults.remove(words[2]);
        m_log.event(kChannel, QStringLiteral("zqs16 fault"), {{"fault", words[2]}, {"on", words[3] == "on"}});
        return true;
    }
    if (words.size() == 3 && words[1] == QStringLiteral("inputs")) {
        bool ok = false;
        // Base 0 accepts decimal, 0x hex or leading-0 octal. For example, "0x8001" gives 32769,
        // setting bits 0 and 15, which are inputs 1 and 16. A rejected value leaves the inputs
        // unchanged.
        const uint mask = words[2].toUInt(&ok, 0);
        if (!ok || mask > 0xFFFF) return false;
        m_options.inputs = uint16_t(mask);
        m_log.event(kChannel, QStringLiteral("zqs16 inputs"), {{"mask", int(mask)}});
        return true;
    }
    return false;
}

// ---- What it sends by itself ------------------------------------------------

void Zqs16Transmitter::sendStatus()
{
    // Returns before the counter moves, so the counters in the frames pause while the transmitter
    // is silent.
    if (fault("silent")) return;
    ++m_frames;
    QByteArray bytes;
    if (fault("oversized-a4")) {
        // A frame of another type, larger than the program's buffer; its body
        // is full of "ZQ" pairs that would pass for frame starts.
        QByteArray body;
        while (body.size() < kA4OversizedLength - 10) body += QByteArray::fromHex("5a511c02");
        // Trimmed to exactly 290 bytes, so the length field reads 300.
        bytes += A4Frame(0x0090, body.left(kA4OversizedLength - 10));
    }
    // The junk A4 frame and the status frame share one buffer, so under "split" the halves are cut
    // from the pair as a whole.
    bytes += m_options.protocol == 1 ? a4InputsFrame() : zqStatusFrame();
    send(bytes);
}

QByteArray Zqs16Transmitter::zqStatusFrame()
{
    QByteArray frame = ZQHead(kStatusLength, m_options.address, m_options.version, 1);
    // Inputs are big-endian at bytes 10–11, unlike the little-endian A4 frame; bytes 6–9 stay 0.
    frame[10] = char(m_options.inputs >> 8);
    frame[11] = char(m_options.inputs & 0xFF);
    // Counters that move with every frame, so the grid visibly lives; the
    // 16th input's byte is the frame's last, its checksum.
    for (int i = 0; i < 15; ++i) frame[12 + i] = char(uint8_t(m_frames + 10 * i));
    SealZQ(frame);
    // Applied after sealing, or SealZQ would undo it. The frame's sum becomes 1 instead of 0.
    if (fault("bad-checksum")) frame[kStatusLength - 1] = char(uint8_t(frame[kStatusLength - 1]) + 1);
    return frame;
}

QByteArray Zqs16Transmitter::a4InputsFrame()
{
    // Body layout: bytes 0–3 are zero, the inputs are at 4–5, 16 counter bytes sit at 6–21, and 16
    // floats fill 22–85, which ends exactly at the 86-byte body.
    QByteArray body(kA4InputsLength - 10, '\0');
    qToLittleEndian<uint16_t>(m_options.inputs, body.data() + 4);
    for (int i = 0; i < 16; ++i) {
        // Byte i is m_frames + 10·i mod 256. At frame 30, input 1 shows 30 and input 16 shows 180.
        body[6 + i] = char(uint8_t(m_frames + 10 * i));
        // Input k reports 1.3 * k: 1.3, 2.6, 3.9, ... (shown rounded: 1, 3, 4, ...).
        const float interval = 1.3f * float(i + 1);
        // The float's bit pattern is stored as a little-endian 32-bit word.
        qToLittleEndian<uint32_t>(std::bit_cast<uint32_t>(interval), body.data() + 22 + 4 * i);
    }
    QByteArray frame = A4Frame(0x008B, body);
    // Breaks the header checksum byte only; the CRC of the body stays correct.
    if (fault("bad-checksum")) frame[9] = char(uint8_t(frame[9]) + 1);
    return frame;
}

QByteArray Zqs16Transmitter::configFrame() const
{
    QByteArray frame = ZQHead(kConfigLength, m_options.address, m_options.version, 3);
    // Protocol and address sit at bytes 6 and 7, the same positions handleFrame reads from a
    // configuration write.
    frame[6] = char(m_options.protocol);
    frame[7] = char(m_options.address);
    frame[kConfigLength - 2] = char(0xFF);
    SealZQ(frame);
    return frame;
}

// ---- What it receives ---------------------------------------------------------

void Zqs16Transmitter::readMaster()
{
    char buffer[512];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0) return;
    // Bytes accumulate across reads, because a frame can arrive in pieces.
    m_received.append(buffer, n);
    // Frames back to back; anything before a "ZQ" is line noise.
    while (!m_received.isEmpty()) {
        const qsizetype start = m_received.indexOf("ZQ");
        if (start < 0) {
            // The last byte is kept, since it may be a 'Z' whose 'Q' has not arrived yet.
            if (m_received.size() > 1) {
                m_log.stream(QStringLiteral("in"), kChannel, kChannel, m_received.left(m_received.size() - 1),
                             QStringLiteral("ignored: no frame"));
                m_received.remove(0, m_received.size() - 1);
            }
            return;
        }
        if (start > 0) {
            m_log.stream(QStringLiteral("in"), kChannel, kChannel, m_received.left(start), QStringLiteral("ignored: no frame"));
            m_received.remove(0, start);
        }
        // Byte 3, the length, is needed before the frame can be cut.
        if (m_received.size() < 4) return;
        const int length = uint8_t(m_received[3]);
        if (length < 8 || length > 32) {
            m_log.stream(QStringLiteral("in"), kChannel, kChannel, m_received.left(4), QStringLiteral("ignored: length"));
            // Drops only the "ZQ" and not the four logged bytes, so a "ZQ" starting at byte 2 can
            // still be found.
            m_received.remove(0, 2);
            continue;
        }
        // Incomplete: the frame stays at the front until more bytes come.
        if (m_received.size() < length) return;
        const QByteArray frame = m_received.left(length);
        m_received.remove(0, length);
        handleFrame(frame);
    }
}

void Zqs16Transmitter::handleFrame(const QByteArray& frame)
{
    auto logIn = [&](const QString& what) { m_log.stream(QStringLiteral("in"), kChannel, kChannel, frame, what); };
    // The checks run in order: checksum, then silent, then version, so a corrupt frame is logged
    // as such even while silent.
    if (Sum(frame, int(frame.size())) != 0) return logIn(QStringLiteral("ignored: checksum"));
    if (fault("silent")) return logIn(QStringLiteral("silent"));
    if (m_options.version < 2) return logIn(QStringLiteral("ignored: version 1 firmware"));
    const int code = uint8_t(frame[5]);
    if (code == 2) {
        logIn(QStringLiteral("zqs16 config request"));
    } else if (code == 3 && frame.size() >= 8) {
        logIn(QStringLiteral("zqs16 config write"));
        // Any protocol byte other than 1 is stored as 0, but the event logs the raw byte; for
        // example, 5 logs 5 and stores 0.
        m_options.protocol = uint8_t(frame[6]) == 1 ? 1 : 0;
        m_options.address = uint8_t(frame[7]);
        m_log.event(kChannel, QStringLiteral("zqs16 config written"),
                    {{"protocol", int(uint8_t(frame[6]))}, {"address", m_options.address}});
        // The write has already been applied; only the confirmation is withheld.
        if (fault("no-confirm")) return;
    } else {
        return logIn(QStringLiteral("ignored: code %1").arg(code));
    }
    // Reached for a request (code 2) and an accepted write. It reflects m_options, so after a
    // write it carries the new address in its header.
    const QByteArray answer = configFrame();
    m_log.stream(QStringLiteral("out"), kChannel, kChannel, answer, QStringLiteral("zqs16 config"));
    send(answer);
}

void Zqs16Transmitter::send(const QByteArray& bytes)
{
    // A 28-byte frame goes as 14 + 14 bytes. The second half is sent even if the fault is switched
    // off in the meantime; it is dropped only if the object is destroyed first.
    if (!fault("split") || bytes.size() < 2) return write(bytes);
    const qsizetype half = bytes.size() / 2;
    write(bytes.left(half));
    QTimer::singleShot(kSplitDelayMs, this, [this, rest = bytes.mid(half)] { write(rest); });
}

void Zqs16Transmitter::write(const QByteArray& bytes)
{
    // Nobody reads the line: like a real one, it loses what nobody takes.
    constexpr qsizetype kMaxPending = 4096;
    // The whole backlog is discarded rather than just its oldest bytes; the new bytes are still
    // appended even when they alone exceed the limit.
    if (m_pending.size() + bytes.size() > kMaxPending) m_pending.clear();
    m_pending += bytes;
    flushPending();
}

void Zqs16Transmitter::flushPending()
{
    while (!m_pending.isEmpty() && m_master >= 0) {
        // A partial write leaves the remainder at the front for the next pass.
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n <= 0) break;  // full: the write notifier says when there is room
        m_pending.remove(0, n);
    }
    if (m_writeNotifier) m_writeNotifier->setEnabled(!m_pending.isEmpty());
}
