#pragma once

#include "ml/zmmlsession.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <map>

struct BakeJob;

// What the vision runs share: where their pictures are, how their failures end the summary line,
// the model run's input tensor and an offline render kept in memory.

// A run's closing or precondition line: into the log and onto standard output (where ctest reads
// it), printf-style.
void sayVisionLine(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

// The argument right after `option` unless it is missing or begins with "--"; else "../tests/ml"
// beside the program.
QString visionDataFolder(const QStringList &args, const QString &option);
// The program's folder followed by `relative`, cleaned.
QString programRelative(const QString &relative);
// "" without failures, else " · " and the failures joined by " · ".
QString visionFailurePart(const QStringList &failures);
// A 256 x 256 RGB picture as the pose landmark model's input: dims 1, 256, 256, 3, each byte / 255.
MlTensor tensorFromImage256(const QImage &picture);

// One layer of an offline render: its deck layer block (34 numbers), its source and its effect
// list in the interface's form ([{"fxops": [...]}] or empty).
struct BakeLayer {
    QList<double> packed;
    QByteArray source;
    QVariantList fx;
};
// Renders frames (each a list of layers, bottom first) of width x height at 25 fps on this thread
// and keeps every frame in memory (RGBA rows); false with the bake's error text.
bool bakeInMemory(const QList<QList<BakeLayer>> &frames, int width, int height,
                  std::map<int, QByteArray> *captured, QString *error);
