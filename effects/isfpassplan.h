#pragma once

#include "effects/isfshaderentry.h"

#include <QList>
#include <QString>

// One step of a pass plan: where a pass draws and at what size.
struct IsfPassStep {
    int target = -1; // pass buffer index, -1 for the effect's output
    quint8 persistent = 0;
    quint8 isFloat = 0;
    int width = 0;
    int height = 0;
    bool operator==(const IsfPassStep &) const = default;
};

inline constexpr int kIsfMaxBufferSide = 16384;

// Evaluates a pass's WIDTH or HEIGHT expression ("$WIDTH/4", "max(1.0, $HEIGHT/4)", an input's
// name...) with the given render size and parameter values (four floats per input, or none).
// Empty or unreadable text gives the fallback; results are clamped to 1..16384.
int evalIsfSizeExpression(const QString &text, double width, double height, double fallback,
                          const QList<IsfInput> &inputs, const float *values, int valueCount);

// The passes of `entry` at w x h: one output step for a shader without passes, an empty plan
// for an entry with an error.
QList<IsfPassStep> isfPassPlan(const IsfShaderEntry &entry, int w, int h, const float *values,
                               int valueCount);

// Four floats per input at its defaults: the vec of colours and points, else the value, 0, 0, 0.
QList<float> isfDefaultParamValues(const IsfShaderEntry &entry);
