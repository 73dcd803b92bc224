#include "lighting/pixelpatchchecks.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>

namespace {

bool fail(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
    return false;
}

bool pass(QString *problem)
{
    if (problem)
        problem->clear();
    return true;
}

bool isIPv4(const QString &text)
{
    QHostAddress a;
    return a.setAddress(text) && a.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

bool checkProfile(const PixelProfile &p, QString *problem)
{
    if (p.id.isEmpty())
        return fail(problem, QStringLiteral("profile has no id"));
    if (p.bits != 8 && p.bits != 16)
        return fail(problem, QStringLiteral("profile '%1': bits must be 8 or 16").arg(p.id));
    if (p.cellsX < 1 || p.cellsY < 1)
        return fail(problem, QStringLiteral("profile '%1': cell grid must be at least 1x1").arg(p.id));
    if (!(p.gamma > 0))
        return fail(problem, QStringLiteral("profile '%1': gamma must be positive").arg(p.id));
    if (p.freeform && (p.cellsX != 1 || p.cellsY != 1))
        return fail(problem, QStringLiteral("profile '%1': a freeform profile describes ONE cell, so its grid "
                                            "must be 1x1 - the element count belongs to the fixture")
                                 .arg(p.id));
    if (p.filter != int(PixelFilter::None) && (!(p.filterX > 0) || !(p.filterY > 0)))
        return fail(problem, QStringLiteral("profile '%1': filter size must be positive - use filter None "
                                            "for a single pixel")
                                 .arg(p.id));
    if (p.filterX > kMaxFilterCells || p.filterY > kMaxFilterCells)
        return fail(problem, QStringLiteral("profile '%1': filter size above %2 cells averages half the wall "
                                            "into one fixture")
                                 .arg(p.id, QString::number(int(kMaxFilterCells))));
    return pass(problem);
}

bool checkFixture(const PixelPatch &patch, const PixelFixture &f, QString *problem)
{
    const PixelProfile *p = patch.profileById(f.profileId);
    const int id = f.fixtureId;
    if (!p)
        return fail(problem, QStringLiteral("fixture %1: unknown profile '%2'").arg(id).arg(f.profileId));
    if (f.universe < 0)
        return fail(problem, QStringLiteral("fixture %1: universe must not be negative").arg(id));
    if (f.universe >= patch.maxUniverses)
        return fail(problem, QStringLiteral("fixture %1: universe %2 is above the show ceiling of %3")
                                 .arg(id)
                                 .arg(f.universe)
                                 .arg(patch.maxUniverses));
    if (reducedRotation(f.rotation) % 90 != 0)
        return fail(problem, QStringLiteral("fixture %1: rotation must be 0, 90, 180 or 270").arg(id));
    if (p->freeform && f.cells < 1)
        return fail(problem, QStringLiteral("fixture %1: freeform profile '%2' needs an element count on the "
                                            "fixture")
                                 .arg(id)
                                 .arg(p->id));
    if (!p->freeform && f.cells != 0)
        return fail(problem, QStringLiteral("fixture %1: element count belongs to the fixture only for freeform "
                                            "profiles (profile '%2' is not freeform)")
                                 .arg(id)
                                 .arg(p->id));
    if (f.startChannel < 1 || f.startChannel > kUniverseSize)
        return fail(problem, QStringLiteral("fixture %1: start channel %2 is outside 1..512").arg(id).arg(f.startChannel));
    const int n = patch.footprint(f);
    if (n <= 0)
        return fail(problem, QStringLiteral("fixture %1: footprint is empty").arg(id));
    if (qint64(f.startChannel) + n - 1 > kUniverseSize)
        return fail(problem, QStringLiteral("fixture %1 needs %2 channels from %3 - it would cross the end of "
                                            "universe %4, and a fixture lives in ONE universe")
                                 .arg(id)
                                 .arg(n)
                                 .arg(f.startChannel)
                                 .arg(f.universe));
    return pass(problem);
}

bool checkNode(const PixelPatch &patch, const PixelNode &node, int skip, QString *problem)
{
    if (node.addr.isEmpty())
        return fail(problem, QStringLiteral("the node needs an address"));
    if (!isIPv4(node.addr))
        return fail(problem, QStringLiteral("'%1' is not an IPv4 address").arg(node.addr));
    if (node.uniCount < 1)
        return fail(problem, QStringLiteral("a node must take at least one universe"));
    const qint64 last = qint64(node.uniFirst) + node.uniCount - 1;
    if (node.uniFirst < 0 || last + 1 > patch.maxUniverses)
        return fail(problem, QStringLiteral("universes %1..%2 are outside the ceiling 0..%3")
                                 .arg(node.uniFirst)
                                 .arg(last)
                                 .arg(patch.maxUniverses - 1));
    for (int k = 0; k < patch.nodes.size(); ++k) {
        if (k == skip)
            continue;
        const PixelNode &o = patch.nodes.at(k);
        const qint64 oLast = qint64(o.uniFirst) + o.uniCount - 1;
        if (oLast >= node.uniFirst && last >= o.uniFirst)
            return fail(problem, QStringLiteral("universes %1..%2 overlap node '%3' (%4..%5)")
                                     .arg(QString::number(node.uniFirst), QString::number(last),
                                          o.name.isEmpty() ? o.addr : o.name, QString::number(o.uniFirst),
                                          QString::number(oLast)));
    }
    return pass(problem);
}

bool checkFixtureNumbers(const PixelPatch &patch, QString *problem)
{
    QSet<int> seen;
    for (const PixelFixture &f : patch.fixtures) {
        if (f.fixtureId <= 0)
            return fail(problem, QStringLiteral("a fixture has no number (ids start at 1)"));
        if (seen.contains(f.fixtureId))
            return fail(problem, QStringLiteral("two fixtures are both numbered %1").arg(f.fixtureId));
        seen.insert(f.fixtureId);
    }
    return pass(problem);
}

bool checkPatchAddresses(const PixelPatch &patch, QString *problem)
{
    QHash<int, int> outOfUniverse;
    QHash<int, int> firstOfUniverse;
    QHash<int, int> holder;
    for (const PixelFixture &f : patch.fixtures) {
        if (!checkFixture(patch, f, problem))
            return false;
        const auto seenOut = outOfUniverse.constFind(f.universe);
        if (seenOut != outOfUniverse.constEnd()) {
            if (*seenOut != f.out)
                return fail(problem, QStringLiteral("universe %1 is fed by output %2 (fixture %3) — fixture %4 cannot "
                                                    "take it to output %5: one universe belongs to ONE output, or "
                                                    "the two would overwrite each other every frame")
                                         .arg(f.universe)
                                         .arg(*seenOut)
                                         .arg(firstOfUniverse.value(f.universe))
                                         .arg(f.fixtureId)
                                         .arg(f.out));
        } else {
            outOfUniverse.insert(f.universe, f.out);
            firstOfUniverse.insert(f.universe, f.fixtureId);
        }
        const int first = f.universe * kUniverseSize + f.startChannel - 1;
        const int n = patch.footprint(f);
        for (int k = 0; k < n; ++k) {
            const int abs = first + k;
            const auto held = holder.constFind(abs);
            if (held != holder.constEnd())
                return fail(problem, QStringLiteral("fixtures %1 and %2 share channel %3 of universe %4")
                                         .arg(*held)
                                         .arg(f.fixtureId)
                                         .arg(abs % kUniverseSize + 1)
                                         .arg(abs / kUniverseSize));
            holder.insert(abs, f.fixtureId);
        }
    }
    return pass(problem);
}

bool findFreeAddress(const PixelPatch &patch, int count, int *universe, int *startChannel)
{
    if (count < 1 || count > kUniverseSize || patch.maxUniverses < 1)
        return false;
    QSet<qint64> used;
    for (const PixelFixture &f : patch.fixtures) {
        const qint64 first = qint64(f.universe) * kUniverseSize + f.startChannel - 1;
        const int n = patch.footprint(f);
        for (int k = 0; k < n && k < kUniverseSize; ++k)
            used.insert(first + k);
    }
    for (int u = 0; u < patch.maxUniverses; ++u) {
        for (int s = 1; s <= kUniverseSize + 1 - count; ++s) {
            const qint64 base = qint64(u) * kUniverseSize + s - 1;
            int k = 0;
            while (k < count && !used.contains(base + k))
                ++k;
            if (k == count) {
                if (universe)
                    *universe = u;
                if (startChannel)
                    *startChannel = s;
                return true;
            }
            s += k;   // the window cannot start before the channel just found taken
        }
    }
    return false;
}
