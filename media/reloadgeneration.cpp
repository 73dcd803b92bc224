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

QByteArray stripReloadGeneration(const QByteArray &utf8Path)
{
    const qsizetype tag = utf8Path.lastIndexOf("#g");
    if (tag < 0 || tag + 2 >= utf8Path.size())
        return utf8Path;
    for (qsizetype i = tag + 2; i < utf8Path.size(); ++i) {
        if (utf8Path.at(i) < '0' || utf8Path.at(i) > '9')
            return utf8Path;
    }
    return utf8Path.left(tag);
}
