#pragma once

#include "engine/effectentry.h"
#include "engine/effectop.h"

#include <QString>

// An entry's parameters read at one time by key, in the units the operation tables use.
class EffectParamReader
{
public:
    EffectParamReader(const EffectEntry &entry, double t) : m_entry(entry), m_t(t) {}

    const EffectEntry &entry() const { return m_entry; }
    double time() const { return m_t; }

    double num(const char *key) const;
    double numOr(const char *key, double fallback) const;
    // Percent as a fraction.
    double pct(const char *key) const { return num(key) / 100.0; }
    double pctOr(const char *key, double fallback) const { return numOr(key, fallback) / 100.0; }
    QString text(const char *key) const;
    bool flag(const char *key) const;
    // Appends the colour parameter's red, green and blue.
    void colour(EffectOpColumns &cols, const char *key) const;

private:
    const EffectEntry &m_entry;
    double m_t;
};
