#include "ml/lyricsrecord.h"

#include "effects/effectparams.h"
#include "effects/titlerecords.h"
#include "engine/deckcomposer.h"
#include "ml/lyriclines.h"
#include "text/textstyle.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace
{

const QLatin1String kStr("str");
const QLatin1String kRuns("runs");

enum class Look { Line, Karaoke, Punch, Stack, Chain };

Look lookOf(const QString &mode)
{
    if (mode == QLatin1String("Karaoke"))
        return Look::Karaoke;
    if (mode == QLatin1String("Punch"))
        return Look::Punch;
    if (mode == QLatin1String("Stack"))
        return Look::Stack;
    if (mode == QLatin1String("Camera chain"))
        return Look::Chain;
    return Look::Line;
}

double clamp01(double v)
{
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// A whole number of a word style ("b", "i", "u"); anything else reads as 0.
int wholeStyleValue(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 2147483647.0)
        return 0;
    return int(d);
}

// The line's start in tenths of a second as a 32-bit value: which lines turn depends on it.
quint32 lineSeed(double start)
{
    const double r = roundHalfAway(start * 10.0);
    if (!std::isfinite(r) || std::fabs(r) > 9.0e15)
        return 0;
    return quint32(qint64(r));
}

bool turnsOnSide(quint32 seed)
{
    quint32 h = seed * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return h % 3 == 0;
}

// Song time of the source layer's clip at t; false when the clip (or its separate sound) does
// not play at t.
bool songTime(const DeckLayer &layer, double t, double &v)
{
    const ClipPick pick = DeckComposer::pickClipAt(layer, t);
    if (layer.audioLinked || pick.audioSrc.isEmpty()) {
        if (pick.gap || !(pick.len > 0.0) || !(pick.start <= t && t < pick.start + pick.len))
            return false;
        const double f = pick.speed == 0.0 ? 1.0 : pick.speed / 100.0;
        v = (t - pick.start) * f + pick.sourceIn;
        return true;
    }
    if (!(pick.aLen > 0.0) || !(pick.aStart <= t && t < pick.aStart + pick.aLen))
        return false;
    v = t - pick.aStart + pick.aSourceIn;
    return true;
}

const DeckLayer *sourceLayer(const EffectEntry &entry, const QList<DeckLayer> &layers)
{
    const QString id =
        paramText(entry, QStringLiteral("source")).section(QLatin1Char(','), 0, 0).trimmed();
    if (id.isEmpty())
        return nullptr;
    for (const DeckLayer &layer : layers) {
        if (layer.lid == id)
            return &layer;
    }
    return nullptr;
}

QString wordText(const ZmLyLine &line, const ZmLyWord &w)
{
    return line.text.mid(w.pos, w.len);
}

constexpr int stackRowChars = 8;

struct StackPlace {
    int row = 0;
    bool joins = false; // follows another word of its row after one space
};

// Rows of at most 8 characters: a word joins the row while it still fits, a longer word stands
// alone.
QList<StackPlace> stackRows(const ZmLyLine &line, int count)
{
    QList<StackPlace> places;
    int row = 0;
    int rowLen = 0;
    for (int i = 0; i < count; ++i) {
        const int len = line.words.at(i).len;
        StackPlace p;
        if (i > 0 && rowLen + 1 + len <= stackRowChars) {
            p.joins = true;
            rowLen += 1 + len;
        } else {
            if (i > 0)
                ++row;
            rowLen = len;
        }
        p.row = row;
        places.append(p);
    }
    return places;
}

void lineLook(const ZmLyLine &line, double size, QJsonObject &record, QJsonArray &runs)
{
    record.insert(kStr, line.text);
    for (const ZmLyWord &w : line.words) {
        if (!w.st.isEmpty())
            runs.append(lyricsRunMap(w.pos, w.len, w.st, size));
    }
}

void karaokeLook(const EffectEntry &entry, double t, const ZmLyLine &line, double v, double size,
                 QJsonObject &record, QJsonArray &runs)
{
    QString hl = paramText(entry, QStringLiteral("hlcolor"));
    if (hl.isEmpty())
        hl = QStringLiteral("#ffd400");
    const double big = paramNumberOr(entry, t, QStringLiteral("bigsize"), 200.0);
    int sung = 0;
    for (int i = 0; i < line.words.size(); ++i) {
        if (v >= line.words.at(i).s)
            sung = i;
    }
    const ZmLyWord &sw = line.words.at(sung);
    int offset = 0;
    if (big > 0.0) {
        record.insert(kStr, wordText(line, sw) + QLatin1Char('\n') + line.text);
        QJsonObject st = sw.st;
        st.insert(QLatin1String("c"), hl);
        st.insert(QLatin1String("z"), big);
        runs.append(lyricsRunMap(0, sw.len, st, size));
        offset = sw.len + 1;
    } else {
        record.insert(kStr, line.text);
    }
    for (int i = 0; i < line.words.size(); ++i) {
        const ZmLyWord &w = line.words.at(i);
        QJsonObject st = w.st;
        if (i == sung)
            st.insert(QLatin1String("c"), hl);
        if (!st.isEmpty())
            runs.append(lyricsRunMap(offset + w.pos, w.len, st, size));
    }
}

void stackLook(const EffectEntry &entry, double t, const ZmLyLine &line, double v, double linger,
               double size, QJsonObject &record, QJsonArray &runs)
{
    const int n = int(line.words.size());
    const QList<StackPlace> whole = stackRows(line, n);
    int second = -1;
    for (int i = 0; i < n; ++i) {
        if (whole.at(i).row == 1) {
            second = i;
            break;
        }
    }
    int shown = 0;
    while (shown < n && v >= line.words.at(shown).s - 0.05)
        ++shown;

    QString str;
    for (int i = 0; i < shown; ++i) {
        const ZmLyWord &w = line.words.at(i);
        const StackPlace &p = whole.at(i);
        int from = int(str.size());
        if (p.joins) {
            str.append(QLatin1Char(' '));
        } else if (i > 0) {
            str.append(QLatin1Char('\n'));
            ++from;
        }
        str.append(wordText(line, w));
        runs.append(lyricsRunMap(from, int(str.size()) - from, w.st, size));
    }
    record.insert(kStr, str);

    const QString widthKey = QStringLiteral("stackwidth");
    record.insert(QLatin1String("stack"),
                  hasParam(entry, widthKey) ? paramNumber(entry, t, widthKey) : 70.0);
    if (shown > 0) {
        const double a = (v - (line.words.at(shown - 1).s - 0.05)) / 0.12;
        if (a < 1.0)
            record.insert(QLatin1String("pop"),
                          QJsonObject{{QLatin1String("run"), shown - 1},
                                      {QLatin1String("p"), std::max(a, 0.0)}});
        const double exitAt = linger + line.words.last().e - 0.12;
        if (v > exitAt)
            record.insert(QLatin1String("exit"), clamp01((v - exitAt) / 0.12));
    }
    if (second > 0 && turnsOnSide(lineSeed(line.s))) {
        const double a = clamp01((v - (line.words.at(second).s - 0.05)) / 0.2);
        const double rot = record.value(QLatin1String("rot")).toDouble(0.0);
        record.insert(QLatin1String("turn"), 1);
        record.insert(QLatin1String("rot"), rot - 90.0 * a * a * (3.0 - 2.0 * a));
    }
    if (std::fabs(record.value(QLatin1String("x")).toDouble() - 50.0) <= 1e-9 &&
        std::fabs(record.value(QLatin1String("y")).toDouble() - 80.0) <= 1e-9)
        record.insert(QLatin1String("y"), 50.0);
}

void chainLook(const EffectEntry &entry, double t, const ZmLyLine &line, double v, double size,
               QJsonObject &record, QJsonArray &runs)
{
    QString str;
    for (int i = 0; i < line.words.size(); ++i) {
        const ZmLyWord &w = line.words.at(i);
        if (i > 0)
            str.append(QLatin1Char('\n'));
        runs.append(lyricsRunMap(int(str.size()), w.len, w.st, size));
        str.append(wordText(line, w));
    }
    record.insert(kStr, str);

    int vis = -1;
    for (int i = 0; i < line.words.size(); ++i) {
        if (v >= line.words.at(i).s - 0.05)
            vis = i;
    }
    const int k = std::max(vis, 0);
    const double p = vis <= 0 ? 1.0 : clamp01((v - (line.words.at(k).s - 0.05)) / 0.35);
    const double z = clamp01((v - (line.words.last().e + 0.1)) / 0.45);
    const double r = vis < 0 ? 0.0 : clamp01((v - (line.words.at(vis).s - 0.05)) / 0.3);
    QJsonObject chain;
    chain.insert(QLatin1String("k"), k);
    chain.insert(QLatin1String("vis"), vis);
    chain.insert(QLatin1String("p"), p);
    chain.insert(QLatin1String("z"), z);
    chain.insert(QLatin1String("r"), r);
    chain.insert(QLatin1String("seed"), qint64(lineSeed(line.s)));
    chain.insert(QLatin1String("fill"), paramNumberOr(entry, t, QStringLiteral("chainfill"), 90.0));
    record.insert(QLatin1String("chain"), chain);
}

QString renderKey(const QJsonObject &record)
{
    TextStyle style;
    parseTextStyle(record.toVariantMap(), style);
    return style.key;
}

} // namespace

