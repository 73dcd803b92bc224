#pragma once

#include "engine/effectopcode.h"

#include <QtGlobal>

// One compiled effect operation as the executor runs it.
struct EffectOpRecord {
    static constexpr int kColCount = 96;

    EffectOpCode code = EffectOpCode::BrightContrast; // any 32-bit value, as the op map gave it
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float cols[kColCount] = {}; // values beyond those given stay 0
    quint32 key = 0;            // fx index * 64 + 64 + position among the entry's records

    bool operator==(const EffectOpRecord &other) const = default;
};
