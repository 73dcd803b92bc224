#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// The show document cut into the parts whose saved state the unsaved-changes check compares,
// one text per part (the cue rows one text per row), and the phrases that name the parts that
// differ. Built from the document as the show file would hold it.
class DirtyParts
{
public:
    // The cue rows without their thumbnails; compared as values, written as text only for the
    // log and for readers of the parts.
    QList<QVariant> cueRows;
    QMap<QString, QString> texts; // every other part by name

    // routeTxFields: the slice fields of the live route transform, left out of the outputs part.
    static DirtyParts fromDocument(const QJsonObject &doc, int routeTxRev,
                                   const QStringList &routeTxFields);

    // The parts after the cue rows, in the order their phrases are listed.
    static const QStringList &partOrder();
    static QString phraseFor(const QString &part);

    // Positions, up to the longer list, at which the two lists hold different texts.
    static int cueDiffCount(const QStringList &a, const QStringList &b);
    static int cueDiffCount(const QList<QVariant> &a, const QList<QVariant> &b);
    static QString rowText(const QVariant &row);
    // What differs between baseline and now, in order; the cue rows first.
    static QStringList phrases(const DirtyParts &baseline, const DirtyParts &now);
    // The log detail of a fresh difference in the cue rows or the settings; "" when neither
    // differs.
    static QString detail(const DirtyParts &baseline, const DirtyParts &now);
    // "  <what> differs at char p: saved='…' now='…'" for two texts that differ.
    static QString spanDetail(const QString &what, const QString &saved, const QString &now);

    QVariantMap toMap() const;
};
