#include "effects/isffiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

QString isfNameRuleError(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("empty name");
    if (name.size() > 48)
        return QStringLiteral("name longer than 48 characters");
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') ||
              c == QLatin1Char('_')))
            return QStringLiteral(
                       "name may only contain letters, digits, spaces, '-' and '_' (got '%1')")
                .arg(c);
    }
    if (name.front() == QLatin1Char(' ') || name.back() == QLatin1Char(' '))
        return QStringLiteral("name must not start or end with a space");
    static const char *const kReserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                            "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    for (const char *r : kReserved) {
        if (name.compare(QLatin1String(r), Qt::CaseInsensitive) == 0)
            return QStringLiteral("'%1' is a reserved file name on Windows").arg(name);
    }
    bool digits = true;
    for (const QChar c : name)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digits)
        return QStringLiteral(
            "a name of digits only would collide with the legacy 'isf:<number>' form");
    return {};
}

bool isfTextIsGenerated(const QString &text)
{
    return text.left(600).contains(QLatin1String("Generated in ZOMO"));
}
