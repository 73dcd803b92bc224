#include "diagnostics/composetestgroups.h"

#include "bake/bakeaudio.h"
#include "devices/captureformats.h"
#include "diagnostics/composeflags.h"
#include "diagnostics/composerun.h"
#include "engine/compositorengine.h"
#include "engine/frameupload.h"
#include "media/iframesource.h"
#include "media/liveinputs.h"
#include "media/sourcepool.h"
#include "outputs/outputdevice.h"
#include "services/rowmodel.h"

#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace composetest
{

QVariantMap audioLayerA()
{
    QVariantMap la = makeComposeLayer("a.mov");
    la["len"] = 10.0;
    la["fadeIn"] = 2.0;
    la["volume"] = 0.5;
    la["audioOn"] = true;
    return la;
}

QVariantMap audioLayerB(bool soloed)
{
    QVariantMap lb = makeComposeLayer("b.mov");
    lb["audioLinked"] = false;
    lb["aStart"] = 0.0;
    lb["aLen"] = 20.0;
    lb["audioSrc"] = QStringLiteral("b.wav");
    lb["volume"] = 1.0;
    lb["audioOn"] = soloed;
    if (soloed)
        lb["lsolo"] = true;
    return lb;
}

namespace
{

QVariantMap composeMultyScreenOp(ComposeRun &run, const QStringList &keys)
{
    const QString chain = QStringLiteral(
        R"([{"type":"multyscreen","on":true,"params":{"layers":{"v":"C,A,NOPE"},"cols":{"v":4},"rows":{"v":2},"order":{"v":"Snake"},"fit":{"v":"Fit"},"hide":{"v":false},"colormode":{"v":"Fill"},"color":{"v":"#ff0000"},"colorover":{"v":"Centre out"},"opacity":{"v":25},"mirror":{"v":"Both"},"noisespeed":{"v":2}}}])");
    QList<QVariantMap> layers;
    for (const QString &key : keys) {
        QVariantMap layer = makeComposeLayer(key + ".mov");
        if (key == "S") {
            layer["src"] = QStringLiteral("solid://#FFFFFF");
            layer["fx"] = chain;
        } else if (key == "ADJ") {
            layer["adj"] = true;
            layer["src"] = QString();
        }
        layer["lid"] = key;
        layers.append(layer);
    }
    const QVariantMap r = run.compose(0, layers, 1.0, 1.0);
    const QVariantList p = r.value("p").toList();
    int fxIndex = -1;
    for (qsizetype at = 0; at + kStride <= p.size(); at += kStride) {
        if (p[at + 14].toDouble() >= 0)
            fxIndex = int(p[at + 14].toDouble());
    }
    const QVariantList fx = r.value("fx").toList();
    if (fxIndex < 0 || fxIndex >= fx.size())
        return {};
    return opAt(fx[fxIndex].toMap().value("fxops").toList(), 0);
}

QString multyScreenSourcesText(const QVariantMap &op)
{
    const int n = int(opCol(op, 4) + 0.5);
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts.append(QString::number(int(opCol(op, 5 + i) + 0.5)));
    return parts.join(',');
}

} // namespace

void multyScreenGroup(ComposeRun &run, ComposeFlags &f)
{
    const QVariantMap d = composeMultyScreenOp(run, {"S", "A", "B", "C"});
    const QVariantMap c = composeMultyScreenOp(run, {"S", "B", "C", "A"});
    const QVariantMap b = composeMultyScreenOp(run, {"S", "B", "C"});
    const QVariantMap a = composeMultyScreenOp(run, {"S", "ADJ", "A", "B", "C"});
    qInfo("[selftest]   multyscreen: t=%d grid %.0fx%.0f flags=%.0f · sources %s | reordered %s "
          "| A deleted %s | with adjustment %s",
          opInt(d, "t"), opNum(d, "a1"), opNum(d, "a2"), opNum(d, "a3"),
          qUtf8Printable(multyScreenSourcesText(d)), qUtf8Printable(multyScreenSourcesText(c)),
          qUtf8Printable(multyScreenSourcesText(b)), qUtf8Printable(multyScreenSourcesText(a)));
    const bool sources = opInt(d, "t") == 67 && opInt(d, "a1") == 4 && opInt(d, "a2") == 2 &&
                         opInt(d, "a3") == 18 && multyScreenSourcesText(d) == "2,4" &&
                         multyScreenSourcesText(c) == "3,4" && multyScreenSourcesText(b) == "3" &&
                         multyScreenSourcesText(a) == "2,4";
    const int cols = int(d.value("cols").toList().size());
    qInfo("[selftest]   multyscreen look packing: mode %.0f rgb %.2f,%.2f,%.2f over %.0f loss "
          "%.2f mirror %.0f drift speed %.1f (cols %d)",
          opCol(d, 21), opCol(d, 22), opCol(d, 23), opCol(d, 24), opCol(d, 26), opCol(d, 30),
          opCol(d, 43), opCol(d, 41), cols);
    const bool look = cols == 44 && valueNear(opCol(d, 21), 2) && valueNear(opCol(d, 22), 1) &&
                      valueNear(opCol(d, 23), 0) && valueNear(opCol(d, 24), 0) &&
                      valueNear(opCol(d, 26), 3) && valueNear(opCol(d, 30), 0.75) &&
                      valueNear(opCol(d, 35), 0.5) && valueNear(opCol(d, 41), 2) &&
                      valueNear(opCol(d, 43), 3);
    f.multyScreen = sources && look;
}

void timeAndDisplacementGroups(ComposeRun &run, ComposeFlags &f)
{
    {
        const QVariantMap F = run.composeFxOp(
            QStringLiteral(R"([{"type":"posterizetime","on":true,"params":{"fps":{"v":8}}}])"));
        const QVariantMap E = run.composeFxOp(
            QStringLiteral(R"([{"type":"posterizetime","on":true,"params":{"fps":{"v":0}}}])"));
        qInfo("[selftest]   posterize time: t=%d fps=%.2f · zero asked: fps=%.2f", opInt(F, "t"),
              opNum(F, "a1"), opNum(E, "a1"));
        f.postTime =
            opInt(F, "t") == 60 && valueNear(opNum(F, "a1"), 8) && valueNear(opNum(E, "a1"), 1);
    }
    {
        const QVariantMap F = run.composeFxOp(QStringLiteral(
            R"([{"type":"venetian","on":true,"params":{"completion":{"v":40},"direction":{"v":90},"width":{"v":60},"feather":{"v":8}}}])"));
        const QVariantMap E =
            run.composeFxOp(QStringLiteral(R"([{"type":"venetian","on":true,"params":{}}])"));
        qInfo("[selftest]   venetian blinds: t=%d done=%.2f dir=%.4f width=%.1f feather=%.1f · "
              "empty: done=%.2f width=%.1f",
              opInt(F, "t"), opNum(F, "a1"), opNum(F, "a2"), opNum(F, "a3"), opCol(F, 0),
              opNum(E, "a1"), opNum(E, "a3"));
        f.blinds = opInt(F, "t") == 61 && valueNear(opNum(F, "a1"), 0.4) &&
                   valueNear(opNum(F, "a2"), 1.5707963267948966) && valueNear(opNum(F, "a3"), 60) &&
                   valueNear(opCol(F, 0), 8) && opInt(E, "t") == 61 && opNum(E, "a1") == 0 &&
                   opNum(E, "a3") > 0;
    }
    {
        const QVariantMap F = run.composeFxOp(QStringLiteral(
            R"([{"type":"turbulent","on":true,"params":{"displacement":{"v":"Twist"},"amount":{"v":30},"size":{"v":200},"complexity":{"v":3},"evolution":{"v":90},"speed":{"v":0},"offsetx":{"v":25},"offsety":{"v":75},"seed":{"v":4},"pinning":{"v":"All Edges"}}}])"));
        const QVariantMap E =
            run.composeFxOp(QStringLiteral(R"([{"type":"turbulent","on":true,"params":{}}])"));
        qInfo("[selftest]   turbulent: t=%d amount=%.1f size=%.1f type=%.0f cx=%.2f evo=%.4f "
              "off=(%.2f,%.2f) seed=%.0f pin=%.0f · empty: amount=%.1f size=%.1f type=%.0f "
              "cx=%.2f off=(%.2f,%.2f)",
              opInt(F, "t"), opNum(F, "a1"), opNum(F, "a2"), opNum(F, "a3"), opCol(F, 0),
              opCol(F, 1), opCol(F, 2), opCol(F, 3), opCol(F, 4), opCol(F, 5), opNum(E, "a1"),
              opNum(E, "a2"), opNum(E, "a3"), opCol(E, 0), opCol(E, 2), opCol(E, 3));
        f.turb = opInt(F, "t") == 62 && valueNear(opNum(F, "a1"), 30) &&
                 valueNear(opNum(F, "a2"), 200) && opInt(F, "a3") == 2 &&
                 valueNear(opCol(F, 0), 3) && std::abs(opCol(F, 1) - 1.5707963267948966) < 1e-6 &&
                 valueNear(opCol(F, 2), 0.25) && valueNear(opCol(F, 3), 0.75) && opCol(F, 4) == 4 &&
                 opCol(F, 5) == 1 && valueNear(opNum(E, "a1"), 50) &&
                 valueNear(opNum(E, "a2"), 100) && opInt(E, "a3") == 0 &&
                 valueNear(opCol(E, 0), 1) && valueNear(opCol(E, 2), 0.5) &&
                 valueNear(opCol(E, 3), 0.5);
    }
    {
        const QVariantMap F = run.composeFxOp(QStringLiteral(
            R"([{"type":"dispmap","on":true,"params":{"layer":{"v":2},"usefor_h":{"v":"Luminance"},"max_h":{"v":40},"usefor_v":{"v":"Off"},"max_v":{"v":-12},"stretch":{"v":true},"wrap":{"v":true},"hidematte":{"v":false}}}])"));
        const QVariantMap E =
            run.composeFxOp(QStringLiteral(R"([{"type":"dispmap","on":true,"params":{}}])"));
        qInfo("[selftest]   displacement map: t=%d ch=%.0f flags=%.0f layer=%.0f max=(%.1f,%.1f) "
              "· empty: ch=%.0f flags=%.0f layer=%.0f max=(%.1f,%.1f)",
              opInt(F, "t"), opNum(F, "a1"), opNum(F, "a2"), opNum(F, "a3"), opCol(F, 0),
              opCol(F, 1), opNum(E, "a1"), opNum(E, "a2"), opNum(E, "a3"), opCol(E, 0),
              opCol(E, 1));
        f.dispMap = opInt(F, "t") == 63 && opInt(F, "a1") == 148 && opInt(F, "a2") == 40 &&
                    opInt(F, "a3") == 2 && valueNear(opCol(F, 0), 40) &&
                    valueNear(opCol(F, 1), -12) && opInt(E, "t") == 63 && opInt(E, "a1") == 16 &&
                    opInt(E, "a2") == 16 && opInt(E, "a3") == 1 && valueNear(opCol(E, 0), 5) &&
                    valueNear(opCol(E, 1), 5);
    }
    {
        const QVariantMap F = run.composeFxOp(QStringLiteral(
            R"([{"type":"timedisplace","on":true,"params":{"layer":{"v":2},"maxtime":{"v":0.6},"resolution":{"v":10},"stretch":{"v":false},"hidematte":{"v":true}}}])"));
        const QVariantMap E =
            run.composeFxOp(QStringLiteral(R"([{"type":"timedisplace","on":true,"params":{}}])"));
        qInfo("[selftest]   time displacement: t=%d max=%.2f flags=%.0f layer=%.0f res=%.1f · "
              "empty: max=%.2f flags=%.0f res=%.1f",
              opInt(F, "t"), opNum(F, "a1"), opNum(F, "a2"), opNum(F, "a3"), opCol(F, 0),
              opNum(E, "a1"), opNum(E, "a2"), opCol(E, 0));
        f.timeDisp = opInt(F, "t") == 64 && valueNear(opNum(F, "a1"), 0.6) &&
                     opInt(F, "a2") == 16 && opInt(F, "a3") == 2 && valueNear(opCol(F, 0), 10) &&
                     opInt(E, "t") == 64 && opInt(E, "a2") == 24 && opInt(E, "a3") == 1 &&
                     opNum(E, "a1") > 0 && opCol(E, 0) > 0;
    }
}

void soloHoldEditorAudioGroups(ComposeRun &run, ComposeFlags &f, std::unique_ptr<RowModel> &editor)
{
    CompositorEngine &engine = run.engine();
    run.restoreBaseScene();
    QVariantMap b = layerB();
    b["lsolo"] = true;
    {
        const QVariantList p = run.compose(0, {layerA(), b}, 1.0, 1.0).value("p").toList();
        f.solo = valueNear(packedField(p, 0, 9), 1) && valueNear(packedField(p, 1, 9), 0);
    }
    {
        QVariantMap c = makeComposeLayer("c.mov");
        c["keys"] = QStringLiteral(
            R"({"pos":{"on":true,"k":[{"t":0,"x":7,"y":8,"ip":2},{"t":10,"x":100,"y":200,"ip":0}]}})");
        const QVariantList p = run.compose(1, {c}, 5.0, 1.0).value("p").toList();
        f.hold = valueNear(packedField(p, 0, 0), 7) && valueNear(packedField(p, 0, 1), 8);
    }
    {
        editor = std::make_unique<RowModel>();
        QVariantMap schema = layerA();
        schema["keys"] = QString();
        schema["fx"] = QString();
        schema["lsolo"] = false;
        editor->setSchema(schema);
        editor->append(makeComposeLayer("e.mov"));
        engine.setEditorModel(editor.get());
        f.ed = firstSource(engine.composeDebug(2, 0.0, 1.0)) == "e.mov";
        editor->setProperty(0, "src", QStringLiteral("e2.mov"));
        f.edCache = firstSource(engine.composeDebug(2, 0.0, 1.0)) == "e.mov";
        engine.editorTouched();
        f.edTouch = firstSource(engine.composeDebug(2, 0.0, 1.0)) == "e2.mov";
    }
    const QVariantMap la = audioLayerA();
    QVariantMap lb = audioLayerB(false);
    engine.setDeckLayers(0, {la, lb});
    {
        const QVariantList list = engine.composeAudioList(0, 1.0, 0.5);
        const QVariantMap e0 = entryAt(list, 0), e1 = entryAt(list, 1);
        f.aSrc = e0.value("asrc").toString() == "b.wav" && e1.value("asrc").toString() == "a.mov";
        f.aVol = valueNear(e1.value("vol").toDouble(), 0.125);
        f.aMute = e0.contains("aud") && !e0.value("aud").toBool() && e1.value("aud").toBool();
        f.aLink =
            valueNear(e0.value("acl").toDouble(), 20) && valueNear(e1.value("acl").toDouble(), 10);
    }
    lb = audioLayerB(true);
    engine.setDeckLayers(0, {la, lb});
    {
        const QVariantList list = engine.composeAudioList(0, 1.0, 1.0);
        f.aSolo = entryAt(list, 0).value("aud").toBool() && entryAt(list, 1).contains("aud") &&
                  !entryAt(list, 1).value("aud").toBool();
    }
    {
        QVariantMap ls = makeComposeLayer("s.mov");
        ls["len"] = 10.0;
        ls["speed"] = 200.0;
        ls["audioOn"] = true;
        QVariantMap lu = makeComposeLayer("u.mov");
        lu["audioLinked"] = false;
        lu["aStart"] = 0.0;
        lu["aLen"] = 20.0;
        lu["audioSrc"] = QStringLiteral("u.wav");
        lu["speed"] = 200.0;
        lu["audioOn"] = true;
        engine.setDeckLayers(0, {ls, lu});
        const QVariantList list = engine.composeAudioList(0, 1.0, 1.0);
        f.aSpeed = valueNear(entryAt(list, 1).value("aspeed").toDouble(), 2) &&
                   valueNear(entryAt(list, 0).value("aspeed").toDouble(), 1);
    }
    engine.setDeckLayers(0, {la, lb});
}

void clipListGroup(ComposeRun &run, ComposeFlags &f)
{
    CompositorEngine &engine = run.engine();
    QVariantMap layer = makeComposeLayer("flat.mov");
    layer["len"] = 100.0;
    layer["sourceIn"] = 55.0;
    layer["px"] = 400.0;
    layer["keys"] =
        QStringLiteral(R"({"op":{"on":true,"k":[{"t":0,"v":70,"ip":2},{"t":20,"v":70,"ip":2}]}})");
    layer["fx"] = QStringLiteral(R"([{"type":"invert","on":true,"params":{}}])");
    layer["volume"] = 0.5;
    layer["audioOn"] = true;
    layer["clips"] = QStringLiteral(
        R"([{"src":"c1.mov","start":0,"len":5,"sourceIn":2,"speed":100,"loop":true,"px":111,"keys":"{\"op\":{\"on\":true,\"k\":[{\"t\":0,\"v\":20,\"ip\":2},{\"t\":10,\"v\":80,\"ip\":0}]}}"}, {"src":"c2.mov","start":8,"len":4,"sourceIn":0,"speed":200,"loop":true,"volume":0.25}, {"src":"c3.mov","start":14,"len":4,"sourceIn":0,"speed":100,"loop":true,"keys":"","fx":""}])");
    engine.setDeckLayers(1, {layer});

    QVariantMap r = engine.composeDebug(1, 1.0, 1.0);
    QVariantList p = r.value("p").toList();
    f.clipA = firstSource(r) == "c1.mov" && valueNear(packedField(p, 0, 12), 2) &&
              valueNear(packedField(p, 0, 11), 5) && valueNear(packedField(p, 0, 9), 1);
    f.clipPx = valueNear(packedField(p, 0, 0), 111);
    f.clipKeys = valueNear(packedField(p, 0, 4), 20);

    r = engine.composeDebug(1, 6.0, 1.0);
    p = r.value("p").toList();
    f.clipGap = firstSource(r).isEmpty() && valueNear(packedField(p, 0, 9), 0);

    r = engine.composeDebug(1, 9.0, 1.0);
    p = r.value("p").toList();
    f.clipB = firstSource(r) == "c2.mov" && valueNear(packedField(p, 0, 10), 8) &&
              valueNear(packedField(p, 0, 16), 2) && valueNear(packedField(p, 0, 9), 1);
    f.clipInh = valueNear(packedField(p, 0, 0), 400);
    f.clipFxInh = p.size() >= 15 && packedField(p, 0, 14) >= 0 && layerOps(r, 0).size() == 1;

    r = engine.composeDebug(1, 15.0, 1.0);
    p = r.value("p").toList();
    f.clipKeysEmpty = firstSource(r) == "c3.mov" && valueNear(packedField(p, 0, 4), 100) &&
                      p.size() >= 15 && packedField(p, 0, 14) < 0;

    const QVariantMap at9 = entryAt(engine.composeAudioList(1, 9.0, 1.0), 0);
    const QVariantMap at6 = entryAt(engine.composeAudioList(1, 6.0, 1.0), 0);
    const QVariantMap at15 = entryAt(engine.composeAudioList(1, 15.0, 1.0), 0);
    f.clipAud = at9.value("asrc").toString() == "c2.mov" &&
                valueNear(at9.value("acs").toDouble(), 8) &&
                valueNear(at9.value("acl").toDouble(), 4) && at6.value("asrc").toString().isEmpty();
    f.clipVol = valueNear(at9.value("vol").toDouble(), 0.25) &&
                valueNear(at15.value("vol").toDouble(), 0.5);
}

void adjustmentEyeKindsGroups(ComposeRun &run, ComposeFlags &f)
{
    CompositorEngine &engine = run.engine();
    const QString blur7 = QStringLiteral(
        R"([{"type":"blur","on":true,"params":{"radius":{"v":7,"a":{"on":false,"k":[]}}}}])");
    const QString blur5 = QStringLiteral(
        R"([{"type":"blur","on":true,"params":{"radius":{"v":5,"a":{"on":false,"k":[]}}}}])");
    {
        QVariantMap j = makeComposeLayer(QString());
        j["adj"] = true;
        j["fx"] = blur7;
        QVariantMap r = run.compose(1, {j}, 0.0, 1.0);
        QVariantList p = r.value("p").toList();
        f.adjPack = valueNear(packedField(p, 0, 9), 1) && valueNear(packedField(p, 0, 13), 1) &&
                    p.size() >= 15 && packedField(p, 0, 14) >= 0 && layerOps(r, 0).size() == 1;
        j["vis"] = false;
        p = run.compose(1, {j}, 0.0, 1.0).value("p").toList();
        f.adjEye = p.size() >= kStride && valueNear(packedField(p, 0, 9), 0);
    }
    {
        QVariantMap y = makeComposeLayer("eye.mov");
        y["len"] = 10.0;
        const bool open = firstSource(run.compose(1, {y}, 1.0, 1.0)) == "eye.mov";
        y["vis"] = false;
        const bool closed = firstSource(run.compose(1, {y}, 1.0, 1.0)).isEmpty();
        const bool audio =
            entryAt(engine.composeAudioList(1, 1.0, 1.0), 0).value("asrc").toString() == "eye.mov";
        qInfo("[selftest] COMPOSETEST eye: open when on=%d, closed when off=%d, audio stays=%d",
              int(open), int(closed), int(audio));
        f.eyeClosed = open && closed && audio;
    }
    static const std::array<std::pair<const char *, const char *>, 9> kKinds = {{
        {"file", "k.mov"},
        {"solid", "solid://ff0000"},
        {"timecode", "tc://ffffff"},
        {"clock", "clock://analog"},
        {"capture", "capture://0"},
        {"decklink", "decklink://0"},
        {"ndi", "ndi://CAM1"},
        {"spout", "spout://SRC1"},
        {"adjust", ""},
    }};
    f.kinds = 1;
    for (const auto &[name, url] : kKinds) {
        const bool isAdj = QLatin1String(name) == QLatin1String("adjust");
        QVariantMap k = makeComposeLayer(QString::fromLatin1(url));
        if (isAdj)
            k["adj"] = true;
        k["fx"] = blur5;
        const QVariantMap r = run.compose(1, {k}, 0.0, 1.0);
        const QVariantList p = r.value("p").toList();
        const bool packed = p.size() == kStride;
        const bool src = packed && firstSource(r) == QString::fromLatin1(url);
        const bool vis = packed && valueNear(packedField(p, 0, 9), 1);
        const bool adj = packed && valueNear(packedField(p, 0, 13), isAdj ? 1 : 0);
        const bool fx = packed && packedField(p, 0, 14) >= 0 && layerOps(r, 0).size() == 1;
        k["vis"] = false;
        const QVariantList p2 = run.compose(1, {k}, 0.0, 1.0).value("p").toList();
        const bool eye = p2.size() == kStride && valueNear(packedField(p2, 0, 9), 0);
        if (!(packed && src && vis && adj && fx && eye)) {
            f.kinds = 0;
            qInfo("[selftest]   KIND '%s' RED: packed=%d src=%d vis=%d adj=%d fx=%d eye=%d", name,
                  int(packed), int(src), int(vis), int(adj), int(fx), int(eye));
        }
    }
}

namespace
{

bool isBlueKeyOp(const QVariantMap &op)
{
    return opInt(op, "t") == 13 && op.value("cols").toList().size() > 2 &&
           valueNear(opCol(op, 0), 0) && valueNear(opCol(op, 1), 0) && valueNear(opCol(op, 2), 1);
}

bool isLeaveColourOp(const QVariantMap &op, std::array<double, 4> c, double x1, double x2,
                     double x3)
{
    return opInt(op, "t") == 57 && op.value("cols").toList().size() > 3 &&
           valueNear(opCol(op, 0), c[0]) && valueNear(opCol(op, 1), c[1]) &&
           valueNear(opCol(op, 2), c[2]) && valueNear(opCol(op, 3), c[3]) &&
           valueNear(opNum(op, "a1"), x1) && valueNear(opNum(op, "a2"), x2) &&
           valueNear(opNum(op, "a3"), x3);
}

} // namespace

void chromaLeaveGroups(ComposeRun &run, ComposeFlags &f, const QVariantList &audioLayers)
{
    {
        const QVariantList ops = firstLayerOps(run.singleFxLayer(
            "key.mov",
            QStringLiteral(
                R"([{"type":"chroma","on":true,"params":{"keycolor":{"v":"#0000ff"},"tolerance":{"v":30},"softness":{"v":20}}},{"type":"chroma","on":true,"params":{"hue":{"v":240},"tolerance":{"v":50},"softness":{"v":10}}}])"),
            1.0));
        const bool two = ops.size() == 2;
        const QVariantMap o0 = opAt(ops, 0), o1 = opAt(ops, 1);
        const bool key0 = two && isBlueKeyOp(o0), key1 = two && isBlueKeyOp(o1);
        f.chroma = two && key0 && key1 && valueNear(opNum(o0, "a1"), 0.3) &&
                   valueNear(opNum(o0, "a2"), 0.2) && valueNear(opNum(o1, "a1"), 0.5) &&
                   valueNear(opNum(o1, "a2"), 0.1);
        qInfo("[selftest] compose chroma: ops=%d colourKey=%d legacyHue240=%d -> %s",
              int(ops.size()), int(key0), int(key1), f.chroma ? "OK" : "FAIL");
    }
    {
        run.engine().setDeckLayers(0, audioLayers);
        const QVariantList ops = firstLayerOps(run.singleFxLayer(
            "leave.mov",
            QStringLiteral(
                R"([{"type":"leavecolor","on":true,"params":{"colortoleave":{"v":"#ff0000"},"amount":{"v":100},"tolerance":{"v":20},"softness":{"v":10},"match":{"v":"Using Hue"}}},{"type":"leavecolor","on":true,"params":{"colortoleave":{"v":"#0000ff"},"amount":{"v":50},"tolerance":{"v":5},"softness":{"v":0},"match":{"v":"Using RGB"}}}])"),
            1.0));
        f.leaveColour = ops.size() == 2 &&
                        isLeaveColourOp(opAt(ops, 0), {1, 0, 0, 1}, 1, 0.2, 0.1) &&
                        isLeaveColourOp(opAt(ops, 1), {0, 0, 1, 0}, 0.5, 0.05, 0);
        qInfo("[selftest] compose leave color: ops=%d -> %s", int(ops.size()),
              f.leaveColour ? "OK" : "FAIL");
        run.engine().setDeckLayers(0, audioLayers);
    }
}

namespace
{

class ClockFrame
{
public:
    static constexpr int kW = 1920, kH = 1080, kPitch = kW * 4;

    ClockFrame() : m_pixels(size_t(kPitch) * kH) {}

    // Opens the URL through the pool and copies the frame it has right after opening.
    bool grab(const QString &url)
    {
        std::fill(m_pixels.begin(), m_pixels.end(), uchar(0));
        const QString holder = QStringLiteral("gate|") + url;
        IFrameSource *source = acquireSource(holder, url);
        if (!source)
            return false;
        int w = 0, h = 0, seq = 0;
        const bool full = source->latestFrameInfo(w, h, seq) && w == kW && h == kH;
        if (full)
            source->copyLatestFrame(m_pixels.data(), kPitch, kW, kH);
        releaseSource(source, holder);
        return full;
    }

    const uchar *at(int x, int y) const
    {
        return m_pixels.data() + size_t(y) * kPitch + size_t(x) * 4;
    }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < kW && y < kH; }
    bool lit(int x, int y, int alpha = 128) const { return inside(x, y) && at(x, y)[3] > alpha; }

    int digit(int x, int y) const
    {
        static const std::array<std::array<int, 3>, 7> kSamples = {{{52, 9, 1},
                                                                    {9, 59, 2},
                                                                    {95, 59, 4},
                                                                    {52, 100, 8},
                                                                    {9, 141, 16},
                                                                    {95, 141, 32},
                                                                    {52, 191, 64}}};
        int sum = 0;
        for (const auto &s : kSamples)
            sum += lit(x + s[0], y + s[1]) ? s[2] : 0;
        static const std::array<int, 10> kDigits = {119, 36, 93, 109, 46, 107, 123, 37, 127, 111};
        const auto it = std::find(kDigits.begin(), kDigits.end(), sum);
        return it == kDigits.end() ? -1 : int(it - kDigits.begin());
    }

    double ringRadius(double dx, double dy) const
    {
        for (int i = 0; i < 200; ++i) {
            const double r = (0.9 + 0.001 * i) * 486;
            if (lit(int(r * dx + 960), int(r * dy + 540)))
                return r;
        }
        return 0;
    }

private:
    std::vector<uchar> m_pixels;
};

} // namespace

void clockGroup(ComposeFlags &f)
{
    f.clock = 1;
    const auto claim = [&f](bool ok, const QString &text) {
        reportGroupClaim("clock", f.clock, ok, text);
    };
    auto frame = std::make_unique<ClockFrame>();

    const qint64 t0 = QDateTime::currentSecsSinceEpoch();
    claim(frame->grab("clock://digital?c=FFFFFF&s=1&h24=1"),
          "SETUP: the clock source opens and gives a full 1920x1080 frame");
    const std::array<int, 6> xs = {532, 660, 832, 960, 1132, 1260};
    std::array<int, 6> d{};
    for (size_t i = 0; i < xs.size(); ++i)
        d[i] = frame->digit(xs[i], 440);
    const bool decoded = std::all_of(d.begin(), d.end(), [](int v) { return v >= 0; });
    claim(decoded, "every drawn digit decodes back to a number (a blank or malformed glyph fails "
                   "here)");
    if (decoded) {
        const qint64 t1 = QDateTime::currentSecsSinceEpoch();
        const int hh = 10 * d[0] + d[1], mm = 10 * d[2] + d[3], ss = 10 * d[4] + d[5];
        bool found = false;
        for (qint64 t = t0; t <= t1 && !found; ++t) {
            const QTime local = QDateTime::fromSecsSinceEpoch(t).time();
            found = local.hour() == hh && local.minute() == mm && local.second() == ss;
        }
        claim(found, "the digits on the frame ARE the machine's local time (decoded from pixels, "
                     "not recomputed)");
        if (!found)
            qInfo("[selftest] clock window was %lld s wide - the frame could not have been drawn "
                  "in it",
                  static_cast<long long>(t1 - t0));
        const QTime now = QDateTime::fromSecsSinceEpoch(t1).time();
        qInfo("[selftest] clock values: drawn %02d:%02d:%02d vs system %02d:%02d:%02d", hh, mm, ss,
              now.hour(), now.minute(), now.second());
        claim(hh <= 23 && mm <= 59 && ss <= 59,
              "and the fields are in their own ranges (h<=23, m<=59, s<=59)");
    }

    claim(frame->grab("clock://digital?s=1&h24=0"), "SETUP: the 12-hour face draws");
    {
        const int a = frame->digit(532, 440), b = frame->digit(660, 440);
        const int h = 10 * a + b;
        claim(a >= 0 && b >= 0 && h >= 1 && h <= 12,
              "a 12-hour face never shows hour 0 and never shows 13+ (the mistake everyone "
              "makes)");
    }

    claim(frame->grab("clock://digital?s=0"), "SETUP: the no-seconds face draws");
    claim(frame->digit(682, 440) >= 0 && frame->digit(810, 440) >= 0,
          "with seconds off the row is re-centred for FOUR digits, not left where six used to be");
    {
        bool empty = true;
        for (int x = 1248; x < 1920 && empty; x += 7) {
            for (int y = 440; y < 640 && empty; y += 7)
                empty = !frame->lit(x, y);
        }
        claim(empty, "and nothing is drawn where the seconds used to be");
    }

    claim(frame->grab("clock://analog?c=FFFFFF&s=1"), "SETUP: the analogue face draws");
    {
        const std::array<double, 4> radii = {frame->ringRadius(1, 0), frame->ringRadius(-1, 0),
                                             frame->ringRadius(0, -1), frame->ringRadius(0, 1)};
        const auto [lo, hi] = std::minmax_element(radii.begin(), radii.end());
        claim(*lo > 0, "the dial ring exists in all four directions");
        claim(*hi > 0 && *hi - *lo < 9.72,
              "and it is a CIRCLE, not an oval - the radius is taken from the shorter side");
        claim(frame->lit(960, 540), "the hand hub is drawn at the centre");
        const QTime now = QTime::currentTime();
        const double turn = (now.minute() + now.second() / 60.0) / 60.0;
        const double angle = 2 * 3.14159265358979 * turn;
        const double length = 486 * 0.78;
        const int px = int(960 + std::sin(angle) * length);
        const int py = int(540 - std::cos(angle) * length);
        bool hand = false;
        for (int dy = -6; dy <= 6 && !hand; ++dy) {
            for (int dx = -6; dx <= 6 && !hand; ++dx)
                hand = frame->lit(px + dx, py + dy, 100);
        }
        claim(hand, "the MINUTE hand points at the current minute (a clock frozen at 12:00 fails "
                    "here)");
    }

    {
        QTemporaryDir dir;
        if (!dir.isValid()) {
            qInfo("[selftest] clock %s: %s", "FAIL", "SETUP: no temp folder for the dial image");
            f.clock = 0;
        } else {
            QImage dial(400, 400, QImage::Format_RGBA8888);
            dial.fill(QColor(0, 0, 255, 255));
            const QString path = dir.filePath("dial.png");
            claim(dial.save(path, "PNG"), "SETUP: the dial image is written to disk");
            const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(path));
            claim(frame->grab("clock://analog?c=FFFFFF&s=1&dial=" + encoded),
                  "SETUP: the analogue face with a file dial draws");
            int blue = 0;
            for (int k = 0; k < 8; ++k) {
                const double a = k * 3.14159265358979 / 4;
                const int x = int(std::sin(a) * 300 + 960), y = int(540 - std::cos(a) * 300);
                const uchar *p = frame->at(x, y);
                blue += p[0] < 60 && p[1] < 60 && p[2] > 200 && p[3] > 200;
            }
            qInfo("[selftest] clock dial image: %d of 8 probes blue", blue);
            claim(blue > 4,
                  "the dial image really is on the frame (not just accepted and ignored)");
            const auto bright = [&frame](int x, int y) {
                const uchar *p = frame->at(x, y);
                return p[0] > 200 && p[1] > 200 && p[2] > 200 && p[3] > 200;
            };
            claim(bright(960, 540), "with the default binding the hub sits in the middle, "
                                    "exactly where the built-in dial puts it");
            claim(frame->grab("clock://analog?c=FFFFFF&s=1&dcx=25&dcy=25&dial=" + encoded),
                  "SETUP: the same dial with the axis moved to 25%/25% draws");
            claim(bright(705, 285), "the hand hub MOVED to the axis the operator gave (a build "
                                    "that ignores dcx/dcy fails here)");
            claim(!bright(960, 540), "and it is no longer in the middle - proving the first "
                                     "check was not passing for free");
            claim(frame->grab("clock://analog?c=FFFFFF&s=1&dial=Z%3A%5Cno%5Csuch%5Cdial.png"),
                  "SETUP: a clock with a missing dial file still opens");
            bool ring = false;
            for (int k = 0; k < 200 && !ring; ++k) {
                const int x = int((0.9 + 0.001 * k) * 486 + 960);
                ring = x <= 1919 && frame->lit(x, 540);
            }
            claim(ring, "a missing dial file falls back to the BUILT-IN dial - never to a black "
                        "frame");
        }
    }

    {
        const QString url = QStringLiteral("clock://digital?s=1");
        const QString holder = QStringLiteral("gate|clockver");
        IFrameSource *source = acquireSource(holder, url);
        if (!source) {
            qInfo("[selftest] clock %s: %s", "FAIL",
                  "SETUP: could not open the clock for the version check");
            f.clock = 0;
        } else {
            const int first = source->frameCounter();
            const int second = source->frameCounter();
            claim(first == second, "two reads inside the same second give the SAME version (no "
                                   "needless texture uploads)");
            releaseSource(source, holder);
        }
    }
}

void captureFormatGroup(ComposeFlags &f)
{
    f.capfmt = 1;
    const auto claim = [&f](bool ok, const char *text) {
        reportGroupClaim("capfmt", f.capfmt, ok, QString::fromUtf8(text));
    };
    using C = CaptureFormats;
    claim(C::captureYuvOrder(C::fourcc("UYVY")) == 1,
          "'UYVY' is recognised (the format pro capture cards actually speak)");
    claim(C::captureYuvOrder(C::fourcc("2vuy")) == 1,
          "'2vuy' is the SAME byte order under another name - not a third branch");
    claim(C::captureYuvOrder(C::fourcc("YUY2")) == 2,
          "'YUY2' is recognised separately (its bytes are swapped, not different data)");
    claim(C::captureYuvOrder(C::fourcc("HDYC")) == 1,
          "'HDYC' (Blackmagic's own name for UYVY in Rec.709) is UYVY, not RGB");
    claim(C::captureYuvOrder(C::fourcc("UYNV")) == 1, "'UYNV' is UYVY under another name");
    claim(C::captureYuvOrder(C::fourcc("YUYV")) == 2, "'YUYV' is YUY2 under another name");
    claim(C::captureYuvOrder(C::fourcc("YUNV")) == 2, "'YUNV' is YUY2 under another name");
    claim(C::captureYuvOrder(C::kRgb24) == 0,
          "an unknown subtype falls back to the RGB path, it does NOT pretend to be YUV");
    claim(C::captureYuvOrder(0) == 0, "and a zero subtype too");
    claim(!C::captureReadableAsIs(C::fourcc("MJPG")),
          "'MJPG' is NOT readable as is - it is compressed, the graph must decode it");
    claim(!C::captureReadableAsIs(C::fourcc("H264")), "'H264' neither");
    claim(!C::captureReadableAsIs(C::fourcc("NV12")),
          "'NV12' neither - planar 4:2:0 is not a byte order our paths know");
    claim(C::captureReadableAsIs(C::fourcc("UYVY")) && C::captureReadableAsIs(C::fourcc("HDYC")) &&
              C::captureReadableAsIs(C::fourcc("YUY2")),
          "UYVY / HDYC / YUY2 are read as they come - no second graph for capture cards");
    claim(C::captureReadableAsIs(C::kRgb24) && C::captureReadableAsIs(C::kRgb32),
          "RGB24 / RGB32 are read as they come");
    claim(C::hideWdmTwin(true, 1),
          "with a native DeckLink present its WDM twin is HIDDEN - one input, one row");
    claim(C::hideWdmTwin(true, 4), "the same with several native cards");
    claim(!C::hideWdmTwin(true, 0), "but when the native list is EMPTY the WDM path is shown - it "
                                    "is the only way to that card");
    claim(!C::hideWdmTwin(false, 1), "a USB camera is never hidden by this rule");
    claim(!C::hideWdmTwin(false, 0), "nor when there are no native cards at all");
}

void bakeIndexGroup(ComposeFlags &f)
{
    f.bakeidx = 1;
    struct Case {
        double start, sourceIn, chunk;
        const char *name;
    };
    static const std::array<Case, 4> kCases = {{
        {0, 0, 0, "a clip that starts at zero"},
        {0, 60, 60, "a clip trimmed to start 60 s into its source"},
        {12.34, 5, 5, "a clip dropped at 12.34 s on the timeline"},
        {0, 0, 240, "four minutes into a long source (where double gets coarse)"},
    }};
    constexpr int kRate = 48000;
    for (const Case &c : kCases) {
        int duplicates = 0;
        qint64 holes = 0;
        qint64 previous = mixTargetSample(c.start, c.sourceIn, c.chunk, 0, kRate);
        for (int n = 1; n < 4096; ++n) {
            const qint64 slot = mixTargetSample(c.start, c.sourceIn, c.chunk, n, kRate);
            if (slot == previous)
                ++duplicates;
            else if (slot - previous > 1)
                holes += slot - previous - 1;
            previous = slot;
        }
        if (duplicates || holes)
            qInfo("[selftest]   %s: %d duplicate slot(s), %d hole(s) in 4096 samples", c.name,
                  duplicates, int(holes));
        reportGroupClaim("bakeidx", f.bakeidx, !duplicates && !holes, QString::fromUtf8(c.name));
    }
    const auto claim = [&f](bool ok, const char *text) {
        reportGroupClaim("bakeidx", f.bakeidx, ok, QString::fromUtf8(text));
    };
    claim(mixTargetSample(0, 0, 0, 0, kRate) == 0, "a clip at zero starts at sample 0");
    claim(mixTargetSample(2, 0, 0, 0, kRate) == 96000,
          "a clip dropped at 2 s on the timeline starts two seconds into the mix");
    claim(mixTargetSample(0, 3, 3, 0, kRate) == 0,
          "trimming the source does NOT move the clip on the timeline (sourceIn cancels out)");
    claim(mixTargetSample(1, 3, 4, 0, kRate) == 96000,
          "a sample one second past sourceIn lands one second past the clip start");
    claim(mixTargetSample(0, 0, 0, 1000, kRate) == 1000,
          "the n-th sample of a chunk is the n-th slot, not a rounded guess");
}

void presentQueueGroup(ComposeFlags &f)
{
    f.presentq = 1;
    const auto claim = [&f](bool ok, const char *text) {
        reportGroupClaim("presentq", f.presentq, ok, QString::fromUtf8(text));
    };
    constexpr unsigned kWait = 64, kTear = 2048;
    claim(swapChainFlags(false, true) & kWait,
          "we ask DXGI for a waitable swapchain - without that flag the queue keeps 3 frames");
    claim(swapChainFlags(true, true) & kWait,
          "and we still ask for it when tearing is available - the two flags are not rivals");
    claim(swapChainFlags(true, true) & kTear,
          "ALLOW_TEARING survives - the vsync-off A/B experiment must stay possible");
    claim(!(swapChainFlags(false, true) & kTear),
          "but tearing is NOT requested when the OS cannot do it");
    claim(!(swapChainFlags(true, false) & kWait),
          "and the operator's kill switch (ZOMO_NO_WAITABLE) really drops the waitable flag");
    claim(swapChainFlags(false, false) == 0, "with both off we ask for nothing extra");
    claim(frameLatencyFor(true, 1) == 1,
          "granted + latency 1 = one frame in flight, the whole point of the fix");
    claim(frameLatencyFor(false, 1) == 3,
          "REFUSED + latency 1 = still THREE - asking without the flag is a silent no-op");
    claim(frameLatencyFor(false, 16) == 3, "and the refusal does not depend on what we asked for");
    claim(frameLatencyFor(true, 0) == 1,
          "a zero request clamps up to 1 (DXGI would reject it outright)");
    claim(frameLatencyFor(true, 3) == 3,
          "and asking for 3 honestly reports 3 - the fix is the number, not the flag");
    claim(frameLatencyFor(true, 99) == 16, "clamped at DXGI_FRAME_LATENCY_MAX");
}

void previewGroup(ComposeFlags &f)
{
    bool rgba = true;
    {
        std::array<uchar, 32 * 4> src{};
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                uchar *p = src.data() + y * 32 + x * 4;
                p[0] = uchar(16 * y + x);
                p[1] = 7;
                p[2] = 9;
                p[3] = 255;
            }
        }
        std::array<uchar, 16 * 2> dst{};
        reducePreviewFrame(src.data(), 8, 4, 32, 0, dst.data(), 16, 4, 2);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 4; ++c)
                rgba = rgba && dst[size_t(r * 16 + c * 4)] == 32 * r + 2 * c;
        }
    }
    bool uyvy = true;
    {
        std::array<uchar, 16 * 2> src{};
        for (int y = 0; y < 2; ++y) {
            for (int j = 0; j < 4; ++j) {
                uchar *p = src.data() + y * 16 + j * 4;
                p[0] = uchar(10 * y + j);
                p[1] = uchar(100 + j);
                p[2] = uchar(200 + j);
                p[3] = uchar(50 + j);
            }
        }
        std::array<uchar, 8> dst{};
        reducePreviewFrame(src.data(), 8, 2, 16, 4, dst.data(), 8, 4, 1);
        uyvy = dst == std::array<uchar, 8>{0, 100, 200, 50, 2, 102, 202, 52};
    }
    const bool noSource = !isPooledLiveSource(nullptr);
    f.preview = rgba && uyvy && noSource;
    qInfo("[selftest] COMPOSETEST preview: fit/scale -> %d", f.preview);

    SourceTextureEntry entry;
    initPreviewState(entry);
    entry.corrected = true;
    entry.ccRevision = 7;
    entry.depth = 3;
    releaseGpuSet(entry);
    f.ccKeep = entry.corrected && entry.ccRevision == 7 && entry.depth == 0;
    qInfo("[selftest] COMPOSETEST ccKeep: releasing textures keeps the input-correction decision "
          "-> %d",
          f.ccKeep);
    qInfo("[selftest] COMPOSETEST master: masterOvl=%d (fade above already carries 'no master in "
          "layer opacity')",
          f.masterOvl);
}

} // namespace composetest
