#include "effects/effectparamreader.h"

#include "effects/effectparams.h"

double EffectParamReader::num(const char *key) const
{
    return paramNumber(m_entry, m_t, QLatin1String(key));
}

double EffectParamReader::numOr(const char *key, double fallback) const
{
    return paramNumberOr(m_entry, m_t, QLatin1String(key), fallback);
}

QString EffectParamReader::text(const char *key) const
{
    return paramText(m_entry, QLatin1String(key));
}

bool EffectParamReader::flag(const char *key) const
{
    return paramFlag(m_entry, QLatin1String(key));
}

void EffectParamReader::colour(EffectOpColumns &cols, const char *key) const
{
    appendColourParam(cols, m_entry, QLatin1String(key));
}
