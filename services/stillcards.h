#pragma once

#include <QString>
#include <QVariantMap>

// Generated pictures of the media bin: solids (one colour) and test cards (the standard card
// or a two-colour pattern). Each is a PNG that carries its recipe in a text entry, "zomoSolid"
// (the colour as "#RRGGBB") or "zomoTestCard" (compact JSON of the arguments as passed), so a
// dialog can be reopened with the values a picture was made with. Paths are local paths. The
// makers return the empty text or an error text; the readers give an empty map for anything
// that is not such a picture.

// `hex` is any colour text the colour parser accepts; its alpha is dropped. 1..16384 px a side.
QString makeSolidFile(const QString &outPng, const QString &hex, int w, int h);
// "hex" (as stored), "w" and "h"; read without decoding the pixels.
QVariantMap readSolidInfo(const QString &path);

// Pattern below 1 is the standard card, otherwise a pattern of the test-pattern painter.
// 16..16384 px a side.
QString makeTestCardFile(const QString &outPng, int pattern, int w, int h, int cellW, int cellH,
                         const QString &colA, const QString &colB, const QString &label);
// The recipe keys ("pattern", "cellW", "cellH", "colA", "colB", "label") when the stored
// recipe reads as a JSON object, and always "w" and "h" when a recipe is present.
QVariantMap readTestCardInfo(const QString &path);
