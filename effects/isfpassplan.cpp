#include "effects/isfpassplan.h"

#include <cmath>

namespace
{

// Recursive descent over the text, without tokens or a tree: the plan is evaluated per frame.
class IsfExprParser
{
public:
    IsfExprParser(const QString &text, const QList<IsfInput> &inputs, const float *values,
                  int valueCount, double width, double height)
        : m_text(text), m_inputs(inputs), m_values(values), m_valueCount(valueCount),
          m_width(width), m_height(height)
    {
    }

    bool ok() const { return m_ok; }
    bool atEnd()
    {
        skipSpace();
        return m_pos >= m_text.size();
    }

    double sum()
    {
        double v = product();
        for (;;) {
            skipSpace();
            if (peek() == QLatin1Char('+')) {
                ++m_pos;
                v += product();
            } else if (peek() == QLatin1Char('-')) {
                ++m_pos;
                v -= product();
            } else {
                return v;
            }
        }
    }

private:
    QChar peek() const { return m_pos < m_text.size() ? m_text[m_pos] : QChar(); }
    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    double fail()
    {
        m_ok = false;
        return 0.0;
    }

    double product()
    {
        double v = signedValue();
        for (;;) {
            skipSpace();
            if (peek() == QLatin1Char('*')) {
                ++m_pos;
                v *= signedValue();
            } else if (peek() == QLatin1Char('/')) {
                ++m_pos;
                const double d = signedValue();
                v = std::fabs(d) < 1e-9 ? 0.0 : v / d;
            } else {
                return v;
            }
        }
    }

    double signedValue()
    {
        skipSpace();
        if (peek() == QLatin1Char('-')) {
            ++m_pos;
            return -signedValue();
        }
        if (peek() == QLatin1Char('+'))
            ++m_pos;
        return primary();
    }

    static bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

    double primary()
    {
        skipSpace();
        if (m_pos >= m_text.size())
            return fail();
        const QChar c = peek();
        if (c == QLatin1Char('(')) {
            ++m_pos;
            const double v = sum();
            skipSpace();
            if (peek() != QLatin1Char(')')) {
                m_ok = false;
                return v;
            }
            ++m_pos;
            return v;
        }
        if (c.isDigit() || c == QLatin1Char('.')) {
            const qsizetype start = m_pos;
            while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == '.'))
                ++m_pos;
            bool ok = false;
            const double v = m_text.mid(start, m_pos - start).toDouble(&ok);
            return ok ? v : fail();
        }
        bool dollar = false;
        if (c == QLatin1Char('$')) {
            dollar = true;
            ++m_pos;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isNameChar(m_text[m_pos]))
            ++m_pos;
        const QString name = m_text.mid(start, m_pos - start);
        if (name.isEmpty())
            return fail();
        skipSpace();
        if (!dollar && peek() == QLatin1Char('('))
            return call(name.toLower());
        if (name.compare(QLatin1String("WIDTH"), Qt::CaseInsensitive) == 0)
            return m_width;
        if (name.compare(QLatin1String("HEIGHT"), Qt::CaseInsensitive) == 0)
            return m_height;
        for (int i = 0; i < m_inputs.size(); ++i) {
            if (m_inputs[i].name == name) {
                if (m_values && i < m_valueCount)
                    return double(m_values[size_t(i) * 4]);
                return m_inputs[i].defaultValue;
            }
        }
        return fail();
    }

    double call(const QString &name)
    {
        ++m_pos; // "("
        QList<double> args;
        skipSpace();
        if (peek() == QLatin1Char(')')) {
            ++m_pos;
        } else {
            for (;;) {
                args.append(sum());
                skipSpace();
                if (peek() == QLatin1Char(',')) {
                    ++m_pos;
                    continue;
                }
                if (peek() == QLatin1Char(')')) {
                    ++m_pos;
                    break;
                }
                return fail();
            }
        }
        const qsizetype n = args.size();
        if ((name == QLatin1String("max") || name == QLatin1String("min")) && n == 2)
            return name == QLatin1String("max") ? std::max(args[0], args[1])
                                                : std::min(args[0], args[1]);
        if (name == QLatin1String("floor") && n == 1)
            return std::floor(args[0]);
        if (name == QLatin1String("ceil") && n == 1)
            return std::ceil(args[0]);
        if (name == QLatin1String("abs") && n == 1)
            return std::fabs(args[0]);
        if (name == QLatin1String("sqrt") && n == 1)
            return args[0] > 0.0 ? std::sqrt(args[0]) : 0.0;
        if (name == QLatin1String("pow") && n == 2)
            return std::pow(args[0], args[1]);
        if (name == QLatin1String("mod") && n == 2) {
            if (!(std::fabs(args[1]) > 1e-9))
                return fail();
            return std::fmod(args[0], args[1]);
        }
        return fail();
    }

    const QString &m_text;
    const QList<IsfInput> &m_inputs;
    const float *m_values;
    int m_valueCount;
    double m_width;
    double m_height;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

int rounded(double v)
{
    return int(v + 0.5);
}

} // namespace

int evalIsfSizeExpression(const QString &text, double width, double height, double fallback,
                          const QList<IsfInput> &inputs, const float *values, int valueCount)
{
    if (text.trimmed().isEmpty())
        return rounded(fallback);
    IsfExprParser parser(text, inputs, values, valueCount, width, height);
    const double v = parser.sum();
    if (!parser.ok() || !parser.atEnd())
        return rounded(fallback);
    if (v >= 1.0)
        return rounded(std::min(v, double(kIsfMaxBufferSide)));
    return 1;
}

QList<IsfPassStep> isfPassPlan(const IsfShaderEntry &entry, int w, int h, const float *values,
                               int valueCount)
{
    QList<IsfPassStep> plan;
    if (!entry.error.isEmpty())
        return plan;
    if (entry.passes.isEmpty()) {
        plan.append({-1, 0, 0, w, h});
        return plan;
    }
    for (const IsfPass &pass : entry.passes) {
        IsfPassStep step{pass.targetIndex, quint8(pass.persistent ? 1 : 0),
                         quint8(pass.isFloat ? 1 : 0), w, h};
        if (pass.targetIndex >= 0) {
            step.width =
                evalIsfSizeExpression(pass.widthExpr, w, h, w, entry.inputs, values, valueCount);
            step.height =
                evalIsfSizeExpression(pass.heightExpr, w, h, h, entry.inputs, values, valueCount);
        }
        plan.append(step);
    }
    return plan;
}

QList<float> isfDefaultParamValues(const IsfShaderEntry &entry)
{
    QList<float> values;
    values.reserve(entry.inputs.size() * 4);
    for (const IsfInput &in : entry.inputs) {
        if (in.type == QLatin1String("color") || in.type == QLatin1String("point2D")) {
            for (float f : in.vec)
                values.append(f);
        } else {
            values << float(in.defaultValue) << 0.0f << 0.0f << 0.0f;
        }
    }
    return values;
}
