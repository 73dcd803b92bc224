#include "control/qrcode.h"

#include <algorithm>
#include <cstdlib>

namespace
{

constexpr int kEccPerBlock[11] = {0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26};
constexpr int kBlocks[11] = {0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5};

int rawDataModules(int v)
{
    int r = (16 * v + 128) * v + 64;
    if (v >= 2) {
        const int a = v / 7 + 2;
        r -= (25 * a - 10) * a - 55;
        if (v >= 7)
            r -= 36;
    }
    return r;
}

int dataCapacity(int v)
{
    return rawDataModules(v) / 8 - kBlocks[v] * kEccPerBlock[v];
}

QList<int> alignmentPositions(int v)
{
    if (v == 1)
        return {};
    const int a = v / 7 + 2;
    const int n = 4 * v + 17;
    const int step = ((4 * v + 2 * a + 1) / (2 * a - 2)) * 2;
    QList<int> result(a);
    result[0] = 6;
    for (int i = a - 1, pos = n - 7; i >= 1; --i, pos -= step)
        result[i] = pos;
    return result;
}

struct Symbol {
    int n = 0;
    QrMatrix modules;
    QrMatrix function;

    void set(int x, int y, bool dark, bool isFunction = true)
    {
        modules[y][x] = dark ? 1 : 0;
        if (isFunction)
            function[y][x] = 1;
    }
};

void drawFormat(Symbol &s, int mask)
{
    const int bits = qrFormatBits(0, mask);
    const int n = s.n;
    auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
    for (int i = 0; i <= 5; ++i)
        s.set(8, i, bit(i));
    s.set(8, 7, bit(6));
    s.set(8, 8, bit(7));
    s.set(7, 8, bit(8));
    for (int i = 9; i < 15; ++i)
        s.set(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i)
        s.set(n - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i)
        s.set(8, n - 15 + i, bit(i));
    s.set(8, n - 8, true);
}

void drawFunctionPatterns(Symbol &s, int v)
{
    const int n = s.n;
    for (int i = 0; i < n; ++i) {
        s.set(6, i, i % 2 == 0);
        s.set(i, 6, i % 2 == 0);
    }
    const int centres[3][2] = {{3, 3}, {n - 4, 3}, {3, n - 4}};
    for (const auto &c : centres) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = c[0] + dx;
                const int y = c[1] + dy;
                if (x < 0 || y < 0 || x >= n || y >= n)
                    continue;
                const int d = std::max(std::abs(dx), std::abs(dy));
                s.set(x, y, d != 2 && d != 4);
            }
        }
    }
    const QList<int> pos = alignmentPositions(v);
    const int a = int(pos.size());
    for (int i = 0; i < a; ++i) {
        for (int j = 0; j < a; ++j) {
            if ((i == 0 && j == 0) || (i == 0 && j == a - 1) || (i == a - 1 && j == 0))
                continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    s.set(pos[i] + dx, pos[j] + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
        }
    }
    drawFormat(s, 0);
    if (v >= 7) {
        const int bits = qrVersionBits(v);
        for (int i = 0; i < 18; ++i) {
            const bool dark = ((bits >> i) & 1) != 0;
            const int x = n - 11 + i % 3;
            const int y = i / 3;
            s.set(x, y, dark);
            s.set(y, x, dark);
        }
    }
}

QByteArray interleavedCodewords(const QByteArray &data, int v)
{
    const int blocks = kBlocks[v];
    const int ecc = kEccPerBlock[v];
    const int raw = rawDataModules(v) / 8;
    const int shortBlocks = blocks - raw % blocks;
    const int shortLen = raw / blocks;
    QList<QByteArray> dataBlocks;
    QList<QByteArray> eccBlocks;
    int k = 0;
    for (int i = 0; i < blocks; ++i) {
        const int len = shortLen - ecc + (i < shortBlocks ? 0 : 1);
        const QByteArray d = data.mid(k, len);
        k += len;
        dataBlocks.append(d);
        eccBlocks.append(rsRemainder(d, ecc));
    }
    QByteArray result;
    result.reserve(raw);
    const int longData = shortLen - ecc + 1;
    for (int i = 0; i < longData; ++i)
        for (const QByteArray &d : dataBlocks)
            if (i < d.size())
                result.append(d[i]);
    for (int i = 0; i < ecc; ++i)
        for (const QByteArray &e : eccBlocks)
            result.append(e[i]);
    return result;
}

void placeData(Symbol &s, const QByteArray &codewords)
{
    const int n = s.n;
    const int totalBits = int(codewords.size()) * 8;
    int i = 0;
    for (int right = n - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        for (int vert = 0; vert < n; ++vert) {
            for (int j = 0; j < 2; ++j) {
                const int x = right - j;
                const bool upward = ((right + 1) & 2) == 0;
                const int y = upward ? n - 1 - vert : vert;
                if (s.function[y][x] || i >= totalBits)
                    continue;
                const bool dark = ((quint8(codewords[i >> 3]) >> (7 - (i & 7))) & 1) != 0;
                s.modules[y][x] = dark ? 1 : 0;
                ++i;
            }
        }
    }
}

bool maskHolds(int mask, int x, int y)
{
    switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (y / 2 + x / 3) % 2 == 0;
    case 5: return (x * y) % 2 + (x * y) % 3 == 0;
    case 6: return ((x * y) % 2 + (x * y) % 3) % 2 == 0;
    default: return ((x + y) % 2 + (x * y) % 3) % 2 == 0;
    }
}

} // namespace

