#include "lighting/mvrimport.h"

#include "lighting/mvrinspection.h"
#include "lighting/mvrreader.h"
#include "lighting/pixelpatchchecks.h"

#include <QMap>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace
{

bool hasFixtureNumber(const PixelPatch &patch, int number)
{
    return std::any_of(patch.fixtures.cbegin(), patch.fixtures.cend(),
                       [number](const PixelFixture &f) { return f.fixtureId == number; });
}

} // namespace

MvrImportResult planMvrImport(const PixelPatch &current, const QString &path,
                              const QVariantMap &options)
{
    MvrImportResult result;
    MvrScene scene;
    if (!readMvrScene(path, &scene, &result.problem))
        return result;
    if (scene.fixtures.isEmpty()) {
        result.problem =
            QStringLiteral("nothing to import: the file has no addressed fixtures%1")
                .arg(scene.unpatched > 0 ? QStringLiteral(" (%1 are in the scene but not patched)")
                                               .arg(scene.unpatched)
                                         : QString());
        return result;
    }

    const QVariantMap mapping = options.value(QStringLiteral("mapping")).toMap();
    const bool top = options.value(QStringLiteral("plane")).toString() == QLatin1String("top");
    const bool replace = options.value(QStringLiteral("replace")).toBool();
    double mmPerCell = options.value(QStringLiteral("mmPerCell")).toDouble();

    // Picture coordinates: X across; down the picture is -Z seen from the front (higher in the
    // room is further up) or Y seen from above.
    const auto vertical = [top](const MvrFixture &f) { return top ? f.y : -f.z; };
    double minX = scene.fixtures[0].x, maxX = minX;
    double minV = vertical(scene.fixtures[0]), maxV = minV;
    for (const MvrFixture &f : scene.fixtures) {
        minX = std::min(minX, f.x);
        maxX = std::max(maxX, f.x);
        minV = std::min(minV, vertical(f));
        maxV = std::max(maxV, vertical(f));
    }
    // A scale that is not a finite number is worked out from the rig like 0 is.
    if (!(mmPerCell > 0) || !std::isfinite(mmPerCell)) {
        mmPerCell = std::max(maxX - minX, maxV - minV) / 64.0;
        if (!(mmPerCell > 0) || !std::isfinite(mmPerCell))
            mmPerCell = 1.0;
    }

    int nextNumber = 1;
    for (const PixelFixture &f : current.fixtures)
        nextNumber = std::max(nextNumber, f.fixtureId + 1);

    PixelPatch work = current;
    if (replace)
        work.fixtures.clear();

    QMap<QString, int> unmapped;
    QStringList skipped;
    int imported = 0;
    for (const MvrFixture &m : scene.fixtures) {
        const QString key = mvrTypeKey(m.gdtfSpec, m.gdtfMode);
        const QString profileId = mapping.value(key).toString();
        if (profileId.isEmpty() || !work.profileById(profileId)) {
            ++unmapped[key];
            continue;
        }
        int number = nextNumber;
        if (m.fixtureId >= 1 && !hasFixtureNumber(work, m.fixtureId))
            number = m.fixtureId;
        if (number >= nextNumber)
            nextNumber = number + 1;

        PixelFixture f;
        f.fixtureId = number;
        f.profileId = profileId;
        f.universe = m.universe;
        f.startChannel = m.channel;
        f.x = (m.x - minX) / mmPerCell;
        f.y = (vertical(m) - minV) / mmPerCell;

        const auto refuse = [&](const QString &why) {
            // One pass, so a "%" in a name is never taken for a placeholder.
            skipped.append(QStringLiteral("#%1 '%2' u%3 ch%4: %5")
                               .arg(QString::number(number), m.name, QString::number(m.universe),
                                    QString::number(m.channel), why));
        };
        QString why;
        if (!checkFixture(work, f, &why)) {
            refuse(why);
            continue;
        }
        work.fixtures.append(f);
        if (!checkPatchAddresses(work, &why)) {
            work.fixtures.removeLast();
            refuse(why);
            continue;
        }
        ++imported;
    }

    if (imported == 0) {
        result.summary.insert(QStringLiteral("skipped"), skipped);
        result.problem = QStringLiteral("nothing was imported");
        if (!unmapped.isEmpty())
            result.problem += QStringLiteral(" \u2014 no profile chosen for any fixture type");
        else if (!skipped.isEmpty())
            result.problem += QStringLiteral(" \u2014 every fixture was refused (see the list)");
        return result;
    }

    QVariantList unmappedTypes;
    for (auto it = unmapped.cbegin(); it != unmapped.cend(); ++it) {
        unmappedTypes.append(
            QVariantMap{{QStringLiteral("key"), it.key()}, {QStringLiteral("count"), it.value()}});
    }
    result.placed = true;
    result.patch = work;
    result.summary = {{QStringLiteral("imported"), imported},
                      {QStringLiteral("inFile"), int(scene.fixtures.size())},
                      {QStringLiteral("unpatched"), scene.unpatched},
                      {QStringLiteral("unmappedTypes"), unmappedTypes},
                      {QStringLiteral("mmPerCell"), mmPerCell},
                      {QStringLiteral("skipped"), skipped}};
    return result;
}
