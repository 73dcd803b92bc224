#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "diagnostics/goldensourcecard.h"
#include "diagnostics/selftest.h"
#include "engine/clipcrossfade.h"
#include "engine/compositorengine.h"
#include "engine/deckcomposer.h"
#include "engine/decklayerblock.h"
#include "engine/decklayerlists.h"
#include "engine/decodercounters.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

constexpr int rowStride = 34;
constexpr int idxOp = 4;
constexpr int idxVis = 9;
constexpr int idxClipStart = 10;
constexpr int idxClipLen = 11;
constexpr int idxSourceIn = 12;
constexpr int idxGhostLink = 33;

const QString srcA = QStringLiteral("solid://#FF0000");
const QString srcB = QStringLiteral("solid://#0000FF");

QString makeXfadeClipsJson(const QString &a, const QString &b, double offset, double xfL,
                           double xfR, double op)
{
    return QStringLiteral("[{\"src\":\"%1\",\"start\":0,\"len\":4,\"sourceIn\":0,\"speed\":100,"
                          "\"loop\":true,\"op\":%6},{\"src\":\"%2\",\"start\":%3,\"len\":6,"
                          "\"sourceIn\":0,\"speed\":100,\"loop\":true,\"op\":%6,\"xfL\":%4,"
                          "\"xfR\":%5}]")
        .arg(a, b, QString::number(4 + offset), QString::number(xfL), QString::number(xfR),
             QString::number(op));
}

QVariantMap makeClipLayer(const QString &clips)
{
    return {{"src", QString()},  {"start", 0.0},   {"len", 0.0},    {"sourceIn", 0.0},
            {"px", 0.0},         {"py", 0.0},      {"sx", 100.0},   {"sy", 100.0},
            {"op", 100.0},       {"rot", 0.0},     {"anchorX", 0.0}, {"anchorY", 0.0},
            {"vis", true},       {"loop", true},   {"speed", 100},  {"clips", clips}};
}

struct Composed {
    QVariantList p;
    QStringList s;
    int rows() const { return int(p.size() / rowStride); }
    double value(int row, int index) const
    {
        const qsizetype at = qsizetype(row) * rowStride + index;
        return at < p.size() ? p.at(at).toDouble() : 0.0;
    }
    QString source(int row) const { return row < s.size() ? s.at(row) : QString(); }
};

Composed compose(CompositorEngine &engine, double t)
{
    const QVariantMap m = engine.composeDebug(0, t, 1.0);
    Composed c;
    c.p = m.value(QStringLiteral("p")).toList();
    for (const QVariant &v : m.value(QStringLiteral("s")).toList())
        c.s.append(v.toString());
    return c;
}

