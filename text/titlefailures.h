#pragma once

#include "text/textstyle.h"

#include <QByteArray>
#include <QHash>

// One renderer's record of titles that could not be drawn, so that a failing title is tried
// again no more often than every 2 s and warns only once. Used on its renderer's thread only.
struct TitleFailures
{
    QHash<QByteArray, qint64> lastFailureMs;
};

// Records a failure of the key at nowMs (the clock when omitted) and warns the first time.
void noteTitleFailure(TitleFailures &record, const QByteArray &key, const TextStyle &style,
                      const char *who);
void noteTitleFailure(TitleFailures &record, const QByteArray &key, const TextStyle &style,
                      const char *who, qint64 nowMs);

// True when the key failed less than 2000 ms before nowMs (the clock when omitted).
bool titleFailedRecently(const TitleFailures &record, const QByteArray &key);
bool titleFailedRecently(const TitleFailures &record, const QByteArray &key, qint64 nowMs);
