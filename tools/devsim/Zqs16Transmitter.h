// A ZQS-16 transmitter on a pseudo-terminal (RS-232, 9600 8N1 on the real
// one): every period it sends the state of its 16 inputs by itself, as a "ZQ"
// status frame (code 1) while it works for a ZQR receiver, or as an "A4"
// frame of type 0x008B with interval values while it works for a TQV
// regulator. A configurable one (version 2 and up) answers the configuration
// request (code 2) with its configuration (code 3) and takes a configuration
// write (code 3), confirming it with its new configuration; a write to
// protocol 1 switches it to the A4 frames.
//
// The program opens the slave side; its path is written to a file so a test
// maps a COM name to it. Every frame received is logged ("in", src "zqs16")
// with what it was; answers are logged "out"; the status frames are not.
//
// Fault knobs, from the command line or at run time ("zqs16 fault NAME on|off"):
//   bad-checksum   status frames carry a wrong checksum
//   split          every frame goes out in two parts, 150 ms apart
//   silent         sends nothing and answers nothing
//   no-confirm     takes writes but never confirms them
//   oversized-a4   an A4 frame claiming 300 bytes goes before each status frame
// "zqs16 inputs MASK" sets the input state bits (bit i = input i + 1).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>

class DatagramLog;

struct Zqs16Options {
    QString pathFile;       // where the slave's path is written
    int version = 2;        // the protocol version its frames report
    int protocol = 0;       // 0 ZQS -> ZQR (ZQ frames), 1 ZQS -> TQV (A4 frames)
    int address = 1;
    int periodMs = 300;     // one status frame every period
    uint16_t inputs = 0x8001;
    QSet<QString> faults;
};

class Zqs16Transmitter : public QObject {
    Q_OBJECT
public:
    static const QStringList& FaultNames();

    Zqs16Transmitter(DatagramLog& log, Zqs16Options options, QObject* parent = nullptr);
    ~Zqs16Transmitter() override;

    bool start(QString& error);
    // "zqs16 fault NAME on|off", "zqs16 inputs MASK"; true when it was one.
    bool command(const QStringList& words);

private:
    void sendStatus();
    QByteArray zqStatusFrame();
    QByteArray a4InputsFrame();
    QByteArray configFrame() const;
    void readMaster();
    void handleFrame(const QByteArray& frame);
    void send(const QByteArray& bytes);
    void write(const QByteArray& bytes);
    void flushPending();
    bool fault(const char* name) const { return m_options.faults.contains(QLatin1String(name)); }

    DatagramLog& m_log;
    Zqs16Options m_options;
    int m_master = -1;
    int m_slave = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_period;
    QByteArray m_received;
    QByteArray m_pending;
    quint32 m_frames = 0;
};
