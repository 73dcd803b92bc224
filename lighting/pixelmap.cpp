#include "lighting/pixelmap.h"

#include "lighting/pixelgridgenerator.h"
#include "lighting/pixelpatchchecks.h"
#include "lighting/pixelpatchjson.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(Pixelmap);

namespace {

struct StarterProfile
{
    const char *id;
    const char *name;
    int cellsX;
    int cellsY;
    PixelColorOrder color;
    bool freeform;
};

const StarterProfile kStarterProfiles[] = {
    {"rgb-pixel", "RGB pixel", 1, 1, PixelColorOrder::RGB, false},
    {"rgbw-pixel", "RGBW pixel", 1, 1, PixelColorOrder::RGBW, false},
    {"rgb-bar-16", "RGB bar, 16 px", 16, 1, PixelColorOrder::RGB, false},
    {"rgb-tile-8", "RGB tile, 8x8", 8, 8, PixelColorOrder::RGB, false},
    {"rgb-tape", "RGB tape", 1, 1, PixelColorOrder::RGB, true},
    {"dimmer", "Single dimmer", 1, 1, PixelColorOrder::Mono, false},
};

// The keys a locked fixture refuses to change.
const char *const kPlacementKeys[] = {"x", "y", "rotation", "flipX", "flipY"};

QJsonObject overlaid(QJsonObject base, const QVariantMap &m)
{
    const QJsonObject over = QJsonObject::fromVariantMap(m);
    for (auto it = over.begin(); it != over.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

int numberOr(const QVariantMap &m, const char *key, int fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    if (it == m.constEnd())
        return fallback;
    bool ok = false;
    const double d = it->toDouble(&ok);
    if (!ok || !(d == d))
        return 0;
    if (d >= 2147483647.0)
        return 2147483647;
    if (d <= -2147483648.0)
        return -2147483647 - 1;
    return int(d);
}

double realOr(const QVariantMap &m, const char *key, double fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    if (it == m.constEnd())
        return fallback;
    bool ok = false;
    const double d = it->toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

bool truthOr(const QVariantMap &m, const char *key, bool fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    return it == m.constEnd() ? fallback : it->toBool();
}

QVariantMap profileRow(const PixelProfile &p)
{
    QVariantMap row = profileToJson(p).toVariantMap();
    row.insert(QStringLiteral("channelsPerCell"), p.channelsPerCell());
    row.insert(QStringLiteral("defaultCells"), p.defaultCells());
    return row;
}

} // namespace

Pixelmap::Pixelmap(QObject *parent)
    : QObject(parent)
{
}

Pixelmap::~Pixelmap() = default;

void Pixelmap::commit()
{
    m_undo.append(m_committed);
    while (m_undo.size() > kUndoDepth)
        m_undo.removeFirst();
    m_redo.clear();
    m_committed = m_patch;
    ++m_rev;
    emit changed();
}

void Pixelmap::acceptPatch(const PixelPatch &checked)
{
    m_patch = checked;
    commit();
}

void Pixelmap::setSampleScale(int v)
{
    const int clamped = v >= kSampleScaleMax ? kSampleScaleMax : v <= 1 ? 1 : v;
    if (clamped == m_patch.sampleScale)
        return;
    m_patch.sampleScale = clamped;
    commit();
}

QString Pixelmap::setCeiling(int n)
{
    if (n < 1 || n > kCeilingMax)
        return QStringLiteral("universe ceiling must be between 1 and %1").arg(kCeilingMax);
    if (n == m_patch.maxUniverses)
        return {};
    for (const PixelFixture &f : m_patch.fixtures)
        if (f.universe >= n)
            return QStringLiteral("fixture %1 sits in universe %2 — free it before lowering the ceiling to %3")
                .arg(f.fixtureId)
                .arg(f.universe)
                .arg(n);
    for (const PixelNode &node : m_patch.nodes)
        if (qint64(node.uniFirst) + node.uniCount > n)
            return QStringLiteral("node '%1' takes universes %2..%3 — move or remove it before lowering the ceiling "
                                  "to %4")
                .arg(node.name.isEmpty() ? node.addr : node.name, QString::number(node.uniFirst),
                     QString::number(qint64(node.uniFirst) + node.uniCount - 1), QString::number(n));
    m_patch.maxUniverses = n;
    commit();
    return {};
}

QVariantList Pixelmap::profiles() const
{
    QVariantList out;
    for (const PixelProfile &p : m_patch.profiles) {
        QVariantMap row = profileRow(p);
        int usedBy = 0;
        for (const PixelFixture &f : m_patch.fixtures)
            usedBy += f.profileId == p.id ? 1 : 0;
        row.insert(QStringLiteral("usedBy"), usedBy);
        out.append(row);
    }
    return out;
}

QVariantMap Pixelmap::profileOf(const QString &id) const
{
    const PixelProfile *p = m_patch.profileById(id);
    return p ? profileRow(*p) : QVariantMap();
}

QVariantList Pixelmap::fixtures() const
{
    QVariantList out;
    for (const PixelFixture &f : m_patch.fixtures) {
        QVariantMap row = fixtureToJson(f).toVariantMap();
        const PixelProfile *p = m_patch.profileById(f.profileId);
        const int footprint = m_patch.footprint(f);
        row.insert(QStringLiteral("profileName"), p ? p->name : QString());
        row.insert(QStringLiteral("freeform"), p ? p->freeform : false);
        row.insert(QStringLiteral("out"), f.out);
        row.insert(QStringLiteral("locked"), f.locked);
        row.insert(QStringLiteral("disabled"), f.disabled);
        row.insert(QStringLiteral("cellCount"), m_patch.cellCount(f));
        row.insert(QStringLiteral("channels"), footprint);
        row.insert(QStringLiteral("endChannel"), footprint > 0 ? f.startChannel + footprint - 1 : f.startChannel);
        out.append(row);
    }
    return out;
}

QVariantList Pixelmap::nodes() const
{
    QVariantList out;
    for (int k = 0; k < m_patch.nodes.size(); ++k) {
        const PixelNode &n = m_patch.nodes.at(k);
        const qint64 last = qint64(n.uniFirst) + n.uniCount - 1;
        int count = 0;
        for (const PixelFixture &f : m_patch.fixtures)
            count += f.universe >= n.uniFirst && f.universe <= last ? 1 : 0;
        out.append(QVariantMap{{QStringLiteral("index"), k},
                               {QStringLiteral("name"), n.name},
                               {QStringLiteral("addr"), n.addr},
                               {QStringLiteral("uniFirst"), n.uniFirst},
                               {QStringLiteral("uniCount"), n.uniCount},
                               {QStringLiteral("enabled"), n.enabled},
                               {QStringLiteral("fixtures"), count}});
    }
    return out;
}

QVariantList Pixelmap::universesInUse() const
{
    QMap<int, int> counts;
    for (const PixelFixture &f : m_patch.fixtures)
        ++counts[f.universe];
    QVariantList out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        out.append(QVariantMap{{QStringLiteral("universe"), it.key()},
                               {QStringLiteral("fixtures"), it.value()},
                               {QStringLiteral("target"), m_patch.targetFor(it.key())}});
    return out;
}

QVariantMap Pixelmap::summaryFor(int outIndex) const
{
    int fixtures = 0;
    qint64 channels = 0;
    QSet<int> universes;
    for (const PixelFixture &f : m_patch.fixtures) {
        if (outIndex >= 0 && f.out != outIndex)
            continue;
        ++fixtures;
        universes.insert(f.universe);
        channels += m_patch.footprint(f);
    }
    const PixelBounds box = m_patch.boundsFor(outIndex < 0 ? -1 : outIndex);
    const int width = box.any ? int(box.rect.width()) : 0;
    const int height = box.any ? int(box.rect.height()) : 0;
    return QVariantMap{{QStringLiteral("profiles"), int(m_patch.profiles.size())},
                       {QStringLiteral("fixtures"), fixtures},
                       {QStringLiteral("universes"), int(universes.size())},
                       {QStringLiteral("channels"), channels},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height},
                       {QStringLiteral("minX"), box.any ? box.rect.left() : 0.0},
                       {QStringLiteral("minY"), box.any ? box.rect.top() : 0.0},
                       {QStringLiteral("maxUniverses"), m_patch.maxUniverses},
                       {QStringLiteral("sampleScale"), m_patch.sampleScale},
                       {QStringLiteral("renderW"), width * m_patch.sampleScale},
                       {QStringLiteral("renderH"), height * m_patch.sampleScale}};
}

QString Pixelmap::addNode(const QString &name, const QString &addr, int uniFirst, int uniCount)
{
    PixelNode node;
    node.name = name.trimmed();
    node.addr = addr.trimmed();
    node.uniFirst = uniFirst;
    node.uniCount = uniCount;
    QString why;
    if (!checkNode(m_patch, node, -1, &why))
        return why;
    m_patch.nodes.append(node);
    commit();
    return {};
}

QString Pixelmap::updateNode(int index, const QVariantMap &fields)
{
    if (index < 0 || index >= m_patch.nodes.size())
        return QStringLiteral("no such node");
    PixelNode node = m_patch.nodes.at(index);
    if (fields.contains(QStringLiteral("name")))
        node.name = fields.value(QStringLiteral("name")).toString().trimmed();
    if (fields.contains(QStringLiteral("addr")))
        node.addr = fields.value(QStringLiteral("addr")).toString().trimmed();
    node.uniFirst = numberOr(fields, "uniFirst", node.uniFirst);
    node.uniCount = numberOr(fields, "uniCount", node.uniCount);
    node.enabled = truthOr(fields, "enabled", node.enabled);
    QString why;
    if (!checkNode(m_patch, node, index, &why))
        return why;
    m_patch.nodes[index] = node;
    commit();
    return {};
}

QString Pixelmap::removeNode(int index)
{
    if (index < 0 || index >= m_patch.nodes.size())
        return QStringLiteral("no such node");
    m_patch.nodes.removeAt(index);
    commit();
    return {};
}

QString Pixelmap::addProfile(const QVariantMap &m)
{
    QString why;
    const PixelProfile p = profileFromJson(QJsonObject::fromVariantMap(m), &why);
    if (p.id.isEmpty())
        return why.isEmpty() ? QStringLiteral("the profile could not be read") : why;
    if (m_patch.profileById(p.id))
        return QStringLiteral("a profile with id '%1' already exists").arg(p.id);
    m_patch.profiles.append(p);
    commit();
    return {};
}

QString Pixelmap::updateProfile(const QString &id, const QVariantMap &m)
{
    int at = -1;
    for (int i = 0; i < m_patch.profiles.size() && at < 0; ++i)
        if (m_patch.profiles.at(i).id == id)
            at = i;
    if (at < 0)
        return QStringLiteral("no profile '%1'").arg(id);
    QJsonObject o = overlaid(profileToJson(m_patch.profiles.at(at)), m);
    o.insert(QLatin1String("id"), id);
    QString why;
    const PixelProfile p = profileFromJson(o, &why);
    if (p.id.isEmpty())
        return why.isEmpty() ? QStringLiteral("the profile could not be read") : why;
    PixelPatch trial = m_patch;
    trial.profiles[at] = p;
    if (!checkPatchAddresses(trial, &why))
        return QStringLiteral("this change does not fit the patch: %1").arg(why);
    m_patch = trial;
    commit();
    return {};
}

QString Pixelmap::removeProfile(const QString &id)
{
    int users = 0;
    for (const PixelFixture &f : m_patch.fixtures)
        users += f.profileId == id ? 1 : 0;
    if (users > 0)
        return QStringLiteral("%1 fixture(s) still use profile '%2' - remove them first").arg(users).arg(id);
    for (int i = 0; i < m_patch.profiles.size(); ++i) {
        if (m_patch.profiles.at(i).id == id) {
            m_patch.profiles.removeAt(i);
            commit();
            return {};
        }
    }
    return QStringLiteral("no profile '%1'").arg(id);
}

void Pixelmap::loadStarterProfiles()
{
    bool added = false;
    for (const StarterProfile &row : kStarterProfiles) {
        const QString id = QString::fromLatin1(row.id);
        if (m_patch.profileById(id))
            continue;
        PixelProfile p;
        p.id = id;
        p.name = QString::fromLatin1(row.name);
        p.cellsX = row.cellsX;
        p.cellsY = row.cellsY;
        p.color = int(row.color);
        p.freeform = row.freeform;
        if (!checkProfile(p))
            continue;
        m_patch.profiles.append(p);
        added = true;
    }
    if (added)
        commit();
}

int Pixelmap::nextFixtureId() const
{
    int highest = 0;
    for (const PixelFixture &f : m_patch.fixtures)
        highest = std::max(highest, f.fixtureId);
    return highest == 2147483647 ? highest : highest + 1;
}

QString Pixelmap::addFixture(const QVariantMap &m)
{
    PixelFixture f = fixtureFromJson(QJsonObject::fromVariantMap(m));
    if (f.fixtureId < 1)
        f.fixtureId = nextFixtureId();
    if (!m_patch.profileById(f.profileId))
        return QStringLiteral("unknown profile '%1'").arg(f.profileId);
    if (!m.contains(QStringLiteral("universe")) || !m.contains(QStringLiteral("startChannel")) || f.universe < 0
        || f.startChannel < 1) {
        const int n = m_patch.footprint(f);
        if (n <= 0)
            return QStringLiteral("fixture footprint is empty - check the element count");
        int universe = 0;
        int channel = 1;
        if (!findFreeAddress(m_patch, n, &universe, &channel))
            return QStringLiteral("no free address for %1 channels within %2 universes").arg(n).arg(m_patch.maxUniverses);
        f.universe = universe;
        f.startChannel = channel;
    }
    PixelPatch trial = m_patch;
    trial.fixtures.append(f);
    QString why;
    if (!checkFixtureNumbers(trial, &why) || !checkPatchAddresses(trial, &why))
        return why;
    m_patch = trial;
    commit();
    return {};
}

QString Pixelmap::updateFixture(int fixtureId, const QVariantMap &m)
{
    int at = -1;
    for (int i = 0; i < m_patch.fixtures.size() && at < 0; ++i)
        if (m_patch.fixtures.at(i).fixtureId == fixtureId)
            at = i;
    if (at < 0)
        return QStringLiteral("no fixture numbered %1").arg(fixtureId);
    const PixelFixture &stored = m_patch.fixtures.at(at);
    if (stored.locked)
        for (const char *key : kPlacementKeys)
            if (m.contains(QLatin1String(key)))
                return QStringLiteral("fixture %1 is locked - take the lock off before moving it").arg(fixtureId);
    const PixelFixture f = fixtureFromJson(overlaid(fixtureToJson(stored), m));
    PixelPatch trial = m_patch;
    trial.fixtures[at] = f;
    QString why;
    if (!checkFixtureNumbers(trial, &why) || !checkPatchAddresses(trial, &why))
        return why;
    m_patch = trial;
    commit();
    return {};
}

QString Pixelmap::removeFixture(int fixtureId)
{
    for (int i = 0; i < m_patch.fixtures.size(); ++i) {
        if (m_patch.fixtures.at(i).fixtureId == fixtureId) {
            m_patch.fixtures.removeAt(i);
            commit();
            return {};
        }
    }
    return QStringLiteral("no fixture numbered %1").arg(fixtureId);
}

QString Pixelmap::clearFixtures()
{
    if (m_patch.fixtures.isEmpty())
        return {};
    m_patch.fixtures.clear();
    commit();
    return {};
}

QString Pixelmap::generate(const QVariantMap &m)
{
    static const char *const corners[] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight"};
    PixelGridSpec spec;
    const QString corner = m.contains(QStringLiteral("startCorner")) ? m.value(QStringLiteral("startCorner")).toString()
                                                                     : QStringLiteral("TopLeft");
    spec.startCorner = -1;
    for (int i = 0; i < 4; ++i)
        if (corner == QLatin1String(corners[i]))
            spec.startCorner = i;
    if (spec.startCorner < 0)
        return QStringLiteral("unknown start corner '%1'").arg(corner);
    spec.profileId = m.value(QStringLiteral("profileId")).toString();
    spec.startFixtureId = numberOr(m, "startFixtureId", nextFixtureId());
    spec.countX = numberOr(m, "countX", 1);
    spec.countY = numberOr(m, "countY", 1);
    spec.startX = realOr(m, "startX", 0.0);
    spec.startY = realOr(m, "startY", 0.0);
    spec.stepX = realOr(m, "stepX", 0.0);
    spec.stepY = realOr(m, "stepY", 0.0);
    spec.rotation = numberOr(m, "rotation", 0);
    spec.startUniverse = numberOr(m, "startUniverse", 0);
    spec.startChannel = numberOr(m, "startChannel", 1);
    spec.out = numberOr(m, "out", 0);
    spec.vertical = truthOr(m, "vertical", false);
    spec.snake = truthOr(m, "snake", false);
    spec.applyFixtureRotation = truthOr(m, "applyFixtureRotation", false);

    QString why;
    const QList<PixelFixture> made = generateGrid(m_patch, spec, &why);
    if (made.isEmpty())
        return why.isEmpty() ? QStringLiteral("the generator produced nothing") : why;
    PixelPatch trial = m_patch;
    trial.fixtures.append(made);
    if (!checkFixtureNumbers(trial, &why))
        return QStringLiteral("%1 - start the numbering above the fixtures already in the show").arg(why);
    if (!checkPatchAddresses(trial, &why))
        return why;
    m_patch = trial;
    commit();
    return {};
}

QString Pixelmap::patchJson() const
{
    return patchJsonText(m_patch);
}

QString Pixelmap::setPatchJson(const QString &json)
{
    PixelPatch read;
    QString why;
    if (!readPatchJson(json, &read, &why))
        return why;
    m_patch = read;
    m_committed = read;
    m_undo.clear();
    m_redo.clear();
    ++m_rev;
    emit changed();
    return {};
}

QString Pixelmap::undo()
{
    if (m_undo.isEmpty())
        return QStringLiteral("nothing to undo");
    m_redo.append(m_patch);
    m_patch = m_undo.takeLast();
    m_committed = m_patch;
    ++m_rev;
    emit changed();
    return {};
}

QString Pixelmap::redo()
{
    if (m_redo.isEmpty())
        return QStringLiteral("nothing to redo");
    m_undo.append(m_patch);
    m_patch = m_redo.takeLast();
    m_committed = m_patch;
    ++m_rev;
    emit changed();
    return {};
}
