#include "diagnostics/composerun.h"

#include "engine/compositorengine.h"

#include <cmath>

namespace composetest
{

QVariantMap makeComposeLayer(const QString &name)
{
    return {
        {"src", name},    {"start", 0.0},   {"len", 0.0},  {"sourceIn", 0.0}, {"px", 960.0},
        {"py", 540.0},    {"sx", 100.0},    {"sy", 100.0}, {"op", 100.0},     {"rot", 0.0},
        {"anchorX", 0.0}, {"anchorY", 0.0}, {"vis", true}, {"loop", true},    {"speed", 100.0},
    };
}

double packedField(const QVariantList &p, int layer, int field)
{
    const qsizetype i = qsizetype(layer) * kStride + field;
    return i >= 0 && i < p.size() ? p[i].toDouble() : 0.0;
}

bool valueNear(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

double opCol(const QVariantMap &op, int i)
{
    const QVariantList cols = op.value("cols").toList();
    return i >= 0 && i < cols.size() ? cols[i].toDouble() : 0.0;
}

double opNum(const QVariantMap &op, const char *key)
{
    return op.value(QLatin1String(key)).toDouble();
}

int opInt(const QVariantMap &op, const char *key)
{
    return int(op.value(QLatin1String(key)).toDouble());
}

QVariantList firstLayerOps(const QVariantMap &result)
{
    const QVariantList p = result.value("p").toList();
    const int index = p.size() < 15 ? 0 : int(p[14].toDouble());
    const QVariantList fx = result.value("fx").toList();
    if (index < 0 || index >= fx.size())
        return {};
    return fx[index].toMap().value("fxops").toList();
}

QVariantMap opAt(const QVariantList &ops, int i)
{
    return i >= 0 && i < ops.size() ? ops[i].toMap() : QVariantMap();
}

QVariantList layerOps(const QVariantMap &result, int layer)
{
    const QVariantList p = result.value("p").toList();
    const int index = int(packedField(p, layer, 14));
    const QVariantList fx = result.value("fx").toList();
    if (qsizetype(layer) * kStride + 14 >= p.size() || index < 0 || index >= fx.size())
        return {};
    return fx[index].toMap().value("fxops").toList();
}

QString firstSource(const QVariantMap &result)
{
    const QVariantList s = result.value("s").toList();
    return s.isEmpty() ? QString() : s[0].toString();
}

QVariantMap entryAt(const QVariantList &list, int i)
{
    return i >= 0 && i < list.size() ? list[i].toMap() : QVariantMap();
}

QVariantMap layerA()
{
    QVariantMap a = makeComposeLayer("a.mov");
    a["len"] = 10.0;
    a["fadeIn"] = 2.0;
    a["speed"] = 200.0;
    a["cropL"] = 50.0;
    a["feaOn"] = false;
    a["feaL"] = 30.0;
    a["blend"] = 2;
    return a;
}

QVariantMap layerB()
{
    QVariantMap b = makeComposeLayer("b.mov");
    b["keys"] = QStringLiteral(
        R"({"pos":{"on":true,"k":[{"t":0,"x":0,"y":0,"ip":0},{"t":10,"x":100,"y":200,"ip":0}]}})");
    b["fx"] = QStringLiteral(
        R"([{"type":"blur","on":true,"params":{"radius":{"v":5,"a":{"on":false,"k":[]}}}}])");
    return b;
}

void reportGroupClaim(const char *group, int &flag, bool ok, const QString &claim)
{
    qInfo("[selftest] %s %s: %s", group, ok ? "OK  " : "FAIL", qUtf8Printable(claim));
    if (!ok)
        flag = 0;
}

} // namespace composetest

using namespace composetest;

QVariantMap ComposeRun::compose(int deck, const QList<QVariantMap> &layers, double ph,
                                double master)
{
    QVariantList list;
    for (const QVariantMap &l : layers)
        list.append(l);
    m_engine.setDeckLayers(deck, list);
    return m_engine.composeDebug(deck, ph, master);
}

QVariantMap ComposeRun::singleFxLayer(const QString &name, const QString &fx, double ph)
{
    QVariantMap layer = makeComposeLayer(name);
    layer["fx"] = fx;
    return compose(0, {layer}, ph, 1.0);
}

QVariantMap ComposeRun::composeFxOp(const QString &fx)
{
    return opAt(firstLayerOps(singleFxLayer("mt.mov", fx, 1.0)), 0);
}

QVariantMap ComposeRun::composeStrobeOp(const QString &params, double ph)
{
    return opAt(
        firstLayerOps(singleFxLayer(
            "strobe.mov",
            QStringLiteral(R"([{"type":"strobe","on":true,"params":{%1}}])").arg(params), ph)),
        0);
}

QVariantMap ComposeRun::composeRandZoomOp(const QString &params, double ph)
{
    return opAt(
        firstLayerOps(singleFxLayer(
            "zoom.mov",
            QStringLiteral(R"([{"type":"randzoom","on":true,"params":{%1}}])").arg(params), ph)),
        0);
}

void ComposeRun::restoreBaseScene()
{
    compose(0, {layerA(), layerB()}, 1.0, 0.5);
}
