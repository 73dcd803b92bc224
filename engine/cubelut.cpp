#include "engine/cubelut.h"

#include "engine/lutentry.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

constexpr qint64 kMaxTriples = qint64(kCubeMaxEdge) * kCubeMaxEdge * kCubeMaxEdge;

bool startsWithKeyword(const QByteArray &line, const char *keyword)
{
    const qsizetype length = qsizetype(qstrlen(keyword));
    return line.size() >= length && qstrnicmp(line.constData(), keyword, uint(length)) == 0;
}

// White-space separated parts, empty ones dropped.
QList<QByteArray> partsOf(const QByteArray &line)
{
    return line.simplified().split(' ');
}

bool readFloat(const QByteArray &text, float *out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // "nan", "inf" and values beyond the float range would poison every sample that touches them.
    if (!ok || !std::isfinite(float(v)))
        return false;
    *out = float(v);
    return true;
}

void readDomain(const QByteArray &line, std::array<float, 3> &domain)
{
    const QList<QByteArray> parts = partsOf(line);
    for (int i = 0; i < 3 && i + 1 < parts.size(); ++i) {
        float v = 0.0f;
        domain[size_t(i)] = readFloat(parts[i + 1], &v) ? v : 0.0f;
    }
}

// Moves each axis's sampling position by its domain so that the table covers input 0..1.
QList<float> resampled(const QList<float> &triples, int n, const std::array<float, 3> &lo,
                       const std::array<float, 3> &hi)
{
    struct AxisPos {
        int i0;
        float f;
    };
    auto position = [n](int i, float mn, float mx) {
        float x = float(i) / float(n - 1);
        if (mx - mn != 0.0f)
            x = (x - mn) / (mx - mn);
        x = std::clamp(x, 0.0f, 1.0f);
        const float p = x * float(n - 1);
        const int i0 = std::min(int(p), n - 2);
        return AxisPos{i0, p - float(i0)};
    };
    auto at = [&](int r, int g, int b, int ch) {
        return triples[((qsizetype(b) * n + g) * n + r) * 3 + ch];
    };
    QList<float> out;
    out.reserve(qsizetype(n) * n * n * 4);
    for (int b = 0; b < n; ++b) {
        const AxisPos pb = position(b, lo[2], hi[2]);
        for (int g = 0; g < n; ++g) {
            const AxisPos pg = position(g, lo[1], hi[1]);
            for (int r = 0; r < n; ++r) {
                const AxisPos pr = position(r, lo[0], hi[0]);
                for (int ch = 0; ch < 3; ++ch) {
                    float v = 0.0f;
                    for (int corner = 0; corner < 8; ++corner) {
                        const int dr = corner & 1, dg = (corner >> 1) & 1, db = (corner >> 2) & 1;
                        const float w = (dr ? pr.f : 1.0f - pr.f) * (dg ? pg.f : 1.0f - pg.f) *
                                        (db ? pb.f : 1.0f - pb.f);
                        v += w * at(pr.i0 + dr, pg.i0 + dg, pb.i0 + db, ch);
                    }
                    out << v;
                }
                out << 1.0f;
            }
        }
    }
    return out;
}

} // namespace

bool parseCubeLut(const QString &path, LutEntry &entry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        entry.error = QStringLiteral("cannot open");
        return false;
    }
    if (file.size() > kCubeMaxFileBytes) {
        entry.error =
            QStringLiteral("file too large for a .cube (%1 MB)").arg(file.size() / 1048576);
        return false;
    }
    return parseCubeLutText(file.readAll(), entry);
}

bool parseCubeLutText(const QByteArray &text, LutEntry &entry)
{
    int n = 0;
    std::array<float, 3> lo{0.0f, 0.0f, 0.0f};
    std::array<float, 3> hi{1.0f, 1.0f, 1.0f};
    QList<float> triples;
    qint64 count = 0;

    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        const QByteArray line = text.mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.isEmpty() || line.startsWith('#') || startsWithKeyword(line, "TITLE"))
            continue;
        if (startsWithKeyword(line, "LUT_1D_SIZE")) {
            entry.error = QStringLiteral("1D LUT not supported (need LUT_3D_SIZE)");
            return false;
        }
        if (startsWithKeyword(line, "LUT_3D_SIZE")) {
            bool ok = false;
            n = line.mid(11).trimmed().toInt(&ok);
            if (!ok)
                n = 0;
            continue;
        }
        if (startsWithKeyword(line, "DOMAIN_MIN")) {
            readDomain(line, lo);
            continue;
        }
        if (startsWithKeyword(line, "DOMAIN_MAX")) {
            readDomain(line, hi);
            continue;
        }
        const QList<QByteArray> parts = partsOf(line);
        if (parts.size() < 3)
            continue;
        float rgb[3];
        if (!readFloat(parts[0], &rgb[0]) || !readFloat(parts[1], &rgb[1]) ||
            !readFloat(parts[2], &rgb[2]))
            continue;
        if (count >= kMaxTriples) {
            // Not arg(): Qt would read the superscript three as a digit of the placeholder.
            entry.error = QStringLiteral("too many entries (over ") +
                          QString::number(kCubeMaxEdge) + QStringLiteral("³)");
            return false;
        }
        triples << rgb[0] << rgb[1] << rgb[2];
        ++count;
    }

    if (n < 2 || n > kCubeMaxEdge) {
        entry.error = QStringLiteral("bad LUT_3D_SIZE (%1)").arg(n);
        return false;
    }
    const qint64 needed = qint64(n) * n * n;
    if (count < needed) {
        entry.error = QStringLiteral("truncated: %1 of %2 entries").arg(count).arg(needed);
        return false;
    }
    triples.resize(needed * 3);
    const bool identityDomain = lo == std::array<float, 3>{0.0f, 0.0f, 0.0f} &&
                                hi == std::array<float, 3>{1.0f, 1.0f, 1.0f};
    if (identityDomain) {
        QList<float> data;
        data.reserve(needed * 4);
        for (qint64 k = 0; k < needed; ++k)
            data << triples[k * 3] << triples[k * 3 + 1] << triples[k * 3 + 2] << 1.0f;
        entry.data = data;
    } else {
        entry.data = resampled(triples, n, lo, hi);
    }
    entry.size = n;
    return true;
}
