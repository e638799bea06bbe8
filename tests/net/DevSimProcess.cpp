/*
 * Runs the qra-devsim simulator as a child process for network tests. start() writes the plant
 * JSON into the object's temporary folder, launches the simulator through `ip netns exec` in the
 * lan namespace named by environment variables, and blocks until it prints READY. command() feeds
 * its control input, and stop() or the destructor ends it. The simulator writes a JSON-lines log
 * into the same folder: log() parses every complete line, and waitForLog() polls it through
 * WaitUntil, which keeps the test's own event loop running between polls. RunToExit() is separate:
 * a one-shot run in the current namespace with raw plant text, capturing exit code and output.
 */
#include "DevSimProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

namespace {

// Length of each event-loop slice between two checks of a WaitUntil condition.
constexpr int kPollIntervalMs = 10;

QString Env(const char* name)
{
    return qEnvironmentVariable(name);
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A short write counts as failure just like a failed open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

}  // namespace

bool DevSimLogLine::is(const QString& direction, const QString& deviceMac, const QString& whatPrefix) const
{
    // Direction and device are compared as exact text; an empty whatPrefix matches every line
    // because any string starts with an empty one.
    return dir == direction && (deviceMac.isEmpty() || device == deviceMac) && what.startsWith(whatPrefix);
}

void RunEventsFor(int ms)
{
    // A local loop, so queued socket and timer events of the test are delivered while the caller
    // waits here.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // The condition is tested before the deadline, so it gets one last check after the final
        // slice, and one that already holds returns true even with a zero timeout.
        if (condition()) return true;
        if (deadline.hasExpired()) return false;
        RunEventsFor(kPollIntervalMs);  // sockets of the test keep being served
    }
}

DevSimProcess::DevSimProcess(Lan lan) : m_lan(lan) {}

DevSimProcess::~DevSimProcess()
{
    stop();
}

QString DevSimProcess::logPath() const
{
    return m_dir.filePath(QStringLiteral("devsim-log.jsonl"));
}

bool DevSimProcess::start(const QJsonObject& plant, const QStringList& extraArguments, int timeoutMs)
{
    const QString devsim = Env("QRA_DEVSIM");
    // Lan::Second switches all three environment lookups except QRA_DEVSIM to the second link's
    // variables.
    const bool second = m_lan == Lan::Second;
    const QString lan = Env(second ? "QRA_NETNS_LAN2" : "QRA_NETNS_LAN");
    const QString lanInterface = Env(second ? "QRA_LAN_IF2" : "QRA_LAN_IF");
    if (devsim.isEmpty() || lan.isEmpty() || lanInterface.isEmpty()) {
        m_error = QStringLiteral("QRA_DEVSIM, the lan namespace or its interface is not set: run through "
                                 "tests/net/testnet (with --lan2 for the second lan)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    const QString configPath = m_dir.filePath(QStringLiteral("plant.json"));
    // The plant file lives in m_dir, next to the log, and both go away with the object.
    if (!WriteFile(configPath, QJsonDocument(plant).toJson())) {
        m_error = QStringLiteral("cannot write ") + configPath;
        return false;
    }

    QStringList arguments{QStringLiteral("netns"), QStringLiteral("exec"), lan, devsim,
                          QStringLiteral("--config"), configPath, QStringLiteral("--log"), logPath(),
                          QStringLiteral("--iface"), lanInterface};
    arguments += extraArguments;
    // `ip netns exec` execs the simulator in place, so the PID is the simulator's.
    m_process.start(QStringLiteral("ip"), arguments);
    // Set before waiting, so the stop() on the failure path below really ends the process.
    m_started = true;

    QByteArray output;
    const QDeadlineTimer deadline(timeoutMs);
    // Stdout read during start-up is only scanned for READY and is then discarded.
    while (!output.contains("READY\n")) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            // Stderr is kept in m_stderr so the error text and later standardError() calls both
            // see it.
            m_stderr += m_process.readAllStandardError();
            m_error = QStringLiteral("qra-devsim did not become ready: %1").arg(QString::fromLocal8Bit(m_stderr));
            stop();
            return false;
        }
        // Waits in slices of at most 100 ms so an early exit or the deadline is noticed between
        // reads.
        m_process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
        output += m_process.readAllStandardOutput();
    }
    return true;
}

