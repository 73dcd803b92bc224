#include "lighting/pixelprofile.h"

#include <climits>

QString colorOrderText(int code)
{
    for (const auto &row : kColorOrders)
        if (row.code == code)
            return QString::fromLatin1(row.text);
    return QStringLiteral("RGB");
}

int colorOrderFromText(const QString &text)
{
    for (const auto &row : kColorOrders)
        if (text.compare(QLatin1String(row.text), Qt::CaseInsensitive) == 0)
            return row.code;
    return -1;
}

int colorOrderChannels(int code)
{
    for (const auto &row : kColorOrders)
        if (row.code == code)
            return row.channels;
    return 3;
}

QString sampleFilterText(int code)
{
    for (const auto &row : kSampleFilters)
        if (row.code == code)
            return QString::fromLatin1(row.text);
    return QStringLiteral("Box");
}

int sampleFilterFromText(const QString &text)
{
    for (const auto &row : kSampleFilters)
        if (text.compare(QLatin1String(row.text), Qt::CaseInsensitive) == 0)
            return row.code;
    return -1;
}

int PixelProfile::defaultCells() const
{
    if (freeform)
        return 1;
    const qint64 n = qint64(cellsX) * qint64(cellsY);
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : int(n);
}