quint8 gfMultiply(quint8 a, quint8 b)
{
    int r = 0;
    for (int i = 7; i >= 0; --i) {
        r = (r << 1) ^ ((r >> 7) * 0x11D);
        r ^= ((b >> i) & 1) * a;
    }
    return quint8(r);
}

QByteArray rsRemainder(const QByteArray &data, int degree)
{
    if (degree < 1)
        return {};
    // Generator with the roots 2^0 .. 2^(degree-1), highest coefficient (1) left out.
    QByteArray gen(degree, '\0');
    gen[degree - 1] = 1;
    quint8 root = 1;
    for (int i = 0; i < degree; ++i) {
        for (int j = 0; j < degree; ++j) {
            gen[j] = char(gfMultiply(quint8(gen[j]), root));
            if (j + 1 < degree)
                gen[j] = char(quint8(gen[j]) ^ quint8(gen[j + 1]));
        }
        root = gfMultiply(root, 2);
    }
    QByteArray rem(degree, '\0');
    for (const char c : data) {
        const quint8 factor = quint8(c) ^ quint8(rem[0]);
        rem.remove(0, 1);
        rem.append('\0');
        for (int j = 0; j < degree; ++j)
            rem[j] = char(quint8(rem[j]) ^ gfMultiply(quint8(gen[j]), factor));
    }
    return rem;
}

int qrFormatBits(int eccIndicator, int mask)
{
    const int data = ((eccIndicator & 3) << 3) | (mask & 7);
    int rem = data;
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    return ((data << 10) | (rem & 0x3FF)) ^ 0x5412;
}

int qrVersionBits(int version)
{
    int rem = version;
    for (int i = 0; i < 12; ++i)
        rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    return (version << 12) | (rem & 0xFFF);
}

int qrPenalty(const QrMatrix &m)
{
    const int n = int(m.size());
    int penalty = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < n; ++a) {
            int run = 0;
            int prev = -1;
            for (int b = 0; b < n; ++b) {
                const int c = pass == 0 ? m[a][b] : m[b][a];
                if (c == prev) {
                    ++run;
                    if (run == 5)
                        penalty += 3;
                    else if (run > 5)
                        penalty += 1;
                } else {
                    prev = c;
                    run = 1;
                }
            }
        }
    }
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const char c = m[y][x];
            if (c == m[y][x + 1] && c == m[y + 1][x] && c == m[y + 1][x + 1])
                penalty += 3;
        }
    int dark = 0;
    for (const QByteArray &row : m)
        for (const char c : row)
            dark += c ? 1 : 0;
    const int total = n * n;
    if (total > 0)
        penalty += 10 * ((std::abs(20 * dark - 10 * total) + total - 1) / total - 1);
    return penalty;
}

QrMatrix encodeQrCode(const QByteArray &data, int *version, int *mask)
{
    const int len = int(data.size());
    int v = 0;
    for (int cand = 1; cand <= 10; ++cand) {
        const int countBits = cand <= 9 ? 8 : 16;
        if (4 + countBits + 8 * len < 8 * dataCapacity(cand)) {
            v = cand;
            break;
        }
    }
    if (v == 0 || len > kQrMaxBytes)
        return {};
    const int capacity = dataCapacity(v);
    const int capacityBits = capacity * 8;

    QList<bool> bits;
    auto put = [&bits](quint32 value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.append(((value >> i) & 1) != 0);
    };
    put(0x4, 4);
    put(quint32(len), v <= 9 ? 8 : 16);
    for (const char c : data)
        put(quint8(c), 8);
    put(0, std::min(4, capacityBits - int(bits.size())));
    put(0, (8 - int(bits.size()) % 8) % 8);
    QByteArray codewords;
    for (int i = 0; i < bits.size(); i += 8) {
        int b = 0;
        for (int j = 0; j < 8; ++j)
            b = (b << 1) | (bits[i + j] ? 1 : 0);
        codewords.append(char(b));
    }
    for (quint8 pad = 0xEC; codewords.size() < capacity; pad ^= 0xEC ^ 0x11)
        codewords.append(char(pad));

    Symbol base;
    base.n = 4 * v + 17;
    base.modules = QrMatrix(base.n, QByteArray(base.n, '\0'));
    base.function = base.modules;
    drawFunctionPatterns(base, v);
    placeData(base, interleavedCodewords(codewords, v));

    QrMatrix best;
    int bestMask = 0;
    int bestPenalty = 0;
    for (int m = 0; m < 8; ++m) {
        Symbol s = base;
        for (int y = 0; y < s.n; ++y)
            for (int x = 0; x < s.n; ++x)
                if (!s.function[y][x] && maskHolds(m, x, y))
                    s.modules[y][x] ^= 1;
        drawFormat(s, m);
        const int p = qrPenalty(s.modules);
        if (best.isEmpty() || p < bestPenalty) {
            best = s.modules;
            bestPenalty = p;
            bestMask = m;
        }
    }
    if (version)
        *version = v;
    if (mask)
        *mask = bestMask;
    return best;
}

QrMatrix qrFunctionModules(int version)
{
    if (version < 1 || version > 10)
        return {};
    Symbol s;
    s.n = 4 * version + 17;
    s.modules = QrMatrix(s.n, QByteArray(s.n, '\0'));
    s.function = s.modules;
    drawFunctionPatterns(s, version);
    return s.function;
}

QString qrText(const QString &text)
{
    const QrMatrix m = encodeQrCode(text.toUtf8());
    if (m.isEmpty())
        return {};
    QString out = QString::number(m.size()) + QLatin1Char(':');
    out.reserve(out.size() + m.size() * m.size());
    for (const QByteArray &row : m)
        for (const char c : row)
            out.append(c ? QLatin1Char('1') : QLatin1Char('0'));
    return out;
}