bool DevSimProcess::command(const QByteArray& line)
{
    if (m_process.state() != QProcess::Running) return false;
    // The whole line plus its newline must be accepted by the write before waiting for it to be
    // flushed.
    const bool written = m_process.write(line + '\n') == line.size() + 1;
    return written && m_process.waitForBytesWritten(kDefaultTimeoutMs);
}

int DevSimProcess::stop(int timeoutMs)
{
    // Never started: nothing to stop.
    if (!m_started) return -1;
    // Already ended: its earlier status is returned without signalling, so a second stop(), such
    // as the destructor's after an explicit one, gives the same result.
    if (m_process.state() == QProcess::NotRunning) return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();  // SIGTERM to the PID
    if (!m_process.waitForFinished(timeoutMs)) {
        // SIGTERM was ignored for timeoutMs; after the kill the result is -1 whatever the exit
        // code.
        m_process.kill();
        m_process.waitForFinished(timeoutMs);
        m_stderr += m_process.readAllStandardError();
        return -1;
    }
    m_stderr += m_process.readAllStandardError();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray DevSimProcess::standardError()
{
    // QProcess drains its buffer on each read, so the pieces are accumulated to keep everything
    // written so far.
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

// Rereads the whole file on every call, so indices stay stable and a caller can keep a line count
// as a mark.
std::vector<DevSimLogLine> DevSimProcess::log() const
{
    std::vector<DevSimLogLine> lines;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly)) return lines;
    const QByteArray data = file.readAll();
    // A line still being written has no newline yet.
    const qsizetype complete = data.lastIndexOf('\n') + 1;
    for (const QByteArray& text : data.left(complete).split('\n')) {
        // The trailing newline leaves one empty piece after the split.
        if (text.isEmpty()) continue;
        // A line that is not a JSON object yields an empty object, so every field keeps its
        // default: tMs 0, empty strings and bytes.
        const QJsonObject json = QJsonDocument::fromJson(text).object();
        DevSimLogLine line;
        line.tMs = json.value(QLatin1String("t_ms")).toInteger();
        line.dir = json.value(QLatin1String("dir")).toString();
        line.src = json.value(QLatin1String("src")).toString();
        line.dst = json.value(QLatin1String("dst")).toString();
        line.device = json.value(QLatin1String("device")).toString();
        line.what = json.value(QLatin1String("what")).toString();
        line.bytes = QByteArray::fromHex(json.value(QLatin1String("hex")).toString().toLatin1());
        line.json = json;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<DevSimLogLine> DevSimProcess::waitForLog(const DevSimLogFilter& filter, std::size_t fromLine,
                                                      int timeoutMs) const
{
    std::optional<DevSimLogLine> found;
    WaitUntil(
        [&] {
            // Each poll rereads and reparses the log from the start; lines before fromLine are
            // skipped, and a fromLine past the end waits until the log grows.
            const std::vector<DevSimLogLine> lines = log();
            for (std::size_t i = fromLine; i < lines.size(); ++i)
                if (filter(lines[i])) {
                    found = lines[i];
                    return true;
                }
            return false;
        },
        timeoutMs);
    // Empty when the timeout passed without a matching line.
    return found;
}

DevSimProcess::Exit DevSimProcess::RunToExit(const QByteArray& plantText, const QStringList& extraArguments,
                                             int timeoutMs)
{
    Exit result;
    // A temporary folder of its own, removed when this function returns.
    QTemporaryDir dir;
    const QString configPath = dir.filePath(QStringLiteral("plant.json"));
    // On any failure code stays -1 and both outputs stay empty.
    if (!dir.isValid() || !WriteFile(configPath, plantText)) return result;

    QProcess process;
    // Started directly, without `ip netns exec`, and without --log or --iface.
    process.start(Env("QRA_DEVSIM"), QStringList{QStringLiteral("--config"), configPath} + extraArguments);
    // A run that does not end in time is killed and reported as code -1 with no output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
        return result;
    }
    // A crash counts as -1 rather than its exit code.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}
