#include "media/reloadgeneration.h"

QString stripReloadGeneration(const QString &path)
{
    const qsizetype tag = path.lastIndexOf(QLatin1String("#g"));
    if (tag < 0 || tag + 2 >= path.size())
        return path;
    for (qsizetype i = tag + 2; i < path.size(); ++i) {
        if (path.at(i) < QLatin1Char('0') || path.at(i) > QLatin1Char('9'))
            return path;
    }
    return path.left(tag);
}
