#pragma once

#include "lighting/mvrrecords.h"

#include <QByteArray>
#include <QString>

// Reads MVR scenes (a zip holding "GeneralSceneDescription.xml" and the fixtures' GDTF files)
// and GDTF fixture types (a zip holding "description.xml"). Read only and stateless; any thread.
// Each reader empties the problem text on success and sets it to the reason on failure.

bool readMvrScene(const QString &path, MvrScene *scene, QString *problem = nullptr);
// The fixture type named by a fixture's gdtfSpec, read from inside the MVR file. True only when
// it was read and has at least one DMX mode.
bool readGdtfType(const QString &mvrPath, const QString &gdtfSpec, GdtfFixtureType *type,
                  QString *problem = nullptr);

bool parseMvrSceneXml(const QByteArray &xml, MvrScene *scene, QString *problem = nullptr);
bool parseGdtfDescription(const QByteArray &xml, GdtfFixtureType *type, QString *problem = nullptr);

// "Universe.Channel" or an absolute address counted from 1; the universe comes out counted from 0.
bool parseMvrAddress(const QString &text, int *universe, int *channel, QString *problem = nullptr);
// The translation (fourth group) of a "{..}{..}{..}{x,y,z}" matrix; false leaves x, y, z alone.
bool parseMvrMatrix(const QString &text, double *x, double *y, double *z);
