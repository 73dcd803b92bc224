#include "qml/jsonrewrite.h"

namespace
{

class Scanner
{
public:
    Scanner(QStringView text, const JsonRewrite::Visitor *visit) : m_s(text), m_visit(visit) {}

    bool run()
    {
        if (!value(0))
            return false;
        skipSpace();
        if (m_pos != m_s.size())
            return false;
        if (m_changed)
            flush(m_pos);
        return true;
    }

    bool changed() const { return m_changed; }
    QString take() { return m_changed ? std::move(m_out) : m_s.toString(); }

private:
    void skipSpace()
    {
        while (m_pos < m_s.size()) {
            const char16_t c = m_s[m_pos].unicode();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }

    // Copies the untouched text up to end into the output.
    void flush(qsizetype end)
    {
        if (m_visit && end > m_copied)
            m_out.append(m_s.mid(m_copied, end - m_copied));
        m_copied = end;
    }

    void scalar(qsizetype start)
    {
        if (!m_visit)
            return;
        const QStringView raw = m_s.mid(start, m_pos - start);
        std::optional<QString> repl = (*m_visit)(m_path, raw);
        if (!repl)
            return;
        if (!m_changed) {
            m_changed = true;
            m_out.reserve(m_s.size() + repl->size() + 16);
        }
        flush(start);
        m_out.append(*repl);
        m_copied = m_pos;
    }

    bool string()
    {
        if (m_pos >= m_s.size() || m_s[m_pos] != u'"')
            return false;
        ++m_pos;
        while (m_pos < m_s.size()) {
            const char16_t c = m_s[m_pos].unicode();
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++m_pos;
                if (m_pos >= m_s.size())
                    return false;
                const char16_t e = m_s[m_pos].unicode();
                if (e == 'u') {
                    if (m_pos + 4 >= m_s.size())
                        return false;
                    for (int k = 1; k <= 4; ++k) {
                        if (!isHex(m_s[m_pos + k].unicode()))
                            return false;
                    }
                    m_pos += 4;
                } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                           e != 'r' && e != 't') {
                    return false;
                }
            }
            ++m_pos;
        }
        return false;
    }

    static bool isHex(char16_t c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool digits()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_s.size() && m_s[m_pos] >= u'0' && m_s[m_pos] <= u'9')
            ++m_pos;
        return m_pos > start;
    }

    bool number()
    {
        if (m_s[m_pos] == u'-')
            ++m_pos;
        if (m_pos >= m_s.size())
            return false;
        if (m_s[m_pos] == u'0')
            ++m_pos;
        else if (!digits())
            return false;
        if (m_pos < m_s.size() && m_s[m_pos] == u'.') {
            ++m_pos;
            if (!digits())
                return false;
        }
        if (m_pos < m_s.size() && (m_s[m_pos] == u'e' || m_s[m_pos] == u'E')) {
            ++m_pos;
            if (m_pos < m_s.size() && (m_s[m_pos] == u'+' || m_s[m_pos] == u'-'))
                ++m_pos;
            if (!digits())
                return false;
        }
        return true;
    }

    bool literal(QLatin1StringView word)
    {
        if (m_s.mid(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    bool value(int depth)
    {
        skipSpace();
        if (m_pos >= m_s.size())
            return false;
        const qsizetype start = m_pos;
        const char16_t c = m_s[m_pos].unicode();
        bool ok = false;
        if (c == '{' || c == '[') {
            if (depth >= JsonRewrite::maxDepth)
                return false;
            return c == '{' ? object(depth + 1) : array(depth + 1);
        }
        if (c == '"')
            ok = string();
        else if (c == 't')
            ok = literal(QLatin1StringView("true"));
        else if (c == 'f')
            ok = literal(QLatin1StringView("false"));
        else if (c == 'n')
            ok = literal(QLatin1StringView("null"));
        else if (c == '-' || (c >= '0' && c <= '9'))
            ok = number();
        if (ok)
            scalar(start);
        return ok;
    }

    bool object(int depth)
    {
        ++m_pos;
        skipSpace();
        if (m_pos < m_s.size() && m_s[m_pos] == u'}') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipSpace();
            const qsizetype keyStart = m_pos;
            if (!string())
                return false;
            bool stored = false;
            if (m_visit) {
                const QStringView raw = m_s.mid(keyStart, m_pos - keyStart);
                if (raw.contains(u'\\')) {
                    m_keys.append(JsonRewrite::unquote(raw).value_or(QString()));
                    m_path.append(QStringView(m_keys.last()));
                    stored = true;
                } else {
                    m_path.append(raw.mid(1, raw.size() - 2));
                }
            }
            skipSpace();
            if (m_pos >= m_s.size() || m_s[m_pos] != u':')
                return false;
            ++m_pos;
            const bool ok = value(depth);
            if (m_visit)
                m_path.removeLast();
            if (stored)
                m_keys.removeLast();
            if (!ok)
                return false;
            skipSpace();
            if (m_pos >= m_s.size())
                return false;
            if (m_s[m_pos] == u'}') {
                ++m_pos;
                return true;
            }
            if (m_s[m_pos] != u',')
                return false;
            ++m_pos;
        }
    }

    bool array(int depth)
    {
        ++m_pos;
        skipSpace();
        if (m_pos < m_s.size() && m_s[m_pos] == u']') {
            ++m_pos;
            return true;
        }
        if (m_visit)
            m_path.append(QStringView(u"[]"));
        while (true) {
            if (!value(depth))
                return false;
            skipSpace();
            if (m_pos >= m_s.size())
                return false;
            if (m_s[m_pos] == u']') {
                ++m_pos;
                if (m_visit)
                    m_path.removeLast();
                return true;
            }
            if (m_s[m_pos] != u',')
                return false;
            ++m_pos;
        }
    }

    QStringView m_s;
    const JsonRewrite::Visitor *m_visit;
    qsizetype m_pos = 0;
    qsizetype m_copied = 0;
    bool m_changed = false;
    QString m_out;
    JsonRewrite::Path m_path;
    // Keys that had escapes, decoded; the path points into them.
    QList<QString> m_keys;
};

} // namespace