QJsonObject lyricsRunMap(int from, int len, const QJsonObject &style, double size)
{
    QJsonObject run;
    run.insert(QLatin1String("from"), from);
    run.insert(QLatin1String("len"), len);
    if (style.contains(QLatin1String("f")))
        run.insert(QLatin1String("font"), style.value(QLatin1String("f")).toString());
    if (style.contains(QLatin1String("c")))
        run.insert(QLatin1String("color"), style.value(QLatin1String("c")).toString());
    if (style.contains(QLatin1String("z"))) {
        const QJsonValue z = style.value(QLatin1String("z"));
        const double pct = z.isDouble() ? z.toDouble() : 100.0;
        const double px = pct / 100.0 * size;
        run.insert(QLatin1String("size"), std::isfinite(px) ? std::clamp(px, 1.0, 2000.0) : 1.0);
    }
    if (style.contains(QLatin1String("b")))
        run.insert(QLatin1String("bold"), wholeStyleValue(style.value(QLatin1String("b"))));
    if (style.contains(QLatin1String("i")))
        run.insert(QLatin1String("italic"), wholeStyleValue(style.value(QLatin1String("i"))));
    if (style.contains(QLatin1String("u")))
        run.insert(QLatin1String("underline"), wholeStyleValue(style.value(QLatin1String("u"))));
    return run;
}

