#include "lighting/mvrinspection.h"

#include "lighting/mvrreader.h"

#include <QHash>
#include <QMap>
#include <QVariantList>

#include <algorithm>

namespace
{

struct ChannelRange {
    QString name;
    int universe = 0;
    int first = 0;
    qint64 last = 0; // a forged footprint must not wrap
};

QVariantList findClashes(const QList<MvrFixture> &fixtures, const QHash<QString, int> &footprints)
{
    QVariantList clashes;
    QList<ChannelRange> seen;
    for (const MvrFixture &f : fixtures) {
        const int footprint = footprints.value(mvrTypeKey(f.gdtfSpec, f.gdtfMode), 0);
        if (footprint <= 0)
            continue;
        const ChannelRange mine{f.name, f.universe, f.channel, qint64(f.channel) + footprint - 1};
        if (mine.last > 512) {
            clashes.append(QVariantMap{
                {QStringLiteral("kind"), QStringLiteral("past-universe")},
                {QStringLiteral("text"),
                 QStringLiteral("'%1' starts at %2.%3 and needs %4 channels - it runs past the end "
                                "of the universe")
                     .arg(f.name, QString::number(f.universe), QString::number(f.channel),
                          QString::number(footprint))}});
        }
        for (const ChannelRange &other : seen) {
            if (other.universe != mine.universe || other.last < mine.first ||
                mine.last < other.first)
                continue;
            clashes.append(QVariantMap{
                {QStringLiteral("kind"), QStringLiteral("overlap")},
                // One pass, so a "%" in a name is never taken for a placeholder.
                {QStringLiteral("text"),
                 QStringLiteral("'%1' (%2.%3-%4) overlaps '%5' (%6-%7)")
                     .arg(mine.name, QString::number(mine.universe), QString::number(mine.first),
                          QString::number(mine.last), other.name, QString::number(other.first),
                          QString::number(other.last))}});
            break;
        }
        seen.append(mine);
    }
    return clashes;
}

} // namespace

QString mvrTypeKey(const QString &gdtfSpec, const QString &gdtfMode)
{
    return gdtfSpec + QLatin1Char('|') + gdtfMode;
}

QVariantMap inspectMvrFile(const QString &path)
{
    MvrScene scene;
    QString problem;
    if (!readMvrScene(path, &scene, &problem))
        return {{QStringLiteral("ok"), false}, {QStringLiteral("why"), problem}};

    // Type keys in ascending order (UTF-16 code units), each with its first fixture and count.
    QMap<QString, QPair<int, int>> types;
    double minX = 0, maxX = 0, minZ = 0, maxZ = 0;
    for (int i = 0; i < scene.fixtures.size(); ++i) {
        const MvrFixture &f = scene.fixtures[i];
        auto it = types.find(mvrTypeKey(f.gdtfSpec, f.gdtfMode));
        if (it == types.end())
            types.insert(mvrTypeKey(f.gdtfSpec, f.gdtfMode), {i, 1});
        else
            ++it->second;
        minX = i == 0 ? f.x : std::min(minX, f.x);
        maxX = i == 0 ? f.x : std::max(maxX, f.x);
        minZ = i == 0 ? f.z : std::min(minZ, f.z);
        maxZ = i == 0 ? f.z : std::max(maxZ, f.z);
    }

    QVariantList typeMaps;
    QHash<QString, int> footprints;
    for (auto it = types.cbegin(); it != types.cend(); ++it) {
        const MvrFixture &first = scene.fixtures[it->first];
        QVariantMap t{{QStringLiteral("key"), it.key()},
                      {QStringLiteral("spec"), first.gdtfSpec},
                      {QStringLiteral("mode"), first.gdtfMode},
                      {QStringLiteral("count"), it->second}};
        GdtfFixtureType type;
        QString why;
        if (!readGdtfType(path, first.gdtfSpec, &type, &why)) {
            t.insert(QStringLiteral("gdtfNote"), why);
        } else if (const GdtfDmxMode *mode = type.modeByName(first.gdtfMode)) {
            t.insert(QStringLiteral("footprint"), mode->footprint);
            t.insert(QStringLiteral("channels"), mode->channels);
            t.insert(QStringLiteral("colorOrder"), mode->colorOrder);
            t.insert(QStringLiteral("colorCells"), mode->colorCells);
            t.insert(QStringLiteral("maker"),
                     type.manufacturer.isEmpty()
                         ? type.name
                         : type.manufacturer + QLatin1Char(' ') + type.name);
            footprints.insert(it.key(), mode->footprint);
        } else {
            t.insert(QStringLiteral("gdtfNote"),
                     QStringLiteral("the GDTF has no mode '%1'").arg(first.gdtfMode));
        }
        typeMaps.append(t);
    }

    return {{QStringLiteral("ok"), true},
            {QStringLiteral("provider"),
             scene.provider.isEmpty() ? QStringLiteral("(not stated)") : scene.provider},
            {QStringLiteral("version"), scene.version},
            {QStringLiteral("layers"), scene.layers},
            {QStringLiteral("fixtures"), int(scene.fixtures.size())},
            {QStringLiteral("unpatched"), scene.unpatched},
            {QStringLiteral("warnings"), scene.warnings},
            {QStringLiteral("types"), typeMaps},
            {QStringLiteral("clashes"), findClashes(scene.fixtures, footprints)},
            {QStringLiteral("bboxW"), maxX - minX},
            {QStringLiteral("bboxH"), maxZ - minZ}};
}
