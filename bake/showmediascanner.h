#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// Which media files of a show each machine needs, from the show's JSON alone. Files are never
// opened: the caller tells a file's picture size. Whatever the scan cannot place (animation,
// effects, corner pin, adjustment, unknown size, sound, clip lists, any mention outside the
// layer's own media keys) counts as needed.

// Path as written in the show -> its picture size; an invalid or empty size means unknown.
using MediaSizeOf = std::function<QSize(const QString &path)>;

// The files a node does not need, as written, sorted ignoring case; empty for an empty name or
// a node that owns no screen of the show.
QStringList zmNodeSkipSrcs(const QJsonObject &show, const QString &node,
                           const MediaSizeOf &mediaSizeOf);

// The files that appear only outside the master's own screens (and drafts), as written,
// sorted ignoring case.
QStringList zmMasterProxySrcs(const QJsonObject &show, const MediaSizeOf &mediaSizeOf);

// The owner names of the outputs, first appearance first.
QStringList showNodeOwners(const QJsonObject &show);

// offScreen: lower-cased path -> path as written; needed: lower-cased paths; otherStrings
// (optional): every other text of the show, lower-cased.
void scanShowMedia(const QJsonObject &show, const QList<QRectF> &rects,
                   const MediaSizeOf &mediaSizeOf, bool withSound,
                   QHash<QString, QString> &offScreen, QSet<QString> &needed,
                   QSet<QString> *otherStrings);

QList<QRectF> ownedScreenRects(const QJsonObject &show,
                               const std::function<bool(const QString &owner)> &test);
void collectShowStrings(const QJsonValue &value, QSet<QString> &into);
// An object or array when the trimmed text is one, else Null.
QJsonValue parseEmbeddedJson(const QString &text);
bool layerHasEffects(const QJsonObject &layer);
bool layerKeysAnimate(const QString &keys);
bool isLocalMediaPath(const QString &text);
