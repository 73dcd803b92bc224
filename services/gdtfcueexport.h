#pragma once

#include "services/cueexportentry.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// A cue list as a GDTF fixture type (data version 1.2): one channel "Cue select" whose value n
// fires cue n, each cue a wheel slot with its name and picture. GUI thread (pictures are drawn
// with the application's default font).

// Writes the ".gdtf" archive at the local path; "" on success, else the reason.
QString exportCuesGdtf(const QString &path, const QString &fixtureName, const QString &showName,
                       const CueExportList &entries);

QString gdtfDescriptionXml(const QString &fixtureName, const QString &showName,
                           const CueExportList &entries);
// Version 5 UUID of the fixture name, upper case without braces: the same name, the same id.
QString gdtfFixtureTypeId(const QString &fixtureName);
// ".", "," and ":" become blanks, white space is simplified, and nothing left gives "Cue".
QString gdtfSafeName(const QString &text);
// PNG of a size x size slot picture: the picture fitted and centred, or without one a dark disc
// with the number.
QByteArray cueSlotImage(const QImage &picture, int number, int size);
