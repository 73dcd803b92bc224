#pragma once

#include "bake/screensetup.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Plans how one video is cut into one file per screen, screen group or output. Pure
// computation: it touches no file and never fails; problems become the plan's error or notes.

struct SplitPiece {
    QString name;
    QString file;
    qint32 x = 0, y = 0, w = 0, h = 0;
    qint32 cropW = 0, cropH = 0, scaleW = 0, scaleH = 0;
    qint32 padX = 0, padY = 0, sliceW = 0, sliceH = 0;
    bool skip = false;
};

struct SplitPlan {
    qint32 compW = 0;
    qint32 compH = 0;
    QList<SplitPiece> pieces;
    QStringList notes;
    QString error;
    qint32 tgtW = 0;
    qint32 tgtH = 0;
};

// unit: 0 per screen, 1 per screen group, 2 per output; fit: 0 Fit, 1 Fill, 2 Stretch, 3 1:1.
SplitPlan planSplit(const QJsonObject &setup, int unit, int panoW, int panoH, const QString &prefix,
                    int fit, const QStringList &skip);

// The plan map of seven keys the interface, the bake engine and the split read.
QVariantMap planToMap(const SplitPlan &plan);

// A plan that only carries an error (the setup could not be read).
SplitPlan unreadableSetupPlan(const QString &error);

// Parses the setup (a leading byte-order mark dropped) and plans, unit and fit clamped.
SplitPlan planFromJson(const QByteArray &json, int unit, int panoW, int panoH,
                       const QString &prefix, int fit, const QStringList &skip);

// A file name unique in `used` (compared lower-cased), the prefix joined by "_".
QString pieceFileName(QSet<QString> &used, const QString &prefix, const QString &name);

// A text that is safe as a file or folder name on every system the show travels to.
QString cleanPieceName(const QString &text);
