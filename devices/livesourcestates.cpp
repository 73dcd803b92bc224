#include "devices/livesourcestates.h"

QVariantMap liveSourceStateOf(const QString &text)
{
    QVariantMap state;
    state.insert(QStringLiteral("held"), text.size() >= 1 && text[0] == QLatin1Char('1'));
    state.insert(QStringLiteral("inUse"), text.size() >= 2 && text[1] == QLatin1Char('1'));
    state.insert(QStringLiteral("open"), text.size() >= 3 && text[2] == QLatin1Char('1'));
    int tw = 0, th = 0;
    QString fmt;
    const qsizetype first = text.indexOf(QLatin1Char('|'));
    const qsizetype second = first < 0 ? -1 : text.indexOf(QLatin1Char('|'), first + 1);
    if (first >= 0 && second >= 0) {
        const QString size = text.mid(first + 1, second - first - 1);
        const qsizetype x = size.indexOf(QLatin1Char('x'));
        if (x >= 0) {
            tw = size.left(x).toInt();
            th = size.mid(x + 1).toInt();
        }
        fmt = text.mid(second + 1);
    }
    state.insert(QStringLiteral("tw"), tw);
    state.insert(QStringLiteral("th"), th);
    state.insert(QStringLiteral("fmt"), fmt);
    return state;
}

QVariantMap decodeLiveSourceStates(const QList<QPair<QString, QString>> &states)
{
    QVariantMap out;
    for (const auto &pair : states)
        out.insert(pair.first, liveSourceStateOf(pair.second));
    return out;
}
