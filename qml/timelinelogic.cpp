#include "qml/timelinelogic.h"

#include "qml/cueschema.h"
#include "qml/layerfields.h"
#include "qml/qmlcall.h"

#include <QFileInfo>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(TimelineLogic);

namespace
{

// Clip lists of one clip or none are kept in the row itself.
bool hasClipList(const QVariantMap &row)
{
    return row.value(QStringLiteral("clips")).toString().size() > 2;
}

double numberOr(const QVariant &v, double fallback)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : fallback;
}

QString scalarJson(const QVariant &v)
{
    const QByteArray a = QJsonDocument(QJsonArray{QJsonValue::fromVariant(v)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// Marker records written with their fields in their documented order.
QString markersJson(const QVariantList &markers)
{
    static const QStringList order{QStringLiteral("t"), QStringLiteral("dur"), QStringLiteral("name"),
                                   QStringLiteral("note"), QStringLiteral("col")};
    QStringList items;
    for (const QVariant &m : markers) {
        const QVariantMap map = m.toMap();
        QStringList parts;
        for (const QString &k : order)
            parts << scalarJson(k) + QLatin1Char(':') + scalarJson(map.value(k));
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!order.contains(it.key()))
                parts << scalarJson(it.key()) + QLatin1Char(':')
                             + QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{it.value()})
                                                     .toJson(QJsonDocument::Compact)
                                                     .chopped(1)
                                                     .mid(1));
        items << QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

QVariant savedOf(const CueSchema::Field &f, const QVariantMap &row)
{
    const auto it = row.constFind(f.name);
    const QJsonValue v = it == row.cend() ? QJsonValue(QJsonValue::Undefined) : QJsonValue::fromVariant(*it);
    return CueSchema::value(f, v).toVariant();
}

QString withoutExtension(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

TimelineLogic::TimelineLogic(QObject *parent) : QObject(parent) {}

void TimelineLogic::setLayRev(int rev)
{
    if (m_layRev == rev)
        return;
    m_layRev = rev;
    emit layRevChanged();
}

QStringList TimelineLogic::clipFields() const { return layerfields::clipFields(); }
QStringList TimelineLogic::clipVisFields() const { return layerfields::clipVisFields(); }

QStringList TimelineLogic::layColors() const
{
    return {QStringLiteral("#2f6fb0"), QStringLiteral("#5b3aa8"), QStringLiteral("#1f8a5a"),
            QStringLiteral("#b0712f"), QStringLiteral("#2f9fb0"), QStringLiteral("#a8456f")};
}

QStringList TimelineLogic::mkColors() const
{
    return {QStringLiteral("#3fb950"), QStringLiteral("#e05252"), QStringLiteral("#a371f7"),
            QStringLiteral("#e3902f"), QStringLiteral("#e6d24a"), QStringLiteral("#e8eef7"),
            QStringLiteral("#3d8bfd"), QStringLiteral("#39c5cf")};
}

QStringList TimelineLogic::mkColorNames() const
{
    return {QStringLiteral("Green"), QStringLiteral("Red"),   QStringLiteral("Purple"),
            QStringLiteral("Orange"), QStringLiteral("Yellow"), QStringLiteral("White"),
            QStringLiteral("Blue"),  QStringLiteral("Cyan")};
}

int TimelineLogic::layerCount() const { return QmlCall::rowCount(m_layersModel); }

QVariantMap TimelineLogic::layerRow(int i) const { return QmlCall::row(m_layersModel, i); }

void TimelineLogic::setRowField(int i, const QString &key, const QVariant &value)
{
    QmlCall::setField(m_layersModel, i, key, value);
}

QObject *TimelineLogic::child(const char *name) const { return QmlCall::object(m_cue, name); }

bool TimelineLogic::layerLocked(int i) const
{
    if (const auto locked = QmlCall::call(child("layerParams"), "layLocked", {i}))
        return QmlCall::truthy(*locked);
    return i >= 0 && i < layerCount() && QmlCall::truthy(layerRow(i).value(QStringLiteral("locked")));
}

void TimelineLogic::pushHistory(const char *fn)
{
    QmlCall::call(child("history"), fn);
}

void TimelineLogic::bumpLayRev()
{
    setLayRev(m_layRev + 1);
}

double TimelineLogic::viewPh() const
{
    if (const auto ph = QmlCall::call(child("onair"), "viewPh"))
        return numberOr(*ph, 0);
    return numberOr(QmlCall::get(m_cue, "playhead"), 0);
}

QVariantList TimelineLogic::clipsOfRow(const QVariantMap &row)
{
    const QString text = row.value(QStringLiteral("clips")).toString();
    if (text.size() > 2) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (doc.isArray() && !doc.array().isEmpty()) {
            QVariantList clips;
            for (const QJsonValue &v : doc.array()) {
                QVariantMap clip = v.toObject().toVariantMap();
                for (const QString &k : layerfields::clipFields())
                    if (!clip.contains(k))
                        clip.insert(k, row.value(k));
                clips << clip;
            }
            return clips;
        }
    }
    QVariantMap clip;
    for (const QString &k : layerfields::clipFields())
        clip.insert(k, row.value(k));
    return {clip};
}

QVariantList TimelineLogic::clipsOf(const QVariant &layer)
{
    const QVariantMap row = QmlCall::plain(layer).toMap();
    const QString text = row.value(QStringLiteral("clips")).toString();
    if (text.size() <= 2)
        return clipsOfRow(row);
    if (m_cacheRev != m_layRev) {
        m_cacheRev = m_layRev;
        m_clipCache.clear();
    }
    if (const auto it = m_clipCache.constFind(text); it != m_clipCache.cend())
        return *it;
    const QVariantList clips = clipsOfRow(row);
    // Lists that inherited row fields depend on more than their text, so they are not kept.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    bool complete = doc.isArray() && !doc.array().isEmpty();
    for (const QJsonValue &v : doc.array())
        for (const QString &k : layerfields::clipFields())
            if (complete && !v.toObject().contains(k))
                complete = false;
    if (complete)
        m_clipCache.insert(text, clips);
    return clips;
}

int TimelineLogic::clipIndexAt(const QVariantList &clips, double ph)
{
    for (int i = 0; i < clips.size(); ++i) {
        const QVariantMap c = clips.at(i).toMap();
        const double len = numberOr(c.value(QStringLiteral("len")), 0);
        const double start = numberOr(c.value(QStringLiteral("start")), 0);
        if (len > 0 && start <= ph && ph < start + len)
            return i;
        if (len <= 0 && clips.size() == 1)
            return i;
    }
    return -1;
}

int TimelineLogic::clipAt(const QVariant &clips, double ph) const
{
    return clipIndexAt(QmlCall::list(clips), ph);
}

int TimelineLogic::clipIdxFor(int i)
{
    if (i < 0 || i >= layerCount())
        return 0;
    const QVariantList clips = clipsOf(layerRow(i));
    if (clips.size() < 2)
        return 0;
    QObject *clipboard = QmlCall::object(m_win, "clipboard");
    const QString kind = QmlCall::get(clipboard, "selKind").toString();
    const bool pinned = kind == QLatin1String("fx") && QmlCall::truthy(QmlCall::get(clipboard, "fxPinClip"));
    if (kind == QLatin1String("clip") || pinned) {
        const QVariant layer = QmlCall::get(this, "clipCtxLayer");
        const QVariant clip = QmlCall::get(this, "clipCtxClip");
        if (layer.isValid() && layer.toInt() == i && clip.isValid() && clip.toInt() >= 0
            && clip.toInt() < clips.size())
            return clip.toInt();
    }
    const double ph = viewPh();
    const int at = clipIndexAt(clips, ph);
    if (at >= 0)
        return at;
    int last = -1;
    for (int k = 0; k < clips.size(); ++k)
        if (numberOr(clips.at(k).toMap().value(QStringLiteral("start")), 0) <= ph)
            last = k;
    return last >= 0 ? last : 0;
}

QVariant TimelineLogic::visGet(int i, const QString &field)
{
    if (i < 0 || i >= layerCount())
        return {};
    const QVariantMap row = layerRow(i);
    if (!hasClipList(row))
        return row.value(field);
    const QVariantList clips = clipsOf(row);
    const int ci = clipIdxFor(i);
    return clips.value(ci).toMap().value(field);
}

void TimelineLogic::visSet(int i, const QVariant &patch, bool single, const QJSValue &patchFn)
{
    Q_UNUSED(single) // several clips can only be selected once clip selection exists
    if (i < 0 || i >= layerCount())
        return;
    const QVariantMap row = layerRow(i);
    auto patchFor = [&](const QVariantMap &target) {
        if (patchFn.isCallable()) {
            QJSEngine *engine = qjsEngine(this);
            if (engine) {
                QJSValue fn = patchFn;
                return QmlCall::plain(QVariant::fromValue(fn.call({engine->toScriptValue(target)})))
                    .toMap();
            }
        }
        return QmlCall::plain(patch).toMap();
    };
    if (!hasClipList(row)) {
        const QVariantMap p = patchFor(row);
        for (auto it = p.cbegin(); it != p.cend(); ++it)
            setRowField(i, it.key(), it.value());
        return;
    }
    QVariantList clips = clipsOf(row);
    const int ci = clipIdxFor(i);
    QVariantMap clip = clips.value(ci).toMap();
    const QVariantMap p = patchFor(clip);
    for (auto it = p.cbegin(); it != p.cend(); ++it)
        clip.insert(it.key(), it.value());
    clips[ci] = clip;
    clipsWrite(i, clips);
}

QVariantMap TimelineLogic::clipNew(const QVariant &overrides) const
{
    QVariantMap clip;
    for (const QString &k : layerfields::clipFields())
        clip.insert(k, layerfields::defaultOf(k));
    const QVariantMap ov = QmlCall::plain(overrides).toMap();
    for (auto it = ov.cbegin(); it != ov.cend(); ++it)
        clip.insert(it.key(), it.value());
    return clip;
}

void TimelineLogic::clipsWrite(int i, const QVariant &clipsValue)
{
    QVariantList clips = QmlCall::list(clipsValue);
    if (i < 0 || i >= layerCount() || clips.isEmpty())
        return;
    std::stable_sort(clips.begin(), clips.end(), [](const QVariant &a, const QVariant &b) {
        return numberOr(a.toMap().value(QStringLiteral("start")), 0)
               < numberOr(b.toMap().value(QStringLiteral("start")), 0);
    });
    // A cross-fade needs a neighbour that ends where the clip starts.
    for (QVariant &v : clips) {
        QVariantMap c = v.toMap();
        if (!c.contains(QStringLiteral("xfL")) && !c.contains(QStringLiteral("xfR")))
            continue;
        const double start = numberOr(c.value(QStringLiteral("start")), 0);
        bool neighbour = false;
        for (const QVariant &o : std::as_const(clips)) {
            const QVariantMap other = o.toMap();
            const double len = numberOr(other.value(QStringLiteral("len")), 0);
            const double end = numberOr(other.value(QStringLiteral("start")), 0) + len;
            if (len > 0 && std::abs(end - start) <= 0.02 && other != c)
                neighbour = true;
        }
        if (!neighbour) {
            c.remove(QStringLiteral("xfL"));
            c.remove(QStringLiteral("xfR"));
            v = c;
        }
    }
    QString text;
    if (clips.size() > 1)
        text = QString::fromUtf8(QJsonDocument::fromVariant(clips).toJson(QJsonDocument::Compact));
    setRowField(i, QStringLiteral("clips"), text);
    const QVariantMap first = clips.first().toMap();
    for (const QString &k : layerfields::clipFields())
        setRowField(i, k, first.contains(k) ? first.value(k) : layerfields::defaultOf(k));
    bumpLayRev();
}

QVariantMap TimelineLogic::layerNew(const QVariant &overrides) const
{
    QVariantMap row;
    for (const CueSchema::Field &f : CueSchema::layerFields())
        row.insert(f.name, f.d.toVariant());
    row.insert(QStringLiteral("expanded"), false);
    const QVariantMap ov = QmlCall::plain(overrides).toMap();
    for (auto it = ov.cbegin(); it != ov.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

QVariant TimelineLogic::layerToSaved(const QVariant &layer)
{
    const QVariantMap row = QmlCall::plain(layer).toMap();
    // Scripts see the fields in their stored order only through an object made in order.
    if (QJSEngine *engine = qjsEngine(this)) {
        QJSValue obj = engine->newObject();
        for (const CueSchema::Field &f : CueSchema::layerFields())
            obj.setProperty(f.name, engine->toScriptValue(savedOf(f, row)));
        return QVariant::fromValue(obj);
    }
    QVariantMap saved;
    for (const CueSchema::Field &f : CueSchema::layerFields())
        saved.insert(f.name, savedOf(f, row));
    return saved;
}

QVariant TimelineLogic::keyValueAt(const QVariantList &keys, const QString &comp, double t)
{
    if (keys.isEmpty())
        return {};
    auto timeOf = [](const QVariant &k) { return numberOr(k.toMap().value(QStringLiteral("t")), 0); };
    auto valueOf = [&](const QVariant &k) { return numberOr(k.toMap().value(comp), 0); };
    if (t <= timeOf(keys.first()))
        return valueOf(keys.first());
    if (t >= timeOf(keys.last()))
        return valueOf(keys.last());
    for (int i = 0; i + 1 < keys.size(); ++i) {
        const QVariantMap a = keys.at(i).toMap();
        const QVariantMap b = keys.at(i + 1).toMap();
        const double ta = timeOf(a), tb = timeOf(b);
        if (t < ta || t >= tb)
            continue;
        if (numberOr(a.value(QStringLiteral("ip")), 0) == 2)
            return valueOf(a);
        const double dt = tb - ta;
        const double u = dt > 0 ? (t - ta) / dt : 1.0;
        const bool eo = QmlCall::truthy(a.value(QStringLiteral("eo")));
        const bool ei = QmlCall::truthy(b.value(QStringLiteral("ei")));
        double f = u;
        if (eo && ei)
            f = 3 * u * u - 2 * u * u * u;
        else if (eo)
            f = u * u;
        else if (ei)
            f = 1 - (1 - u) * (1 - u);
        return valueOf(a) + (valueOf(b) - valueOf(a)) * f;
    }
    return valueOf(keys.last());
}

QVariant TimelineLogic::evalKeys(const QVariant &keys, const QString &comp, double t) const
{
    return keyValueAt(QmlCall::list(keys), comp, t);
}

void TimelineLogic::selectLayer(int i)
{
    if (i < 0 || i >= layerCount() || layerLocked(i))
        return;
    m_selectedLayer = i;
    m_layerMultiSel = {i};
    m_layerAnchor = i;
    emit selectionChanged();
    bumpLayRev();
}

void TimelineLogic::renumberLayers()
{
    int n = 0;
    for (int i = 0; i < layerCount(); ++i) {
        const QVariantMap row = layerRow(i);
        if (QmlCall::truthy(row.value(QStringLiteral("adj"))))
            continue;
        const QString name = QStringLiteral("LAYER %1").arg(++n);
        if (row.value(QStringLiteral("name")).toString() != name)
            setRowField(i, QStringLiteral("name"), name);
    }
}

bool TimelineLogic::layerLidTaken(const QString &id, int except) const
{
    if (id.isEmpty())
        return false;
    for (int i = 0; i < layerCount(); ++i)
        if (i != except && layerRow(i).value(QStringLiteral("lid")).toString() == id)
            return true;
    return false;
}

void TimelineLogic::assignToLayer(int i, const QString &path, const QString &name)
{
    if (i < 0 || i >= layerCount() || layerLocked(i))
        return;
    QObject *fileIo = QmlCall::service(this, QStringLiteral("FileIO"));
    QObject *probe = QmlCall::service(this, QStringLiteral("MediaProbe"));
    const QString base = QmlCall::call(m_win, "mediaBasePath", {path}).value_or(path).toString();
    const bool audio = QmlCall::truthy(QmlCall::call(fileIo, "isAudioFile", {base}).value_or(false));
    const double dur = numberOr(QmlCall::call(probe, "probeDuration", {base}).value_or(0), 0);
    pushHistory("pushHistory");
    if (audio) {
        setRowField(i, QStringLiteral("audioSrc"), path);
        setRowField(i, QStringLiteral("audioLinked"), false);
        setRowField(i, QStringLiteral("aStart"), 0);
        setRowField(i, QStringLiteral("aSourceIn"), 0);
        setRowField(i, QStringLiteral("aLen"), dur > 0.05 ? dur : 0.0);
    } else {
        setRowField(i, QStringLiteral("clips"), QString());
        setRowField(i, QStringLiteral("src"), path);
        setRowField(i, QStringLiteral("clipName"), withoutExtension(name));
        const double view = numberOr(QmlCall::get(m_cue, "tlDuration"), 30);
        if (dur > 0.05) {
            setRowField(i, QStringLiteral("start"), 0);
            setRowField(i, QStringLiteral("len"), dur);
            setRowField(i, QStringLiteral("loop"), false);
            bool otherTimed = false;
            for (int k = 0; k < layerCount(); ++k)
                if (k != i && !layerRow(k).value(QStringLiteral("src")).toString().isEmpty()
                    && numberOr(layerRow(k).value(QStringLiteral("len")), 0) > 0)
                    otherTimed = true;
            if (!otherTimed || dur > view)
                QmlCall::set(m_cue, "tlDuration", dur);
        } else if (numberOr(layerRow(i).value(QStringLiteral("len")), 0) <= 0) {
            setRowField(i, QStringLiteral("len"), std::max(1.0, view));
        }
    }
    bumpLayRev();
    // The editor's cue gets its automatic thumbnail when it has none.
    QObject *cuelist = child("cuelist");
    const QVariant cur = QmlCall::call(cuelist, "tlCue").value_or(QmlCall::get(cuelist, "curCue"));
    if (cur.isValid() && cur.toInt() >= 0)
        QmlCall::call(cuelist, "autoCueThumb", {cur.toInt()});
}

int TimelineLogic::dropMediaMany(double px, double py, double colY, const QVariant &pathsValue,
                                 const QVariant &namesValue, const QString &mode)
{
    Q_UNUSED(px) // the drop point picks a layer and a time once the timeline view exists
    Q_UNUSED(py)
    Q_UNUSED(colY)
    const QVariantList paths = QmlCall::list(pathsValue);
    const QVariantList names = QmlCall::list(namesValue);
    if (paths.isEmpty())
        return 0;
    QObject *history = child("history");
    if (layerCount() == 0)
        QmlCall::call(child("cuelist"), "newCue");
    pushHistory("pushHistory");
    QmlCall::set(history, "histSuspend", true);
    int placed = 0;
    if (mode == QLatin1String("one")) {
        if (layerCount() == 0)
            QmlCall::insertRow(m_layersModel, 0, layerNew());
        QObject *probe = QmlCall::service(this, QStringLiteral("MediaProbe"));
        QVariantList clips;
        double at = 0;
        for (int k = 0; k < paths.size(); ++k) {
            const QString path = paths.at(k).toString();
            double dur = numberOr(QmlCall::call(probe, "probeDuration", {path}).value_or(0), 0);
            if (dur <= 0.05)
                dur = 5;
            clips << clipNew(QVariantMap{{QStringLiteral("src"), path},
                                         {QStringLiteral("clipName"), withoutExtension(names.value(k).toString())},
                                         {QStringLiteral("start"), at},
                                         {QStringLiteral("len"), dur},
                                         {QStringLiteral("loop"), false}});
            at += dur;
            ++placed;
        }
        clipsWrite(0, clips);
        const double view = numberOr(QmlCall::get(m_cue, "tlDuration"), 30);
        if (at > view)
            QmlCall::set(m_cue, "tlDuration", at);
    } else {
        // The first file ends up on top.
        for (int k = paths.size() - 1; k >= 0; --k) {
            QmlCall::insertRow(m_layersModel, 0, layerNew());
            assignToLayer(0, paths.at(k).toString(), names.value(k).toString());
            ++placed;
        }
        renumberLayers();
    }
    QmlCall::set(history, "histSuspend", false);
    bumpLayRev();
    return placed;
}

QVariantList TimelineLogic::sortedMarkers(QVariantList markers)
{
    std::stable_sort(markers.begin(), markers.end(), [](const QVariant &a, const QVariant &b) {
        return numberOr(a.toMap().value(QStringLiteral("t")), 0)
               < numberOr(b.toMap().value(QStringLiteral("t")), 0);
    });
    return markers;
}

QVariantList TimelineLogic::mkOfCue(int ci) const
{
    if (ci < 0 || ci >= QmlCall::rowCount(m_layerCues))
        return {};
    const QString text = QmlCall::row(m_layerCues, ci).value(QStringLiteral("markers")).toString();
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return {};
    QVariantList list;
    for (const QJsonValue &v : doc.array())
        if (v.isObject())
            list << v.toObject().toVariantMap();
    return sortedMarkers(list);
}

int TimelineLogic::mkAirCue() const
{
    const int count = QmlCall::rowCount(m_layerCues);
    const QVariant air = QmlCall::get(child("onair"), "progLayerCue");
    if (air.isValid() && air.toInt() >= 0 && air.toInt() < count)
        return air.toInt();
    QObject *cuelist = child("cuelist");
    const QVariant cur = QmlCall::call(cuelist, "tlCue").value_or(QmlCall::get(cuelist, "curCue"));
    if (cur.isValid() && cur.toInt() >= 0 && cur.toInt() < count)
        return cur.toInt();
    return -1;
}

void TimelineLogic::storeCueMarkers(int ci, const QVariantList &markers)
{
    const QVariantList sorted = sortedMarkers(markers);
    QmlCall::setField(m_layerCues, ci, QStringLiteral("markers"), markersJson(sorted));
    QObject *cuelist = child("cuelist");
    const QVariant cur = QmlCall::call(cuelist, "tlCue").value_or(QmlCall::get(cuelist, "curCue"));
    if (cur.isValid() && cur.toInt() == ci) {
        m_tlMarkers = sorted;
        emit tlMarkersChanged();
    }
    ++m_mkRev;
    emit mkRevChanged();
    QmlCall::bump(child("onair"), "progRev");
}

int TimelineLogic::mkAddInCue(int ci, const QVariant &fieldsValue)
{
    if (ci < 0 || ci >= QmlCall::rowCount(m_layerCues))
        return -1;
    const QVariantMap o = QmlCall::plain(fieldsValue).toMap();
    const double t = std::max(0.0, numberOr(o.value(QStringLiteral("t")), 0));
    QVariantList markers = mkOfCue(ci);
    for (const QVariant &m : std::as_const(markers))
        if (std::abs(numberOr(m.toMap().value(QStringLiteral("t")), 0) - t) < 0.001)
            return -1;
    pushHistory("pushCueHistory");
    const QVariant name = o.value(QStringLiteral("name"));
    const QVariant note = o.value(QStringLiteral("note"));
    const QVariantMap marker{
        {QStringLiteral("t"), t},
        {QStringLiteral("dur"), std::max(0.0, numberOr(o.value(QStringLiteral("dur")), 0))},
        {QStringLiteral("name"), QmlCall::isNone(name) ? QString() : name.toString()},
        {QStringLiteral("note"), QmlCall::isNone(note) ? QString() : note.toString()},
        {QStringLiteral("col"), static_cast<int>(std::clamp(numberOr(o.value(QStringLiteral("col")), 0), 0.0, 7.0))}};
    markers << marker;
    const QVariantList sorted = sortedMarkers(markers);
    storeCueMarkers(ci, sorted);
    for (int k = 0; k < sorted.size(); ++k)
        if (sorted.at(k).toMap() == marker)
            return k;
    return -1;
}

void TimelineLogic::mkSetTimeInCue(int ci, int mi, double t)
{
    QVariantList markers = mkOfCue(ci);
    if (mi < 0 || mi >= markers.size() || !std::isfinite(t))
        return;
    QVariantMap m = markers.at(mi).toMap();
    const double nt = std::max(0.0, t);
    if (std::abs(numberOr(m.value(QStringLiteral("t")), 0) - nt) < 0.0005)
        return;
    pushHistory("pushCueHistory");
    m.insert(QStringLiteral("t"), nt);
    markers[mi] = m;
    storeCueMarkers(ci, markers);
}