std::optional<QString> JsonRewrite::rewrite(QStringView json, const Visitor &visit, bool *changed)
{
    Scanner scan(json, &visit);
    if (!scan.run())
        return std::nullopt;
    if (changed)
        *changed = scan.changed();
    return scan.take();
}

bool JsonRewrite::valid(QStringView json)
{
    Scanner scan(json, nullptr);
    return scan.run();
}

QString JsonRewrite::quote(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 2);
    out.append(u'"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case '"':
            out.append(QLatin1StringView("\\\""));
            break;
        case '\\':
            out.append(QLatin1StringView("\\\\"));
            break;
        case '\b':
            out.append(QLatin1StringView("\\b"));
            break;
        case '\f':
            out.append(QLatin1StringView("\\f"));
            break;
        case '\n':
            out.append(QLatin1StringView("\\n"));
            break;
        case '\r':
            out.append(QLatin1StringView("\\r"));
            break;
        case '\t':
            out.append(QLatin1StringView("\\t"));
            break;
        default: {
            // U+FEFF too: the Qt reader drops it even inside strings.
            bool escape = c < 0x20 || c == 0xFEFF;
            // A lone half of a surrogate pair is written as an escape, as scripts do.
            if (QChar::isHighSurrogate(c))
                escape = !(i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()));
            else if (QChar::isLowSurrogate(c))
                escape = !(i > 0 && QChar::isHighSurrogate(text[i - 1].unicode()));
            if (escape) {
                out.append(QLatin1StringView("\\u"));
                for (int shift = 12; shift >= 0; shift -= 4)
                    out.append(QLatin1Char(hex[(c >> shift) & 0xf]));
            } else {
                out.append(QChar(c));
            }
        }
        }
    }
    out.append(u'"');
    return out;
}

std::optional<QString> JsonRewrite::unquote(QStringView raw)
{
    if (raw.size() < 2 || raw.front() != u'"' || raw.back() != u'"')
        return std::nullopt;
    QString out;
    out.reserve(raw.size() - 2);
    for (qsizetype i = 1; i + 1 < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != u'\\') {
            out.append(c);
            continue;
        }
        if (++i > raw.size() - 2)
            return std::nullopt;
        switch (raw[i].unicode()) {
        case '"':
            out.append(u'"');
            break;
        case '\\':
            out.append(u'\\');
            break;
        case '/':
            out.append(u'/');
            break;
        case 'b':
            out.append(u'\b');
            break;
        case 'f':
            out.append(u'\f');
            break;
        case 'n':
            out.append(u'\n');
            break;
        case 'r':
            out.append(u'\r');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'u': {
            if (i + 4 > raw.size() - 2)
                return std::nullopt;
            bool ok = false;
            const uint code = raw.mid(i + 1, 4).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            out.append(QChar(char16_t(code)));
            i += 4;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

bool JsonRewrite::isZeroNumber(QStringView raw)
{
    for (const QChar c : raw) {
        if (c == u'e' || c == u'E')
            return true;
        if (c >= u'1' && c <= u'9')
            return false;
    }
    return true;
}

QString JsonRewrite::negateNumber(QStringView raw)
{
    if (raw.isEmpty() || isZeroNumber(raw))
        return raw.toString();
    if (raw.front() == u'-')
        return raw.mid(1).toString();
    return QLatin1Char('-') + raw.toString();
}
