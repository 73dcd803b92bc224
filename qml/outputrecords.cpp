#include "qml/outputrecords.h"

#include "qml/jsconvert.h"
#include "qml/preflightrules.h"

namespace
{

using Rule = CueSchema::Rule;
using Field = CueSchema::Field;

Field f(const char *name, const QJsonValue &d, Rule rule = Rule::Plain)
{
    return {QString::fromLatin1(name), d, rule};
}

QString s(const char *text) { return QString::fromUtf8(text); }

bool isNone(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

bool emptyId(const QJsonValue &v) { return isNone(v) || (v.isString() && v.toString().isEmpty()); }

QString idKey(const QJsonValue &v) { return v.isString() ? v.toString() : JsConvert::text(v); }

bool truthyFlag(const QJsonObject &spec, const char *flag)
{
    return JsConvert::truthy(spec.value(QLatin1String(flag)));
}

} // namespace

const OutputRecords::Fields &OutputRecords::displayFields()
{
    static const Fields fields{
        f("name", s("OUT 1")),
        f("mon", 0),
        f("w", 1920, Rule::Falsy),
        f("h", 1080, Rule::Falsy),
        f("fitMode", 0, Rule::Falsy),
        f("collapsed", false),
        f("contentSrc", s("comp"), Rule::Falsy),
        f("actionScale", 100, Rule::Falsy),
        f("actionRot", 0, Rule::Falsy),
        f("testImg", QString(), Rule::Falsy),
        f("scanImg", QString(), Rule::Falsy),
        f("scanOn", false),
        f("dev", s("mon"), Rule::Falsy),
        f("devIndex", 0, Rule::Falsy),
        f("nodeOwner", QString(), Rule::Falsy),
        f("nodeMon", -1),
        f("nodeMonId", QString(), Rule::Falsy),
        f("bind", s("{}"), Rule::Falsy),
    };
    return fields;
}

const OutputRecords::Fields &OutputRecords::sliceFields()
{
    static const Fields fields = [] {
        Fields o{
            f("name", s("SCREEN 1")),
            f("disp", 0, Rule::Falsy),
            f("sid", QString()),
            f("sx", 0),
            f("sy", 0),
            f("sw", 1920),
            f("sh", 1080),
            f("ox", 0),
            f("oy", 0),
            f("ow", 1920),
            f("oh", 1080),
            f("mh", false, Rule::Falsy),
            f("mv", false, Rule::Falsy),
            f("inRot", 0, Rule::Falsy),
            f("en", true),
            f("solo", false, Rule::Falsy),
            f("outRot", 0, Rule::Falsy),
        };
        for (int c = 0; c < 4; ++c) {
            o << Field{QStringLiteral("wx%1").arg(c), 0, Rule::Falsy}
              << Field{QStringLiteral("wy%1").arg(c), 0, Rule::Falsy};
        }
        o << f("col", s("#2f8df5")) << f("testImg", QString(), Rule::Falsy)
          << f("testPattern", 0, Rule::Falsy) << f("testCellW", 100) << f("testCellH", 100)
          << f("testColA", s("#1f4fd8")) << f("testColB", s("#f0a020"))
          << f("testSweep", 0, Rule::Falsy) << f("testSweepSec", 3.0)
          << f("routedSrc", QString(), Rule::Falsy) << f("routedIid", QString(), Rule::Falsy)
          << f("op", 1.0) << f("rpx", 0.0, Rule::Falsy) << f("rpy", 0.0, Rule::Falsy)
          << f("rsx", 100.0) << f("rsy", 100.0) << f("rrot", 0.0, Rule::Falsy)
          << f("rax", 0.0, Rule::Falsy) << f("ray", 0.0, Rule::Falsy) << f("rlink", true);
        for (const char *side : {"L", "T", "R", "B"})
            o << Field{QStringLiteral("rcrop") + QLatin1String(side), 0, Rule::Falsy};
        o << f("rfeaOn", false, Rule::Falsy);
        for (const char *side : {"L", "T", "R", "B"})
            o << Field{QStringLiteral("rfea") + QLatin1String(side), 0, Rule::Falsy};
        o << f("rcpOn", false, Rule::Falsy);
        for (int c = 0; c < 4; ++c) {
            o << Field{QStringLiteral("rcp%1x").arg(c), 0, Rule::Falsy}
              << Field{QStringLiteral("rcp%1y").arg(c), 0, Rule::Falsy};
        }
        o << f("rblend", 0, Rule::Falsy) << f("txMap", s("{}"), Rule::Falsy)
          << f("meshOn", false, Rule::StrictTrue) << f("meshC", 3, Rule::Falsy)
          << f("meshR", 3, Rule::Falsy) << f("meshSmooth", true, Rule::StrictNotFalse)
          << f("meshPts", QString(), Rule::Falsy) << f("meshTans", QString(), Rule::Falsy)
          << f("maskType", 0, Rule::Falsy) << f("maskPts", QString(), Rule::Falsy)
          << f("polyOn", false, Rule::StrictTrue) << f("polyN", 0, Rule::Falsy)
          << f("polyIn", QString(), Rule::Falsy) << f("polyOut", QString(), Rule::Falsy)
          << f("gR", 1.0) << f("gG", 1.0) << f("gB", 1.0) << f("lR", 0.0, Rule::Falsy)
          << f("lG", 0.0, Rule::Falsy) << f("lB", 0.0, Rule::Falsy) << f("gam", 1.0)
          << f("tmp", 0.0, Rule::Falsy) << f("tnt", 0.0, Rule::Falsy)
          << f("hue", 0.0, Rule::Falsy) << f("sat", 1.0) << f("inB", 0.0, Rule::Falsy)
          << f("inW", 1.0) << f("outB", 0.0, Rule::Falsy) << f("outW", 1.0)
          << f("beOn", false, Rule::StrictTrue);
        for (const char *side : {"L", "T", "R", "B"})
            o << Field{QStringLiteral("be") + QLatin1String(side), 0.0, Rule::Falsy};
        o << f("bePow", 1.0) << f("beLum", 0.5) << f("beGamR", 2.2) << f("beGamG", 2.2)
          << f("beGamB", 2.2) << f("beBlack", 0.0, Rule::Falsy) << f("beBlackPow", 2.0)
          << f("beGuide", false, Rule::StrictTrue);
        return o;
    }();
    return fields;
}

const OutputRecords::Record &OutputRecords::displayTransient()
{
    static const Record r{{s("open"), false},
                          {s("full"), false},
                          {s("hz"), 0},
                          {s("routedSrc"), QString()},
                          {s("test"), false}};
    return r;
}

const OutputRecords::Record &OutputRecords::sliceTransient()
{
    static const Record r{{s("test"), false}};
    return r;
}

const QStringList &OutputRecords::routeTxFields()
{
    static const QStringList fields{
        s("rpx"),    s("rpy"),    s("rsx"),    s("rsy"),    s("rrot"),   s("rax"),   s("ray"),
        s("rlink"),  s("rcropL"), s("rcropT"), s("rcropR"), s("rcropB"), s("rfeaOn"), s("rfeaL"),
        s("rfeaT"),  s("rfeaR"),  s("rfeaB"),  s("rcpOn"),  s("rcp0x"),  s("rcp0y"), s("rcp1x"),
        s("rcp1y"),  s("rcp2x"),  s("rcp2y"),  s("rcp3x"),  s("rcp3y"),  s("rblend")};
    return fields;
}

QJsonValue OutputRecords::schemaVal(const QJsonObject &spec, const QJsonValue &v)
{
    const QJsonValue d = spec.value(QStringLiteral("d"));
    if (truthyFlag(spec, "strictTrue"))
        return v.isBool() && v.toBool();
    if (truthyFlag(spec, "strictNotFalse"))
        return !(v.isBool() && !v.toBool());
    if (truthyFlag(spec, "falsy"))
        return JsConvert::truthy(v) ? v : d;
    return isNone(v) ? d : v;
}

OutputRecords::Record OutputRecords::dispToSaved(const QJsonObject &d)
{
    return CueSchema::saved(displayFields(), d);
}

OutputRecords::Record OutputRecords::dispFromSaved(const QJsonObject &pd)
{
    Record row = CueSchema::saved(displayFields(), pd);
    const auto legacy = [&](const char *older, const char *field) {
        const QString name = QLatin1String(field);
        if (!pd.contains(QLatin1String(older)) || pd.contains(name))
            return;
        for (auto &[k, v] : row) {
            if (k == name)
                v = pd.value(QLatin1String(older));
        }
    };
    for (auto &[k, v] : row) {
        if (k == QLatin1String("contentSrc") && v == QJsonValue(s("notes")))
            v = s("action");
    }
    legacy("notesRot", "actionRot");
    legacy("notesScale", "actionScale");
    row << displayTransient();
    return row;
}

OutputRecords::Record OutputRecords::sliceToSaved(const QJsonObject &s, const QJsonObject &live)
{
    Record out;
    const Fields &fields = sliceFields();
    out.reserve(fields.size());
    for (const Field &field : fields) {
        const QJsonValue cur = s.value(field.name);
        QJsonValue saved = CueSchema::value(field, cur);
        const QJsonValue entry = live.value(field.name);
        // A value still held by a controller is not the show's own value.
        if (entry.isObject()) {
            const QJsonObject e = entry.toObject();
            const auto v = e.constFind(QStringLiteral("v"));
            if (v != e.constEnd() && CueSchema::text(cur) == CueSchema::text(*v))
                saved = CueSchema::value(field, e.value(QStringLiteral("s")));
        }
        out.append({field.name, saved});
    }
    return out;
}

OutputRecords::Record OutputRecords::sliceFromSaved(const QJsonObject &ps, const IdMaker &newId)
{
    Record row = CueSchema::saved(sliceFields(), ps);
    for (auto &[k, v] : row) {
        if (k == QLatin1String("sid") && emptyId(v))
            v = newId();
    }
    row << sliceTransient();
    return row;
}

QList<int> OutputRecords::sliceIdsUnique(QList<QJsonObject> &rows, const IdMaker &newId)
{
    QSet<QString> seen;
    QList<int> changed;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonValue sid = rows.at(i).value(QStringLiteral("sid"));
        if (emptyId(sid) || seen.contains(idKey(sid))) {
            QString fresh = newId();
            while (seen.contains(fresh))
                fresh = newId();
            rows[i].insert(QStringLiteral("sid"), fresh);
            seen.insert(fresh);
            changed << i;
        } else {
            seen.insert(idKey(sid));
        }
    }
    return changed;
}

