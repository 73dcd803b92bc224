#pragma once

// What the effect compiler's tests share: entries read through the real chain parser, and a
// check of a whole operation.

#include "engine/compositorengine.h"
#include "engine/effectentry.h"
#include "engine/effectop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace effecttest
{

// "#80" as a colour component.
inline constexpr double k80 = 128.0 / 255.0;

// The slice and screen-group tables filled the interface's way, through the engine surface.
inline void setSliceMaps(const QVariantList &rects)
{
    CompositorEngine().setSliceRects(rects);
}
inline void setGroupMaps(const QVariantList &groups)
{
    CompositorEngine().setScreenGroups(groups);
}

// A layer map read as the surface reads the interface's layers.
inline DeckLayer parseDeckLayer(const QVariantMap &map)
{
    return CompositorEngine::deckLayerFromMap(map);
}

// Runs a builder and writes its operation into `out` in the interface's form (the maps
// buildFxOps answers with). A builder that yields nothing must leave its operation untouched;
// `out` then stays as it was.
inline bool buildMap(bool (*build)(const EffectEntry &, double, EffectOp &),
                     const EffectEntry &entry, double t, QVariantMap &out)
{
    EffectOp sentinel;
    sentinel.code = EffectOpCode(-4242);
    sentinel.a1 = 0.125;
    sentinel.cols = {1.5, 2.5f, 3};
    EffectOp op = sentinel;
    if (!build(entry, t, op)) {
        EXPECT_EQ(op, sentinel) << "an entry without an operation wrote one";
        return false;
    }
    out = CompositorEngine::effectOpMap(op);
    return true;
}

// One row of a family's table: an entry with plain values and the whole operation it must give.
struct OpRow {
    const char *type;
    const char *params;
    int t;
    double a1, a2, a3;
    std::vector<double> cols;
};

// One entry of `type` whose "params" object is given as the chain stores it
// ({"key": {"v": value, ...}}).
inline EffectEntry entryWithParams(const char *type, const QString &paramsJson)
{
    const QList<EffectEntry> list =
        EffectEntry::parseList(QStringLiteral(R"([{"type":"%1","params":%2}])")
                                   .arg(QLatin1String(type), paramsJson));
    EXPECT_EQ(list.size(), 1);
    return list.value(0);
}

// One entry whose parameters are plain values, each wrapped into the interface's {"v": value}.
inline EffectEntry entryOf(const char *type, const QJsonObject &values = {})
{
    QJsonObject params;
    for (auto it = values.begin(); it != values.end(); ++it)
        params.insert(it.key(), QJsonObject{{QStringLiteral("v"), it.value()}});
    return entryWithParams(
        type, QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)));
}

// The same with the plain values given as JSON object text.
inline EffectEntry entryOf(const char *type, const char *plainJson)
{
    return entryOf(type, QJsonDocument::fromJson(QByteArray(plainJson)).object());
}

// Colour slots are single precision and compared as such; every other number exactly.
inline void expectNumber(const QVariant &got, double want, const std::string &what)
{
    if (got.typeId() == QMetaType::Float)
        EXPECT_FLOAT_EQ(got.toFloat(), float(want)) << what;
    else
        EXPECT_DOUBLE_EQ(got.toDouble(), want) << what;
}

inline void expectOp(const QVariantMap &op, int t, double a1, double a2, double a3,
                     const std::vector<double> &cols)
{
    EXPECT_EQ(op.value(QStringLiteral("t")).typeId(), QMetaType::Int);
    EXPECT_EQ(op.value(QStringLiteral("t")).toInt(), t);
    expectNumber(op.value(QStringLiteral("a1")), a1, "a1");
    expectNumber(op.value(QStringLiteral("a2")), a2, "a2");
    expectNumber(op.value(QStringLiteral("a3")), a3, "a3");
    const QVariantList got = op.value(QStringLiteral("cols")).toList();
    ASSERT_EQ(size_t(got.size()), cols.size());
    for (size_t i = 0; i < cols.size(); ++i)
        expectNumber(got[qsizetype(i)], cols[i], "cols " + std::to_string(i));
}

// The same within `tolerance` for the scalars and the numbers (single-precision ones within
// 1e-6); no expected list means the operation must carry no "cols" key at all.
inline void expectOpNear(const QVariantMap &op, int code, double a1, double a2, double a3,
                         const std::optional<std::vector<double>> &cols, double tolerance)
{
    EXPECT_EQ(op.value(QStringLiteral("t")).toInt(), code);
    EXPECT_NEAR(op.value(QStringLiteral("a1")).toDouble(), a1, tolerance);
    EXPECT_NEAR(op.value(QStringLiteral("a2")).toDouble(), a2, tolerance);
    EXPECT_NEAR(op.value(QStringLiteral("a3")).toDouble(), a3, tolerance);
    if (!cols) {
        EXPECT_FALSE(op.contains(QStringLiteral("cols")));
        return;
    }
    const QVariantList got = op.value(QStringLiteral("cols")).toList();
    ASSERT_EQ(size_t(got.size()), cols->size());
    for (size_t i = 0; i < cols->size(); ++i) {
        const QVariant &v = got.at(qsizetype(i));
        EXPECT_NEAR(v.toDouble(), cols->at(i), v.userType() == QMetaType::Float ? 1e-6 : tolerance)
            << "cols " << i;
    }
}

} // namespace effecttest
