#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "core/processswitches.h"
#include "diagnostics/goldensourcecard.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "engine/compositorengine.h"
#include "engine/deckfxrecord.h"
#include "engine/decklayerblock.h"
#include "engine/effectcounters.h"
#include "engine/effectoprecord.h"
#include "engine/layereffectpass.h"

#include <QDir>
#include <QMutexLocker>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstdlib>
#include <vector>

// Effects that stay inside their layer may be worked only in the layer's box grown by their
// reach: every such effect, some chains and three layer geometries must give the same picture
// with the box as on the whole frame, and the counters must show the box was used exactly where
// it may be.

namespace
{

struct StackOp {
    int t;
    double a1, a2, a3;
    std::vector<double> cols;
};

struct TableRow {
    StackOp op;
    bool control;
};

const std::vector<TableRow> &stackTable()
{
    static const std::vector<TableRow> rows = {
        {{0, 0.3, 0.6, 0, {}}, true},
        {{1, 0.2, 0.5, 0, {}}, true},
        {{2, 0.6, 1.6, 0, {}}, true},
        {{3, 1, 0, 0, {}}, true},
        {{4, 4, 0, 0, {}}, true},
        {{5, 1, 0, 0, {}}, true},
        {{6, 3, 0, 0, {}}, true},
        {{7, 1, 0, 0, {}}, true},
        {{8, 0.7, 60, 0, {}}, true},
        {{9, 0.4, 0, 0, {}}, true},
        {{10, 1, 0.1, 0, {}}, true},
        {{11, 14, 0.6, 0, {}}, true},
        {{12, 18, 0, 0, {}}, true},
        {{13, 0.3, 0.3, 0, {1, 0, 0, 0}}, true},
        {{17, 1, 0, 0, {0.1, 0, 0.3, 0.9, 0.2, 0.1, 1, 1, 0.6}}, true},
        {{18, 0.4, 0.1, 0, {}}, true},
        {{27, 0.4, 1, 0.5, {1, 0, 0, 0.2, 0.2, 0.2}}, true},
        {{30, 1, 0, 0, {}}, false},
        {{31, 0, 0, 0, {0, 0, 0, 0, 0.12, 0.2, 0.1, 0.15}}, true},
        {{32,
          0,
          0,
          0,
          {1.2, 0.9, 1, 0.03, 0, -0.02, 1.4, 0.2, -0.1, 25, 0.7, 0, 0.05, 0.95, 0.02, 0.98}},
         true},
        {{49, 0.7, 1, 0, {1, 0.1, 0.1}}, true},
        {{54, 0, 0, 0, {0.5, 0.5, 0.5, 0.5, 12, 0}}, true},
        {{56, 0, 0, 0, {}}, true},
        {{57, 1, 0.1, 0.1, {1, 0, 0, 0}}, true},
        {{61, 0.5, 0.4, 24, {3}}, true},
        {{65, 0.5, 0.1, 0, {256}}, false},
        {{66, 0, 0, 0, {}}, false},
        {{100, 9, 0, 0, {}}, true},
        {{200, 0.2, 12, 1.5, {}}, true},
    };
    return rows;
}

struct Stack {
    QString label;
    QList<StackOp> ops;
    bool control = false;
};

QVariantMap boundsOpMap(const StackOp &op, int uid)
{
    QVariantList cols;
    for (double c : op.cols)
        cols.append(c);
    while (cols.size() < 4)
        cols.append(0.0);
    return {{"t", uint(op.t)}, {"a1", op.a1},  {"a2", op.a2},
            {"a3", op.a3},     {"cols", cols}, {"uid", uid}};
}

const StackOp *rowOf(int t)
{
    for (const TableRow &r : stackTable()) {
        if (r.op.t == t)
            return &r.op;
    }
    return nullptr;
}

QList<Stack> buildStacks()
{
    QList<Stack> stacks;
    for (const TableRow &r : stackTable())
        stacks.append({QStringLiteral("type %1").arg(r.op.t), {r.op}, r.control});
    const std::vector<std::vector<int>> chains = {{100, 200, 11, 6}, {1, 100}, {13, 200}};
    for (const std::vector<int> &chain : chains) {
        Stack s;
        QStringList codes;
        for (int t : chain) {
            s.ops.append(*rowOf(t));
            codes.append(QString::number(t));
        }
        s.label = QStringLiteral("chain ") + codes.join(QLatin1Char('+'));
        s.control = true;
        stacks.append(s);
    }
    for (int t : {20, 52})
        stacks.append({QStringLiteral("full-frame type %1").arg(t),
                       {StackOp{t, 0.5, 0.5, 0.5, {0.5, 0.5, 0, 0}}},
                       true});
    stacks.append({QStringLiteral("no effect"), {}, false});
    return stacks;
}

EffectOpRecord compiledOp(int t, double first, double second)
{
    EffectOpRecord op;
    op.code = EffectOpCode(t);
    op.a1 = float(first);
    op.a2 = float(second);
    return op;
}

struct RunResult {
    bool ok = false;
    std::vector<QByteArray> frames;
    quint64 boxed = 0;
    quint64 passes = 0;
};

BakeFrame sceneFrame(const Stack &stack, int scene, const QString &opaqueCard,
                     const QString &rampCard)
{
    const QList<double> neutral = defaultPackedLayers();
    DeckSlot fx = DeckSlot::fromNumbers(neutral.constData());
    fx.px = 330;
    fx.py = 120;
    fx.sx = fx.sy = 25;
    fx.rot = 20;
    fx.op = 90;
    for (double &f : fx.feather)
        f = 0.08;
    if (scene == 0) {
        fx.rot = 0;
        for (double &f : fx.feather)
            f = 0;
        fx.op = 100;
    } else if (scene == 1) {
        fx.cornerPin[2] = 0.04;  // cp1x
        fx.cornerPin[4] = -0.03; // cp2x
        fx.cornerPin[7] = 0.06;  // cp3y
        fx.blend = 1;
    } else {
        fx.rot = -35;
        fx.crop[0] = 0.1;
        fx.crop[3] = 0.15;
        fx.blend = 2;
        fx.sx = -25;
    }
    fx.fxIndex = stack.ops.isEmpty() ? -1 : 0;
    DeckSlot solid = DeckSlot::fromNumbers(neutral.constData());
    solid.px = 380;
    solid.py = 170;
    solid.sx = solid.sy = 8.333333333333334;
    solid.op = 100;
    solid.fxIndex = -1;

    BakeFrame frame;
    fx.appendTo(frame.packed);
    solid.appendTo(frame.packed);
    frame.srcs = {(scene == 0 ? opaqueCard : rampCard).toUtf8(), QByteArray("solid://#E0E0E0")};
    if (!stack.ops.isEmpty()) {
        QVariantList maps;
        for (qsizetype i = 0; i < stack.ops.size(); ++i)
            maps.append(boundsOpMap(stack.ops[i], int(i) + 1));
        const DeckFxEntry entry =
            CompositorEngine::deckFxEntryFromMap({{QStringLiteral("fxops"), maps}});
        frame.fx = {DeckFxRecord::fromEntry(entry, 0)};
    }
    return frame;
}

RunResult renderBoundsScenes(const QList<Stack> &stacks, const QString &opaqueCard,
                             const QString &rampCard, bool bounds)
{
    RunResult r;
    fxBoundsEnabled.store(bounds);
    const quint64 boxed0 = boxedEffectLayers.load();
    const quint64 passes0 = effectPassCount.load();
    BakeJob job;
    job.w = 960;
    job.h = 540;
    job.fps = 25;
    job.verifyOnly = true;
    const int total = int(stacks.size()) * 3;
    {
        QMutexLocker lock(&job.queueMutex);
        for (int f = 0; f < total; ++f)
            job.queue.push_back(sceneFrame(stacks[f / 3], f % 3, opaqueCard, rampCard));
    }
    job.framesPushed.store(total);
    job.totalFrames = total;
    for (int f = 0; f < total; ++f)
        job.captureFrames.insert(f);
    bakeRenderLoop(job);
    r.boxed = boxedEffectLayers.load() - boxed0;
    r.passes = effectPassCount.load() - passes0;
    if (!job.ok.load() || int(job.capturedFrames.size()) < total)
        return r;
    for (int f = 0; f < total; ++f) {
        const auto it = job.capturedFrames.find(f);
        if (it == job.capturedFrames.end())
            return r;
        r.frames.push_back(it->second);
    }
    r.ok = true;
    return r;
}

int maxDiff(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const auto *pa = reinterpret_cast<const uchar *>(a.constData());
    const auto *pb = reinterpret_cast<const uchar *>(b.constData());
    int worst = 0;
    for (qsizetype i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(int(pa[i]) - int(pb[i])));
    return worst;
}

} // namespace