QString OutputRecords::newId(QChar prefix, qint64 ms, quint32 random)
{
    return QString(prefix) + QString::number(ms, 36) + QString::number(random % 1000000u, 36);
}

QJsonArray OutputRecords::screenGroupsFromSaved(const QJsonValue &arr)
{
    QJsonArray out;
    const QJsonArray in = arr.toArray();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (!in.at(i).isObject())
            continue;
        const QJsonObject g = in.at(i).toObject();
        const QJsonArray members = g.value(QStringLiteral("members")).toArray();
        QJsonArray kept;
        for (const QJsonValue &m : members) {
            if (m.isString() && !m.toString().isEmpty())
                kept.append(m);
        }
        if (kept.size() < 2)
            continue;
        const auto textOf = [&](const char *key) {
            const QJsonValue v = g.value(QLatin1String(key));
            return isNone(v) ? QString() : JsConvert::text(v);
        };
        QString gid = textOf("gid");
        if (gid.isEmpty())
            gid = QStringLiteral("G") + QString::number(i);
        QString name = textOf("name");
        if (name.isEmpty())
            name = QStringLiteral("GROUP ") + QString::number(i + 1);
        QJsonObject o;
        o.insert(QStringLiteral("gid"), gid);
        o.insert(QStringLiteral("name"), name);
        o.insert(QStringLiteral("members"), kept);
        out.append(o);
    }
    return out;
}

