#include "effects/effectparams.h"

double paramNumber(const EffectEntry &entry, double t, const QString &key)
{
    const EffectParam *p = entry.param(key);
    if (!p)
        return 0.0;
    const double base =
        p->automation.active() ? p->automation.value(KeyTrack::V, t) : p->value;
    // No audio engine runs in this build's processes that compile effects, so a band adds
    // nothing; the base value stands.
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

QVariantMap makeEffectOp(EffectOpCode code, double a1, double a2, double a3,
                         const QVariantList &cols)
{
    QVariantMap op{{QStringLiteral("t"), qint32(code)},
                   {QStringLiteral("a1"), a1},
                   {QStringLiteral("a2"), a2},
                   {QStringLiteral("a3"), a3}};
    if (!cols.isEmpty())
        op.insert(QStringLiteral("cols"), cols);
    return op;
}

void appendRgbCols(QVariantList &cols, const QColor &colour)
{
    if (!colour.isValid()) {
        cols << 0.0f << 0.0f << 0.0f;
        return;
    }
    cols << float(colour.redF()) << float(colour.greenF()) << float(colour.blueF());
}

void appendColourCols(QVariantList &cols, const QString &text)
{
    appendRgbCols(cols, QColor::fromString(text));
}

void appendColourParam(QVariantList &cols, const EffectEntry &entry, const QString &key)
{
    appendColourCols(cols, paramColour(entry, key));
}
