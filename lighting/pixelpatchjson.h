#pragma once

#include "lighting/pixelpatch.h"

#include <QJsonObject>
#include <QString>

// The patch JSON: what the show file stores and the pixel output service reads. Writers never
// fail; the text form is compact with sorted keys, so write-read-write gives identical bytes.
QJsonObject patchToJson(const PixelPatch &patch);
QJsonObject profileToJson(const PixelProfile &profile);
QJsonObject fixtureToJson(const PixelFixture &fixture);
QJsonObject nodeToJson(const PixelNode &node);
// Compact UTF-8 text of patchToJson.
QString patchJsonText(const PixelPatch &patch);

// Reads patch text; the target is written only on success. An empty text is an empty patch.
bool readPatchJson(const QString &text, PixelPatch *target = nullptr, QString *problem = nullptr);
// On failure: the empty default patch, with the problem set.
PixelPatch patchFromJson(const QJsonObject &object, QString *problem = nullptr);
// On failure: a default profile with an empty id.
PixelProfile profileFromJson(const QJsonObject &object, QString *problem = nullptr);
// Absent or mistyped keys take their defaults; never fail.
PixelFixture fixtureFromJson(const QJsonObject &object);
PixelNode nodeFromJson(const QJsonObject &object);