bool nearValue(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

ClipCrossFade::Limits xfadeLimitsFixture(double lengthA, double inB, bool loop)
{
    XfClip a;
    a.start = 0;
    a.len = 4;
    a.loop = loop;
    a.xfNat = lengthA;
    XfClip b;
    b.start = 4;
    b.len = 6;
    b.sourceIn = inB;
    b.loop = loop;
    b.xfL = 1;
    b.xfR = 1;
    b.xfNat = 10;
    return ClipCrossFade::limits({a, b}, 1);
}

void composedRows(CompositorEngine &engine, QStringList &fails)
{
    engine.setDeckLayers(0, {makeClipLayer(makeXfadeClipsJson(srcA, srcB, 0, 1, 1, 100))});
    Composed c = compose(engine, 1.5);
    if (c.rows() != 1 || c.source(0) != srcA)
        fails << QStringLiteral("before the crossfade the layer is not just clip A (rows %1)")
                     .arg(c.rows());
    c = compose(engine, 2.5);
    if (c.rows() != 2 || c.source(1) != srcB || !nearValue(c.value(1, idxOp), 0, 1e-6))
        fails << QStringLiteral("1 s before the crossfade clip B is not opened invisibly above "
                                "the layer (rows %1, op %2)")
                     .arg(c.rows())
                     .arg(c.value(1, idxOp));
    const double times[] = {3.5, 4, 4.5};
    const double wantOp[] = {25, 50, 75};
    for (int i = 0; i < 3; ++i) {
        const double t = times[i];
        c = compose(engine, t);
        if (c.rows() != 2 || c.source(0) != srcA || c.source(1) != srcB) {
            fails << QStringLiteral("at %1 s the layer does not draw A and B (rows %2)")
                         .arg(t)
                         .arg(c.rows());
            continue;
        }
        if (!nearValue(c.value(1, idxGhostLink), 1, 1e-9))
            fails << QStringLiteral("at %1 s clip B is not marked to draw right above its layer "
                                    "(xf %2)")
                         .arg(t)
                         .arg(c.value(1, idxGhostLink));
        if (!nearValue(c.value(0, idxGhostLink), 0, 1e-9))
            fails << QStringLiteral("at %1 s the layer row itself is marked as a transition row")
                         .arg(t);
        if (!nearValue(c.value(1, idxOp), wantOp[i], 1e-6))
            fails << QStringLiteral("at %1 s clip B opacity %2, expected %3")
                         .arg(t)
                         .arg(c.value(1, idxOp))
                         .arg(wantOp[i]);
        if (!nearValue(c.value(0, idxOp), 100, 1e-6))
            fails << QStringLiteral("at %1 s clip A opacity %2, expected 100 (B over an opaque A)")
                         .arg(t)
                         .arg(c.value(0, idxOp));
        if (!nearValue(c.value(0, idxVis), 1, 1e-9) || !nearValue(c.value(1, idxVis), 1, 1e-9))
            fails << QStringLiteral("at %1 s a crossfade row is hidden").arg(t);
    }
    c = compose(engine, 4.5);
    const double x = c.value(1, idxClipStart);
    const double y = c.value(1, idxSourceIn);
    const double l = c.value(1, idxClipLen);
    const Composed a45 = c;
    c = compose(engine, 6);
    if (c.rows() != 1 || c.source(0) != srcB) {
        fails << QStringLiteral("after the crossfade the layer is not just clip B (rows %1)")
                     .arg(c.rows());
    } else if (!nearValue(c.value(0, idxClipStart), x, 1e-9) ||
               !nearValue(c.value(0, idxSourceIn), y, 1e-9) ||
               !nearValue(c.value(0, idxClipLen), l, 1e-9)) {
        fails << QStringLiteral("clip B timing differs between the crossfade row (%1/%2/%3) and "
                                "the layer row after it (%4/%5/%6) - its decoder would reopen")
                     .arg(x)
                     .arg(y)
                     .arg(l)
                     .arg(c.value(0, idxClipStart))
                     .arg(c.value(0, idxSourceIn))
                     .arg(c.value(0, idxClipLen));
    }
    if (!nearValue((4.5 - x) + y, 0.5, 1e-9))
        fails << QStringLiteral("clip B does not play its own file time in the crossfade (cs %1 "
                                "si %2)")
                     .arg(x)
                     .arg(y);
    if (!nearValue(a45.value(0, idxClipStart), 0, 1e-9) ||
        !nearValue(a45.value(0, idxSourceIn), 0, 1e-9) || a45.value(0, idxClipLen) < 4.999999999)
        fails << QStringLiteral("clip A is not extended past the cut (cs %1 si %2 len %3)")
                     .arg(a45.value(0, idxClipStart))
                     .arg(a45.value(0, idxSourceIn))
                     .arg(a45.value(0, idxClipLen));

    engine.setDeckLayers(0, {makeClipLayer(makeXfadeClipsJson(srcA, srcB, 0.5, 1, 1, 100))});
    c = compose(engine, 4.2);
    if (c.rows() != 1)
        fails << QStringLiteral("clips that do not touch still get a crossfade (rows %1)")
                     .arg(c.rows());
}

void limitsAndLoopTiming(QStringList &fails)
{
    ClipCrossFade::Limits m = xfadeLimitsFixture(4, 0, false);
    if (m.maxL > 1e-9 || m.maxR > 1e-9)
        fails << QStringLiteral("whole files without loop leave no frames for a crossfade, yet "
                                "the limits are %1 / %2")
                     .arg(m.maxL)
                     .arg(m.maxR);
    m = xfadeLimitsFixture(6, 1, false);
    if (!nearValue(m.maxL, 1, 1e-9) || !nearValue(m.maxR, 2, 1e-9))
        fails << QStringLiteral("limits from the file's spare frames %1 / %2, expected 1 / 2")
                     .arg(m.maxL)
                     .arg(m.maxR);
    m = xfadeLimitsFixture(4, 0, true);
    if (!nearValue(m.maxL, 3.96, 1e-9) || !nearValue(m.maxR, 5.96, 1e-9))
        fails << QStringLiteral("clips on Loop: the crossfade is limited only by the clips (%1 / "
                                "%2, expected 3.96 / 5.96)")
                     .arg(m.maxL)
                     .arg(m.maxR);

    XfClip a;
    a.len = 4;
    XfClip b;
    b.start = 4;
    b.len = 6;
    b.loop = true;
    b.xfNat = 10;
    b.xfL = 1;
    b.xfR = 1;
    const QList<XfClip> rows{a, b};
    double t = 0;
    if (ClipCrossFade::prevOf(rows, 1) >= 0) {
        const ClipCrossFade::Window w = ClipCrossFade::window(rows, 1);
        t = 3 - w.start + w.sourceIn;
    }
    const double wrapped = std::fmod(t, 10);
    if (!nearValue(wrapped, 9, 1e-9))
        fails << QStringLiteral("a looping clip does not take its frames from the file's end "
                                "before its in-point (file time %1)")
                     .arg(t);
    qInfo("[selftest] XFADETEST: limits ok-checked (no spare frames 0/0, spare 1/2, loop "
          "3.96/5.96, loop wrap file time %.2f)",
          wrapped);
}

constexpr int bakeW = 64;
constexpr int bakeH = 36;

// Renders the composed deck of layer list 0 at each time into memory, 64 x 36 with every row
// shrunk to 4 % at the top-left corner (the solids then fill the frame).
bool bakeXfadeFrames(CompositorEngine &engine, double op, const QList<double> &times,
                     QList<QByteArray> &frames)
{
    engine.setDeckLayers(0, {makeClipLayer(makeXfadeClipsJson(srcA, srcB, 0, 1, 1, op))});
    BakeJob job;
    job.w = bakeW;
    job.h = bakeH;
    job.fps = 25.0;
    job.verifyOnly = true;
    {
        QMutexLocker lock(&job.queueMutex);
        for (double t : times) {
            QList<double> packed;
            QStringList srcs;
            QList<DeckFxEntry> fx;
            DeckComposer::composeDeck(DeckLayerLists::instance().layerListFor(0), t, 1.0, packed,
                                      srcs, fx);
            for (qsizetype row = 0; row + rowStride <= packed.size(); row += rowStride) {
                packed[row + SlotPx] = 0;
                packed[row + SlotPy] = 0;
                packed[row + SlotSx] = 4;
                packed[row + SlotSy] = 4;
            }
            BakeFrame frame;
            frame.packed = packed;
            for (const QString &src : std::as_const(srcs))
                frame.srcs.append(src.toUtf8());
            frame.fx = DeckFxRecord::fromEntries(fx);
            job.queue.push_back(std::move(frame));
        }
    }
    job.totalFrames = int(times.size());
    job.framesPushed.store(job.totalFrames);
    for (int i = 0; i < job.totalFrames; ++i)
        job.captureFrames.insert(i);
    bakeRenderLoop(job);
    frames.clear();
    for (int i = 0; i < job.totalFrames; ++i) {
        const auto it = job.capturedFrames.find(i);
        if (it == job.capturedFrames.end())
            return false;
        frames.append(it->second);
    }
    return job.ok.load();
}

void pictureChecks(CompositorEngine &engine, QStringList &fails)
{
    const QList<double> times{2, 3.5, 4, 4.5, 6};
    const double shares[] = {0, 0.25, 0.5, 0.75, 1};
    for (const double op : {100.0, 50.0}) {
        QList<QByteArray> frames;
        if (!bakeXfadeFrames(engine, op, times, frames)) {
            fails << QStringLiteral("SETUP: the crossfade bake did not render");
            return;
        }
        for (int i = 0; i < times.size(); ++i) {
            const auto *px = reinterpret_cast<const uchar *>(frames[i].constData()) +
                             (18 * bakeW + 32) * 4;
            const int r = px[0], g = px[1], b = px[2];
            const double wantR = (1 - shares[i]) * op / 100 * 255;
            const double wantB = shares[i] * op / 100 * 255;
            qInfo("[selftest] XFADETEST: op %.0f at %.1f s centre %d,%d,%d (expected %.0f,0,%.0f)",
                  op, times[i], r, g, b, wantR, wantB);
            if (std::abs(r - wantR) > 4 || g > 4 || std::abs(b - wantB) > 4)
                fails << QStringLiteral("opacity %1 at %2 s: the picture is %3,%4,%5, expected a "
                                        "crossfade %6,0,%7 (no dip of the background)")
                             .arg(op)
                             .arg(times[i])
                             .arg(r)
                             .arg(g)
                             .arg(b)
                             .arg(wantR, 0, 'f', 0)
                             .arg(wantB, 0, 'f', 0);
        }
    }
}

double audioEntryVolume(const QVariantList &list, int i)
{
    if (list.size() != 2)
        return -1;
    return list.at(i).toMap().value(QStringLiteral("vol")).toDouble();
}

void audioChecks(CompositorEngine &engine, QStringList &fails)
{
    engine.setDeckLayers(0, {makeClipLayer(makeXfadeClipsJson(srcA, srcB, 0, 1, 1, 100))});
    const QVariantList mid = engine.composeAudioList(0, 4, 1.0);
    const QVariantList outside = engine.composeAudioList(0, 1, 1.0);
    const QVariantList lead = engine.composeAudioList(0, 2.5, 1.0);
    const double volA = audioEntryVolume(mid, 0);
    const double volB = audioEntryVolume(mid, 1);
    qInfo("[selftest] XFADETEST: L109 audio mid-crossfade %d track(s) vol %.3f / %.3f · before the "
          "band %d track(s)",
          int(mid.size()), volA, volB, int(outside.size()));
    if (mid.size() != 2 || !nearValue(volA, 0.7071, 0.02) || !nearValue(volB, 0.7071, 0.02))
        fails << QStringLiteral("L109: in the middle of a crossfade both clips must sound "
                                "(constant power ~0.707 each)");
    if (outside.size() != 1)
        fails << QStringLiteral("L109: outside the crossfade the layer has one audio track");
    if (lead.size() == 2 && audioEntryVolume(lead, 1) > 1e-6)
        fails << QStringLiteral("L109: during the pre-roll before a crossfade the incoming clip is "
                                "silent");

    engine.setAudioXfMix(false);
    const QVariantList m = engine.composeAudioList(0, 4, 1.0);
    const QVariantList p = engine.composeAudioList(0, 2.5, 1.0);
    engine.setAudioXfMix(true);
    const double m0 = audioEntryVolume(m, 0), m1 = audioEntryVolume(m, 1);
    const double p0 = audioEntryVolume(p, 0), p1 = audioEntryVolume(p, 1);
    qInfo("[selftest] XFADETEST: mix off - mid-crossfade vol %.3f / %.3f · pre-roll %.3f / %.3f", m0,
          m1, p0, p1);
    if (std::abs(m0) > 1e-6 || std::abs(m1 - 1) > 1e-6)
        fails << QStringLiteral("mix audio off: in the crossfade the outgoing clip is cut and the "
                                "incoming one plays at full volume");
    if (std::abs(p0 - 1) > 1e-6 || std::abs(p1) > 1e-6)
        fails << QStringLiteral("mix audio off: before the crossfade the outgoing clip still plays "
                                "at full volume and the incoming one is silent");
}

void decoderChecks(QStringList &fails)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/zomo_xfade");
    QDir().mkpath(folder);
    const QString a = GoldenSourceCard::writeGoldenSourcePng(folder, 0);
    const QString b = GoldenSourceCard::writeGoldenSourcePng(folder, 1);
    CompositorEngine engine;
    engine.start(25, 320, 180);
    engine.setMix(1, 0, false, 0, 0, 0.08);
    engine.setDeckLayers(0, {makeClipLayer(makeXfadeClipsJson(a, b, 0, 1, 1, 100))});
    const quint64 o0 = decoderOpenCount();
    quint64 byLead = 0, beforeEnd = 0, g0 = decoderGiveUpCount();
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0;; ++n) {
        const double ph = 1 + 0.04 * n;
        if (ph > 6.5)
            break;
        engine.tickDeck(QStringLiteral("progA"), 0, ph, true, 1.0, 10.0, false, 1, 0);
        if (ph < 2.900000001)
            byLead = decoderOpenCount() - o0;
        if (ph < 4.95) {
            beforeEnd = decoderOpenCount() - o0;
            g0 = decoderGiveUpCount();
        }
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(40 * (n + 1)));
    }
    const quint64 all = decoderOpenCount() - o0;
    const quint64 givenUp = decoderGiveUpCount() - g0;
    engine.stop();
    qInfo("[selftest] XFADETEST: decoders given up at the end of the crossfade %llu (expected 1 - "
          "clip A only)",
          static_cast<unsigned long long>(givenUp));
    qInfo("[selftest] XFADETEST: decoder opens - by 1 s into the lead %llu, before the end of the "
          "crossfade %llu, in all %llu",
          static_cast<unsigned long long>(byLead), static_cast<unsigned long long>(beforeEnd),
          static_cast<unsigned long long>(all));
    if (givenUp != 1)
        fails << QStringLiteral("at the end of the crossfade %1 decoders were given up, expected 1 "
                                "(clip A) - clip B's decoder must move to the layer row, not be "
                                "closed and taken again")
                     .arg(givenUp);
    if (byLead < 2)
        fails << QStringLiteral("clip B was not opened ahead of the crossfade (%1 opens by 2.9 s)")
                     .arg(byLead);
    if (all != beforeEnd)
        fails << QStringLiteral("after the crossfade the layer reopened clip B (%1 opens after the "
                                "end) - a hitch on air")
                     .arg(all - beforeEnd);
    if (all != 2)
        fails << QStringLiteral("decoder opens %1, expected exactly 2 (A, then B once)").arg(all);
}

} // namespace

int zmRunXfadeTest()
{
    qInfo("[selftest] XFADETEST: start");
    QStringList fails;
    {
        CompositorEngine engine;
        composedRows(engine, fails);
        limitsAndLoopTiming(fails);
        pictureChecks(engine, fails);
        audioChecks(engine, fails);
    }
    decoderChecks(fails);
    for (const QString &f : std::as_const(fails))
        qWarning("[xfade] FAIL: %s", f.toLocal8Bit().constData());
    qInfo("[selftest] XFADETEST: %s", fails.isEmpty() ? "PASS" : "FAIL");
    return fails.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunXfadeTest);
