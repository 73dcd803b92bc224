#include "ai/toolcallfastpath.h"

#include "ai/jsonrpccodec.h"

#include <QByteArrayView>

#include <algorithm>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{

constexpr int maxDepth = 64;

// Length of the leading run of bytes that a string holds as they are: printable ASCII other than
// the quote and the backslash. Sixteen at a time where the processor allows.
qsizetype plainBytes(const char *p, const char *end)
{
    const char *start = p;
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x1f);
    const __m128i del = _mm_set1_epi8(0x7f);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // Signed compare: bytes from 0x80 count as negative and so as not plain.
        const __m128i plain = _mm_andnot_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmpeq_epi8(v, del)),
            _mm_cmpgt_epi8(v, space));
        const int mask = _mm_movemask_epi8(plain);
        if (mask != 0xffff)
            return (p - start) + __builtin_ctz(~mask);
        p += 16;
    }
#endif
    while (p != end && *p > 0x1f && *p != 0x7f && *p != '"' && *p != '\\')
        ++p;
    return p - start;
}

// The same for UTF-16 text, copying the run narrowed to bytes into `dst`.
qsizetype copyPlainUnits(const char16_t *p, const char16_t *end, char *dst)
{
    const char16_t *start = p;
#ifdef __SSE2__
    // Narrowed with saturation first, every unit outside 0x20..0x7f becomes a byte below
    // 0x20 or from 0x80 up (negative as a signed byte), so the bytes tell it all.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i bytes =
            _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)));
        const __m128i bad = _mm_or_si128(
            _mm_cmplt_epi8(bytes, space),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (_mm_movemask_epi8(bad) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + (p - start)), bytes);
        p += 16;
    }
#endif
    while (p != end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') {
        dst[p - start] = char(*p);
        ++p;
    }
    return p - start;
}
constexpr int maxIntegerDigits = 15; // below 2^53: a double holds it and writes it back the same

// A forward scanner over the body that declines (returns false) at the first thing outside the
// plain form it knows.
class Scanner
{
public:
    explicit Scanner(const QByteArray &bytes)
        : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size())
    {
    }

    const char *at() const { return m_p; }
    bool atEnd() const { return m_p == m_end; }

    void whiteSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool take(char c)
    {
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    bool peek(char c) const { return m_p != m_end && *m_p == c; }

    // A string of printable ASCII without escapes; its content without the quotes.
    bool simpleString(QByteArrayView *content)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        m_p += plainBytes(m_p, m_end);
        if (m_p == m_end || *m_p != '"')
            return false;
        if (content)
            *content = QByteArrayView(start, m_p - start);
        ++m_p;
        return true;
    }

    // An integer in its shortest form, without "-0".
    bool integer()
    {
        const char *start = m_p;
        take('-');
        if (m_p == m_end)
            return false;
        if (*m_p == '0') {
            ++m_p;
            if (m_p - start > 1)
                return false; // "-0"
        } else {
            int digits = 0;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
                ++m_p;
                if (++digits > maxIntegerDigits)
                    return false;
            }
            if (digits == 0)
                return false;
        }
        // A fraction or an exponent is outside the plain form.
        return m_p == m_end ||
               (*m_p != '.' && *m_p != 'e' && *m_p != 'E' && !(*m_p >= '0' && *m_p <= '9'));
    }

    bool literal()
    {
        for (const QByteArrayView word :
             {QByteArrayView("true"), QByteArrayView("false"), QByteArrayView("null")}) {
            if (m_end - m_p >= word.size() && QByteArrayView(m_p, word.size()) == word) {
                m_p += word.size();
                return true;
            }
        }
        return false;
    }

    // Any value of the plain form. `canonical`: no white space, and object keys strictly in the
    // order the writer sorts them, so the bytes are the compact text itself.
    bool value(bool canonical, int depth)
    {
        if (depth > maxDepth || m_p == m_end)
            return false;
        const char c = *m_p;
        if (c == '"')
            return simpleString(nullptr);
        if (c == '-' || (c >= '0' && c <= '9'))
            return integer();
        if (c == '{')
            return object(canonical, depth);
        if (c == '[')
            return array(canonical, depth);
        return literal();
    }

    bool object(bool canonical, int depth)
    {
        if (!take('{'))
            return false;
        gap(canonical);
        if (take('}'))
            return true;
        std::vector<QByteArrayView> keys;
        for (;;) {
            QByteArrayView key;
            if (!simpleString(&key))
                return false;
            for (const QByteArrayView &k : keys)
                if (k == key)
                    return false;
            if (canonical && !keys.empty() && !(keys.back() < key))
                return false;
            keys.push_back(key);
            gap(canonical);
            if (!take(':'))
                return false;
            gap(canonical);
            if (!value(canonical, depth + 1))
                return false;
            gap(canonical);
            if (take('}'))
                return true;
            if (!take(','))
                return false;
            gap(canonical);
        }
    }

    bool array(bool canonical, int depth)
    {
        if (!take('['))
            return false;
        gap(canonical);
        if (take(']'))
            return true;
        for (;;) {
            if (!value(canonical, depth + 1))
                return false;
            gap(canonical);
            if (take(']'))
                return true;
            if (!take(','))
                return false;
            gap(canonical);
        }
    }

private:
    void gap(bool canonical)
    {
        if (!canonical)
            whiteSpace();
    }

    const char *m_p;
    const char *m_end;
};

