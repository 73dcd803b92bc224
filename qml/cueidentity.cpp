#include "qml/cueidentity.h"

#include <QDateTime>
#include <QRandomGenerator>

QString CueIdentity::make(qint64 nowMs, int random)
{
    return QLatin1Char('C') + QString::number(qMax<qint64>(0, nowMs), 36) +
           QString::number(qBound(0, random, 999999), 36);
}

QString CueIdentity::generate()
{
    return make(QDateTime::currentMSecsSinceEpoch(),
                int(QRandomGenerator::global()->bounded(1000000)));
}
