// The XPort's serial console on a pseudo-terminal: the program opens the
// slave side (its path is written to a file, so a test maps a COM name to it
// through [COMPorts]). After a power cycle (at start, or the command
// "power-cycle") the device waits a short window for "x" bytes; one there
// brings the prompt "Press Enter for Setup Mode", and CR the setup menu.
// Outside the setup mode it stays silent and only logs what it receives.
//
// Commands (one a line on the simulator's standard input):
//   power-cycle             the device restarts and opens its "x" window
//   burst BYTES_PER_S SECS  continuous numbered lines at that rate
//   unplug                  the device vanishes (both sides of the pair close)
#pragma once

#include "SetupConsole.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

class DatagramLog;
class SimDevice;

class SerialConsole : public QObject {
    Q_OBJECT
public:
    SerialConsole(DatagramLog& log, const SimDevice* device, int windowMs, QObject* parent = nullptr);
    ~SerialConsole() override;

    // Opens the pair and writes the slave's path to `pathFile`.
    bool start(const QString& pathFile, QString& error);
    void command(const QString& line);

private:
    enum class State { Window, Prompt, Menu, Running };

    void powerCycle();
    void readMaster();
    void send(const QByteArray& bytes, const QString& what);
    void flushPending();
    void burstTick();
    void unplug();

    DatagramLog& m_log;
    const SimDevice* m_device;
    int m_windowMs;
    int m_master = -1;
    int m_slave = -1;  // held so the master never reads a hang-up between the program's opens
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    State m_state = State::Running;
    QTimer m_window;
    SetupConsole m_console;
    QByteArray m_pending;  // written when the program's side takes it
    QTimer m_burstTimer;
    QElapsedTimer m_burstClock;
    double m_burstRate = 0;
    qint64 m_burstDurationMs = 0;
    qint64 m_burstSent = 0;
};
