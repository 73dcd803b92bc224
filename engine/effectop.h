#pragma once

#include "engine/effectoprecord.h"

#include <QList>
#include <QtGlobal>

// One number of an operation as the effect compiler wrote it. The precision it was written in is
// kept: the interface reads the operations back as maps, where colour slots are single precision.
struct EffectOpNumber {
    enum class Kind : quint8 { Double, Float, Int };

    double value = 0.0;
    Kind kind = Kind::Double;

    EffectOpNumber() = default;
    EffectOpNumber(double v) : value(v) {}
    EffectOpNumber(float v) : value(double(v)), kind(Kind::Float) {}
    EffectOpNumber(int v) : value(double(v)), kind(Kind::Int) {}

    bool operator==(const EffectOpNumber &other) const = default;
};

using EffectOpColumns = QList<EffectOpNumber>;

// One compiled effect operation {t, a1, a2, a3, cols} at full precision, as the effect compiler
// builds it. The executor's single-precision form is made from it once, when a deck command is
// taken in.
struct EffectOp {
    EffectOpCode code = EffectOpCode::BrightContrast; // any 32-bit value, as the op map gave it
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    EffectOpColumns cols; // only the numbers given

    // The executor's record: the numbers as single precision, the first 96 columns, the key.
    EffectOpRecord record(quint32 key) const
    {
        EffectOpRecord r;
        r.code = code;
        r.a1 = float(a1);
        r.a2 = float(a2);
        r.a3 = float(a3);
        for (qsizetype k = 0; k < cols.size() && k < EffectOpRecord::kColCount; ++k)
            r.cols[k] = float(cols[k].value);
        r.key = key;
        return r;
    }

    bool operator==(const EffectOp &other) const = default;
};
