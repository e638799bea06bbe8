/*
 * Writes each log entry as one compact JSON line, stamped with milliseconds since the log was
 * constructed. received and sent go through datagram, which adds "src"/"dst" as endpoints and the
 * bytes as hex. stream and event shape their own objects. All entries pass through write, which
 * does nothing until open succeeds.
 */
#include "DatagramLog.h"

#include "Ipv4.h"

#include <QJsonDocument>

DatagramLog::DatagramLog()
{
    // The clock starts here, not in open, so t_ms counts from the log's construction.
    m_clock.start();
}

bool DatagramLog::open(const QString& path, QString& error)
{
    m_file.setFileName(path);
    // Truncate drops an earlier run's lines. Unbuffered sends each write straight to the file.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot write the log %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void DatagramLog::received(const QHostAddress& src, quint16 srcPort, const QHostAddress& dst, quint16 dstPort,
                           const QString& device, const QByteArray& bytes, const QString& what)
{
    datagram(QStringLiteral("in"), src, srcPort, dst, dstPort, device, bytes, what);
}

void DatagramLog::sent(const QHostAddress& src, quint16 srcPort, const QHostAddress& dst, quint16 dstPort,
                       const QString& device, const QByteArray& bytes, const QString& what)
{
    datagram(QStringLiteral("out"), src, srcPort, dst, dstPort, device, bytes, what);
}

void DatagramLog::datagram(const QString& dir, const QHostAddress& src, quint16 srcPort, const QHostAddress& dst,
                           quint16 dstPort, const QString& device, const QByteArray& bytes, const QString& what)
{
    write({{"dir", dir},
           {"src", EndpointText(src, srcPort)},
           {"dst", EndpointText(dst, dstPort)},
           {"device", device},
           {"hex", QString::fromLatin1(bytes.toHex())},
           {"what", what}});
}

void DatagramLog::stream(const QString& dir, const QString& channel, const QString& device, const QByteArray& bytes,
                         const QString& what)
{
    write({{"dir", dir}, {"src", channel}, {"device", device}, {"hex", QString::fromLatin1(bytes.toHex())}, {"what", what}});
}

void DatagramLog::event(const QString& device, const QString& what, const QJsonObject& details)
{
    // details is copied first, so its own "dir", "device" or "what" keys are replaced by these.
    QJsonObject line = details;
    line.insert("dir", "event");
    line.insert("device", device);
    line.insert("what", what);
    write(line);
}

void DatagramLog::write(QJsonObject line)
{
    // Without a successful open, every call returns here, which is how the log stays off.
    if (!m_file.isOpen()) return;
    // Inserted last, so a "t_ms" in event details is overwritten.
    line.insert("t_ms", m_clock.elapsed());
    m_file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}
