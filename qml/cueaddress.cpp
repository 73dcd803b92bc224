#include "qml/cueaddress.h"

#include <QRegularExpression>

QString CueAddress::pad(int n)
{
    return n >= 0 && n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n);
}

QString CueAddress::format(int tabNum, int cueNum)
{
    return QString::number(tabNum) + QLatin1Char('-') + pad(cueNum);
}

std::optional<std::pair<int, int>> CueAddress::parse(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(?:(\\d{1,6})\\s*-\\s*)?(\\d{1,6})\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int tab = m.captured(1).isEmpty() ? 1 : m.captured(1).toInt();
    const int cue = m.captured(2).toInt();
    if (tab < 1 || cue < 1)
        return std::nullopt;
    return std::make_pair(tab, cue);
}
