#include "control/remotepairing.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(QRandomGenerator::system()->generate() >> 24);
    return raw.toHex();
}

QString pinFromRandom(quint32 r)
{
    const quint64 n = (quint64(r) * 1000000ULL) >> 32;
    return QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
}

QString drawPin()
{
    return pinFromRandom(QRandomGenerator::system()->generate());
}

QByteArray tokenHash(const QByteArray &tokenHex)
{
    return QCryptographicHash::hash(tokenHex, QCryptographicHash::Sha256).toHex();
}

QByteArray proofMac(const QByteArray &tokenHashHex, const QByteArray &challenge)
{
    return QMessageAuthenticationCode::hash(QByteArray(kRemoteProofLabel) + challenge, tokenHashHex,
                                            QCryptographicHash::Sha256)
        .toHex();
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= unsigned(quint8(a[i]) ^ quint8(b[i]));
    return diff == 0;
}

qint64 lockWaitSeconds(qint64 endMs, qint64 nowMs)
{
    return (endMs - nowMs + 999) / 1000;
}
