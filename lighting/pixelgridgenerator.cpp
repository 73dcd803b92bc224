#include "lighting/pixelgridgenerator.h"

#include <QSet>

#include <climits>

namespace {

QList<PixelFixture> refuse(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
    return {};
}

} // namespace

QList<PixelFixture> generateGrid(const PixelPatch &patch, const PixelGridSpec &spec, QString *problem)
{
    const PixelProfile *profile = patch.profileById(spec.profileId);
    if (!profile)
        return refuse(problem, QStringLiteral("generator: unknown profile '%1'").arg(spec.profileId));
    if (profile->freeform)
        return refuse(problem, QStringLiteral("generator: a freeform profile has no fixed size, so a grid of them "
                                              "cannot be laid out automatically"));
    if (spec.countX < 1 || spec.countY < 1)
        return refuse(problem, QStringLiteral("generator: counts must be at least 1"));
    const int turn = reducedRotation(spec.rotation);
    if (turn % 90 != 0)
        return refuse(problem, QStringLiteral("generator: rotation must be 0, 90, 180 or 270"));
    if (spec.startChannel < 1 || spec.startChannel > kUniverseSize)
        return refuse(problem, QStringLiteral("generator: start channel is outside 1..512"));
    if (spec.startUniverse < 0 || spec.startUniverse > patch.maxUniverses - 1)
        return refuse(problem, QStringLiteral("generator: start universe %1 is outside 0..%2")
                                   .arg(spec.startUniverse)
                                   .arg(patch.maxUniverses - 1));
    const qint64 footprint64 = qint64(profile->channelsPerCell()) * profile->cellsX * profile->cellsY;
    if (footprint64 > kUniverseSize)
        return refuse(problem, QStringLiteral("generator: one fixture needs %1 channels - more than a universe holds")
                                   .arg(footprint64));
    const int footprint = int(footprint64);
    const qint64 total = qint64(spec.countX) * spec.countY;
    // Every fixture needs at least one channel and the ceiling is 64 universes, so a larger wall
    // can never be addressed; refusing before the layout keeps absurd counts from allocating.
    if (total > qint64(patch.maxUniverses) * kUniverseSize)
        return refuse(problem, QStringLiteral("generator: %1 fixtures x %2 channels do not fit into %3 universes")
                                   .arg(total)
                                   .arg(footprint)
                                   .arg(patch.maxUniverses));

    const bool sideways = turn == 90 || turn == 270;
    const double width = sideways ? profile->cellsY : profile->cellsX;
    const double height = sideways ? profile->cellsX : profile->cellsY;
    const double stepX = spec.stepX > 0 ? spec.stepX : width;
    const double stepY = spec.stepY > 0 ? spec.stepY : height;

    QSet<qint64> used;
    for (const PixelFixture &f : patch.fixtures) {
        const qint64 first = qint64(f.universe) * kUniverseSize + f.startChannel - 1;
        const int n = patch.footprint(f);
        for (int k = 0; k < n && k < kUniverseSize; ++k)
            used.insert(first + k);
    }

    const bool mirrorX = spec.startCorner == int(PixelStartCorner::TopRight)
                         || spec.startCorner == int(PixelStartCorner::BottomRight);
    const bool mirrorY = spec.startCorner == int(PixelStartCorner::BottomLeft)
                         || spec.startCorner == int(PixelStartCorner::BottomRight);
    const int lines = spec.vertical ? spec.countX : spec.countY;
    const int perLine = spec.vertical ? spec.countY : spec.countX;

    QList<PixelFixture> made;
    made.reserve(int(total));
    int universe = spec.startUniverse;
    int channel = spec.startChannel;
    qint64 number = spec.startFixtureId;
    for (int i = 0; i < lines; ++i) {
        const bool backwards = spec.snake && (i % 2) == 1;
        for (int j = 0; j < perLine; ++j) {
            const int along = backwards ? perLine - 1 - j : j;
            int column = spec.vertical ? i : along;
            int row = spec.vertical ? along : i;
            if (mirrorX)
                column = spec.countX - 1 - column;
            if (mirrorY)
                row = spec.countY - 1 - row;

            for (;;) {
                if (universe >= patch.maxUniverses)
                    return refuse(problem, QStringLiteral("generator: %1 fixtures x %2 channels do not fit into %3 "
                                                          "universes")
                                               .arg(total)
                                               .arg(footprint)
                                               .arg(patch.maxUniverses));
                if (channel + footprint - 1 > kUniverseSize) {
                    ++universe;
                    channel = 1;
                    continue;
                }
                const qint64 base = qint64(universe) * kUniverseSize + channel - 1;
                int k = 0;
                while (k < footprint && !used.contains(base + k))
                    ++k;
                if (k < footprint) {
                    // Every window that starts at or before the taken channel meets it.
                    channel += k + 1;
                    continue;
                }
                break;
            }

            PixelFixture f;
            f.fixtureId = number > INT_MAX ? INT_MAX : int(number);
            f.profileId = spec.profileId;
            f.x = column * stepX + spec.startX;
            f.y = row * stepY + spec.startY;
            f.rotation = backwards && spec.applyFixtureRotation ? (turn + 180) % 360 : turn;
            f.out = spec.out;
            f.universe = universe;
            f.startChannel = channel;
            const qint64 base = qint64(universe) * kUniverseSize + channel - 1;
            for (int k = 0; k < footprint; ++k)
                used.insert(base + k);
            channel += footprint;
            made.append(f);
            ++number;
        }
    }
    if (problem)
        problem->clear();
    return made;
}