// Walks the members of an object, calling `member` at each value; false at the first problem or
// a repeated key.
template <typename Member> bool members(Scanner &s, Member &&member)
{
    if (!s.take('{'))
        return false;
    s.whiteSpace();
    if (s.take('}'))
        return true;
    std::vector<QByteArrayView> seen;
    for (;;) {
        QByteArrayView key;
        if (!s.simpleString(&key))
            return false;
        for (const QByteArrayView &k : seen)
            if (k == key)
                return false;
        seen.push_back(key);
        s.whiteSpace();
        if (!s.take(':'))
            return false;
        s.whiteSpace();
        if (!member(key))
            return false;
        s.whiteSpace();
        if (s.take('}'))
            return true;
        if (!s.take(','))
            return false;
        s.whiteSpace();
    }
}

inline char hexDigit(unsigned v)
{
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

// Appends the text as the JSON writer escapes a string. `mayBeError` is set when the text holds
// what toolAnswerIsError() looks for, so that the caller parses only then.
void appendEscaped(QByteArray &out, const QString &text, bool *mayBeError)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    const QStringView errorKey(u"\"error\"");
    while (p != end) {
        // Runs of plain printable ASCII go in one piece.
        const qsizetype at = out.size();
        // Room for the rest as plain bytes, grown by doubling so escapes never make it quadratic.
        if (out.capacity() < at + (end - p) + 16)
            out.reserve(std::max(out.capacity() * 2, at + (end - p) + 16));
        out.resize(at + (end - p));
        const qsizetype run = copyPlainUnits(p, end, out.data() + at);
        out.resize(at + run);
        p += run;
        if (p == end)
            break;
        const char16_t u = *p++;
        if (u == '"' && QStringView(p - 1, end).startsWith(errorKey))
            *mayBeError = true;
        if (u == '\\' && p != end && *p == 'u')
            *mayBeError = true;
        if (u < 0x80) {
            out += '\\';
            switch (u) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '\b':
                out += 'b';
                break;
            case '\f':
                out += 'f';
                break;
            case '\n':
                out += 'n';
                break;
            case '\r':
                out += 'r';
                break;
            case '\t':
                out += 't';
                break;
            default:
                out += "u00";
                out += hexDigit(u >> 4);
                out += hexDigit(u & 0xf);
            }
        } else if (u < 0x800) {
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (u < 0xd800 || u > 0xdfff) {
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        } else if (u < 0xdc00 && p != end && *p >= 0xdc00 && *p <= 0xdfff) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xd800) << 10) + (char32_t(*p++) - 0xdc00);
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            // A surrogate without its partner has no UTF-8 form: it is written escaped.
            out += "\\u";
            out += hexDigit((u >> 12) & 0xf);
            out += hexDigit((u >> 8) & 0xf);
            out += hexDigit((u >> 4) & 0xf);
            out += hexDigit(u & 0xf);
        }
    }
}

} // namespace

std::optional<FastToolCall> readToolCallFast(const QByteArray &body)
{
    Scanner s(body);
    FastToolCall call;
    bool haveId = false, isCall = false, haveName = false, haveArgs = false;
    s.whiteSpace();
    const bool ok = members(s, [&](QByteArrayView key) {
        if (key == "id") {
            const char *start = s.at();
            if (s.peek('"')) {
                QByteArrayView text;
                if (!s.simpleString(&text))
                    return false;
                call.id = QJsonValue(QString::fromLatin1(text.data(), text.size()));
            } else {
                if (!s.integer())
                    return false;
                const QByteArrayView digits(start, s.at() - start);
                call.id = QJsonValue(digits.toLongLong());
            }
            call.idJson = QByteArray(start, s.at() - start);
            haveId = true;
            return true;
        }
        if (key == "method") {
            QByteArrayView method;
            if (!s.simpleString(&method))
                return false;
            isCall = method == "tools/call";
            return true;
        }
        if (key == "params") {
            return members(s, [&](QByteArrayView param) {
                if (param == "name") {
                    QByteArrayView name;
                    if (!s.simpleString(&name) || name.isEmpty())
                        return false;
                    call.name = QString::fromLatin1(name.data(), name.size());
                    haveName = true;
                    return true;
                }
                if (param == "arguments") {
                    const char *start = s.at();
                    if (!s.peek('{') || !s.object(true, 1))
                        return false;
                    call.argumentsJson = QString::fromLatin1(start, s.at() - start);
                    haveArgs = true;
                    return true;
                }
                return s.value(false, 1);
            });
        }
        return s.value(false, 1);
    });
    if (!ok)
        return std::nullopt;
    s.whiteSpace();
    if (!s.atEnd() || !haveId || !isCall || !haveName || !haveArgs)
        return std::nullopt;
    return call;
}

QByteArray writeToolReplyFast(const QByteArray &idJson, const QString &resultJson, bool *isError)
{
    QByteArray out;
    out.reserve(resultJson.size() + resultJson.size() / 4 + idJson.size() + 96);
    out += "{\"id\":";
    out += idJson;
    out += ",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"";
    bool mayBeError = false;
    appendEscaped(out, resultJson, &mayBeError);
    // The answer's verdict comes last in the reply, so the one pass over the text decides it.
    const bool error = mayBeError && toolAnswerIsError(resultJson);
    if (isError)
        *isError = error;
    out += "\",\"type\":\"text\"}],\"isError\":";
    out += error ? "true}}" : "false}}";
    return out;
}
