#pragma once

#include "qml/aitoolbranch.h"

#include <QDateTime>
#include <QString>

// The effect shader tools: the dialect and worked patterns a model reads before writing, and
// reading, writing and deleting the generated shaders of the effect library.
class AiShaderTools
{
public:
    static void addTo(AiToolTable &table);

    // The provenance written into a generated shader's file.
    static QString originText(const QString &modelId, const QDateTime &utcNow,
                              const QString &prompt);
};
