#include "diagnostics/composeflags.h"
#include "diagnostics/composerun.h"
#include "diagnostics/composetestgroups.h"
#include "diagnostics/selftest.h"
#include "engine/compositorengine.h"
#include "engine/layerclock.h"
#include "outputs/outputcomposer.h"
#include "services/rowmodel.h"

#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

// The decisions that turn layer descriptions into numbers: how the deck composer packs layers
// and clips, how the effect catalogue encodes its effects, and a set of small engine and output
// rules. The engine is created but never started; nothing here needs a window or a media file.

using namespace composetest;

namespace
{

void packingSection(ComposeRun &run, ComposeFlags &f)
{
    const QVariantMap r = run.compose(0, {layerA(), layerB()}, 1.0, 0.5);
    const QVariantList p = r.value("p").toList();
    const QVariantList s = r.value("s").toList();
    const QVariantList fx = r.value("fx").toList();
    f.stride = p.size() == 2 * kStride;
    f.order = s.size() == 2 && s[0].toString() == "b.mov" && s[1].toString() == "a.mov";
    f.kf = f.stride && valueNear(packedField(p, 0, 0), 10) && valueNear(packedField(p, 0, 1), 20);
    const QVariantList ops = fx.isEmpty() ? QVariantList() : fx[0].toMap().value("fxops").toList();
    const QVariantMap blur = opAt(ops, 0);
    f.fx = f.stride && int(packedField(p, 0, 14)) == 0 && fx.size() == 1 && ops.size() == 1 &&
           opInt(blur, "t") == 100 && valueNear(opNum(blur, "a1"), 5);
    f.fade = f.stride && valueNear(packedField(p, 1, 4), 50);
    f.misc = f.stride && valueNear(packedField(p, 1, 16), 2) &&
             valueNear(packedField(p, 1, 17), 0.5) && valueNear(packedField(p, 1, 21), 0) &&
             int(packedField(p, 1, 8)) == 2 && valueNear(packedField(p, 1, 15), 1);
}

void masterOverlayCheck(ComposeFlags &f)
{
    bool ok = true;
    for (const float m : {1.0f, 0.5f, 0.0f}) {
        for (const float a : {1.0f, 0.6f, 0.0f}) {
            const auto [mm, aa] = masterOverlay(m, a);
            const float out = (1.0f - aa) * (0.8f * m) + mm * 0.3f * aa;
            const float expected = ((1.0f - a) * 0.8f + a * 0.3f) * m;
            ok = ok && std::abs(out - expected) <= 1e-5f;
        }
    }
    f.masterOvl = ok;
}

void flipSection(ComposeRun &run, ComposeFlags &f)
{
    QVariantMap flip = makeComposeLayer("flip.mov");
    flip["sx"] = -100.0;
    flip["sy"] = 250.0;
    QVariantMap anim = makeComposeLayer("anim.mov");
    anim["keys"] = QStringLiteral(
        R"({"scale":{"on":true,"k":[{"t":0,"x":100,"y":100,"ip":0},{"t":10,"x":-100,"y":100,"ip":0}]}})");
    const QVariantList p = run.compose(0, {flip, anim}, 5.0, 1.0).value("p").toList();
    f.flipStatic = valueNear(packedField(p, 1, 2), -100) && valueNear(packedField(p, 1, 3), 250);
    f.flipAnim = valueNear(packedField(p, 0, 2), 0);
    const QVariantList p2 = run.engine().composeDebug(0, 7.5, 1.0).value("p").toList();
    f.flipCross = packedField(p2, 0, 2) < 0;
}

void generatorPackSection(ComposeRun &run, ComposeFlags &f)
{
    static const std::array<std::pair<const char *, int>, 10> kGenerators = {{
        {"gnoise", 42},
        {"checker", 43},
        {"grid", 44},
        {"radiowaves", 45},
        {"starburst", 46},
        {"audiometer", 41},
        {"gradramp", 47},
        {"carddance", 48},
        {"aurora", 70},
        {"starfield", 69},
    }};
    QString chain = "[";
    for (size_t i = 0; i < kGenerators.size(); ++i)
        chain += QStringLiteral(R"(%1{"type":"%2","on":true,"params":{}})")
                     .arg(i == 0 ? "" : ",", QLatin1String(kGenerators[i].first));
    chain += "]";
    const QVariantMap r = run.singleFxLayer("gen.mov", chain, 1.0);
    const QVariantList p = r.value("p").toList();
    f.genPack = 0;
    if (packedField(p, 0, 14) < 0 || p.size() < 15)
        return;
    const QVariantList ops = firstLayerOps(r);
    bool inOrder = ops.size() == int(kGenerators.size());
    for (size_t i = 0; inOrder && i < kGenerators.size(); ++i)
        inOrder = opInt(ops[qsizetype(i)].toMap(), "t") == kGenerators[i].second;
    if (!inOrder) {
        qWarning("[composetest] generator pack: %d ops (want %d), STAR FIELD missing or out of "
                 "order",
                 int(ops.size()), int(kGenerators.size()));
        return;
    }
    const QVariantMap star = ops[9].toMap();
    const int cols = int(star.value("cols").toList().size());
    const bool defaults = valueNear(opNum(star, "a1"), 4) && valueNear(opNum(star, "a2"), 45) &&
                          valueNear(opNum(star, "a3"), 100) && cols >= 4 &&
                          valueNear(opCol(star, 0), 0) && valueNear(opCol(star, 1), 1) &&
                          valueNear(opCol(star, 2), 0) && valueNear(opCol(star, 3), 0);
    if (!defaults) {
        qWarning("[composetest] STAR FIELD defaults: a1=%g a2=%g a3=%g cols=%d - want 4/45/100 "
                 "and 0/1/0/0 (After Effects)",
                 opNum(star, "a1"), opNum(star, "a2"), opNum(star, "a3"), cols);
        return;
    }
    f.genPack = 1;
}

void strobeSection(ComposeRun &run, ComposeFlags &f)
{
    const QString base = QStringLiteral(
        R"("period":{"v":1},"duration":{"v":0.2},"color":{"v":"#ff0000"},"blend":{"v":25},"probability":{"v":0},"seed":{"v":1})");
    const QString flash =
        base +
        QStringLiteral(
            R"(,"shape":{"v":"Flash"},"operator":{"v":"Add"},"strobe":{"v":"Operates on colour only"})");
    const QString pulse = base + QStringLiteral(R"(,"shape":{"v":"Pulse"})");
    const QString constant =
        QStringLiteral(R"("period":{"v":0.1},"duration":{"v":0.2},"blend":{"v":0})");
    const QString transparent =
        flash + QStringLiteral(R"(,"strobe":{"v":"Makes layer transparent"})");
    const auto random = [](int p, int s) {
        return QStringLiteral(
                   R"("period":{"v":100},"duration":{"v":0.2},"blend":{"v":0},"probability":{"v":%1},"seed":{"v":%2})")
            .arg(p)
            .arg(s);
    };
    const auto near = [](double a, double b, double e) { return std::abs(a - b) < e; };

    const QVariantMap on = run.composeStrobeOp(flash, 3.05);
    const double offA1 = opNum(run.composeStrobeOp(flash, 3.5), "a1");
    const double edgeA1 = opNum(run.composeStrobeOp(flash, 3.19), "a1");
    const double pulseMid = opNum(run.composeStrobeOp(pulse, 3.1), "a1");
    const double pulseIn = opNum(run.composeStrobeOp(pulse, 3.02), "a1");
    const double pulseOff = opNum(run.composeStrobeOp(pulse, 3.5), "a1");
    const double constA1 = opNum(run.composeStrobeOp(constant, 7.77), "a1");
    const double transA3 = opNum(run.composeStrobeOp(transparent, 3.05), "a3");
    const double r100 = opNum(run.composeStrobeOp(random(100, 1), 50.05), "a1");
    const double r0 = opNum(run.composeStrobeOp(random(0, 1), 50.05), "a1");
    int seed1 = 0, seed2 = 0, repeatable = 0;
    for (int i = 0; i < 100; ++i) {
        const double ph = 1.1 + 0.2 * i;
        const double x = opNum(run.composeStrobeOp(random(50, 1), ph), "a1");
        const double y = opNum(run.composeStrobeOp(random(50, 1), ph), "a1");
        const double z = opNum(run.composeStrobeOp(random(50, 2), ph), "a1");
        seed1 += x > 0.5;
        seed2 += z > 0.5;
        repeatable += x == y;
    }
    qInfo("[selftest]   strobe: t=%d flash on a1=%.3f op=%.0f off a1=%.3f edge a1=%.3f · pulse "
          "mid=%.3f in=%.3f off=%.3f · constant=%.3f · transparent a3=%.0f · random 100%%=%.2f "
          "0%%=%.2f 50%%: seed1 %d seed2 %d repeatable %d/100",
          opInt(on, "t"), opNum(on, "a1"), opNum(on, "a2"), offA1, edgeA1, pulseMid, pulseIn,
          pulseOff, constA1, transA3, r100, r0, seed1, seed2, repeatable);
    f.strobe = opInt(on, "t") == 49 && near(opNum(on, "a1"), 0.75, 1e-6) && opInt(on, "a2") == 1 &&
               opInt(on, "a3") == 0 && near(opCol(on, 0), 1, 1e-6) && near(opCol(on, 1), 0, 1e-6) &&
               offA1 == 0 && near(edgeA1, 0.75, 1e-6) && near(pulseMid, 0.75, 0.001) &&
               pulseIn > 0.05 && pulseIn < 0.5 && pulseOff == 0 && near(constA1, 1, 1e-6) &&
               int(transA3) == 1 && r100 > 0.99 && r0 == 0 && seed1 >= 21 && seed1 <= 79 &&
               seed2 != seed1 && repeatable == 100;
}

void fxSwitchSection(ComposeRun &run, ComposeFlags &f)
{
    const QVariantList ops = firstLayerOps(run.singleFxLayer(
        "bool.mov",
        QStringLiteral(
            R"([{"type":"halftone","on":true,"params":{"size":{"v":8},"amount":{"v":100},"keepcolor":{"v":true}}},{"type":"halftone","on":true,"params":{"size":{"v":8},"amount":{"v":100},"keepcolor":{"v":false}}}])"),
        1.0));
    const double on = opNum(opAt(ops, 0), "a3");
    const double off = opNum(opAt(ops, 1), "a3");
    qInfo("[selftest]   fx switches: Keep colour true -> a3=%.0f · false -> a3=%.0f", on, off);
    f.fxBool = ops.size() == 2 && on == 1 && off == 0;
}

void randZoomSection(ComposeRun &run, ComposeFlags &f)
{
    const auto zoom = [](bool keep, int seed) {
        return QStringLiteral(
                   R"("interval":{"v":1},"scalex":{"v":50},"scaley":{"v":25},"keepaspect":{"v":%1},"seed":{"v":%2})")
            .arg(keep ? "true" : "false")
            .arg(seed);
    };
    const QVariantMap z1 = run.composeRandZoomOp(zoom(false, 3), 3.1);
    const QVariantMap z2 = run.composeRandZoomOp(zoom(false, 3), 3.9);
    int changes = 0, inside = 0, repeatable = 0, otherSeed = 0;
    double previous = 0;
    for (int i = 0; i < 20; ++i) {
        const QVariantMap a = run.composeRandZoomOp(zoom(false, 3), i + 0.5);
        const QVariantMap b = run.composeRandZoomOp(zoom(false, 3), i + 0.5);
        const QVariantMap c = run.composeRandZoomOp(zoom(false, 4), i + 0.5);
        const double ax = opCol(a, 0), ay = opCol(a, 1);
        if (i >= 1 && ax != previous)
            ++changes;
        previous = ax;
        inside += ax >= 0.249999999 && ax <= 0.750000001 && ay >= 0.124999999 && ay <= 0.875000001;
        repeatable += ax == opCol(b, 0) && ay == opCol(b, 1);
        otherSeed += ax != opCol(c, 0);
    }
    const QVariantMap k = run.composeRandZoomOp(zoom(true, 3), 3.1);
    const QVariantMap full = run.composeRandZoomOp(
        QStringLiteral(
            R"("interval":{"v":1},"scalex":{"v":100},"scaley":{"v":100},"keepaspect":{"v":false})"),
        5.5);
    qInfo("[selftest]   random zoom: t=%d window %.2fx%.2f centre (%.3f,%.3f) same interval "
          "(%.3f,%.3f) · 20 intervals: changes %d inside %d repeatable %d other-seed differs %d · "
          "keep aspect %.2fx%.2f · full frame centre (%.2f,%.2f)",
          opInt(z1, "t"), opNum(z1, "a1"), opNum(z1, "a2"), opCol(z1, 0), opCol(z1, 1),
          opCol(z2, 0), opCol(z2, 1), changes, inside, repeatable, otherSeed, opNum(k, "a1"),
          opNum(k, "a2"), opCol(full, 0), opCol(full, 1));
    f.randZoom = opInt(z1, "t") == 50 && valueNear(opNum(z1, "a1"), 0.5) &&
                 valueNear(opNum(z1, "a2"), 0.25) && opCol(z2, 0) == opCol(z1, 0) &&
                 opCol(z2, 1) == opCol(z1, 1) && changes >= 15 && inside == 20 &&
                 repeatable == 20 && otherSeed >= 15 && valueNear(opNum(k, "a2"), 0.5) &&
                 valueNear(opCol(full, 0), 0.5) && valueNear(opCol(full, 1), 0.5);
}

// The random-time source mapping as a layer with no trim sees it.
double quantizeTime(double playhead, double fileDuration, double frameDuration, double hold,
                    int seed)
{
    return layerRandomTime(playhead, 0.0, hold, seed, fileDuration, frameDuration);
}

void randTimeSection(ComposeRun &run, ComposeFlags &f)
{
    int continuity = 0, aligned = 0, inFile = 0, repeatable = 0, otherSeed = 0;
    QSet<qint64> starts;
    for (int i = 0; i < 100; ++i) {
        const double t = 0.08 * i;
        const double x = quantizeTime(t, 10, 0.04, 2, 5);
        const double n = quantizeTime(t + 0.04, 10, 0.04, 2, 5);
        const double o = quantizeTime(t, 10, 0.04, 2, 6);
        continuity += std::abs(n - x - 0.04) < 1e-9;
        aligned += std::abs(x / 0.04 - std::round(x / 0.04)) < 1e-6;
        inFile += x >= 0 && n <= 9.960000001;
        repeatable += quantizeTime(t, 10, 0.04, 2, 5) == x;
        otherSeed += x != o;
        starts.insert(qint64(std::round(x / 0.04)));
    }
    const double unopened = quantizeTime(3.21, 0, 0.04, 2, 5);
    const double shortFile = quantizeTime(0.5, 0.08, 0.04, 4, 5);
    const QVariantMap op = opAt(
        firstLayerOps(run.singleFxLayer(
            "rt.mov",
            QStringLiteral(
                R"([{"type":"randtime","on":true,"params":{"frames":{"v":3},"seed":{"v":9}}}])"),
            1.0)),
        0);
    qInfo("[selftest]   random time: continuity %d/%d · frame-aligned %d · in file %d · "
          "repeatable %d · other seed differs %d · distinct starts %d/100 · unopened file %.2f · "
          "short file %.2f · op t=%d frames=%.0f seed=%.0f",
          continuity, 100, aligned, inFile, repeatable, otherSeed, int(starts.size()), unopened,
          shortFile, opInt(op, "t"), opNum(op, "a1"), opNum(op, "a2"));
    f.randTime = continuity == 100 && aligned == 100 && inFile == 100 && repeatable == 100 &&
                 otherSeed >= 90 && starts.size() >= 70 && std::abs(unopened - 3.21) < 1e-12 &&
                 std::abs(shortFile - std::fmod(0.5, 0.08)) < 1e-12 && opInt(op, "t") == 51 &&
                 opInt(op, "a1") == 3 && opInt(op, "a2") == 9;
}

void trackMatteSection(ComposeRun &run, ComposeFlags &f)
{
    const QVariantList ops = firstLayerOps(run.singleFxLayer(
        "tm.mov",
        QStringLiteral(
            R"([{"type":"trackmatte","on":true,"params":{"matte":{"v":"Luma inverted matte"},"hidematte":{"v":false}}},{"type":"trackmatte","on":true,"params":{}}])"),
        1.0));
    const QVariantMap o0 = opAt(ops, 0), o1 = opAt(ops, 1);
    qInfo("[selftest]   track matte: t=%d mode=%.0f hide=%.0f · defaults mode=%.0f hide=%.0f",
          opInt(o0, "t"), opNum(o0, "a1"), opNum(o0, "a2"), opNum(o1, "a1"), opNum(o1, "a2"));
    f.trackMatte = opInt(o0, "t") == 56 && opInt(o0, "a1") == 3 && opInt(o0, "a2") == 0 &&
                   opInt(o1, "a1") == 0 && opInt(o1, "a2") == 1;
}

void trailsSection(ComposeRun &run, ComposeFlags &f)
{
    const QVariantList ops = firstLayerOps(run.singleFxLayer(
        "tr.mov",
        QStringLiteral(
            R"([{"type":"trails","on":true,"params":{"feedback":{"v":75},"mode":{"v":"Lighten"}}},{"type":"trails","on":true,"params":{}}])"),
        1.0));
    const QVariantMap o0 = opAt(ops, 0), o1 = opAt(ops, 1);
    qInfo("[selftest]   trails: t=%d feedback=%.2f lighten=%.0f · defaults feedback=%.2f "
          "lighten=%.0f",
          opInt(o0, "t"), opNum(o0, "a1"), opNum(o0, "a2"), opNum(o1, "a1"), opNum(o1, "a2"));
    f.trails = opInt(o0, "t") == 55 && valueNear(opNum(o0, "a1"), 0.75) && opInt(o0, "a2") == 1 &&
               valueNear(opNum(o1, "a1"), 0.9) && opInt(o1, "a2") == 0;
}

void maskSection(ComposeRun &run, ComposeFlags &f)
{
    const QVariantMap o = opAt(
        firstLayerOps(run.singleFxLayer(
            "mask.mov",
            QStringLiteral(
                R"([{"type":"mask","on":true,"params":{"shape":{"v":"Ellipse"},"centerx":{"v":40},"centery":{"v":60},"width":{"v":50},"height":{"v":30},"feather":{"v":20},"expansion":{"v":-4},"opacity":{"v":80},"invert":{"v":true}}}])"),
            1.0)),
        0);
    qInfo("[selftest]   mask: t=%d opacity=%.2f invert=%.0f shape=%.0f centre (%.2f,%.2f) size "
          "%.2fx%.2f feather=%.0f px expansion=%.0f px",
          opInt(o, "t"), opNum(o, "a1"), opNum(o, "a2"), opNum(o, "a3"), opCol(o, 0), opCol(o, 1),
          opCol(o, 2), opCol(o, 3), opCol(o, 4), opCol(o, 5));
    f.mask = opInt(o, "t") == 54 && valueNear(opNum(o, "a1"), 0.8) && opInt(o, "a2") == 1 &&
             opInt(o, "a3") == 1 && valueNear(opCol(o, 0), 0.4) && valueNear(opCol(o, 1), 0.6) &&
             valueNear(opCol(o, 2), 0.5) && valueNear(opCol(o, 3), 0.3) && opCol(o, 4) == 20 &&
             opCol(o, 5) == -4;
}

void mirrorTileSection(ComposeRun &run, ComposeFlags &f)
{
    const QVariantMap m1 = run.composeFxOp(QStringLiteral(
        R"J([{"type":"mirror","on":true,"params":{"mode":{"v":"Line (as After Effects)"},"centerx":{"v":40},"centery":{"v":60},"angle":{"v":90},"flipx":{"v":false},"flipy":{"v":false}}}])J"));
    const QVariantMap m2 = run.composeFxOp(QStringLiteral(
        R"J([{"type":"mirror","on":true,"params":{"mode":{"v":"Quad (both axes)"},"centerx":{"v":50},"centery":{"v":50},"angle":{"v":0},"flipx":{"v":true},"flipy":{"v":false}}}])J"));
    const QVariantMap t1 = run.composeFxOp(QStringLiteral(
        R"([{"type":"motiontile","on":true,"params":{"centerx":{"v":50},"centery":{"v":25},"tilew":{"v":50},"tileh":{"v":20},"outw":{"v":80},"outh":{"v":100},"mirror":{"v":true},"phase":{"v":180},"hshift":{"v":true}}}])"));
    const QVariantMap t2 = run.composeFxOp(QStringLiteral(
        R"([{"type":"motiontile","on":true,"params":{"tilew":{"v":50},"tileh":{"v":50},"mirrorh":{"v":false},"mirrorv":{"v":true}}}])"));
    const QVariantMap t3 = run.composeFxOp(QStringLiteral(
        R"([{"type":"motiontile","on":true,"params":{"tilew":{"v":50},"tileh":{"v":50},"mirrorh":{"v":true},"mirrorv":{"v":false}}}])"));
    qInfo("[selftest]   mirror/tile: mirror t=%d mode=%.0f angle=%.4f flips=%.0f centre "
          "(%.2f,%.2f) · quad mode=%.0f flips=%.0f · tile t=%d %.2fx%.2f phase=%.2f centre "
          "(%.2f,%.2f) out %.2fx%.2f mirrorH=%.0f hshift=%.0f mirrorV=%.0f · V only H=%.0f "
          "V=%.0f · H only H=%.0f V=%.0f",
          opInt(m1, "t"), opNum(m1, "a1"), opNum(m1, "a2"), opNum(m1, "a3"), opCol(m1, 0),
          opCol(m1, 1), opNum(m2, "a1"), opNum(m2, "a3"), opInt(t1, "t"), opNum(t1, "a1"),
          opNum(t1, "a2"), opNum(t1, "a3"), opCol(t1, 0), opCol(t1, 1), opCol(t1, 2), opCol(t1, 3),
          opCol(t1, 4), opCol(t1, 5), opCol(t1, 6), opCol(t2, 4), opCol(t2, 6), opCol(t3, 4),
          opCol(t3, 6));
    f.mirrorTile = opInt(m1, "t") == 52 && opInt(m1, "a1") == 0 &&
                   valueNear(opNum(m1, "a2"), 1.5707963267948966) && opInt(m1, "a3") == 0 &&
                   valueNear(opCol(m1, 0), 0.4) && valueNear(opCol(m1, 1), 0.6) &&
                   opInt(m2, "a1") == 1 && opInt(m2, "a3") == 1 && opInt(t1, "t") == 53 &&
                   valueNear(opNum(t1, "a1"), 0.5) && valueNear(opNum(t1, "a2"), 0.2) &&
                   valueNear(opNum(t1, "a3"), 0.5) && valueNear(opCol(t1, 1), 0.25) &&
                   valueNear(opCol(t1, 2), 0.8) && valueNear(opCol(t1, 3), 1.0) &&
                   opCol(t1, 4) == 1 && opCol(t1, 5) == 1 && opCol(t1, 6) == 1 &&
                   opCol(t2, 4) == 0 && opCol(t2, 6) == 1 && opCol(t3, 4) == 1 && opCol(t3, 6) == 0;
}

void echoSection(ComposeRun &run, ComposeFlags &f)
{
    const QVariantMap e1 = run.composeFxOp(QStringLiteral(
        R"([{"type":"echo","on":true,"params":{"echotime":{"v":-0.5},"count":{"v":3},"start":{"v":80},"decay":{"v":50},"operator":{"v":"Maximum"}}}])"));
    const QVariantMap e2 = run.composeFxOp(QStringLiteral(
        R"([{"type":"echo","on":true,"params":{"echotime":{"v":0.3},"count":{"v":2},"operator":{"v":"Composite in front"}}}])"));
    const QVariantMap e3 =
        run.composeFxOp(QStringLiteral(R"([{"type":"echo","on":true,"params":{}}])"));
    qInfo("[selftest]   echo: t=%d time=%.3f n=%.0f op=%.0f start=%.2f decay=%.2f · future "
          "time=%.3f op=%.0f · empty: time=%.3f n=%.0f op=%.0f start=%.2f decay=%.2f",
          opInt(e1, "t"), opNum(e1, "a1"), opNum(e1, "a2"), opNum(e1, "a3"), opCol(e1, 0),
          opCol(e1, 1), opNum(e2, "a1"), opNum(e2, "a3"), opNum(e3, "a1"), opNum(e3, "a2"),
          opNum(e3, "a3"), opCol(e3, 0), opCol(e3, 1));
    f.echo = opInt(e1, "t") == 58 && valueNear(opNum(e1, "a1"), -0.5) && opInt(e1, "a2") == 3 &&
             opInt(e1, "a3") == 1 && valueNear(opCol(e1, 0), 0.8) && valueNear(opCol(e1, 1), 0.5) &&
             opNum(e2, "a1") == 0 && opInt(e2, "a3") == 5 && valueNear(opNum(e3, "a1"), -0.033) &&
             opInt(e3, "a2") == 1 && opInt(e3, "a3") == 0 && valueNear(opCol(e3, 0), 1.0) &&
             valueNear(opCol(e3, 1), 1.0);
}

void setMatteSection(ComposeRun &run, ComposeFlags &f)
{
    const QVariantMap s1 = run.composeFxOp(QStringLiteral(
        R"([{"type":"setmatte","on":true,"params":{"layer":{"v":3},"usefor":{"v":"Luminance"},"invert":{"v":true},"stretch":{"v":false},"composite":{"v":true},"premult":{"v":false},"hidematte":{"v":true}}}])"));
    const QVariantMap s2 =
        run.composeFxOp(QStringLiteral(R"([{"type":"setmatte","on":true,"params":{}}])"));
    qInfo("[selftest]   set matte: t=%d ch=%.0f flags=%.0f layer=%.0f · empty: ch=%.0f "
          "flags=%.0f layer=%.0f",
          opInt(s1, "t"), opNum(s1, "a1"), opNum(s1, "a2"), opNum(s1, "a3"), opNum(s2, "a1"),
          opNum(s2, "a2"), opNum(s2, "a3"));
    f.setMatte = opInt(s1, "t") == 59 && opInt(s1, "a1") == 4 && opInt(s1, "a2") == 19 &&
                 opInt(s1, "a3") == 3 && opInt(s2, "t") == 59 && opInt(s2, "a1") == 3 &&
                 opInt(s2, "a2") == 30 && opInt(s2, "a3") == 1;
}

// The two audio layers; the second one plays its own file and, once soloed, stays audible.

} // namespace

int zmRunComposeTest()
{
    auto engine = std::make_unique<CompositorEngine>();
    ComposeRun run(*engine);
    ComposeFlags f;

    packingSection(run, f);
    masterOverlayCheck(f);
    flipSection(run, f);
    run.restoreBaseScene();
    generatorPackSection(run, f);
    run.restoreBaseScene();
    strobeSection(run, f);
    run.restoreBaseScene();
    fxSwitchSection(run, f);
    run.restoreBaseScene();
    randZoomSection(run, f);
    run.restoreBaseScene();
    randTimeSection(run, f);
    run.restoreBaseScene();
    trackMatteSection(run, f);
    run.restoreBaseScene();
    trailsSection(run, f);
    run.restoreBaseScene();
    maskSection(run, f);
    run.restoreBaseScene();
    mirrorTileSection(run, f);
    echoSection(run, f);
    setMatteSection(run, f);
    multyScreenGroup(run, f);
    timeAndDisplacementGroups(run, f);
    std::unique_ptr<RowModel> editor;
    soloHoldEditorAudioGroups(run, f, editor);
    clipListGroup(run, f);
    adjustmentEyeKindsGroups(run, f);
    chromaLeaveGroups(run, f, {audioLayerA(), audioLayerB(true)});
    clockGroup(f);
    captureFormatGroup(f);
    bakeIndexGroup(f);
    presentQueueGroup(f);
    previewGroup(f);

    const std::vector<int> s = f.summary();
    const bool all = std::all_of(s.begin(), s.end(), [](int v) { return v == 1; }) &&
                     f.multyScreen && f.chroma && f.leaveColour && f.ccKeep && f.masterOvl;
    const char *verdict = all ? "GREEN" : "RED";
    qInfo("[selftest] COMPOSETEST: kinds=%d clock=%d capfmt=%d presentq=%d bakeidx=%d adjPack=%d "
          "adjEye=%d eyeClosed=%d stride=%d order=%d kf=%d fx=%d fade=%d misc=%d solo=%d hold=%d "
          "ed=%d edCache=%d edTouch=%d aSrc=%d aVol=%d aMute=%d aLink=%d aSolo=%d aSpeed=%d "
          "clipA=%d clipGap=%d clipB=%d clipAud=%d clipPx=%d clipKeys=%d clipInh=%d "
          "clipFxInh=%d clipKeysEmpty=%d clipVol=%d flipStatic=%d flipAnim=%d flipCross=%d "
          "genPack=%d strobe=%d randZoom=%d fxBool=%d randTime=%d mirrorTile=%d mask=%d "
          "trails=%d trackMatte=%d echo=%d setMatte=%d postTime=%d blinds=%d turb=%d dispMap=%d "
          "timeDisp=%d preview=%d -> %s",
          s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13],
          s[14], s[15], s[16], s[17], s[18], s[19], s[20], s[21], s[22], s[23], s[24], s[25], s[26],
          s[27], s[28], s[29], s[30], s[31], s[32], s[33], s[34], s[35], s[36], s[37], s[38], s[39],
          s[40], s[41], s[42], s[43], s[44], s[45], s[46], s[47], s[48], s[49], s[50], s[51], s[52],
          s[53], s[54], verdict);
    engine.reset();
    editor.reset();
    return all ? 0 : 1;
}

ZM_SELF_TEST(zmRunComposeTest);
