#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// The rules of the pre-show check that need no interface objects: which media a show uses,
// what is wrong with one file, whether a refresh rate suits the show's rate, and the summary.
class PreflightRules
{
public:
    struct Row {
        int level = 0;
        QString text;
        QString icon; // empty: the icon of the level
    };

    struct CueUse {
        QString label; // the cue's label, a blank and its name
        QString snap;  // its layer snapshot
    };

    struct Media {
        QString path;
        QStringList used;
        bool rev = false;
    };

    // Every file or URL the cues play, each once, in first-use order.
    static QList<Media> mediaQueue(const QList<CueUse> &cues);
    // A path without its reload suffix ("#g" and digits at the end).
    static QString basePath(const QString &path);
    static bool isGenerated(const QString &path);
    static bool isUrl(const QString &path);
    static bool isPicture(const QString &path);
    static bool isHap(const QString &description);
    // The first number followed by "fps" in a probe description; 0 when none.
    static double fpsOf(const QString &description);
    static QString fileBase(const QString &path);

    // The row of one media file. `exists` and `description` are what the file system and the
    // probe said; a live input is never looked at.
    static Row mediaRow(const Media &item, bool exists, const QString &description, double projectFps);

    static bool hzIsCleanMultiple(double hz, double fps);
    static Row summary(int nOk, int nWarn, int nErr);
    static QString levelIcon(int level);
};
