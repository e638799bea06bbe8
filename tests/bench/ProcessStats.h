// What the benchmarks read about their own process and network namespace:
// the calling thread's CPU time, the resident memory, the heap in use and the kernel's UDP
// counters (per namespace, so in testnet's pc they count this process only).
#pragma once

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <malloc.h>

#include <ctime>

// CPU time the calling thread has used, in nanoseconds.
inline qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// VmRSS of /proc/self/status in KiB; -1 when it cannot be read.
inline qint64 ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Bytes the heap has handed out and not taken back (glibc).
inline qint64 HeapInUseBytes() { return qint64(mallinfo2().uordblks); }

// The "Udp:" counters of /proc/net/snmp by name (InDatagrams, RcvbufErrors, ...).
inline QMap<QString, qint64> UdpCounters()
{
    QMap<QString, qint64> counters;
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly)) return counters;
    QStringList names;
    for (const QByteArray& line : snmp.readAll().split('\n')) {
        if (!line.startsWith("Udp: ")) continue;
        const QStringList fields = QString::fromLatin1(line).split(' ', Qt::SkipEmptyParts).mid(1);
        if (names.isEmpty()) {
            names = fields;  // the first Udp line names the columns, the second has the values
            continue;
        }
        for (qsizetype i = 0; i < fields.size() && i < names.size(); ++i) counters[names[i]] = fields[i].toLongLong();
        break;
    }
    return counters;
}
