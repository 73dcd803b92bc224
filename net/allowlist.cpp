#include "net/allowlist.h"

#include <QRegularExpression>

namespace
{

QHostAddress plainIpv4(const QHostAddress &a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : a;
}

bool isSubnetEntry(const QString &entry)
{
    return entry.contains(QLatin1Char('/'));
}

} // namespace

QStringList splitAllowList(const QString &list)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return list.split(separators, Qt::SkipEmptyParts);
}

bool allowListAccepts(const QString &list, const QHostAddress &sender)
{
    const QStringList entries = splitAllowList(list);
    if (entries.isEmpty())
        return true;
    const QHostAddress who = plainIpv4(sender);
    if (who.isLoopback())
        return true;
    for (const QString &entry : entries) {
        if (isSubnetEntry(entry)) {
            const auto subnet = QHostAddress::parseSubnet(entry);
            if (!subnet.first.isNull() && who.isInSubnet(subnet))
                return true;
            continue;
        }
        const QHostAddress address(entry);
        if (!address.isNull() && plainIpv4(address).isEqual(who, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

QString allowListProblem(const QString &list)
{
    for (const QString &entry : splitAllowList(list)) {
        const bool reads = isSubnetEntry(entry) ? !QHostAddress::parseSubnet(entry).first.isNull()
                                                : !QHostAddress(entry).isNull();
        if (!reads)
            return QStringLiteral(
                       "\"%1\" is neither an IP address nor a subnet like 192.168.1.0/24")
                .arg(entry);
    }
    return {};
}