void finishLyricsRecord(const EffectEntry &entry, const QString &mode, QJsonObject &record)
{
    const Look look = lookOf(mode);
    const bool kinetic = look == Look::Punch || look == Look::Stack || look == Look::Chain;
    const QString caps = paramText(entry, QStringLiteral("caps"));
    const bool capitals = caps == QLatin1String("All caps") ||
                          ((caps.isEmpty() || caps == QLatin1String("Auto")) && kinetic);
    if (kinetic) {
        const QString weight = paramText(entry, QStringLiteral("weight"));
        if ((weight.isEmpty() || weight == QLatin1String("Default")) &&
            !paramFlag(entry, QStringLiteral("bold")))
            record.insert(QLatin1String("bold"), 1);
        if (paramText(entry, QStringLiteral("font")).isEmpty())
            record.insert(QLatin1String("font"), QStringLiteral("Bahnschrift Condensed"));
    }
    if (capitals) {
        // Unit by unit, so the length and the runs' positions stay valid.
        QString str = record.value(kStr).toString();
        for (QChar &c : str) {
            if (!c.isSurrogate())
                c = c.toUpper();
        }
        record.insert(kStr, str);
    }
}

TitleRecord lyricsRecordAt(const EffectEntry &entry, double t, const QList<DeckLayer> &layers)
{
    TitleRecord out = buildTitleRecord(entry, t);
    QJsonObject &record = out.style;
    const double size = record.value(QLatin1String("size")).toDouble();
    const QString mode = paramText(entry, QStringLiteral("mode"));
    const Look look = lookOf(mode);

    const DeckLayer *layer = sourceLayer(entry, layers);
    double v = 0.0;
    if (!layer || !songTime(*layer, t, v)) {
        record.insert(kStr, QString());
        return out;
    }
    const ZmLyLines lines = parseLyricLines(paramText(entry, QStringLiteral("words")));

    QJsonArray runs;
    if (look == Look::Punch) {
        const ZmLyLine *curLine = nullptr;
        const ZmLyWord *cur = nullptr;
        for (const ZmLyLine &line : *lines) {
            if (line.s - 0.05 > v)
                break;
            for (const ZmLyWord &w : line.words) {
                if (w.s - 0.05 > v)
                    break;
                curLine = &line;
                cur = &w;
            }
        }
        if (!cur || v > cur->e + 0.4) {
            record.insert(kStr, QString());
            return out;
        }
        record.insert(kStr, wordText(*curLine, *cur));
        if (!cur->st.isEmpty())
            runs.append(lyricsRunMap(0, cur->len, cur->st, size));
        record.insert(QLatin1String("fit"),
                      paramNumberOr(entry, t, QStringLiteral("punchwidth"), 80.0));
    } else {
        const double linger = look == Look::Stack ? 1.0 : 0.6;
        const ZmLyLine *cur = nullptr;
        for (const ZmLyLine &line : *lines) {
            if (line.s - 0.15 > v)
                break;
            if (v <= line.e + linger)
                cur = &line;
        }
        if (!cur) {
            record.insert(kStr, QString());
            return out;
        }
        switch (look) {
        case Look::Karaoke:
            karaokeLook(entry, t, *cur, v, size, record, runs);
            break;
        case Look::Stack:
            stackLook(entry, t, *cur, v, linger, size, record, runs);
            break;
        case Look::Chain:
            chainLook(entry, t, *cur, v, size, record, runs);
            break;
        default:
            lineLook(*cur, size, record, runs);
            break;
        }
    }
    if (!runs.isEmpty())
        record.insert(kRuns, runs);
    finishLyricsRecord(entry, mode, record);
    return out;
}

TitleRecord buildLyricsRecord(const EffectEntry &entry, double ph, const QList<DeckLayer> &layers)
{
    TitleRecord now = lyricsRecordAt(entry, ph, layers);
    QSet<QString> seen;
    if (!now.text().isEmpty())
        seen.insert(renderKey(now.style));
    QJsonArray ahead;
    for (const double d : {0.3, 1.0}) {
        const TitleRecord later = lyricsRecordAt(entry, ph + d, layers);
        if (later.text().isEmpty())
            continue;
        const QString key = renderKey(later.style);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        ahead.append(later.style);
    }
    if (!ahead.isEmpty())
        now.style.insert(QLatin1String("prefetch"), ahead);
    return now;
}
