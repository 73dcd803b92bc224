#include "qml/arithmeticentry.h"

#include "core/qmltypes.h"

#include <cmath>
#include <limits>
#include <vector>

ZM_QML_TYPE(ArithmeticEntry);

namespace
{

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

struct Token {
    char op = 0; // 0 for a number
    double value = 0;
};

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isOperator(QChar c)
{
    const char16_t u = c.unicode();
    return u == '+' || u == '-' || u == '*' || u == '/' || u == '(' || u == ')';
}

// Splits the text into numbers and operators; white space may stand between them, anything
// else (a letter, a percent sign, a point without digits after it) makes the entry invalid.
bool tokenize(const QString &text, std::vector<Token> &out)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (isOperator(c)) {
            out.push_back({char(c.unicode()), 0});
            ++i;
            continue;
        }
        const qsizetype start = i;
        if (isDigit(c)) {
            while (i < n && isDigit(text[i]))
                ++i;
            if (i < n && text[i] == u'.') {
                ++i;
                while (i < n && isDigit(text[i]))
                    ++i;
            }
        } else if (c == u'.' && i + 1 < n && isDigit(text[i + 1])) {
            ++i;
            while (i < n && isDigit(text[i]))
                ++i;
        } else {
            return false;
        }
        // "5." and ".5" are numbers here; the parser below wants digits on both sides, and
        // must not follow the process locale's decimal separator.
        QByteArray digits = text.mid(start, i - start).toLatin1();
        if (digits.endsWith('.'))
            digits.chop(1);
        if (digits.startsWith('.'))
            digits.prepend('0');
        bool ok = false;
        const double value = digits.toDouble(&ok);
        // Digits only, so a failed conversion is a number too large for a double.
        out.push_back({0, ok ? value : std::numeric_limits<double>::infinity()});
    }
    return true;
}

class Parser
{
public:
    static constexpr int kMaxNesting = 100;

    explicit Parser(const std::vector<Token> &tokens) : m_tokens(tokens) {}

    double parse()
    {
        const double v = expression();
        if (m_pos != m_tokens.size() || m_unclosed || m_tooDeep)
            return notANumber;
        return v;
    }

private:
    bool at(char op) const { return m_pos < m_tokens.size() && m_tokens[m_pos].op == op; }

    double expression()
    {
        double v = term();
        while (at('+') || at('-')) {
            const char op = m_tokens[m_pos++].op;
            const double rhs = term();
            v = op == '+' ? v + rhs : v - rhs;
        }
        return v;
    }

    double term()
    {
        double v = factor();
        while (at('*') || at('/')) {
            const char op = m_tokens[m_pos++].op;
            const double rhs = factor();
            v = op == '*' ? v * rhs : v / rhs;
        }
        return v;
    }

    double factor()
    {
        // Signs are counted rather than recursed into, so a long run of them costs no stack.
        bool negative = false;
        while (at('-') || at('+'))
            negative ^= m_tokens[m_pos++].op == '-';
        const double v = primary();
        return negative ? -v : v;
    }

    double primary()
    {
        if (m_pos >= m_tokens.size())
            return notANumber;
        const Token &t = m_tokens[m_pos];
        if (t.op == 0) {
            ++m_pos;
            return t.value;
        }
        if (t.op == '(') {
            // Each level is a few stack frames; a pasted wall of "(" must not run out of stack.
            if (m_depth >= kMaxNesting) {
                m_tooDeep = true;
                m_pos = m_tokens.size();
                return notANumber;
            }
            ++m_pos;
            ++m_depth;
            const double v = expression();
            --m_depth;
            if (at(')'))
                ++m_pos;
            else
                m_unclosed = true;
            return v;
        }
        // An operator or ")" where a number belongs.
        return notANumber;
    }

    const std::vector<Token> &m_tokens;
    size_t m_pos = 0;
    int m_depth = 0;
    bool m_unclosed = false;
    bool m_tooDeep = false;
};

} // namespace

ArithmeticEntry::ArithmeticEntry(QObject *parent) : QObject(parent) {}

double ArithmeticEntry::evaluateExpression(const QString &expr)
{
    std::vector<Token> tokens;
    if (!tokenize(expr, tokens) || tokens.empty())
        return notANumber;
    const double v = Parser(tokens).parse();
    return std::isfinite(v) ? v : notANumber;
}

double ArithmeticEntry::evaluate(const QString &text, const QString &curText, double cur)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    if (t.isEmpty())
        return cur;
    const QChar first = t.front();
    if (first == u'+' || first == u'-' || first == u'*' || first == u'/')
        t.prepend(curText);
    return evaluateExpression(t);
}

QJSValue ArithmeticEntry::evalNum(const QJSValue &text, const QJSValue &cur) const
{
    QString t = text.toString().trimmed();
    t.replace(u',', u'.');
    if (t.isEmpty())
        return cur;
    return QJSValue(evaluate(t, cur.toString(), cur.toNumber()));
}
