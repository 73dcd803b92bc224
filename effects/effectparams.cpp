#include "effects/effectparams.h"

#include "media/audiobands.h"

double paramNumber(const EffectEntry &entry, double t, const QString &key)
{
    const EffectParam *p = entry.param(key);
    if (!p)
        return 0.0;
    const double base =
        p->automation.active() ? p->automation.value(KeyTrack::V, t) : p->value;
    if (p->audioBand > 0 && p->audioAmount != 0) {
        if (const std::optional<float> level = audioBandLevel(p->audioBand))
            return base + double(*level) * p->audioAmount;
    }
    return base;
}

double paramNumberOr(const EffectEntry &entry, double t, const QString &key, double fallback)
{
    return entry.param(key) ? paramNumber(entry, t, key) : fallback;
}

QString paramText(const EffectEntry &entry, const QString &key)
{
    const EffectParam *p = entry.param(key);
    return p && p->isText ? p->text : QString();
}

QString paramColour(const EffectEntry &entry, const QString &key)
{
    const EffectParam *p = entry.param(key);
    return p && p->isText ? p->text : QStringLiteral("#000000");
}

bool paramFlag(const EffectEntry &entry, const QString &key)
{
    const EffectParam *p = entry.param(key);
    if (!p)
        return false;
    return p->isText ? !p->text.isEmpty() : p->value != 0.0;
}

bool hasParam(const EffectEntry &entry, const QString &key)
{
    return entry.param(key) != nullptr;
}

EffectOp makeEffectOp(EffectOpCode code, double a1, double a2, double a3,
                      const EffectOpColumns &cols)
{
    EffectOp op;
    op.code = code;
    op.a1 = a1;
    op.a2 = a2;
    op.a3 = a3;
    op.cols = cols;
    return op;
}

void appendRgbCols(EffectOpColumns &cols, const QColor &colour)
{
    if (!colour.isValid()) {
        cols << 0.0f << 0.0f << 0.0f;
        return;
    }
    cols << float(colour.redF()) << float(colour.greenF()) << float(colour.blueF());
}

void appendColourCols(EffectOpColumns &cols, const QString &text)
{
    appendRgbCols(cols, QColor::fromString(text));
}

void appendColourParam(EffectOpColumns &cols, const EffectEntry &entry, const QString &key)
{
    appendColourCols(cols, paramColour(entry, key));
}