int zmRunFxBoundsTest()
{
    qInfo("[selftest] FXBOUNDSTEST: start");
    const QString folder = QDir::tempPath() + QStringLiteral("/zomo_fxbounds");
    QDir().mkpath(folder);
    const QString rampCard = GoldenSourceCard::writeGoldenSourcePng(folder, 1);
    const QString opaqueCard = GoldenSourceCard::writeGoldenSourcePng(folder, 0);

    QStringList failures;
    const QList<EffectOpCode> bounded = LayerEffectPass::boundedEffectOpCodes();
    for (EffectOpCode code : bounded) {
        const int t = int(code);
        if (!rowOf(t))
            failures.append(QStringLiteral("effect type %1 is classed as staying inside its "
                                           "layer, but has no scene in --fxboundstest")
                                .arg(t));
        if (LayerEffectPass::effectOpMargin(compiledOp(t, 3.0, 3.0)) < 0)
            failures.append(QStringLiteral("effect type %1 is in the bounded list but its reach "
                                           "says the whole frame")
                                .arg(t));
    }
    for (const TableRow &r : stackTable()) {
        if (LayerEffectPass::effectOpMargin(compiledOp(r.op.t, 0, 0)) < 0)
            failures.append(QStringLiteral("scene for type %1, which is not bounded").arg(r.op.t));
    }

    const QList<Stack> stacks = buildStacks();
    const bool savedInlineCc = inlineCcEnabled.load();
    inlineCcEnabled.store(false);
    const RunResult on = renderBoundsScenes(stacks, opaqueCard, rampCard, true);
    const RunResult off = renderBoundsScenes(stacks, opaqueCard, rampCard, false);
    inlineCcEnabled.store(savedInlineCc);
    fxBoundsEnabled.store(!envSwitchOn("ZOMO_NO_FX_BOUNDS"));

    if (!on.ok || !off.ok) {
        failures.append(QStringLiteral("SETUP: the bake did not render"));
    } else {
        int worst = 0, worstStack = -1;
        const int reference = int(stacks.size()) - 1;
        for (int s = 0; s < stacks.size(); ++s) {
            int diffOn = 0, diffCtl = 0;
            for (int k = 0; k < 3; ++k) {
                const size_t f = size_t(s * 3 + k);
                diffOn = std::max(diffOn, maxDiff(on.frames[f], off.frames[f]));
                diffCtl = std::max(diffCtl,
                                   maxDiff(off.frames[f], off.frames[size_t(reference * 3 + k)]));
            }
            if (diffOn > worst) {
                worst = diffOn;
                worstStack = s;
            }
            const Stack &stack = stacks[s];
            if (diffOn > 2)
                failures.append(QStringLiteral("%1: the effect inside the layer box is not the "
                                               "same picture as on the whole frame (max diff %2 "
                                               "of 255)")
                                    .arg(stack.label)
                                    .arg(diffOn));
            if (stack.control && diffCtl < 8)
                failures.append(QStringLiteral("CONTROL: %1 does not visibly change the picture "
                                               "(max %2) - its scene proves nothing")
                                    .arg(stack.label)
                                    .arg(diffCtl));
        }
        qInfo("[selftest] FXBOUNDSTEST: %d stacks x 3 scenes · layers drawn inside their box "
              "%llu, on the whole frame run %llu · effect passes %llu / %llu · worst diff %d "
              "(stack %d)",
              int(stacks.size()), static_cast<unsigned long long>(on.boxed),
              static_cast<unsigned long long>(off.boxed),
              static_cast<unsigned long long>(on.passes),
              static_cast<unsigned long long>(off.passes), worst, worstStack);
        const quint64 expected = on.passes >= 6 ? on.passes - 6 : 0;
        const quint64 least = quint64(3 * (stackTable().size() + 3) - 3);
        if (on.boxed != expected || on.boxed < least)
            failures.append(QStringLiteral("layers drawn inside their box: %1, expected exactly "
                                           "%2 of %3 effect layers (kaleido and mirror must take "
                                           "the whole frame)")
                                .arg(on.boxed)
                                .arg(expected)
                                .arg(on.passes));
        if (off.boxed != 0)
            failures.append(QStringLiteral("CONTROL: with bounds off %1 layers were still drawn "
                                           "inside a box")
                                .arg(off.boxed));
        if (on.passes == 0 || off.passes != on.passes)
            failures.append(QStringLiteral("SETUP: effect passes differ between the runs (%1 / "
                                           "%2)")
                                .arg(on.passes)
                                .arg(off.passes));
    }
    for (const QString &f : failures)
        qWarning("[fxbounds] FAIL: %s", f.toLocal8Bit().constData());
    qInfo("[selftest] FXBOUNDSTEST: %s", failures.isEmpty() ? "PASS" : "FAIL");
    return failures.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunFxBoundsTest);