QJsonArray OutputRecords::screenGroupMissing(const QJsonArray &groups,
                                             const QSet<QString> &sliceIds)
{
    QJsonArray out;
    for (const QJsonValue &gv : groups) {
        const QJsonObject g = gv.toObject();
        const QJsonArray members = g.value(QStringLiteral("members")).toArray();
        if (members.isEmpty())
            continue;
        int lost = 0;
        for (const QJsonValue &m : members) {
            if (!sliceIds.contains(idKey(m)))
                ++lost;
        }
        if (lost == 0)
            continue;
        QJsonObject o;
        o.insert(QStringLiteral("name"), JsConvert::text(g.value(QStringLiteral("name"))));
        o.insert(QStringLiteral("lost"), lost);
        o.insert(QStringLiteral("of"), int(members.size()));
        out.append(o);
    }
    return out;
}

QStringList OutputRecords::dupNames(const QStringList &names)
{
    QSet<QString> seen;
    QStringList dup;
    for (const QString &n : names) {
        if (seen.contains(n)) {
            if (!dup.contains(n))
                dup << n;
        } else {
            seen.insert(n);
        }
    }
    return dup;
}

QStringList OutputRecords::nodeOutWarnings(const QJsonArray &displays, const QJsonArray &peers)
{
    QSet<QString> nodes;
    for (const QJsonValue &p : peers) {
        const QJsonObject o = p.toObject();
        if (JsConvert::number(o.value(QStringLiteral("role"))) == 3)
            nodes.insert(JsConvert::text(o.value(QStringLiteral("name"))));
    }
    QStringList out;
    for (const QJsonValue &dv : displays) {
        const QJsonObject d = dv.toObject();
        const QJsonValue owner = d.value(QStringLiteral("nodeOwner"));
        if (!JsConvert::truthy(owner))
            continue;
        const QJsonValue open = d.value(QStringLiteral("open"));
        if (open.isBool() && !open.toBool())
            continue;
        const QString node = JsConvert::text(owner);
        if (nodes.contains(node))
            continue;
        const QJsonValue name = d.value(QStringLiteral("name"));
        out << (isNone(name) ? QString() : JsConvert::text(name)) + QStringLiteral(": node ") +
                   node +
                   QStringLiteral(" is not connected - this output stays dark until it joins");
    }
    return out;
}

bool OutputRecords::hzIsCleanMultiple(double hz, double fps)
{
    return PreflightRules::hzIsCleanMultiple(hz, fps);
}

bool OutputRecords::autoOpenable(int mon, const QString &dev, int nscr)
{
    if (mon >= 1 && mon < nscr)
        return true;
    return dev == QLatin1String("sdi") || dev == QLatin1String("ndi") ||
           dev == QLatin1String("spout") || dev == QLatin1String("aja");
}

bool OutputRecords::loadOpenFor(int mon, const QString &dev, int nscr, const QString &nodeOwner,
                                bool isMaster)
{
    if (isMaster && !nodeOwner.isEmpty())
        return true;
    return autoOpenable(mon, dev, nscr);
}

QString OutputRecords::mapBaseName(const QString &path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QLatin1String ext(".zomomap");
    if (name.endsWith(ext, Qt::CaseInsensitive))
        name.chop(ext.size());
    return name;
}
