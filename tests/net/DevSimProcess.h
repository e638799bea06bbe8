// A qra-devsim run for network tests: started in the lan namespace of
// tests/net/testnet with a plant description, a log and the device addresses
// on the lan interface; stopped by its PID.
//
//   DevSimProcess sim;
//   ASSERT_TRUE(sim.start(plant)) << sim.errorString();
//   const auto mark = sim.log().size();
//   ... send something ...
//   auto line = sim.waitForLog([&](const DevSimLogLine& l) { return l.is("in", mac, "FA"); }, mark);
//
// Needs QRA_DEVSIM, QRA_NETNS_LAN and QRA_LAN_IF, which qra_add_net_test sets.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

// Readable QString values in GoogleTest messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// One line of the simulator's log.
struct DevSimLogLine {
    qint64 tMs = 0;
    QString dir;     // "in", "out" or "event"
    QString src;     // "ip:port" ("in", "out")
    QString dst;
    QString device;  // MAC text, empty for a broadcast as received
    QString what;
    QByteArray bytes;  // the datagram ("hex" decoded)
    QJsonObject json;  // the whole line, for event details

    // Direction and device must be equal, `what` must start with whatPrefix.
    // An empty device matches any device.
    bool is(const QString& direction, const QString& deviceMac, const QString& whatPrefix) const;
};

using DevSimLogFilter = std::function<bool(const DevSimLogLine&)>;

// Polls `condition` until it holds or timeoutMs passes, running the event
// loop meanwhile; true when it held.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
// Runs the event loop for about that long (replies are handled meanwhile).
void RunEventsFor(int ms);

class DevSimProcess {
public:
    static constexpr int kDefaultTimeoutMs = 10000;

    // Which lan namespace the devices live in: the first, or the second link
    // of a run with --lan2 (QRA_NETNS_LAN2, QRA_LAN_IF2).
    enum class Lan { First, Second };
    explicit DevSimProcess(Lan lan = Lan::First);
    ~DevSimProcess();
    DevSimProcess(const DevSimProcess&) = delete;
    DevSimProcess& operator=(const DevSimProcess&) = delete;

    // Writes the plant to a temporary file, starts the simulator in the lan
    // namespace with --iface and --log, and waits for READY. False with
    // errorString() when it cannot start or exits first.
    bool start(const QJsonObject& plant, const QStringList& extraArguments = {}, int timeoutMs = kDefaultTimeoutMs);
    // SIGTERM to its PID, then SIGKILL if it does not end in time. The exit
    // code, or -1 when it had to be killed or was not running.
    int stop(int timeoutMs = kDefaultTimeoutMs);

    // A line for the simulator's control input ("power-cycle", "unplug", ...).
    bool command(const QByteArray& line);

    QString errorString() const { return m_error; }
    QString logPath() const;
    QByteArray standardError();

    // Every complete line written so far.
    std::vector<DevSimLogLine> log() const;
    // The first line at index fromLine or later that passes the filter,
    // polling until timeoutMs passes. Take fromLine from log().size() to
    // wait for something that happens after that point.
    std::optional<DevSimLogLine> waitForLog(const DevSimLogFilter& filter, std::size_t fromLine = 0,
                                            int timeoutMs = kDefaultTimeoutMs) const;

    // Runs qra-devsim in the current namespace until it exits, with a plant
    // text as given (for checks of bad input, which open no socket).
    struct Exit {
        int code = -1;
        QByteArray standardOutput;
        QByteArray standardError;
    };
    static Exit RunToExit(const QByteArray& plantText, const QStringList& extraArguments = {},
                          int timeoutMs = kDefaultTimeoutMs);

private:
    Lan m_lan;
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_stderr;
    QString m_error;
    bool m_started = false;
};
