// What the simulator received, sent and did, one JSON object a line, flushed
// at once so a test can read it while the simulator runs.
//
//   {"t_ms":12,"dir":"in","src":"192.168.1.20:40000","dst":"255.255.255.255:30718",
//    "device":"","hex":"000000f6","what":"F6 identification request"}
//
// "dir" is "in" (a received datagram), "out" (a reply sent) or "event"
// (restarts, address moves, requests a device ignored). Without a file the
// log is off.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QString>

class DatagramLog {
public:
    DatagramLog();

    bool open(const QString& path, QString& error);

    void received(const QHostAddress& src, quint16 srcPort, const QHostAddress& dst, quint16 dstPort,
                  const QString& device, const QByteArray& bytes, const QString& what);
    void sent(const QHostAddress& src, quint16 srcPort, const QHostAddress& dst, quint16 dstPort,
              const QString& device, const QByteArray& bytes, const QString& what);
    void event(const QString& device, const QString& what, const QJsonObject& details = {});
    // Bytes of a stream (the serial console, a Telnet session): "src" names
    // the channel ("serial", or the peer's "ip:port").
    void stream(const QString& dir, const QString& channel, const QString& device, const QByteArray& bytes,
                const QString& what);

private:
    void datagram(const QString& dir, const QHostAddress& src, quint16 srcPort, const QHostAddress& dst,
                  quint16 dstPort, const QString& device, const QByteArray& bytes, const QString& what);
    void write(QJsonObject line);

    QElapsedTimer m_clock;
    QFile m_file;
};
