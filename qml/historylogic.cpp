#include "qml/historylogic.h"

#include "qml/qmlcall.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

ZM_QML_TYPE(HistoryLogic);

namespace
{

QString keyText(const QVariant &key)
{
    return QmlCall::isNone(key) ? QString() : QmlCall::plain(key).toString();
}

void capDepth(QStringList &stack)
{
    while (stack.size() > HistoryLogic::maxDepth)
        stack.removeFirst();
}

// A member that a snapshot keeps as JSON text may also arrive already parsed.
std::optional<QJsonValue> parsedMember(const QVariant &member)
{
    const QVariant v = QmlCall::plain(member);
    if (v.typeId() == QMetaType::QString)
        return QmlCall::parseJson(v.toString());
    return QJsonValue::fromVariant(v);
}

} // namespace

HistoryLogic::HistoryLogic(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

void HistoryLogic::setWin(QObject *win)
{
    if (m_win == win)
        return;
    m_win = win;
    emit winChanged();
}

void HistoryLogic::setCue(QObject *cue)
{
    if (m_cue == cue)
        return;
    m_cue = cue;
    emit cueChanged();
}

void HistoryLogic::setLayersModel(QObject *model)
{
    if (m_layersModel == model)
        return;
    m_layersModel = model;
    emit layersModelChanged();
}

void HistoryLogic::setLayerCues(QObject *model)
{
    if (m_layerCues == model)
        return;
    m_layerCues = model;
    emit layerCuesChanged();
}

void HistoryLogic::setUndoStack(const QStringList &stack)
{
    if (m_undo != stack) {
        m_undo = stack;
        emit undoStackChanged();
    }
    // The flags follow the stacks even for a caller that forgets histSync().
    histSync();
}

void HistoryLogic::setRedoStack(const QStringList &stack)
{
    if (m_redo != stack) {
        m_redo = stack;
        emit redoStackChanged();
    }
    histSync();
}

void HistoryLogic::setHistKey(const QString &key)
{
    if (m_histKey == key)
        return;
    m_histKey = key;
    emit histKeyChanged();
}

void HistoryLogic::setHistTime(double ms)
{
    if (m_histTime == ms)
        return;
    m_histTime = ms;
    emit histTimeChanged();
}

void HistoryLogic::setHistSuspend(bool on)
{
    if (m_histSuspend == on)
        return;
    m_histSuspend = on;
    emit histSuspendChanged();
}

void HistoryLogic::histSync()
{
    const bool canUndo = !m_undo.isEmpty();
    const bool canRedo = !m_redo.isEmpty();
    if (canUndo != m_canUndoNow) {
        m_canUndoNow = canUndo;
        emit canUndoNowChanged();
    }
    if (canRedo != m_canRedoNow) {
        m_canRedoNow = canRedo;
        emit canRedoNowChanged();
    }
}

QObject *HistoryLogic::cuelist() const
{
    return QmlCall::object(m_cue, "cuelist");
}

QObject *HistoryLogic::onair() const
{
    return QmlCall::object(m_cue, "onair");
}

QObject *HistoryLogic::tline() const
{
    return QmlCall::object(m_cue, "tline");
}

QObject *HistoryLogic::project() const
{
    return QmlCall::object(m_win, "project");
}

void HistoryLogic::pushHistory(const QVariant &key)
{
    pushKeyed(key, Kind::Layers);
}

void HistoryLogic::pushCueHistory(const QVariant &key)
{
    pushKeyed(key, Kind::CueState);
}

void HistoryLogic::pushKeyed(const QVariant &key, Kind kind)
{
    if (m_histSuspend)
        return;
    const double now = double(m_clock());
    const QString k = keyText(key);
    if (!k.isEmpty() && k == m_histKey && now - m_histTime < mergeWindowMs) {
        setHistTime(now);
        return;
    }
    const QString snapshot = snapshotOf(kind);
    // Without the editor there is no state to keep; an empty entry would only be a dead step.
    if (snapshot.isEmpty())
        return;
    setHistKey(k);
    setHistTime(now);
    append(snapshot);
}

void HistoryLogic::pushMediaHistory()
{
    if (m_histSuspend)
        return;
    const QString snapshot = binSnapshot();
    if (snapshot.isEmpty())
        return;
    // A later keyed push must not merge across a bin step; the merge time stays.
    setHistKey(QString());
    append(snapshot);
}

void HistoryLogic::append(const QString &snapshot)
{
    m_undo.append(snapshot);
    capDepth(m_undo);
    emit undoStackChanged();
    if (!m_redo.isEmpty()) {
        m_redo.clear();
        emit redoStackChanged();
    }
    histSync();
}

void HistoryLogic::doUndo()
{
    step(Direction::Undo);
}

void HistoryLogic::doRedo()
{
    step(Direction::Redo);
}

HistoryLogic::Kind HistoryLogic::kindOf(const QJsonValue &entry)
{
    if (entry.isArray())
        return Kind::Layers;
    if (entry.isObject()) {
        const QString k = entry.toObject().value(QStringLiteral("k")).toString();
        if (k == QStringLiteral("C"))
            return Kind::CueState;
        if (k == QStringLiteral("M"))
            return Kind::Bin;
    }
    return Kind::Other;
}

void HistoryLogic::step(Direction direction)
{
    QStringList &from = direction == Direction::Undo ? m_undo : m_redo;
    QStringList &to = direction == Direction::Undo ? m_redo : m_undo;
    auto fromChanged = [this, direction] {
        if (direction == Direction::Undo)
            emit undoStackChanged();
        else
            emit redoStackChanged();
    };
    auto toChanged = [this, direction] {
        if (direction == Direction::Undo)
            emit redoStackChanged();
        else
            emit undoStackChanged();
    };
    if (from.isEmpty())
        return;

    const std::optional<QJsonValue> entry = QmlCall::parseJson(from.last());
    if (!entry) {
        from.removeLast();
        fromChanged();
        histSync();
        return;
    }
    const Kind kind = kindOf(*entry);
    if (kind != Kind::Other) {
        const QString current = snapshotOf(kind);
        // The owner of this state is not there: keep the step for when it is.
        if (current.isEmpty())
            return;
        from.removeLast();
        fromChanged();
        to.append(current);
        capDepth(to);
        toChanged();
        // Restoring must not record steps of its own: that would empty the redo stack.
        const bool wasSuspended = m_histSuspend;
        setHistSuspend(true);
        restore(kind, *entry);
        setHistSuspend(wasSuspended);
    } else {
        from.removeLast();
        fromChanged();
    }
    setHistKey(QString());
    histSync();
}

QString HistoryLogic::snapshotOf(Kind kind) const
{
    switch (kind) {
    case Kind::Layers:
        return layerSnapshot();
    case Kind::CueState:
        return cuelist() && m_layerCues ? cueStateJson() : QString();
    case Kind::Bin:
        return binSnapshot();
    case Kind::Other:
        break;
    }
    return {};
}

QString HistoryLogic::layerSnapshot() const
{
    const auto snap = QmlCall::call(cuelist(), "snapshotLayers");
    if (!snap)
        return {};
    if (snap->typeId() == QMetaType::QString)
        return snap->toString();
    return QmlCall::json(*snap);
}

QString HistoryLogic::binSnapshot() const
{
    const auto snap = QmlCall::call(project(), "mediaStateJson");
    if (!snap)
        return {};
    if (snap->typeId() == QMetaType::QString)
        return snap->toString();
    return QmlCall::json(*snap);
}

bool HistoryLogic::restore(Kind kind, const QJsonValue &entry)
{
    switch (kind) {
    case Kind::Layers:
        if (!QmlCall::call(cuelist(), "applyLayersToModel",
                           {entry.toArray().toVariantList(), true}))
            return false;
        QmlCall::call(tline(), "clipStructReset");
        return true;
    case Kind::CueState:
        restoreCueState(entry.toObject().toVariantMap());
        return true;
    case Kind::Bin:
        return QmlCall::call(project(), "restoreMediaState", {entry.toObject().toVariantMap()})
            .has_value();
    case Kind::Other:
        break;
    }
    return false;
}

QString HistoryLogic::cueStateJson() const
{
    QObject *cl = cuelist();
    QObject *air = onair();
    QObject *tl = tline();

    // Members in a fixed order; a member whose owner is missing is left out, and a missing
    // member leaves that state alone on restore.
    QStringList members;
    auto add = [&members](const char *key, const QJsonValue &value) {
        members.append(QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") +
                       QmlCall::json(value));
    };
    auto addValue = [&add](const char *key, const QVariant &value) {
        if (value.isValid())
            add(key, QJsonValue::fromVariant(value));
    };
    auto addText = [&add](const char *key, QObject *owner, const char *name) {
        if (QmlCall::has(owner, name))
            add(key, QmlCall::json(QmlCall::get(owner, name)));
    };

    add("k", QStringLiteral("C"));
    add("nn", 1);
    QJsonArray cues;
    const int count = QmlCall::rowCount(m_layerCues);
    for (int i = 0; i < count; ++i) {
        const QVariantMap row = QmlCall::row(m_layerCues, i);
        const auto saved = QmlCall::call(cl, "cueRowToSaved", {row});
        QVariantMap s = saved ? saved->toMap() : row;
        // Thumbnails are large and come back from the live rows on restore.
        s.insert(QStringLiteral("thumb"), QString());
        cues.append(QJsonObject::fromVariantMap(s));
    }
    add("cues", cues);
    addValue("curCue", QmlCall::get(cl, "curCue"));
    addValue("prog", QmlCall::get(air, "progLayerCue"));
    addText("tabs", cl, "cueTabs");
    addValue("vt", QmlCall::get(cl, "viewTab"));
    addValue("d0n", QmlCall::get(air, "deck0NextCue"));
    addValue("d1n", QmlCall::get(air, "deck1NextCue"));
    addValue("ag", QmlCall::get(air, "airGen"));
    addValue("d0e", QmlCall::get(air, "deck0OnEnd"));
    addValue("d1e", QmlCall::get(air, "deck1OnEnd"));
    addText("tlm", tl, "tlMarkers");
    addValue("tlDur", QmlCall::get(m_cue, "tlDuration"));
    addValue("tlAuto", QmlCall::get(m_cue, "tlDurationAuto"));
    addValue("d0L", QmlCall::get(air, "deck0Len"));
    addValue("d1L", QmlCall::get(air, "deck1Len"));
    addValue("ph", QmlCall::get(m_cue, "playhead"));
    const QString layers = layerSnapshot();
    if (!layers.isEmpty())
        add("lay", layers);
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

void HistoryLogic::restoreCueState(const QVariant &state)
{
    const QVariant plainState = QmlCall::plain(state);
    if (plainState.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap o = plainState.toMap();
    QObject *cl = cuelist();
    QObject *air = onair();
    QObject *tl = tline();
    auto member = [&o](const char *key) { return o.value(QLatin1String(key)); };
    auto present = [&o](const char *key) { return o.contains(QLatin1String(key)); };
    const QString thumbKey = QStringLiteral("thumb");
    const QString cidKey = QStringLiteral("cid");

    if (present("cues")) {
        QHash<QString, QString> thumbByCid;
        QStringList thumbAt;
        const int count = QmlCall::rowCount(m_layerCues);
        for (int i = 0; i < count; ++i) {
            const QVariantMap row = QmlCall::row(m_layerCues, i);
            const QString thumb = row.value(thumbKey).toString();
            const QString cid = row.value(cidKey).toString();
            thumbAt.append(thumb);
            if (!cid.isEmpty() && !thumbByCid.contains(cid))
                thumbByCid.insert(cid, thumb);
        }

        QVariantList rows;
        const QVariantList saved = QmlCall::list(member("cues"));
        for (int i = 0; i < saved.size(); ++i) {
            const auto made = QmlCall::call(cl, "cueRowFromSaved", {saved.at(i), i});
            QVariantMap row = made ? made->toMap() : QmlCall::plain(saved.at(i)).toMap();
            if (row.value(thumbKey).toString().isEmpty()) {
                const QString cid = row.value(cidKey).toString();
                if (!cid.isEmpty()) {
                    if (thumbByCid.contains(cid))
                        row.insert(thumbKey, thumbByCid.value(cid));
                } else if (i < thumbAt.size()) {
                    row.insert(thumbKey, thumbAt.at(i));
                }
            }
            rows.append(row);
        }
        QmlCall::call(m_layerCues, "applyRows", {QVariant(rows)});
    }

    if (present("tabs")) {
        const auto tabs = parsedMember(member("tabs"));
        // Only a list is a tab list; anything else leaves the tabs as they are.
        if (tabs && tabs->isArray())
            QmlCall::set(cl, "cueTabs", tabs->toArray().toVariantList());
        const QVariant vt = member("vt");
        QmlCall::set(cl, "viewTab", vt.isNull() ? QString() : vt.toString());
    }
    QmlCall::call(cl, "cueEnsureTabs");

    if (!present("nn"))
        QmlCall::call(cl, "cueEnsureIds");

    QmlCall::set(cl, "curCue", present("curCue") ? member("curCue").toInt() : -1);

    // The on-air pointers come back only when the air has not changed since the snapshot.
    const bool sameAir =
        !present("ag") || member("ag").toDouble() == QmlCall::get(air, "airGen").toDouble();
    if (sameAir) {
        if (present("prog"))
            QmlCall::set(air, "progLayerCue", member("prog").toInt());
        QmlCall::set(air, "deck0NextCue", present("d0n") ? member("d0n").toInt() : -1);
        QmlCall::set(air, "deck1NextCue", present("d1n") ? member("d1n").toInt() : -1);
        if (present("d0e"))
            QmlCall::set(air, "deck0OnEnd", member("d0e"));
        if (present("d1e"))
            QmlCall::set(air, "deck1OnEnd", member("d1e"));
    }

    const int rowsNow = QmlCall::rowCount(m_layerCues);
    if (QmlCall::get(cl, "curCue").toInt() >= rowsNow)
        QmlCall::set(cl, "curCue", -1);
    if (QmlCall::get(cl, "selCue").toInt() >= rowsNow)
        QmlCall::set(cl, "selCue", -1);
    QmlCall::set(cl, "cueMultiSel", QVariantList());
    QmlCall::set(cl, "cueAnchor", -1);

    if (present("tlm")) {
        const QVariant tlm = QmlCall::plain(member("tlm"));
        const auto markers = tlm.isNull() || tlm.typeId() == QMetaType::Nullptr
                                 ? std::optional<QJsonValue>(QJsonValue())
                                 : parsedMember(tlm);
        if (markers && markers->isNull())
            QmlCall::set(tl, "tlMarkers", QVariantList());
        else if (markers && markers->isArray())
            QmlCall::set(tl, "tlMarkers", markers->toArray().toVariantList());
    }

    if (present("lay")) {
        const auto layers = parsedMember(member("lay"));
        if (layers && layers->isArray()) {
            QmlCall::call(cl, "applyLayersToModel", {layers->toArray().toVariantList(), true});
            QmlCall::call(tl, "clipStructReset");
            QmlCall::bump(tl, "layRev");
        }
    }

    if (present("tlDur")) {
        QmlCall::set(m_cue, "tlDuration", member("tlDur"));
        QmlCall::set(m_cue, "tlDurationAuto", QmlCall::truthy(member("tlAuto")));
    }
    if (present("d0L"))
        QmlCall::set(air, "deck0Len", member("d0L"));
    if (present("d1L"))
        QmlCall::set(air, "deck1Len", member("d1L"));
    if (present("ph"))
        QmlCall::set(m_cue, "playhead", member("ph"));

    QmlCall::bump(tl, "mkRev");
    QmlCall::bump(cl, "cueRowRev");
    QmlCall::bump(air, "progRev");
    QmlCall::call(air, "schedulePrecache");
}
