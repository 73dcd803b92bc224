#include "net/netadapters.h"

#include <QVariantMap>

QHostAddress firstIpv4Address(const QNetworkInterface &iface)
{
    for (const QNetworkAddressEntry &e : iface.addressEntries()) {
        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return e.ip();
    }
    return {};
}

QVariantList listNetworkAdapters()
{
    QVariantList out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) ||
            !flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        const QHostAddress ip = firstIpv4Address(iface);
        if (ip.isNull())
            continue;
        const QString text = ip.toString();
        out.append(QVariantMap{{QStringLiteral("key"), iface.name()},
                               {QStringLiteral("label"),
                                iface.humanReadableName() + QStringLiteral("  \u00B7  ") + text},
                               {QStringLiteral("ip"), text}});
    }
    return out;
}

QHostAddress adapterBindAddress(const QString &choice)
{
    if (choice.isEmpty())
        return QHostAddress(QHostAddress::AnyIPv4);
    const QNetworkInterface iface = QNetworkInterface::interfaceFromName(choice);
    if (!iface.isValid())
        return {};
    return firstIpv4Address(iface);
}

QNetworkInterface adapterMulticastInterface(const QString &choice)
{
    if (choice.isEmpty())
        return {};
    return QNetworkInterface::interfaceFromName(choice);
}

QString adapterProblem(const QString &choice)
{
    if (choice.isEmpty())
        return {};
    const QNetworkInterface iface = QNetworkInterface::interfaceFromName(choice);
    if (!iface.isValid())
        return QStringLiteral("network adapter \"%1\" is not on this machine any more").arg(choice);
    const QString name = iface.humanReadableName();
    if (!iface.flags().testFlag(QNetworkInterface::IsUp))
        return QStringLiteral("network adapter \"%1\" is switched off").arg(name);
    if (!iface.flags().testFlag(QNetworkInterface::IsRunning))
        return QStringLiteral("network adapter \"%1\" has no link (cable unplugged?)").arg(name);
    if (firstIpv4Address(iface).isNull())
        return QStringLiteral("network adapter \"%1\" has no IPv4 address").arg(name);
    return {};
}
