/*
 * Simulates a device's serial console over a raw pseudo-terminal. start opens the pair and
 * power-cycles. readMaster then drives a four-state machine (Window, Prompt, Menu, Running) and
 * passes prompt and menu input to the setup console. send queues output in m_pending, which
 * flushPending writes as fast as the non-blocking master accepts it. Text commands power-cycle the
 * device, unplug it, or start a timed burst whose 10 ms ticks send the bytes due at the set rate.
 */
#include "SerialConsole.h"

#include "BurstText.h"
#include "DatagramLog.h"
#include "RawPty.h"
#include "SimDevice.h"


#include <cstring>
#include <unistd.h>

namespace {

const QString kChannel = QStringLiteral("serial");

}  // namespace

SerialConsole::SerialConsole(DatagramLog& log, const SimDevice* device, int windowMs, QObject* parent)
    : QObject(parent), m_log(log), m_device(device), m_windowMs(windowMs), m_console(device)
{
    // The window fires once per power cycle; if no 'x' has moved the state to Prompt by then, the
    // device counts as running and stays silent.
    m_window.setSingleShot(true);
    connect(&m_window, &QTimer::timeout, this, [this] {
        if (m_state != State::Window) return;
        m_state = State::Running;
        m_log.event(kChannel, QStringLiteral("serial window closed"));
    });
    m_burstTimer.setInterval(10);
    connect(&m_burstTimer, &QTimer::timeout, this, &SerialConsole::burstTick);
}

SerialConsole::~SerialConsole()
{
    m_notifier.reset();
    m_writeNotifier.reset();
    if (m_master >= 0) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
}

bool SerialConsole::start(const QString& pathFile, QString& error)
{
    RawPty pty;
    const bool opened = OpenRawPty(pathFile, pty, error);
    // The descriptors are stored before the check because OpenRawPty can fail after openpty
    // succeeded, when the path file cannot be written.
    m_master = pty.master;  // closed by the destructor either way
    m_slave = pty.slave;
    if (!opened) return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SerialConsole::readMaster);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    // Off until a write leaves bytes pending; a write notifier on a writable descriptor would
    // otherwise fire on every pass of the event loop.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &SerialConsole::flushPending);
    m_log.event(kChannel, QStringLiteral("serial ready"), {{"path", pty.path}});
    powerCycle();
    return true;
}

void SerialConsole::command(const QString& line)
{
    const QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) return;
    if (words[0] == QStringLiteral("power-cycle")) {
        powerCycle();
    } else if (words[0] == QStringLiteral("unplug")) {
        unplug();
    } else if (words[0] == QStringLiteral("burst") && words.size() == 3) {
        m_burstRate = words[1].toDouble();
        m_burstDurationMs = qint64(words[2].toDouble() * 1000);
        m_burstSent = 0;
        m_burstClock.start();
        m_burstTimer.start();
        m_log.event(kChannel, QStringLiteral("burst begin"), {{"rate", m_burstRate}, {"ms", m_burstDurationMs}});
    } else {
        m_log.event(kChannel, QStringLiteral("error: unknown command"), {{"command", line}});
    }
}

void SerialConsole::powerCycle()
{
    if (m_master < 0) return;
    // A fresh console forgets any half-typed line and starts outside the menu.
    m_console = SetupConsole(m_device);
    m_state = State::Window;
    m_window.start(m_windowMs);
    m_log.event(kChannel, QStringLiteral("serial power on"), {{"window_ms", m_windowMs}});
}

void SerialConsole::readMaster()
{
    char buffer[4096];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    // A read of zero or an error, such as no data yet on the non-blocking master, ends the call
    // without logging or answering.
    if (n <= 0) return;
    const QByteArray bytes(buffer, n);
    m_log.stream(QStringLiteral("in"), kChannel, kChannel, bytes, QStringLiteral("serial data"));
    switch (m_state) {
    case State::Window:
        // Any chunk that contains an 'x' counts, whatever else it carries.
        if (bytes.contains('x')) {
            m_state = State::Prompt;
            m_window.stop();
            send(m_console.prompt(), QStringLiteral("serial prompt"));
        }
        break;
    case State::Prompt:
    case State::Menu: {
        bool ended = false;
        const QByteArray out = m_console.input(bytes, ended);
        // The change to Menu is logged once, on the first input that enters the menu.
        if (m_console.inMenu() && m_state == State::Prompt) {
            m_state = State::Menu;
            m_log.event(kChannel, QStringLiteral("serial setup menu"));
        }
        send(out, QStringLiteral("serial echo"));
        if (ended) {
            m_state = State::Running;
            m_log.event(kChannel, QStringLiteral("serial setup exit"));
        }
        break;
    }
    case State::Running:
        break;
    }
}

void SerialConsole::send(const QByteArray& bytes, const QString& what)
{
    if (bytes.isEmpty() || m_master < 0) return;
    if (!what.isEmpty()) m_log.stream(QStringLiteral("out"), kChannel, kChannel, bytes, what);
    m_pending += bytes;
    flushPending();
}

void SerialConsole::flushPending()
{
    while (!m_pending.isEmpty() && m_master >= 0) {
        const ssize_t n = ::write(m_master, m_pending.constData(), static_cast<size_t>(m_pending.size()));
        if (n <= 0) break;  // full: the write notifier says when there is room
        m_pending.remove(0, n);
    }
    // Enabled only while bytes remain, so the notifier calls back once the program's side has
    // drained some.
    if (m_writeNotifier) m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

void SerialConsole::burstTick()
{
    // Clamping to the duration makes the last tick bring the total to exactly rate times duration.
    const qint64 elapsed = std::min(m_burstClock.elapsed(), m_burstDurationMs);
    // The bytes due grow with elapsed time: at 100 bytes/s after 250 ms, due is 25, and only the
    // part not yet sent goes out.
    const qint64 due = qint64(m_burstRate * double(elapsed) / 1000.0);
    if (due > m_burstSent) {
        // Not logged byte by byte: the log would be larger than the burst.
        send(BurstBytes(m_burstSent, due - m_burstSent), QString());
        m_burstSent = due;
    }
    if (elapsed >= m_burstDurationMs) {
        m_burstTimer.stop();
        m_log.event(kChannel, QStringLiteral("burst end"), {{"bytes", m_burstSent}});
    }
}

void SerialConsole::unplug()
{
    m_burstTimer.stop();
    m_notifier.reset();
    m_writeNotifier.reset();
    // Closing the slave as well makes the line vanish for the program; a later power-cycle does
    // nothing, because m_master is then -1.
    if (m_master >= 0) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
    m_master = m_slave = -1;
    m_log.event(kChannel, QStringLiteral("serial unplugged"));
}
