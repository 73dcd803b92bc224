#include "text/titlefailures.h"

#include <QDateTime>
#include <QtGlobal>

namespace
{

constexpr qsizetype maxRememberedKeys = 256;
constexpr qint64 retryAfterMs = 2000;

} // namespace

void noteTitleFailure(TitleFailures &record, const QByteArray &key, const TextStyle &style,
                      const char *who)
{
    noteTitleFailure(record, key, style, who, QDateTime::currentMSecsSinceEpoch());
}

void noteTitleFailure(TitleFailures &record, const QByteArray &key, const TextStyle &style,
                      const char *who, qint64 nowMs)
{
    const bool known = record.lastFailureMs.contains(key);
    // A record that grew past its limit starts over rather than growing with every title.
    if (record.lastFailureMs.size() > maxRememberedKeys)
        record.lastFailureMs.clear();
    record.lastFailureMs.insert(key, nowMs);
    if (known || style.text.trimmed().isEmpty())
        return;
    QString shown = style.text.left(40);
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    qWarning("[text] %s: the title \"%s\" (size %.0f) could not be drawn - it stays off screen; "
             "retrying every 2 s. Make it smaller.",
             who ? who : "", shown.toUtf8().constData(), style.size);
}

bool titleFailedRecently(const TitleFailures &record, const QByteArray &key)
{
    return titleFailedRecently(record, key, QDateTime::currentMSecsSinceEpoch());
}

bool titleFailedRecently(const TitleFailures &record, const QByteArray &key, qint64 nowMs)
{
    const auto it = record.lastFailureMs.constFind(key);
    return it != record.lastFailureMs.constEnd() && nowMs - it.value() < retryAfterMs;
}
