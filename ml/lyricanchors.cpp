#include "ml/lyricanchors.h"

#include "ml/lyricwords.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

int matching(const uint *a, int na, const uint *b, int nb)
{
    if (na <= 0 || nb <= 0)
        return 0;
    // Longest common block; the first found in scan order ends first in a, then in b.
    std::vector<int> prev(size_t(nb) + 1, 0), cur(size_t(nb) + 1, 0);
    int best = 0, endA = 0, endB = 0;
    for (int i = 1; i <= na; ++i) {
        for (int j = 1; j <= nb; ++j) {
            cur[size_t(j)] = a[i - 1] == b[j - 1] ? prev[size_t(j - 1)] + 1 : 0;
            if (cur[size_t(j)] > best) {
                best = cur[size_t(j)];
                endA = i;
                endB = j;
            }
        }
        std::swap(prev, cur);
    }
    if (best == 0)
        return 0;
    const int startA = endA - best, startB = endB - best;
    return best + matching(a, startA, b, startB) +
           matching(a + endA, na - endA, b + endB, nb - endB);
}

double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

QList<PastedWord> pastedWords(const QStringList &lines)
{
    static const QRegularExpression blank(QStringLiteral("\\s+"));
    QList<PastedWord> words;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        for (const QString &piece : lines[l].split(blank, Qt::SkipEmptyParts)) {
            const QString norm = normalizeLyricWord(piece);
            if (!norm.isEmpty())
                words.append(PastedWord{piece, norm, int(l)});
        }
    }
    return words;
}

int matchingChars(const QString &a, const QString &b)
{
    const QList<uint> ca = a.toUcs4();
    const QList<uint> cb = b.toUcs4();
    return matching(ca.constData(), int(ca.size()), cb.constData(), int(cb.size()));
}

double lyricWordSimilarity(const QString &a, const QString &b)
{
    const qsizetype la = a.toUcs4().size();
    const qsizetype lb = b.toUcs4().size();
    if (la + lb == 0)
        return 1.0;
    return 2.0 * matchingChars(a, b) / double(la + lb);
}

void placeAnchors(QList<PastedWord> &pasted, const QList<LyricsWord> &recognisedIn)
{
    QList<const LyricsWord *> recognised;
    QStringList recognisedNorm;
    for (const LyricsWord &w : recognisedIn) {
        const QString norm = normalizeLyricWord(w.text);
        if (!norm.isEmpty()) {
            recognised.append(&w);
            recognisedNorm.append(norm);
        }
    }
    const int p = int(pasted.size());
    const int r = int(recognised.size());
    const size_t w = size_t(r) + 1;
    std::vector<double> similarity(size_t(p) * size_t(r));
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < r; ++j)
            similarity[size_t(i) * r + j] =
                lyricWordSimilarity(pasted[i].normalized, recognisedNorm[j]);
    auto sim = [&](int i, int j) { return similarity[size_t(i) * r + j]; };
    auto weight = [&](int i, int j) {
        const double s = sim(i, j);
        return s == 1.0 ? 1.0 : s >= 0.75 ? 0.6 : -1.0;
    };

    std::vector<double> score((size_t(p) + 1) * w, 0.0);
    std::vector<unsigned char> step((size_t(p) + 1) * w, 0); // 0 diagonal, 1 up, 2 left
    for (int i = 1; i <= p; ++i) {
        for (int j = 1; j <= r; ++j) {
            const double left = score[size_t(i) * w + j - 1];
            const double up = score[size_t(i - 1) * w + j];
            const double diagonal = score[size_t(i - 1) * w + j - 1] + weight(i - 1, j - 1);
            unsigned char s = 0;
            double v = diagonal;
            if (left > up && left > diagonal) {
                s = 2;
                v = left;
            } else if (up > diagonal) {
                s = 1;
                v = up;
            }
            score[size_t(i) * w + j] = v;
            step[size_t(i) * w + j] = s;
        }
    }
    for (int i = p, j = r; i > 0 && j > 0;) {
        switch (step[size_t(i) * w + j]) {
        case 0:
            if (sim(i - 1, j - 1) >= 0.75) {
                PastedWord &pw = pasted[i - 1];
                pw.how = 'a';
                pw.start = recognised[j - 1]->start;
                pw.end = recognised[j - 1]->end;
            }
            --i;
            --j;
            break;
        case 1:
            --i;
            break;
        default:
            --j;
            break;
        }
    }

    // A short word matched alone is as likely chance as a hit.
    for (int i = 0; i < p; ++i) {
        PastedWord &pw = pasted[i];
        if (pw.how != 'a' || pw.normalized.toUcs4().size() > 4)
            continue;
        const bool before = i > 0 && pasted[i - 1].how == 'a';
        const bool after = i + 1 < p && pasted[i + 1].how == 'a';
        if (!before && !after) {
            pw.how = 0;
            pw.start = -1.0;
            pw.end = -1.0;
        }
    }
}

QList<int> spanBoundaries(const QList<PastedWord> &words, int first, int end, int pieces)
{
    double total = 0.0;
    for (int k = first; k < end; ++k)
        total += double(words[k].normalized.toUcs4().size() + 1);
    QList<int> bounds{first};
    double c = 0.0;
    for (int k = first; k < end; ++k) {
        c += double(words[k].normalized.toUcs4().size() + 1);
        if (bounds.size() < pieces && c >= double(bounds.size()) * total / pieces)
            bounds.append(k + 1);
    }
    bounds.append(end);
    return bounds;
}

void interpolateUntimed(QList<PastedWord> &words, double songSeconds)
{
    const int n = int(words.size());
    for (int j = 0; j < n;) {
        if (words[j].start >= 0) {
            ++j;
            continue;
        }
        int k = j;
        while (k < n && words[k].start < 0)
            ++k;
        const double v = j > 0 ? words[j - 1].end : 0.0;
        const double w = k < n ? words[k].start : songSeconds;
        for (int l = j; l < k; ++l) {
            words[l].start = round2(v + (l - j) * (w - v) / (k - j));
            words[l].end = round2(v + (l - j + 1) * (w - v) / (k - j));
            words[l].how = 'i';
        }
        j = k;
    }
}
