#include "lighting/lightingidentity.h"

#include "lighting/sacnpackets.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QStringList>

QByteArray sacnSourceCid()
{
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && !flags.testFlag(QNetworkInterface::IsLoopBack)
            && !iface.hardwareAddress().isEmpty())
            return sacnCidFor(iface.hardwareAddress());
    }
    return sacnCidFor(QHostInfo::localHostName());
}

std::array<quint8, 6> parseHardwareAddress(const QString &text)
{
    std::array<quint8, 6> mac{};
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return mac;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint v = parts.at(i).toUInt(&ok, 16);
        if (!ok || v > 0xFF)
            return {};
        mac[size_t(i)] = quint8(v);
    }
    return mac;
}

std::array<quint8, 6> macForAddress(const QHostAddress &address)
{
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            // The search ends at the first match, usable hardware address or not.
            if (entry.ip().isEqual(address))
                return parseHardwareAddress(iface.hardwareAddress());
        }
    }
    return {};
}
