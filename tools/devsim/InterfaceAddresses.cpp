/*
 * Adds device addresses to a network interface by running the ip tool and removes them again. add
 * checks the address, skips addresses this object already added, and records what it really added
 * in m_added. remove and removeAll (also run by the destructor) delete only those recorded
 * addresses. With an empty interface name every add succeeds without doing anything.
 */
#include "InterfaceAddresses.h"

#include "DatagramLog.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int kIpTimeoutMs = 10000;

bool IsPlainIPv4(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol && address.toIPv4Address() != 0 &&
           !address.isMulticast() && address != QHostAddress(QHostAddress::Broadcast);
}

QString AddressWithPrefix(const QHostAddress& address, int prefixLength)
{
    return QStringLiteral("%1/%2").arg(address.toString()).arg(prefixLength);
}

}  // namespace

InterfaceAddresses::InterfaceAddresses(QString interfaceName, DatagramLog& log)
    : m_interface(std::move(interfaceName)), m_log(log)
{
}

InterfaceAddresses::~InterfaceAddresses()
{
    removeAll();
}

bool InterfaceAddresses::IsValidInterfaceName(const QString& name)
{
    // 1 to 15 characters from letters, digits and _ . : -, so a name passed to ip can never look
    // like an option or hold spaces.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_.:-]{1,15}$"));
    return form.match(name).hasMatch();
}

bool InterfaceAddresses::add(const QHostAddress& address, int prefixLength, QString& error)
{
    // Disabled: success without running anything.
    if (!enabled()) return true;
    if (!IsPlainIPv4(address) || prefixLength < 0 || prefixLength > 32) {
        error = QStringLiteral("%1/%2 is not an address for an interface").arg(address.toString()).arg(prefixLength);
        return false;
    }
    // An address this object already added is not added again, and its first prefix length stays
    // the one used at removal.
    for (const auto& added : m_added)
        if (added.first == address) return true;

    const QString cidr = AddressWithPrefix(address, prefixLength);
    // "brd +" asks ip to derive the broadcast address from the prefix.
    if (!runIp({"-4", "addr", "add", cidr, "brd", "+", "dev", m_interface}, error)) {
        // Older iproute2 says "File exists", newer "Address already assigned".
        if (error.contains(QLatin1String("File exists")) || error.contains(QLatin1String("already assigned"))) {
            // The address is not put into m_added, so removeAll will not delete something this
            // object did not create.
            error.clear();
            return true;
        }
        return false;
    }
    m_added.append({address, prefixLength});
    m_log.event(QString(), QStringLiteral("interface address added"), {{"address", cidr}, {"iface", m_interface}});
    return true;
}

void InterfaceAddresses::remove(const QHostAddress& address)
{
    // Only addresses in m_added are deleted; the entry is dropped even when ip fails, so a later
    // removeAll will not retry it.
    for (qsizetype i = 0; i < m_added.size(); ++i) {
        if (m_added[i].first != address) continue;
        const QString cidr = AddressWithPrefix(address, m_added[i].second);
        QString error;
        if (runIp({"-4", "addr", "del", cidr, "dev", m_interface}, error))
            m_log.event(QString(), QStringLiteral("interface address removed"), {{"address", cidr}, {"iface", m_interface}});
        else
            m_log.event(QString(), QStringLiteral("error: ") + error);
        m_added.removeAt(i);
        return;
    }
}

void InterfaceAddresses::removeAll()
{
    while (!m_added.isEmpty()) remove(m_added.last().first);
}

bool InterfaceAddresses::runIp(const QStringList& arguments, QString& error)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    // Waits at most 10 s; a process still running is killed, and the error then carries QProcess's
    // message instead of ip's stderr.
    const bool finished = ip.waitForFinished(kIpTimeoutMs);
    if (finished && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0) return true;
    if (!finished) ip.kill();
    error = QStringLiteral("ip %1 failed: %2")
                .arg(arguments.join(QLatin1Char(' ')),
                     finished ? QString::fromLocal8Bit(ip.readAllStandardError()).trimmed() : ip.errorString());
    return false;
}
