#pragma once

#include "engine/effectentry.h"
#include "engine/effectop.h"
#include "engine/effectopcode.h"

#include <QColor>
#include <QString>


#include <cmath>
#include <type_traits>

// Readers of an effect entry's parameters at a time on the layer's clock. None has side
// effects, so a type may read its parameters in any order.

// 0 when absent; else the automation's value (or the static number) plus the audio band's
// level times the amount when a band and an amount are set and an audio engine runs.
double paramNumber(const EffectEntry &entry, double t, const QString &key);
// paramNumber when the key is present, else the fallback.
double paramNumberOr(const EffectEntry &entry, double t, const QString &key, double fallback);
// The text; empty when absent or not a text.
QString paramText(const EffectEntry &entry, const QString &key);
// The text when present and a text, else "#000000".
QString paramColour(const EffectEntry &entry, const QString &key);
// False when absent; a text is on when not empty, a number when not 0 (static value only).
bool paramFlag(const EffectEntry &entry, const QString &key);
bool hasParam(const EffectEntry &entry, const QString &key);

// An operation: the code, a1..a3 and the columns given (none when the list is empty).
EffectOp makeEffectOp(EffectOpCode code, double a1, double a2, double a3,
                      const EffectOpColumns &cols = {});

// Red, green and blue of a colour as the renderers take them: single precision, 0..1; an
// invalid colour gives black.
void appendRgbCols(EffectOpColumns &cols, const QColor &colour);
// The same for a colour text ("#RRGGBB"); a text that names no colour gives black.
void appendColourCols(EffectOpColumns &cols, const QString &text);
// The same for a colour parameter read with paramColour.
void appendColourParam(EffectOpColumns &cols, const EffectEntry &entry, const QString &key);

// Rounds to the nearest integer, halves away from zero.
inline double roundHalfAway(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// One effect type of a family and the function that builds its operation from `Args`.
template <typename... Args> struct EffectOpRow
{
    const char *type;
    EffectOp (*build)(Args...);
};

// Builds the operation of `type` with the family's row for it; false when no row names it.
template <typename... Args, std::size_t N>
bool buildFromRows(const QString &type, const EffectOpRow<Args...> (&rows)[N], EffectOp &out,
                   std::type_identity_t<Args>... args)
{
    for (const EffectOpRow<Args...> &row : rows) {
        if (type == QLatin1String(row.type)) {
            out = row.build(args...);
            return true;
        }
    }
    return false;
}
