#include "qml/cuelistlogic.h"

#include "qml/cueaddress.h"
#include "qml/cueidentity.h"
#include "qml/cueindexrules.h"
#include "qml/cueschema.h"
#include "qml/cuesnapshot.h"
#include "qml/jsconvert.h"
#include "qml/qmlcall.h"
#include "qml/servicecuemedia.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSize>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(CueListLogic);

namespace
{

const QString kName = QStringLiteral("name");
const QString kSnap = QStringLiteral("snap");
const QString kDur = QStringLiteral("dur");
const QString kNl = QStringLiteral("nl");
const QString kNextCue = QStringLiteral("nextCue");
const QString kOnEnd = QStringLiteral("onEnd");
const QString kCid = QStringLiteral("cid");
const QString kTab = QStringLiteral("tab");
const QString kThumb = QStringLiteral("thumb");
const QString kMarkers = QStringLiteral("markers");
const QString kEn = QStringLiteral("en");
const QString kTimecode = QStringLiteral("timecode");
const QString kTid = QStringLiteral("tid");
const QString kTc = QStringLiteral("tc");
const QString kSrc = QStringLiteral("src");
const QString kLid = QStringLiteral("lid");
const QString kClips = QStringLiteral("clips");

// The six lane colours, in turn by layer number.
const QStringList laneColours{QStringLiteral("#2f6fb0"), QStringLiteral("#5b3aa8"),
                              QStringLiteral("#1f8a5a"), QStringLiteral("#b0712f"),
                              QStringLiteral("#2f9fb0"), QStringLiteral("#a8456f")};

std::optional<QJsonValue> parsed(const QString &text)
{
    return QmlCall::parseJson(text);
}

QJsonArray arrayOf(const QVariant &v)
{
    const QVariant p = QmlCall::plain(v);
    if (p.typeId() == QMetaType::QString) {
        const auto j = parsed(p.toString());
        return j && j->isArray() ? j->toArray() : QJsonArray();
    }
    return QJsonArray::fromVariantList(QmlCall::list(p));
}

QJsonObject objectOf(const QVariant &v)
{
    return QJsonObject::fromVariantMap(QmlCall::plain(v).toMap());
}

QString textOf(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull() ? QString() : JsConvert::text(v);
}

double num(const QJsonValue &v, double def = 0)
{
    const double d = JsConvert::number(v);
    return std::isnan(d) ? def : d;
}

int intOf(QObject *obj, const char *name, int def = -1)
{
    const QVariant v = QmlCall::get(obj, name);
    return v.isValid() && !v.isNull() ? v.toInt() : def;
}

// A marker list written with its keys in the order the timeline writes them.
QString markersText(const QJsonArray &markers)
{
    static const QStringList order{QStringLiteral("t"), QStringLiteral("dur"), kName,
                                   QStringLiteral("note"), QStringLiteral("col")};
    QString out(QLatin1Char('['));
    for (qsizetype i = 0; i < markers.size(); ++i) {
        if (i)
            out.append(QLatin1Char(','));
        if (!markers.at(i).isObject()) {
            out.append(CueSchema::text(markers.at(i)));
            continue;
        }
        const QJsonObject m = markers.at(i).toObject();
        CueSchema::Record rec;
        for (const QString &k : order)
            if (m.contains(k))
                rec.append({k, m.value(k)});
        for (auto it = m.begin(); it != m.end(); ++it)
            if (!order.contains(it.key()))
                rec.append({it.key(), it.value()});
        out.append(CueSchema::text(rec));
    }
    out.append(QLatin1Char(']'));
    return out;
}

// The same text for any stored marker text that reads as a list; other text as it is.
QString markersCanonical(const QString &text)
{
    const auto j = parsed(text);
    return j && j->isArray() ? markersText(j->toArray()) : text;
}

// At most n characters, never ending inside a character made of two UTF-16 units.
QString cutText(const QString &text, qsizetype n)
{
    if (text.size() <= n)
        return text;
    return text.left(n > 0 && text.at(n - 1).isHighSurrogate() ? n - 1 : n);
}

bool isUrlLike(const QString &src)
{
    return src.contains(QStringLiteral("://")) || src.startsWith(QLatin1Char('#'));
}

// Keeps the history suspended for one compound operation and restores the state it found.
class Suspension
{
public:
    explicit Suspension(QObject *history) : m_history(history)
    {
        m_was = QmlCall::truthy(QmlCall::get(history, "histSuspend"));
        QmlCall::set(history, "histSuspend", true);
    }
    ~Suspension() { QmlCall::set(m_history, "histSuspend", m_was); }
    Suspension(const Suspension &) = delete;
    Suspension &operator=(const Suspension &) = delete;

private:
    QObject *m_history;
    bool m_was = false;
};

// The follow-up of an unsaved-work question, callable from scripts. It runs once.
class FollowUp : public QObject
{
    Q_OBJECT
public:
    FollowUp(std::function<void()> run, QObject *parent) : QObject(parent), m_run(std::move(run)) {}
    Q_INVOKABLE void run()
    {
        auto once = std::move(m_run);
        m_run = nullptr;
        deleteLater();
        if (once)
            once();
    }

private:
    std::function<void()> m_run;
};

} // namespace

CueListLogic::CueListLogic(QObject *parent)
    : QObject(parent), m_cueTabs{QVariantMap{{kTid, QString()}, {kName, QString()}, {kTc, false}}}
{
}

CueListLogic::~CueListLogic() = default;

void CueListLogic::setWin(QObject *win)
{
    if (m_win == win)
        return;
    m_win = win;
    rewire();
    emit ownersChanged();
}

void CueListLogic::setCue(QObject *cue)
{
    if (m_cue == cue)
        return;
    m_cue = cue;
    rewire();
    emit ownersChanged();
}

// The derived flags follow the timeline's revisions, the live changes and the editor's
// content; the owners may arrive or change later, so the watches are rebuilt then.
void CueListLogic::rewire()
{
    for (const QMetaObject::Connection &c : std::as_const(m_watches))
        disconnect(c);
    m_watches.clear();
    const int touchIdx = metaObject()->indexOfSlot("touchDerived()");
    const int rewireIdx = metaObject()->indexOfSlot("rewire()");
    auto watch = [&](QObject *obj, const char *property, int slotIdx) {
        if (!obj)
            return;
        const int p = obj->metaObject()->indexOfProperty(property);
        if (p < 0)
            return;
        const QMetaProperty prop = obj->metaObject()->property(p);
        if (!prop.hasNotifySignal())
            return;
        m_watches.append(QMetaObject::connect(obj, prop.notifySignalIndex(), this, slotIdx,
                                              Qt::DirectConnection));
    };
    watch(m_cue, "tline", rewireIdx);
    watch(m_cue, "onair", rewireIdx);
    watch(m_win, "midi", rewireIdx);
    watch(m_cue, "editorHasContent", touchIdx);
    watch(m_cue, "editMode", touchIdx);
    watch(tline(), "layRev", touchIdx);
    watch(tline(), "mkRev", touchIdx);
    watch(tline(), "selectedLayer", touchIdx);
    watch(QmlCall::object(m_win, "midi"), "liveRev", touchIdx);
    watch(onair(), "progLayerCue", touchIdx);
    watch(onair(), "transitioning", touchIdx);
    emit derivedChanged();
}

void CueListLogic::touchDerived()
{
    emit derivedChanged();
}

QVariantMap CueListLogic::cueRowSchema()
{
    static const QVariantMap schema = CueSchema::schemaMap(CueSchema::cueFields());
    return schema;
}

QVariantMap CueListLogic::layerSchema()
{
    static const QVariantMap schema = CueSchema::schemaMap(CueSchema::layerFields());
    return schema;
}

void CueListLogic::setCurCue(int i)
{
    if (m_curCue == i)
        return;
    m_curCue = i;
    emit curCueChanged();
    emit derivedChanged();
}

void CueListLogic::setSelCue(int i)
{
    if (m_selCue == i)
        return;
    m_selCue = i;
    emit selCueChanged();
}

QVariantList CueListLogic::cueMultiSel() const
{
    QVariantList out;
    for (int i : m_cueMultiSel)
        out.append(i);
    return out;
}

void CueListLogic::setCueMultiSel(const QVariantList &list)
{
    QList<int> next;
    for (const QVariant &v : QmlCall::list(list))
        next.append(v.toInt());
    if (next == m_cueMultiSel)
        return;
    m_cueMultiSel = next;
    emit cueMultiSelChanged();
}

void CueListLogic::setCueAnchor(int i)
{
    if (m_cueAnchor == i)
        return;
    m_cueAnchor = i;
    emit cueAnchorChanged();
}

void CueListLogic::setCueRowRev(int rev)
{
    if (m_cueRowRev == rev)
        return;
    m_cueRowRev = rev;
    emit cueRowRevChanged();
    emit derivedChanged();
}

void CueListLogic::setCueTabs(const QVariantList &tabs)
{
    QVariantList next;
    for (const QVariant &t : QmlCall::list(tabs)) {
        const QVariantMap m = QmlCall::plain(t).toMap();
        const QJsonObject o = QJsonObject::fromVariantMap(m);
        next.append(QVariantMap{{kTid, textOf(o.value(kTid))},
                                {kName, textOf(o.value(kName))},
                                {kTc, o.value(kTc).isBool() && o.value(kTc).toBool()}});
    }
    m_cueTabs = next;
    emit cueTabsChanged();
}

void CueListLogic::setViewTab(const QString &tid)
{
    if (m_viewTab == tid)
        return;
    m_viewTab = tid;
    emit viewTabChanged();
    setCueMultiSel({});
    setCueAnchor(-1);
    if (m_selCue >= 0 && !cueInView(m_selCue))
        setSelCue(-1);
    schedulePrecache();
}

QObject *CueListLogic::history() const
{
    return QmlCall::object(m_cue, "history");
}

QObject *CueListLogic::onair() const
{
    return QmlCall::object(m_cue, "onair");
}

QObject *CueListLogic::tline() const
{
    return QmlCall::object(m_cue, "tline");
}

QObject *CueListLogic::project() const
{
    return QmlCall::object(m_win, "project");
}

CueMedia &CueListLogic::media()
{
    if (!m_media)
        m_media = std::make_shared<ServiceCueMedia>(this);
    return *m_media;
}

int CueListLogic::rowCount() const
{
    return m_layerCues ? QmlCall::rowCount(m_layerCues) : 0;
}

QVariantMap CueListLogic::row(int i) const
{
    return QmlCall::plain(QmlCall::row(m_layerCues, i)).toMap();
}

QJsonObject CueListLogic::rowJson(int i) const
{
    return QJsonObject::fromVariantMap(row(i));
}

// One field without converting the whole row: rows carry thumbnails of many kilobytes.
QJsonValue CueListLogic::fieldJson(int i, const QString &field) const
{
    const QVariantMap r = QmlCall::row(m_layerCues, i);
    const auto it = r.constFind(field);
    if (it == r.constEnd())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonValue::fromVariant(QmlCall::plain(it.value()));
}

void CueListLogic::setField(int i, const QString &field, const QVariant &value)
{
    QmlCall::setField(m_layerCues, i, field, value);
}

int CueListLogic::layerCount() const
{
    return m_layersModel ? QmlCall::rowCount(m_layersModel) : 0;
}

QJsonArray CueListLogic::editorLayers() const
{
    QJsonArray out;
    const int n = layerCount();
    for (int i = 0; i < n; ++i)
        out.append(
            QJsonObject::fromVariantMap(QmlCall::plain(QmlCall::row(m_layersModel, i)).toMap()));
    return out;
}

QString CueListLogic::editorMarkersText() const
{
    return markersText(arrayOf(QmlCall::get(tline(), "tlMarkers")));
}

void CueListLogic::pushCueHistory(const QString &key)
{
    QmlCall::call(history(), "pushCueHistory", {key.isEmpty() ? QVariant() : QVariant(key)});
}

void CueListLogic::pushLayerHistory()
{
    QmlCall::call(history(), "pushHistory");
}

void CueListLogic::schedulePrecache()
{
    QmlCall::call(onair(), "schedulePrecache");
}

void CueListLogic::bumpProgRev()
{
    QmlCall::bump(onair(), "progRev");
}

void CueListLogic::bumpCueRowRev()
{
    setCueRowRev(m_cueRowRev + 1);
}

void CueListLogic::bumpTl(const char *rev)
{
    QmlCall::bump(tline(), rev);
}

void CueListLogic::selectLayerInTl(int i)
{
    QmlCall::call(tline(), "selectLayer", {i});
}

void CueListLogic::showEdited()
{
    QmlCall::call(project(), "showEdited");
}

void CueListLogic::clearHistoryStacks()
{
    QObject *h = history();
    QmlCall::set(h, "undoStack", QStringList());
    QmlCall::set(h, "redoStack", QStringList());
    QmlCall::call(h, "histSync");
}

void CueListLogic::logLine(const QString &line) const
{
    qInfo("%s", qUtf8Printable(line));
}

bool CueListLogic::inEdit() const
{
    return QmlCall::truthy(QmlCall::get(m_cue, "editMode"));
}

bool CueListLogic::showLocked() const
{
    return QmlCall::truthy(QmlCall::get(m_win, "showLocked"));
}

bool CueListLogic::onAirIs(int i) const
{
    return i >= 0 && intOf(onair(), "progLayerCue") == i;
}

int CueListLogic::airDeck() const
{
    QObject *air = onair();
    if (QmlCall::truthy(QmlCall::get(air, "transitioning")))
        return intOf(air, "incoming", 0);
    return intOf(air, "live", 0);
}

bool CueListLogic::askOpen() const
{
    return QmlCall::truthy(QmlCall::get(project(), "tlAskOpen"));
}

QJSValue CueListLogic::continuationValue(Continuation followUp)
{
    auto *holder = new FollowUp(std::move(followUp), this);
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return QJSValue();
    QJSValue wrap =
        engine->evaluate(QStringLiteral("(function (o) { return function () { o.run(); }; })"));
    return wrap.call({engine->newQObject(holder)});
}

void CueListLogic::tlAskArm(const QString &reason, Continuation followUp)
{
    QObject *p = project();
    if (!p)
        return;
    if (qjsEngine(this)) {
        QmlCall::call(p, "tlAskArm", {reason, QVariant::fromValue(continuationValue(followUp))});
        return;
    }
    // Without a script engine (tests, native callers) the follow-up travels as an object with
    // a run() function.
    auto *holder = new FollowUp(std::move(followUp), this);
    QmlCall::call(p, "tlAskArm", {reason, QVariant::fromValue<QObject *>(holder)});
}

bool CueListLogic::orphanWork() const
{
    return tlOrphanWork();
}

bool CueListLogic::tlOrphanWork() const
{
    if (m_curCue != -1)
        return false;
    const QVariant has = QmlCall::get(m_cue, "editorHasContent");
    if (has.isValid())
        return QmlCall::truthy(has);
    const QJsonArray layers = editorLayers();
    for (const QJsonValue &l : layers)
        if (!textOf(l.toObject().value(kSrc)).isEmpty())
            return true;
    return false;
}

QString CueListLogic::cueLabel(int i) const
{
    if (const auto l = QmlCall::call(QmlCall::object(m_win, "fmt"), "cueLabel", {i}))
        return l->toString();
    return m_cueTabs.size() > 1 ? cueAddr(i)
                                : CueAddress::pad(cueAddr(i).section(QLatin1Char('-'), 1).toInt());
}

// Cue rows and layers.

QVariantMap CueListLogic::cueRowNew(const QVariant &ov)
{
    QJsonObject row;
    for (const CueSchema::Field &field : CueSchema::cueFields())
        row.insert(field.name, field.d);
    const QJsonObject o = objectOf(ov);
    for (auto it = o.begin(); it != o.end(); ++it)
        row.insert(it.key(), it.value());
    if (!o.contains(kTab))
        row.insert(kTab, cueViewTid());
    if (textOf(row.value(kCid)).isEmpty())
        row.insert(kCid, newCueId());
    return row.toVariantMap();
}

QString CueListLogic::newCueId() const
{
    return m_idSource ? m_idSource() : CueIdentity::generate();
}

int CueListLogic::cueById(const QVariant &id) const
{
    const QVariant p = QmlCall::plain(id);
    if (QmlCall::isNone(p))
        return -1;
    const QString want = JsConvert::text(QJsonValue::fromVariant(p));
    if (want.isEmpty())
        return -1;
    const int n = rowCount();
    for (int i = 0; i < n; ++i)
        if (textOf(fieldJson(i, kCid)) == want)
            return i;
    return -1;
}

void CueListLogic::cueEnsureIds()
{
    QSet<QString> seen;
    const int n = rowCount();
    for (int i = 0; i < n; ++i) {
        QString cid = textOf(fieldJson(i, kCid));
        if (cid.isEmpty() || seen.contains(cid)) {
            do
                cid = newCueId();
            while (seen.contains(cid));
            setField(i, kCid, cid);
        }
        seen.insert(cid);
    }
}

QVariantMap CueListLogic::cueRowFromSaved(const QVariant &pc, int i) const
{
    return CueSchema::cueRowFromSaved(QJsonValue::fromVariant(QmlCall::plain(pc)), i)
        .toVariantMap();
}

QVariantMap CueListLogic::cueRowToSaved(const QVariant &lc) const
{
    return CueSchema::object(CueSchema::cueRowToSaved(objectOf(lc))).toVariantMap();
}

QString CueListLogic::snapNormalized(const QVariant &s) const
{
    return CueSchema::snapNormalized(QmlCall::plain(s).toString());
}

QVariantMap CueListLogic::layerRowObj(const QVariant &s, int j) const
{
    return CueSchema::layerRowObj(QJsonValue::fromVariant(QmlCall::plain(s)), j).toVariantMap();
}

QString CueListLogic::snapshotLayers() const
{
    return CueSchema::layersText(editorLayers());
}

QString CueListLogic::snapshotLayersSaved() const
{
    const QString snap = snapshotLayers();
    QObject *midi = QmlCall::object(m_win, "midi");
    const QJsonObject ov = objectOf(QmlCall::get(midi, "liveOv"));
    if (ov.isEmpty())
        return snap;
    QString key;
    if (const auto k = QmlCall::call(midi, "liveCueKey"))
        key = k->toString();
    else if (isRow(m_curCue)) {
        key = textOf(fieldJson(m_curCue, kCid));
        if (key.isEmpty())
            key = QStringLiteral("#%1").arg(m_curCue);
    }
    if (QmlCall::get(midi, "liveOvCue").toString() != key)
        return snap;
    return CueSnapshot::takeBackLive(snap, ov);
}

void CueListLogic::applyLayersToModel(const QVariant &a, bool keepSel)
{
    const bool diag = QmlCall::truthy(QmlCall::get(QmlCall::object(m_win, "config"), "diagLog"));
    QElapsedTimer clock;
    clock.start();
    const QJsonArray list = arrayOf(a);
    QVariantList rows;
    for (qsizetype j = 0; j < list.size(); ++j)
        rows.append(CueSchema::layerRowObj(list.at(j), int(j)).toVariantMap());
    const qint64 built = clock.elapsed();
    QmlCall::call(m_layersModel, "applyRows", {QVariant(rows)});
    const qint64 applied = clock.elapsed();
    QObject *tl = tline();
    if (rows.isEmpty()) {
        QmlCall::set(tl, "selectedLayer", -1);
        QmlCall::set(tl, "layerMultiSel", QVariantList());
        QmlCall::set(tl, "layerAnchor", -1);
        bumpTl("layRev");
        QmlCall::bump(QmlCall::object(m_cue, "effects"), "fxStructRev");
        return;
    }
    const int sel = intOf(tl, "selectedLayer");
    const int pick = keepSel && sel >= 0 && sel < rows.size() ? sel : 0;
    QmlCall::set(tl, "selectedLayer", pick);
    QmlCall::call(tl, "renumberLayers");
    const qint64 renumbered = clock.elapsed();
    bumpTl("layRev");
    QmlCall::bump(QmlCall::object(m_cue, "effects"), "fxStructRev");
    const qint64 bumped = clock.elapsed();
    selectLayerInTl(pick);
    if (diag)
        logLine(QStringLiteral("[load] layers %1: build %2 ms, apply %3 ms, renumber %4 ms, "
                               "revision %5 ms, select %6 ms")
                    .arg(rows.size())
                    .arg(built)
                    .arg(applied - built)
                    .arg(renumbered - applied)
                    .arg(bumped - renumbered)
                    .arg(clock.elapsed() - bumped));
}

void CueListLogic::loadLayersFromArr(const QVariant &a)
{
    if (arrayOf(a).isEmpty())
        return;
    applyLayersToModel(a, true);
}

void CueListLogic::insertLayerObjs(const QVariant &list, int aboveIdx)
{
    insertLayerObjsAt(list, aboveIdx >= 0 && aboveIdx < layerCount() ? aboveIdx : 0);
}

void CueListLogic::insertLayerObjsAt(const QVariant &list, int at)
{
    const QJsonArray items = arrayOf(list);
    if (items.isEmpty())
        return;
    pushLayerHistory();
    at = std::clamp(at, 0, layerCount());
    QObject *tl = tline();
    int n = 0;
    for (const QJsonValue &item : items) {
        if (item.isNull() || item.isUndefined())
            continue;
        QJsonObject o = item.toObject();
        const QString lid = textOf(o.value(kLid));
        if (!lid.isEmpty()) {
            bool taken = false;
            if (const auto t = QmlCall::call(tl, "layerLidTaken", {lid, -1}))
                taken = t->toBool();
            else
                for (const QJsonValue &l : editorLayers())
                    taken = taken || textOf(l.toObject().value(kLid)) == lid;
            if (taken)
                o.insert(kLid, QString());
        }
        QmlCall::insertRow(m_layersModel, at + n, CueSchema::layerRowObj(o, at + n).toVariantMap());
        ++n;
    }
    if (n == 0)
        return;
    QmlCall::call(tl, "renumberLayers");
    bumpTl("layRev");
    selectLayerInTl(at);
    QVariantList multi;
    for (int k = 0; k < n; ++k)
        multi.append(at + k);
    QmlCall::set(tl, "layerMultiSel", multi);
    QmlCall::set(tl, "layerAnchor", at);
    bumpTl("layRev");
}

void CueListLogic::insertLayerObj(const QVariant &o, int aboveIdx)
{
    const QVariant p = QmlCall::plain(o);
    if (QmlCall::isNone(p))
        return;
    QJsonObject obj = objectOf(p);
    const QString lid = textOf(obj.value(kLid));
    QObject *tl = tline();
    if (!lid.isEmpty()) {
        bool taken = false;
        if (const auto t = QmlCall::call(tl, "layerLidTaken", {lid, -1}))
            taken = t->toBool();
        else
            for (const QJsonValue &l : editorLayers())
                taken = taken || textOf(l.toObject().value(kLid)) == lid;
        if (taken)
            obj.insert(kLid, QString());
    }
    pushLayerHistory();
    const int at = aboveIdx >= 0 && aboveIdx < layerCount() ? aboveIdx : 0;
    QmlCall::insertRow(m_layersModel, at, CueSchema::layerRowObj(obj, at).toVariantMap());
    QmlCall::call(tl, "renumberLayers");
    QmlCall::set(tl, "selectedLayer", at);
    bumpTl("layRev");
    selectLayerInTl(at);
}

static bool isClipField(const QString &field)
{
    static const QStringList clipFields{
        QStringLiteral("src"),       QStringLiteral("clipName"), QStringLiteral("start"),
        QStringLiteral("len"),       QStringLiteral("sourceIn"), QStringLiteral("speed"),
        QStringLiteral("loop"),      QStringLiteral("fadeIn"),   QStringLiteral("fadeOut"),
        QStringLiteral("audioSrc"),  QStringLiteral("aStart"),   QStringLiteral("aLen"),
        QStringLiteral("aSourceIn"), QStringLiteral("px"),       QStringLiteral("py"),
        QStringLiteral("sx"),        QStringLiteral("sy"),       QStringLiteral("rot"),
        QStringLiteral("anchorX"),   QStringLiteral("anchorY"),  QStringLiteral("link"),
        QStringLiteral("op"),        QStringLiteral("blend"),    QStringLiteral("cropL"),
        QStringLiteral("cropT"),     QStringLiteral("cropR"),    QStringLiteral("cropB"),
        QStringLiteral("feaOn"),     QStringLiteral("feaL"),     QStringLiteral("feaT"),
        QStringLiteral("feaR"),      QStringLiteral("feaB"),     QStringLiteral("cpOn"),
        QStringLiteral("cp0x"),      QStringLiteral("cp0y"),     QStringLiteral("cp1x"),
        QStringLiteral("cp1y"),      QStringLiteral("cp2x"),     QStringLiteral("cp2y"),
        QStringLiteral("cp3x"),      QStringLiteral("cp3y"),     QStringLiteral("keys"),
        QStringLiteral("fx"),        QStringLiteral("fxOn"),     QStringLiteral("volume"),
        QStringLiteral("audioOn")};
    return clipFields.contains(field);
}

QVariant CueListLogic::selLayerAudio(const QString &field, const QVariant &def) const
{
    const int sel = intOf(tline(), "selectedLayer");
    if (sel < 0 || sel >= layerCount())
        return def;
    QVariant v;
    if (isClipField(field)) {
        if (const auto got = QmlCall::call(tline(), "visGet", {sel, field}))
            v = QmlCall::plain(*got);
        else
            v = QmlCall::row(m_layersModel, sel).value(field);
    } else {
        v = QmlCall::row(m_layersModel, sel).value(field);
    }
    return QmlCall::isNone(v) ? def : v;
}

void CueListLogic::setLayerAudio(const QString &field, const QVariant &v)
{
    QObject *tl = tline();
    const int sel = intOf(tl, "selectedLayer");
    if (sel < 0 || sel >= layerCount())
        return;
    if (QmlCall::truthy(QmlCall::row(m_layersModel, sel).value(QStringLiteral("locked"))))
        return;
    if (isClipField(field) && QmlCall::call(tl, "visSet", {sel, QVariantMap{{field, v}}}))
        ;
    else
        QmlCall::setField(m_layersModel, sel, field, v);
    bumpTl("layRev");
}

bool CueListLogic::layerHasSrc() const
{
    const int sel = intOf(tline(), "selectedLayer");
    if (sel < 0 || sel >= layerCount())
        return false;
    return !QmlCall::row(m_layersModel, sel).value(kSrc).toString().isEmpty();
}

void CueListLogic::toggleAudioLink()
{
    const int sel = intOf(tline(), "selectedLayer");
    if (sel < 0 || sel >= layerCount())
        return;
    const QJsonObject l =
        QJsonObject::fromVariantMap(QmlCall::plain(QmlCall::row(m_layersModel, sel)).toMap());
    if (JsConvert::truthy(l.value(QStringLiteral("locked"))))
        return;
    pushLayerHistory();
    const bool linked = JsConvert::truthy(l.value(QStringLiteral("audioLinked")));
    if (linked && !(num(l.value(QStringLiteral("aLen"))) > 0)) {
        QmlCall::setField(m_layersModel, sel, QStringLiteral("aStart"),
                          num(l.value(QStringLiteral("start"))));
        QmlCall::setField(m_layersModel, sel, QStringLiteral("aLen"),
                          num(l.value(QStringLiteral("len"))));
        QmlCall::setField(m_layersModel, sel, QStringLiteral("aSourceIn"),
                          num(l.value(QStringLiteral("sourceIn"))));
    }
    QmlCall::setField(m_layersModel, sel, QStringLiteral("audioLinked"), !linked);
    bumpTl("layRev");
}

bool CueListLogic::layerHasMedia(int i) const
{
    if (i < 0 || i >= layerCount())
        return false;
    const QVariantMap rowMap = QmlCall::plain(QmlCall::row(m_layersModel, i)).toMap();
    const QJsonObject l = QJsonObject::fromVariantMap(rowMap);
    if (JsConvert::truthy(l.value(QStringLiteral("adj"))) ||
        !textOf(l.value(QStringLiteral("audioSrc"))).isEmpty())
        return true;
    if (const auto clips = QmlCall::call(tline(), "clipsOf", {rowMap})) {
        for (const QVariant &c : QmlCall::list(*clips))
            if (!QmlCall::plain(c).toMap().value(kSrc).toString().isEmpty())
                return true;
        return false;
    }
    if (!textOf(l.value(kSrc)).isEmpty())
        return true;
    for (const QJsonValue &c : arrayOf(l.value(kClips).toString()))
        if (!textOf(c.toObject().value(kSrc)).isEmpty())
            return true;
    return false;
}

bool CueListLogic::selHasMedia() const
{
    return layerHasMedia(intOf(tline(), "selectedLayer"));
}

// Cue tabs and addresses.

int CueListLogic::tabIndexOfText(const QString &tid) const
{
    for (qsizetype t = 0; t < m_cueTabs.size(); ++t)
        if (m_cueTabs.at(t).toMap().value(kTid).toString() == tid)
            return int(t);
    return -1;
}

int CueListLogic::cueTabCount() const
{
    return int(m_cueTabs.size());
}

QVariant CueListLogic::cueTabIdAt(int ti) const
{
    if (ti < 0 || ti >= m_cueTabs.size())
        return QVariant::fromValue(nullptr);
    return m_cueTabs.at(ti).toMap().value(kTid).toString();
}

int CueListLogic::cueTabIndexOf(const QVariant &tid) const
{
    const QVariant p = QmlCall::plain(tid);
    return tabIndexOfText(QmlCall::isNone(p) ? QString()
                                             : JsConvert::text(QJsonValue::fromVariant(p)));
}

QString CueListLogic::cueTabName(int ti) const
{
    return ti >= 0 && ti < m_cueTabs.size() ? m_cueTabs.at(ti).toMap().value(kName).toString()
                                            : QString();
}

QString CueListLogic::cueTabOf(int i) const
{
    if (!isRow(i))
        return {};
    // Addresses walk the list per row; texts are read without a JSON conversion.
    const QVariant tab = QmlCall::row(m_layerCues, i).value(kTab);
    return tab.typeId() == QMetaType::QString ? tab.toString() : textOf(fieldJson(i, kTab));
}

int CueListLogic::cueTabNumOf(int i) const
{
    const int t = tabIndexOfText(cueTabOf(i));
    return t < 0 ? 1 : t + 1;
}

QString CueListLogic::cueAddr(int i) const
{
    if (!isRow(i))
        return {};
    const QString tab = cueTabOf(i);
    int n = 0;
    for (int r = 0; r <= i; ++r)
        if (cueTabOf(r) == tab)
            ++n;
    return CueAddress::format(cueTabNumOf(i), n);
}

QString CueListLogic::cueViewTid() const
{
    if (tabIndexOfText(m_viewTab) >= 0)
        return m_viewTab;
    return m_cueTabs.isEmpty() ? QString() : m_cueTabs.first().toMap().value(kTid).toString();
}

bool CueListLogic::cueInView(int i) const
{
    return isRow(i) && cueTabOf(i) == cueViewTid();
}

QString CueListLogic::cueNameAt(int i) const
{
    return isRow(i) ? textOf(fieldJson(i, kName)) : QString();
}

int CueListLogic::cueByAddr(double t, double n) const
{
    const double tr = JsConvert::round(t);
    const double nr = JsConvert::round(n);
    if (!(tr >= 1 && tr <= m_cueTabs.size()) || !(nr >= 1))
        return -1;
    const QString tid = m_cueTabs.at(int(tr) - 1).toMap().value(kTid).toString();
    const int rows = rowCount();
    int count = 0;
    for (int r = 0; r < rows; ++r) {
        if (cueTabOf(r) == tid && ++count == nr)
            return r;
    }
    return -1;
}

int CueListLogic::cueByNum(double n) const
{
    return cueByAddr(1, n);
}

int CueListLogic::cueByAddrText(const QString &address) const
{
    const auto a = CueAddress::parse(address);
    return a ? cueByAddr(a->first, a->second) : -1;
}

int CueListLogic::cueTabCueCount(int ti) const
{
    if (ti < 0 || ti >= m_cueTabs.size())
        return 0;
    const QString tid = m_cueTabs.at(ti).toMap().value(kTid).toString();
    int n = 0;
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r)
        n += cueTabOf(r) == tid ? 1 : 0;
    return n;
}

bool CueListLogic::cueTabTcOn(int ti) const
{
    return ti >= 0 && ti < m_cueTabs.size() && m_cueTabs.at(ti).toMap().value(kTc).toBool();
}

bool CueListLogic::cueTidTcOn(const QVariant &tid) const
{
    return cueTabTcOn(cueTabIndexOf(tid));
}

QVariantList CueListLogic::cueTcIdleTabs() const
{
    QVariantList out;
    const int rows = rowCount();
    for (qsizetype t = 0; t < m_cueTabs.size(); ++t) {
        if (cueTabTcOn(int(t)))
            continue;
        const QString tid = m_cueTabs.at(t).toMap().value(kTid).toString();
        for (int r = 0; r < rows; ++r) {
            if (textOf(fieldJson(r, kTab)) == tid && JsConvert::truthy(fieldJson(r, kEn)) &&
                num(fieldJson(r, kTimecode)) > 0) {
                out.append(int(t) + 1);
                break;
            }
        }
    }
    return out;
}

int CueListLogic::cueTabAdd(const QVariant &name)
{
    pushCueHistory();
    const QVariant p = QmlCall::plain(name);
    const QString text =
        QmlCall::isNone(p) ? QString() : JsConvert::text(QJsonValue::fromVariant(p));
    QVariantList tabs = m_cueTabs;
    tabs.append(QVariantMap{{kTid, newCueId()}, {kName, cutText(text, 40)}, {kTc, false}});
    setCueTabs(tabs);
    showEdited();
    return int(tabs.size()) - 1;
}

bool CueListLogic::cueTabRename(int ti, const QVariant &name)
{
    if (ti < 0 || ti >= m_cueTabs.size())
        return false;
    pushCueHistory();
    QVariantList tabs = m_cueTabs;
    QVariantMap tab = tabs.at(ti).toMap();
    tab.insert(kName, cutText(JsConvert::text(QJsonValue::fromVariant(QmlCall::plain(name))), 40));
    tabs[ti] = tab;
    setCueTabs(tabs);
    showEdited();
    return true;
}

bool CueListLogic::cueTabSetTc(int ti, const QVariant &on)
{
    if (ti < 0 || ti >= m_cueTabs.size())
        return false;
    pushCueHistory();
    QVariantList tabs = m_cueTabs;
    QVariantMap tab = tabs.at(ti).toMap();
    tab.insert(kTc, QmlCall::truthy(on));
    tabs[ti] = tab;
    setCueTabs(tabs);
    showEdited();
    return true;
}

bool CueListLogic::cueTabMove(int from, int to)
{
    const int n = int(m_cueTabs.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return false;
    pushCueHistory();
    QVariantList tabs = m_cueTabs;
    tabs.move(from, to);
    setCueTabs(tabs);
    showEdited();
    return true;
}

bool CueListLogic::cueTabRemove(int ti)
{
    if (ti < 0 || ti >= m_cueTabs.size() || m_cueTabs.size() <= 1)
        return false;
    pushCueHistory();
    const QString tid = m_cueTabs.at(ti).toMap().value(kTid).toString();
    {
        Suspension hold(history());
        for (int r = rowCount() - 1; r >= 0; --r)
            if (cueTabOf(r) == tid)
                removeLayerCue(r);
    }
    QVariantList tabs = m_cueTabs;
    tabs.removeAt(ti);
    setCueTabs(tabs);
    if (tabIndexOfText(m_viewTab) < 0) {
        const int show = std::min<int>(ti, int(tabs.size()) - 1);
        setViewTab(tabs.at(show).toMap().value(kTid).toString());
    }
    showEdited();
    return true;
}

void CueListLogic::cueEnsureTabs()
{
    if (m_cueTabs.isEmpty())
        setCueTabs({QVariantMap{{kTid, QString()}, {kName, QString()}, {kTc, false}}});
    const QString first = m_cueTabs.first().toMap().value(kTid).toString();
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r)
        if (tabIndexOfText(cueTabOf(r)) < 0)
            setField(r, kTab, first);
    if (tabIndexOfText(m_viewTab) < 0) {
        // Putting the first tab on view is a repair, not the operator's tap: the selection
        // stays.
        m_viewTab = first;
        emit viewTabChanged();
    }
}

// Selection.

QVariantList CueListLogic::selCuesOrCtx(int ctxIdx) const
{
    if (m_cueMultiSel.size() > 1)
        return cueMultiSel();
    if (isRow(ctxIdx))
        return {ctxIdx};
    return {};
}

void CueListLogic::selectCueClick(int i, int mods)
{
    QmlCall::set(QmlCall::object(m_win, "clipboard"), "selKind", QStringLiteral("cue"));
    if (mods & Qt::ShiftModifier) {
        const int anchor = m_cueAnchor >= 0 ? m_cueAnchor : (m_selCue >= 0 ? m_selCue : i);
        const QString tab = cueTabOf(i);
        QVariantList sel;
        for (int r = std::min(anchor, i); r <= std::max(anchor, i); ++r)
            if (isRow(r) && cueTabOf(r) == tab)
                sel.append(r);
        setCueMultiSel(sel);
        setSelCue(i);
        return;
    }
    if (mods & Qt::ControlModifier) {
        QList<int> next = m_cueMultiSel;
        if (next.contains(i))
            next.removeAll(i);
        else
            next.append(i);
        QVariantList sel;
        for (int r : next)
            sel.append(r);
        setCueMultiSel(sel);
        setSelCue(i);
        setCueAnchor(i);
        return;
    }
    setCueMultiSel({i});
    setSelCue(i);
    setCueAnchor(i);
}

int CueListLogic::selectAllCues()
{
    const QString tid = cueViewTid();
    QVariantList sel;
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r)
        if (cueTabOf(r) == tid)
            sel.append(r);
    if (sel.isEmpty())
        return 0;
    QmlCall::set(QmlCall::object(m_win, "clipboard"), "selKind", QStringLiteral("cue"));
    setCueMultiSel(sel);
    if (!sel.contains(m_selCue))
        setSelCue(sel.first().toInt());
    setCueAnchor(m_selCue);
    return int(sel.size());
}

void CueListLogic::expandSelectedCues(int ctxIdx, bool expand)
{
    for (const QVariant &v : selCuesOrCtx(ctxIdx))
        if (isRow(v.toInt()))
            setField(v.toInt(), QStringLiteral("collapsed"), !expand);
}

// Rows.

void CueListLogic::remapNextCue(const std::function<int(int)> &map)
{
    bool changed = false;
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r) {
        const QJsonValue v = fieldJson(r, kNextCue);
        if (v.isUndefined() || v.isNull())
            continue;
        const int old = int(num(v, -1));
        if (old < 0)
            continue;
        const int next = map(old);
        if (next != old) {
            setField(r, kNextCue, next);
            changed = true;
        }
    }
    if (changed)
        bumpCueRowRev();
}

void CueListLogic::remapNextCueRows(const QJSValue &mapFn)
{
    if (!mapFn.isCallable())
        return;
    QJSValue fn = mapFn;
    remapNextCue([&fn](int old) {
        const QJSValue r = fn.call({QJSValue(old)});
        return r.isNumber() ? int(r.toNumber()) : old;
    });
}

void CueListLogic::remapPositions(const std::function<int(int)> &map, bool includeSel)
{
    QObject *air = onair();
    for (const char *name : {"progLayerCue", "deck0NextCue", "deck1NextCue"}) {
        const QVariant v = QmlCall::get(air, name);
        if (v.isValid())
            QmlCall::set(air, name, map(v.toInt()));
    }
    setCurCue(map(m_curCue));
    if (includeSel)
        setSelCue(map(m_selCue));
}

int CueListLogic::adjIdxAfterMove(int idx, int from, int to)
{
    return CueIndexRules::afterMove(idx, from, to);
}

void CueListLogic::insertRowAt(int at, const QVariantMap &srcRow)
{
    QJsonObject o = QJsonObject::fromVariantMap(srcRow);
    QJsonObject copy;
    for (const CueSchema::Field &field : CueSchema::cueFields())
        if (o.contains(field.name))
            copy.insert(field.name, o.value(field.name));
    copy.remove(kCid);
    copy.remove(QStringLiteral("num"));
    copy.insert(QStringLiteral("collapsed"), true);
    if (textOf(copy.value(kName)).isEmpty())
        copy.insert(kName, QStringLiteral("CUE"));
    if (!(num(copy.value(kDur)) != 0))
        copy.insert(kDur, 30);
    if (!copy.contains(kTab) || copy.value(kTab).isNull())
        copy.remove(kTab);
    QmlCall::insertRow(m_layerCues, at, cueRowNew(copy.toVariantMap()));
}

void CueListLogic::insertLayerCueAt(int at, const QVariant &src)
{
    const QVariant p = QmlCall::plain(src);
    if (QmlCall::isNone(p))
        return;
    pushCueHistory();
    const int rows = rowCount();
    at = std::clamp(at, 0, rows);
    insertRowAt(at, p.toMap());
    auto shift = [at](int idx) { return CueIndexRules::afterInsert(idx, at); };
    QObject *air = onair();
    for (const char *name : {"progLayerCue", "deck0NextCue", "deck1NextCue"}) {
        const QVariant v = QmlCall::get(air, name);
        if (v.isValid())
            QmlCall::set(air, name, shift(v.toInt()));
    }
    remapNextCue(shift);
    setCurCue(shift(m_curCue));
    setSelCue(at);
    bumpProgRev();
    schedulePrecache();
}

void CueListLogic::insertLayerCueAfter(int i, const QVariant &src)
{
    insertLayerCueAt(isRow(i) ? i + 1 : rowCount(), src);
}

void CueListLogic::duplicateLayerCue(int i)
{
    if (isRow(i))
        insertLayerCueAfter(i, row(i));
}

void CueListLogic::duplicateSelectedCues(int ctxIdx)
{
    QList<int> rows;
    for (const QVariant &v : selCuesOrCtx(ctxIdx))
        rows.append(v.toInt());
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    if (rows.isEmpty())
        return;
    pushCueHistory();
    {
        Suspension hold(history());
        for (int r : rows)
            if (isRow(r))
                insertLayerCueAfter(r, row(r));
    }
    setCueMultiSel({});
    setCueAnchor(-1);
}

void CueListLogic::pasteCueRows(int idx, const QVariant &rows)
{
    const QString tid = cueViewTid();
    if (isRow(idx) && cueTabOf(idx) == tid) {
        pasteCueRowsAt(rows, idx + 1);
        return;
    }
    int last = -1;
    const int n = rowCount();
    for (int r = 0; r < n; ++r)
        if (cueTabOf(r) == tid)
            last = r;
    pasteCueRowsAt(rows, last >= 0 ? last + 1 : n);
}

void CueListLogic::pasteCueRowsAt(const QVariant &rows, int at)
{
    const QVariantList list = QmlCall::list(QmlCall::plain(rows));
    if (list.isEmpty())
        return;
    pushCueHistory();
    const QString tid = cueViewTid();
    {
        Suspension hold(history());
        int k = 0;
        for (const QVariant &r : list) {
            QVariantMap m = QmlCall::plain(r).toMap();
            m.insert(kTab, tid);
            insertLayerCueAt(at + k, m);
            ++k;
        }
    }
    setCueMultiSel({});
    setCueAnchor(-1);
}

void CueListLogic::moveLayerCueTo(int from, int to)
{
    if (!isRow(from) || !isRow(to) || from == to)
        return;
    pushCueHistory();
    QmlCall::call(m_layerCues, "move", {from, to, 1});
    auto map = [from, to](int idx) { return CueIndexRules::afterMove(idx, from, to); };
    remapPositions(map, true);
    remapNextCue(map);
    bumpProgRev();
    schedulePrecache();
}

void CueListLogic::moveSelectedCuesTo(int grabbed, int target)
{
    if (m_cueMultiSel.size() <= 1 || !m_cueMultiSel.contains(grabbed)) {
        moveLayerCueTo(grabbed, target);
        return;
    }
    const int rows = rowCount();
    const auto order = CueIndexRules::blockOrder(rows, m_cueMultiSel, grabbed, target);
    if (!order)
        return;
    pushCueHistory();
    QList<QVariantMap> copies;
    for (int r = 0; r < rows; ++r)
        copies.append(row(r));
    QVariantList next;
    for (int old : *order)
        next.append(copies.at(old));
    QmlCall::call(m_layerCues, "applyRows", {QVariant(next)});
    const QList<int> newOf = CueIndexRules::newIndexOf(*order);
    auto map = [&newOf](int idx) { return idx >= 0 && idx < newOf.size() ? newOf.at(idx) : -1; };
    remapNextCue(map);
    remapPositions(map, true);
    QVariantList sel;
    for (int r : m_cueMultiSel)
        sel.append(map(r));
    setCueMultiSel(sel);
    setCueAnchor(m_curCue >= 0 ? m_curCue : -1);
    bumpProgRev();
    schedulePrecache();
}

void CueListLogic::removeRowNoStep(int i)
{
    auto map = [i](int idx) { return CueIndexRules::afterRemove(idx, i); };
    remapPositions(map, true);
    QmlCall::removeRow(m_layerCues, i);
    remapNextCue(map);
    const int rows = rowCount();
    if (m_curCue >= rows)
        setCurCue(-1);
    if (m_selCue >= rows)
        setSelCue(-1);
}

void CueListLogic::removeLayerCue(int i)
{
    if (!isRow(i))
        return;
    pushCueHistory();
    removeRowNoStep(i);
    bumpProgRev();
    schedulePrecache();
}

void CueListLogic::removeSelectedCues()
{
    QList<int> rows = m_cueMultiSel;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty() && m_selCue >= 0)
        rows.append(m_selCue);
    if (rows.isEmpty())
        return;
    pushCueHistory();
    for (int r : rows)
        if (isRow(r))
            removeRowNoStep(r);
    // One refresh for the whole removal: the cue on air may now stand elsewhere.
    bumpProgRev();
    schedulePrecache();
    setCueMultiSel({});
    setCueAnchor(-1);
    const int n = rowCount();
    if (m_curCue >= n)
        setCurCue(-1);
    if (m_selCue >= n)
        setSelCue(-1);
}

// Fields.

void CueListLogic::setCueDur(int i, double v)
{
    // A length that is no finite number would not survive the show file.
    if (!isRow(i) || std::isinf(v))
        return;
    if (!(v >= 0.1))
        v = 0.1;
    const double stored = num(fieldJson(i, kDur), 0);
    if (stored != v)
        pushCueHistory(QStringLiteral("len:%1").arg(i));
    setField(i, kDur, v);
    if (i == m_curCue && inEdit()) {
        QmlCall::set(m_cue, "tlDuration", v);
        QmlCall::set(m_cue, "tlDurationAuto", false);
        if (QmlCall::get(m_cue, "playhead").toDouble() > v)
            QmlCall::set(m_cue, "playhead", v);
    }
    if (onAirIs(i))
        QmlCall::set(onair(), airDeck() == 1 ? "deck1Len" : "deck0Len", v);
    bumpCueRowRev();
    schedulePrecache();
}

void CueListLogic::setCueField(int i, const QString &field, const QVariant &v)
{
    if (!isRow(i))
        return;
    const QVariant value = QmlCall::plain(v);
    const QJsonValue now = fieldJson(i, field);
    if (CueSchema::text(now) == CueSchema::text(QJsonValue::fromVariant(value)))
        return;
    pushCueHistory(field + QLatin1Char(':') + QString::number(i));
    setField(i, field, value);
    if (field == kOnEnd || field == kNextCue)
        syncLiveOnEnd(i);
    bumpCueRowRev();
}

void CueListLogic::syncLiveOnEnd(int i)
{
    if (!isRow(i) || !onAirIs(i))
        return;
    const QJsonObject o = rowJson(i);
    const QJsonValue end = o.value(kOnEnd);
    const QJsonValue next = o.value(kNextCue);
    const int endMode = end.isUndefined() || end.isNull() ? 1 : int(num(end, 1));
    const int nextCue = next.isUndefined() || next.isNull() ? -1 : int(num(next, -1));
    QObject *air = onair();
    const bool deck1 = airDeck() == 1;
    QmlCall::set(air, deck1 ? "deck1OnEnd" : "deck0OnEnd", endMode);
    QmlCall::set(air, deck1 ? "deck1NextCue" : "deck0NextCue", nextCue);
    schedulePrecache();
}

QString CueListLogic::cleanNote(const QString &s)
{
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    QString out = s;
    out.replace(breaks, QStringLiteral(" "));
    return cutText(out.trimmed(), noteMax);
}

bool CueListLogic::setCueNote(int i, const QVariant &s)
{
    if (!isRow(i))
        return false;
    const QVariant p = QmlCall::plain(s);
    const QString note =
        cleanNote(QmlCall::isNone(p) ? QString() : JsConvert::text(QJsonValue::fromVariant(p)));
    if (note == textOf(fieldJson(i, QStringLiteral("note"))))
        return false;
    pushCueHistory();
    setField(i, QStringLiteral("note"), note);
    bumpCueRowRev();
    return true;
}

QVariantList CueListLogic::noteFeed(int maxN, const QVariant &pastNArg)
{
    int pastN = 1;
    const QVariant pp = QmlCall::plain(pastNArg);
    if (!QmlCall::isNone(pp))
        pastN = std::max(0, int(pp.toDouble()));
    QObject *air = onair();
    const double pos = intOf(air, "live", 0) == 0 ? QmlCall::get(air, "deck0Ph").toDouble()
                                                  : QmlCall::get(air, "deck1Ph").toDouble();
    auto markersOf = [this](int ci) {
        QList<QJsonObject> out;
        for (const QJsonValue &m : arrayOf(textOf(fieldJson(ci, kMarkers))))
            if (m.isObject())
                out.append(m.toObject());
        std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return num(a.value(QStringLiteral("t"))) < num(b.value(QStringLiteral("t")));
        });
        return out;
    };
    struct Entry {
        QVariantMap m;
        bool past;
    };
    QList<Entry> feed;
    auto entry = [](int ci, const QJsonObject &m, double delta, bool cur, bool past) {
        return QVariantMap{{QStringLiteral("ci"), ci},
                           {kName, textOf(m.value(kName))},
                           {QStringLiteral("note"), textOf(m.value(QStringLiteral("note")))},
                           {QStringLiteral("col"), num(m.value(QStringLiteral("col")), 0)},
                           {QStringLiteral("t"), num(m.value(QStringLiteral("t")))},
                           {QStringLiteral("delta"), delta},
                           {QStringLiteral("cur"), cur},
                           {QStringLiteral("past"), past}};
    };
    const int prog = intOf(air, "progLayerCue");
    int first = -1;
    if (isRow(prog)) {
        for (const QJsonObject &m : markersOf(prog)) {
            const double delta = num(m.value(QStringLiteral("t"))) - pos;
            feed.append({entry(prog, m, delta, true, delta < -0.25), delta < -0.25});
        }
        const QJsonObject o = rowJson(prog);
        const int end = int(num(o.value(kOnEnd), 1));
        if (end == 4) {
            const int n = int(num(o.value(kNextCue), -1));
            first = n >= 0 ? n : -1;
        } else if (end == 3) {
            const auto n = QmlCall::call(air, "cueNextOn", {prog});
            first = n ? n->toInt() : -1;
        }
    } else if (rowCount() > 0) {
        const QString tid = cueViewTid();
        const int rows = rowCount();
        for (int r = 0; r < rows && first < 0; ++r)
            if (cueTabOf(r) == tid && JsConvert::truthy(fieldJson(r, kEn)))
                first = r;
    }
    if (isRow(first)) {
        const int rows = rowCount();
        for (int r = first; r < rows && r < first + 12 && feed.size() < maxN + 8; ++r) {
            if (!JsConvert::truthy(fieldJson(r, kEn)))
                continue;
            for (const QJsonObject &m : markersOf(r))
                feed.append({entry(r, m, 0, false, false), false});
        }
    }
    feed.erase(std::remove_if(feed.begin(), feed.end(),
                              [](const Entry &e) {
                                  return e.past &&
                                         e.m.value(QStringLiteral("delta")).toDouble() <= -1.0;
                              }),
               feed.end());
    qsizetype f = 0;
    while (f < feed.size() && feed.at(f).past)
        ++f;
    QVariantList out;
    for (qsizetype k = std::max<qsizetype>(0, f - pastN); k < feed.size() && out.size() < maxN; ++k)
        out.append(feed.at(k).m);
    return out;
}

// Editor and cue.

QString CueListLogic::cueAutoName() const
{
    if (layerCount() > 0) {
        const QString clip =
            QmlCall::row(m_layersModel, 0).value(QStringLiteral("clipName")).toString();
        if (!clip.isEmpty())
            return clip;
    }
    return QStringLiteral("CUE %1").arg(cueTabCueCount(tabIndexOfText(cueViewTid())) + 1);
}

static double viewLength(QObject *air, QObject *cue)
{
    if (const auto v = QmlCall::call(air, "viewLen"))
        return v->toDouble();
    return QmlCall::get(cue, "tlDuration").toDouble();
}

void CueListLogic::saveLayerCue()
{
    QVariantMap ov{{kName, cueAutoName()},
                   {kSnap, snapshotLayers()},
                   {kDur, viewLength(onair(), m_cue)},
                   {kNl, layerCount()},
                   {kMarkers, editorMarkersText()}};
    QmlCall::insertRow(m_layerCues, rowCount(), cueRowNew(ov));
    const int at = rowCount() - 1;
    setCurCue(at);
    autoCueThumb(at);
    schedulePrecache();
}

void CueListLogic::updateLayerCue(int i)
{
    if (!isRow(i))
        return;
    pushCueHistory();
    {
        Suspension hold(history());
        setField(i, kSnap, snapshotLayersSaved());
        setCueDur(i, viewLength(onair(), m_cue));
    }
    setField(i, kNl, layerCount());
    setField(i, kMarkers, editorMarkersText());
    autoCueThumb(i);
    bumpCueRowRev();
    schedulePrecache();
}

bool CueListLogic::cueDirty() const
{
    if (!isRow(m_curCue) || layerCount() == 0)
        return false;
    const QJsonObject o = rowJson(m_curCue);
    if (CueSchema::stripReloadMarks(textOf(o.value(kSnap))) !=
        CueSchema::stripReloadMarks(snapshotLayersSaved()))
        return true;
    const QString stored = o.contains(kMarkers) ? textOf(o.value(kMarkers)) : QStringLiteral("[]");
    if (markersCanonical(stored) != editorMarkersText())
        return true;
    QObject *air = onair();
    if (!inEdit()) {
        const int prog = intOf(air, "progLayerCue");
        if (QmlCall::truthy(QmlCall::get(air, "transitioning")) || (prog >= 0 && prog != m_curCue))
            return false;
    }
    return std::fabs(num(o.value(kDur), 0) - viewLength(air, m_cue)) > 0.001;
}

QString CueListLogic::cueDirtyDetail() const
{
    if (!isRow(m_curCue))
        return QStringLiteral("(no cue in the editor)");
    return CueSnapshot::dirtyDetail(textOf(fieldJson(m_curCue, kSnap)), snapshotLayersSaved());
}

void CueListLogic::setEditorDuration(double dur, bool autoOn)
{
    QmlCall::set(m_cue, "tlDuration", dur);
    QmlCall::set(m_cue, "tlDurationAuto", autoOn);
}

bool CueListLogic::recallLayerCue(int i, bool noAsk)
{
    if (!isRow(i))
        return false;
    if (const auto why = QmlCall::call(m_editRules, "whyNot", {i})) {
        if (!why->toString().isEmpty()) {
            QmlCall::call(m_editRules, "refuse", {why->toString()});
            return false;
        }
    }
    if (!noAsk && orphanWork()) {
        QPointer<CueListLogic> self(this);
        tlAskArm(QStringLiteral("othercue"), [self, i] {
            if (self)
                self->recallLayerCue(i, true);
        });
        return false;
    }
    const auto snap = parsed(textOf(fieldJson(i, kSnap)));
    if (!snap || !snap->isArray())
        return false;
    QObject *air = onair();
    QObject *tl = tline();
    const bool fromProgram = !inEdit();
    if (fromProgram) {
        const int bound = intOf(air, "progLive");
        if (bound >= 0) {
            QmlCall::set(air, bound == 1 ? "deck1L" : "deck0L",
                         QmlCall::parseJson(snapshotLayers())
                             .value_or(QJsonValue())
                             .toArray()
                             .toVariantList());
            QmlCall::set(air, "progLive", -1);
            QmlCall::bump(air, "progRev");
        }
        QmlCall::set(m_cue, "editMode", true);
    } else {
        pushCueHistory();
    }
    applyLayersToModel(snap->toArray().toVariantList(), false);
    QmlCall::bump(QmlCall::object(m_cue, "effects"), "fxStructRev");
    if (snap->toArray().isEmpty()) {
        QmlCall::set(tl, "tlMarkers", QVariantList());
        bumpTl("mkRev");
        return false;
    }
    const QJsonObject o = rowJson(i);
    const double dur = num(o.value(kDur), 0);
    if (dur > 0)
        setEditorDuration(dur, false);
    QmlCall::set(tl, "tlMarkers", arrayOf(textOf(o.value(kMarkers))).toVariantList());
    bumpTl("mkRev");
    setCurCue(i);
    QmlCall::set(tl, "selectedLayer", 0);
    QmlCall::set(m_cue, "playhead", 0.0);
    QmlCall::call(tl, "renumberLayers");
    bumpTl("layRev");
    selectLayerInTl(0);
    QmlCall::set(m_cue, "editMode", true);
    QmlCall::set(air, "progLive", -1);
    if (fromProgram)
        clearHistoryStacks();
    logLine(QStringLiteral("[edit] EDIT: cue ") + cueLabel(i) +
            QStringLiteral(" opened - the air keeps playing"));
    return true;
}

void CueListLogic::newCue()
{
    QObject *tl = tline();
    QVariantMap layer;
    if (const auto made =
            QmlCall::call(tl, "layerNew",
                          {QVariantMap{{kName, QStringLiteral("LAYER 1")},
                                       {QStringLiteral("col"), laneColours.first()}}}))
        layer = QmlCall::plain(*made).toMap();
    else
        layer = CueSchema::layerRowObj(QJsonObject{{kName, QStringLiteral("LAYER 1")}}, 0)
                    .toVariantMap();
    QmlCall::call(m_layersModel, "applyRows", {QVariant(QVariantList{layer})});
    setCurCue(-1);
    QmlCall::set(tl, "selectedLayer", 0);
    setEditorDuration(30, true);
    QmlCall::set(m_cue, "playhead", 0.0);
    bumpTl("layRev");
    selectLayerInTl(0);
    QmlCall::set(tl, "tlMarkers", QVariantList());
    bumpTl("mkRev");
    QObject *air = onair();
    if (!inEdit() && intOf(air, "progLive") < 0) {
        const bool deck1 = intOf(air, "live", 0) == 1;
        if (!QmlCall::truthy(QmlCall::get(air, deck1 ? "deck1Play" : "deck0Play")))
            QmlCall::set(air, deck1 ? "deck1Len" : "deck0Len", 30.0);
    }
}

void CueListLogic::newEmptyCue(bool noAsk)
{
    QPointer<CueListLogic> self(this);
    auto again = [self] {
        if (self)
            self->newEmptyCue(true);
    };
    if (!noAsk && orphanWork()) {
        tlAskArm(QStringLiteral("newcue"), again);
        return;
    }
    if (inEdit()) {
        if (!noAsk && m_curCue >= 0 &&
            QmlCall::truthy(QmlCall::call(m_cue, "editUnsaved").value_or(false))) {
            tlAskArm(QStringLiteral("editnew"), again);
            return;
        }
        newCue();
        bumpTl("layRev");
        saveLayerCue();
        QmlCall::bump(QmlCall::object(m_cue, "effects"), "fxStructRev");
        clearHistoryStacks();
        logLine(QStringLiteral("[edit] New cue ") + cueLabel(m_curCue) +
                QStringLiteral(" made in EDIT - the air keeps playing"));
        return;
    }
    if (!noAsk && !showLocked() && onAirIs(m_curCue) && cueDirty()) {
        logLine(QStringLiteral("[gosave] New cue: cue on air has unsaved changes - ") +
                cueDirtyDetail());
        tlAskArm(QStringLiteral("gosave"), again);
        return;
    }
    QObject *air = onair();
    if (intOf(air, "progLive") >= 0)
        QmlCall::call(air, "exitProgram");
    newCue();
    bumpTl("layRev");
    saveLayerCue();
    QmlCall::set(m_cue, "editMode", false);
    QmlCall::call(air, "goCueLive", {m_curCue});
}

void CueListLogic::toScratch()
{
    QmlCall::set(m_cue, "editMode", false);
    QmlCall::set(onair(), "progLive", -1);
    newCue();
    QmlCall::bump(QmlCall::object(m_cue, "effects"), "fxStructRev");
    clearHistoryStacks();
}

void CueListLogic::goManualAsk(int i)
{
    if (!isRow(i) || askOpen())
        return;
    QObject *air = onair();
    if (!showLocked()) {
        QPointer<QObject> airP(air);
        auto go = [airP, i] { QmlCall::call(airP, "goManual", {i}); };
        if (orphanWork()) {
            tlAskArm(QStringLiteral("go"), go);
            return;
        }
        if (!inEdit() && onAirIs(m_curCue) && i != m_curCue && cueDirty()) {
            logLine(QStringLiteral("[gosave] GO: cue on air has unsaved changes - ") +
                    cueDirtyDetail());
            tlAskArm(QStringLiteral("gosave"), go);
            return;
        }
    }
    QmlCall::call(air, "goManual", {i});
}

// Batch changes.

QVariantList CueListLogic::batchTargets() const
{
    if (!m_cueMultiSel.isEmpty())
        return cueMultiSel();
    if (m_selCue >= 0)
        return {m_selCue};
    return {};
}

void CueListLogic::batchSetCueProp(const QString &field, const QVariant &value)
{
    const QVariantList targets = batchTargets();
    if (targets.isEmpty())
        return;
    QVariant v = QmlCall::plain(value);
    // The dialog holds its values within their ranges; a caller that does not is held here, and
    // a length that is no number changes nothing.
    const bool numeric =
        field == kDur || field == QLatin1String("transDur") || field == QLatin1String("wipeSoft");
    if (numeric) {
        const double d = JsConvert::number(QJsonValue::fromVariant(v));
        if (!std::isfinite(d))
            return;
        if (field == kDur)
            v = d;
        else
            v = std::clamp(d, 0.0, field == QLatin1String("transDur") ? 60.0 : 50.0);
    }
    pushCueHistory();
    for (const QVariant &t : targets) {
        const int i = t.toInt();
        if (!isRow(i))
            continue;
        if (field == kDur) {
            Suspension hold(history());
            setCueDur(i, v.toDouble());
            continue;
        }
        setField(i, field, v);
        if (field == kOnEnd)
            syncLiveOnEnd(i);
    }
    bumpCueRowRev();
    schedulePrecache();
}

void CueListLogic::batchShiftTimecode(double deltaSec)
{
    const QVariantList targets = batchTargets();
    if (targets.isEmpty() || deltaSec == 0 || !std::isfinite(deltaSec))
        return;
    pushCueHistory();
    for (const QVariant &t : targets) {
        const int i = t.toInt();
        if (!isRow(i))
            continue;
        const double tc = num(fieldJson(i, kTimecode), 0);
        if (tc > 0)
            setField(i, kTimecode, std::max(0.0, tc + deltaSec));
    }
    bumpCueRowRev();
}

void CueListLogic::batchMatchToCue(int refIdx)
{
    const QVariantList targets = batchTargets();
    if (!isRow(refIdx) || targets.isEmpty())
        return;
    pushCueHistory();
    const QJsonObject ref = rowJson(refIdx);
    for (const QVariant &t : targets) {
        const int i = t.toInt();
        if (!isRow(i) || i == refIdx)
            continue;
        for (const char *f : {"transition", "transDur", "wipeSoft", "onEnd", "nextCue"}) {
            const QString field = QString::fromLatin1(f);
            setField(i, field, ref.value(field).toVariant());
        }
        syncLiveOnEnd(i);
    }
    bumpCueRowRev();
    schedulePrecache();
}

// Thumbnails.

QSize CueListLogic::thumbSizeFor(double compW, double compH)
{
    const double aspect = compH > 0 && compW > 0 ? compW / compH : 16.0 / 9.0;
    const int h = std::max(1, int(std::floor(thumbWidth / aspect + 0.5)));
    return {thumbWidth, h};
}

QSize CueListLogic::thumbSize() const
{
    return thumbSizeFor(QmlCall::get(m_win, "compW").toDouble(),
                        QmlCall::get(m_win, "compH").toDouble());
}

bool CueListLogic::isThumbLayer(const QJsonObject &layer) const
{
    const QString src = textOf(layer.value(kSrc));
    if (src.isEmpty() || isUrlLike(src))
        return false;
    const QString path = CueSchema::pathWithoutReload(src);
    if (const auto audio = QmlCall::call(m_win, "isAudioPath", {path}))
        return !audio->toBool();
    static const QStringList audioExt{QStringLiteral("wav"),  QStringLiteral("mp3"),
                                      QStringLiteral("aac"),  QStringLiteral("flac"),
                                      QStringLiteral("ogg"),  QStringLiteral("m4a"),
                                      QStringLiteral("aif"),  QStringLiteral("aiff"),
                                      QStringLiteral("opus"), QStringLiteral("wma")};
    return !audioExt.contains(path.section(QLatin1Char('.'), -1).toLower());
}

QVariant CueListLogic::thumbLayerOf(const QVariant &arr) const
{
    for (const QJsonValue &l : arrayOf(arr))
        if (l.isObject() && isThumbLayer(l.toObject()))
            return l.toObject().toVariantMap();
    return QVariant::fromValue(nullptr);
}

bool CueListLogic::layersHaveMedia(const QJsonArray &layers) const
{
    for (const QJsonValue &l : layers) {
        const QJsonObject o = l.toObject();
        if (!textOf(o.value(kSrc)).isEmpty())
            return true;
        for (const QJsonValue &c : arrayOf(textOf(o.value(kClips))))
            if (!textOf(c.toObject().value(kSrc)).isEmpty())
                return true;
    }
    return false;
}

bool CueListLogic::editorHasNoMedia() const
{
    QObject *tl = tline();
    const int n = layerCount();
    for (int i = 0; i < n; ++i) {
        const QVariantMap l = QmlCall::plain(QmlCall::row(m_layersModel, i)).toMap();
        if (!l.value(kSrc).toString().isEmpty())
            return false;
        if (const auto clips = QmlCall::call(tl, "clipsOf", {l})) {
            for (const QVariant &c : QmlCall::list(*clips))
                if (!QmlCall::plain(c).toMap().value(kSrc).toString().isEmpty())
                    return false;
        } else if (layersHaveMedia(QJsonArray{QJsonObject::fromVariantMap(l)})) {
            return false;
        }
    }
    return true;
}

QString CueListLogic::thumbOfLayer(const QJsonObject &layer)
{
    const QSize size = thumbSize();
    return media().videoThumbDataUri(CueSchema::pathWithoutReload(textOf(layer.value(kSrc))),
                                     num(layer.value(QStringLiteral("sourceIn")), 0),
                                     num(layer.value(QStringLiteral("len")), 0), size.width(),
                                     size.height());
}

void CueListLogic::autoThumbFromLayers(int i, const QJsonArray &layers, bool editor)
{
    if (!isRow(i))
        return;
    const bool noMedia = editor ? editorHasNoMedia() : !layersHaveMedia(layers);
    if (noMedia) {
        if (!textOf(fieldJson(i, kThumb)).isEmpty()) {
            setField(i, kThumb, QString());
            bumpCueRowRev();
        }
        return;
    }
    if (!textOf(fieldJson(i, kThumb)).isEmpty())
        return;
    for (const QJsonValue &l : layers) {
        if (!isThumbLayer(l.toObject()))
            continue;
        const QString uri = thumbOfLayer(l.toObject());
        if (!uri.isEmpty()) {
            setField(i, kThumb, uri);
            bumpCueRowRev();
        }
        return;
    }
    if (editor)
        captureCueThumb(i);
}

void CueListLogic::autoCueThumb(int i)
{
    autoThumbFromLayers(i, editorLayers(), true);
}

void CueListLogic::captureCueThumb(int i)
{
    QObject *canvas = QmlCall::object(m_cue, "cueCanvas");
    // The theme singleton publishes the same item when the editor does not carry it.
    if (!canvas && !QmlCall::has(m_cue, "cueCanvas"))
        canvas = QmlCall::object(QmlCall::service(this, QStringLiteral("Ui")), "cueCanvas");
    if (!isRow(i) || !canvas || intOf(m_win, "currentTab", 0) != 1 || i != m_curCue ||
        (!inEdit() && !onAirIs(i)))
        return;
    bool anySrc = false;
    for (const QJsonValue &l : editorLayers())
        anySrc = anySrc || !textOf(l.toObject().value(kSrc)).isEmpty();
    if (!anySrc) {
        clearCueThumb(i);
        return;
    }
    const QString cid = textOf(fieldJson(i, kCid));
    QPointer<CueListLogic> self(this);
    std::shared_ptr<CueMedia> keep = m_media;
    media().grab(canvas, thumbSize(), [self, cid, i](const QImage &image) {
        if (!self || image.isNull())
            return;
        CueMedia &m = self->media();
        const QString dir = m.appConfigDir();
        if (dir.isEmpty())
            return;
        const QString tmp = QDir(dir).filePath(QStringLiteral("_cuethumb_tmp.jpg"));
        if (!image.save(tmp, "JPG"))
            return;
        const QString uri = m.imageToDataUri(tmp);
        if (!uri.isEmpty())
            self->cueThumbLand(cid, i, uri);
        m.remove(tmp);
    });
}

void CueListLogic::cueThumbLand(const QVariant &cidT, int i, const QString &uri)
{
    const QVariant p = QmlCall::plain(cidT);
    const QString cid = QmlCall::isNone(p) ? QString() : p.toString();
    const int at = cid.isEmpty() ? i : cueById(cid);
    if (!isRow(at))
        return;
    setField(at, kThumb, uri);
    bumpCueRowRev();
}

bool CueListLogic::cueThumbFromSnap(int i, const QJSValue &cache)
{
    if (!isRow(i))
        return false;
    const auto snap = parsed(textOf(fieldJson(i, kSnap)));
    if (!snap || !snap->isArray())
        return false;
    const QVariant layer = thumbLayerOf(snap->toArray().toVariantList());
    if (layer.typeId() != QMetaType::QVariantMap)
        return false;
    const QJsonObject l = QJsonObject::fromVariantMap(layer.toMap());
    const QString key = CueSchema::pathWithoutReload(textOf(l.value(kSrc))) + QLatin1Char('|') +
                        JsConvert::numberText(num(l.value(QStringLiteral("sourceIn")), 0)) +
                        QLatin1Char('|') +
                        JsConvert::numberText(num(l.value(QStringLiteral("len")), 0));
    QString uri;
    const bool hasCache = cache.isObject();
    if (hasCache && cache.hasProperty(key))
        uri = cache.property(key).toString();
    else {
        uri = thumbOfLayer(l);
        if (hasCache) {
            QJSValue c = cache;
            c.setProperty(key, uri);
        }
    }
    if (uri.isEmpty())
        return false;
    setField(i, kThumb, uri);
    bumpCueRowRev();
    return true;
}

void CueListLogic::clearCueThumb(int i)
{
    if (!isRow(i) || textOf(fieldJson(i, kThumb)).isEmpty())
        return;
    pushCueHistory();
    setField(i, kThumb, QString());
    bumpCueRowRev();
}

// Cues from media.

QJsonArray CueListLogic::mediaItems(const QVariant &list, bool sorted) const
{
    QList<int> idx;
    for (const QVariant &v : QmlCall::list(QmlCall::plain(list)))
        idx.append(v.toInt());
    if (sorted)
        std::sort(idx.begin(), idx.end());
    QJsonArray out;
    const int n = QmlCall::rowCount(m_mediaModel);
    for (int k : idx) {
        if (k < 0 || k >= n)
            continue;
        const QJsonObject item =
            QJsonObject::fromVariantMap(QmlCall::plain(QmlCall::row(m_mediaModel, k)).toMap());
        if (JsConvert::truthy(item.value(QStringLiteral("isBin"))))
            continue;
        out.append(item);
    }
    return out;
}

QJsonObject CueListLogic::freshLayer(int number, const QJsonObject &item, double *dur)
{
    const QString path = textOf(item.value(QStringLiteral("path")));
    const QString name = textOf(item.value(QStringLiteral("n")));
    const double probed = media().probeDuration(path);
    if (dur)
        *dur = probed;
    QString clip = name;
    const qsizetype dot = clip.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        clip = clip.left(dot);
    const QVariantMap ov{
        {kName, QStringLiteral("LAYER %1").arg(number)},
        {kSrc, path},
        {QStringLiteral("clipName"), clip},
        {QStringLiteral("len"), probed > 0.05 ? probed : 12.0},
        {QStringLiteral("col"), laneColours.at((number - 1) % laneColours.size())}};
    if (const auto made = QmlCall::call(tline(), "layerNew", {ov}))
        return QJsonObject::fromVariantMap(QmlCall::plain(*made).toMap());
    return CueSchema::layerRowObj(QJsonObject::fromVariantMap(ov), number - 1);
}

QVariantMap CueListLogic::mediaLayersSnap(const QVariant &list)
{
    QJsonArray layers;
    double maxDur = 0;
    for (const QJsonValue &item : mediaItems(list, false)) {
        double d = 0;
        layers.append(freshLayer(int(layers.size()) + 1, item.toObject(), &d));
        maxDur = std::max(maxDur, d);
    }
    return {{kSnap, CueSchema::layersText(layers)},
            {kNl, int(layers.size())},
            {QStringLiteral("maxDur"), maxDur}};
}

bool CueListLogic::fromBinAirPrep(const QJSValue &again, bool noAsk)
{
    if (noAsk)
        return true;
    QJSValue fn = again;
    auto run = [fn]() mutable {
        if (fn.isCallable())
            fn.call();
    };
    if (orphanWork()) {
        tlAskArm(QStringLiteral("frombin"), run);
        return false;
    }
    if (!showLocked() && !inEdit() && onAirIs(m_curCue) && cueDirty()) {
        logLine(QStringLiteral("[gosave] Cue from bin: cue on air has unsaved changes - ") +
                cueDirtyDetail());
        tlAskArm(QStringLiteral("gosave"), run);
        return false;
    }
    return true;
}

void CueListLogic::fromBinToAir(bool toAir, int i)
{
    if (!toAir || i < 0)
        return;
    QmlCall::set(m_cue, "editMode", false);
    QmlCall::call(onair(), "goCueLive", {i});
}

void CueListLogic::cueFromFile(const QString &path, const QString &nm)
{
    newCue();
    QmlCall::call(tline(), "assignToLayer", {0, path, nm});
    selectLayerInTl(0);
    saveLayerCue();
    setCueDur(m_curCue, QmlCall::get(m_cue, "tlDuration").toDouble());
}

void CueListLogic::cueFromEach(const QVariant &list, bool noAsk)
{
    QList<int> idx;
    for (const QVariant &v : QmlCall::list(QmlCall::plain(list)))
        idx.append(v.toInt());
    std::sort(idx.begin(), idx.end());
    QVariantList sortedList;
    for (int k : idx)
        sortedList.append(k);
    if (!noAsk) {
        QPointer<CueListLogic> self(this);
        bool go = true;
        if (orphanWork()) {
            tlAskArm(QStringLiteral("frombin"), [self, sortedList] {
                if (self)
                    self->cueFromEach(sortedList, true);
            });
            go = false;
        } else if (!showLocked() && !inEdit() && onAirIs(m_curCue) && cueDirty()) {
            logLine(QStringLiteral("[gosave] Cue from bin: cue on air has unsaved changes - ") +
                    cueDirtyDetail());
            tlAskArm(QStringLiteral("gosave"), [self, sortedList] {
                if (self)
                    self->cueFromEach(sortedList, true);
            });
            go = false;
        }
        if (!go)
            return;
    }
    const bool toAir = !inEdit();
    if (toAir && intOf(onair(), "progLive") >= 0)
        QmlCall::call(onair(), "exitProgram");
    int last = -1;
    for (const QJsonValue &item : mediaItems(sortedList, true)) {
        cueFromFile(textOf(item.toObject().value(QStringLiteral("path"))),
                    textOf(item.toObject().value(QStringLiteral("n"))));
        last = m_curCue;
    }
    fromBinToAir(toAir, last);
}

void CueListLogic::cueFromAll(const QVariant &list, bool noAsk, bool afterAsk)
{
    const QVariantList items = QmlCall::list(QmlCall::plain(list));
    if (items.isEmpty())
        return;
    if (!noAsk) {
        QPointer<CueListLogic> self(this);
        auto again = [self, items] {
            if (self)
                self->cueFromAll(items, true, true);
        };
        if (orphanWork()) {
            tlAskArm(QStringLiteral("frombin"), again);
            return;
        }
        if (!showLocked() && !inEdit() && onAirIs(m_curCue) && cueDirty()) {
            logLine(QStringLiteral("[gosave] Cue from bin: cue on air has unsaved changes - ") +
                    cueDirtyDetail());
            tlAskArm(QStringLiteral("gosave"), again);
            return;
        }
    }
    const bool toAir = (!noAsk || afterAsk) && !inEdit();
    if (noAsk && !afterAsk && intOf(m_cue, "mirrorDeck", -1) >= 0) {
        const QVariantMap made = mediaLayersSnap(items);
        const int nl = made.value(kNl).toInt();
        if (nl == 0)
            return;
        const QJsonArray layers =
            parsed(made.value(kSnap).toString()).value_or(QJsonValue()).toArray();
        QString name = textOf(layers.first().toObject().value(QStringLiteral("clipName")));
        if (name.isEmpty())
            name = QStringLiteral("CUE %1").arg(cueTabCueCount(tabIndexOfText(cueViewTid())) + 1);
        const double maxDur = made.value(QStringLiteral("maxDur")).toDouble();
        QmlCall::insertRow(m_layerCues, rowCount(),
                           cueRowNew(QVariantMap{{kName, name},
                                                 {kSnap, made.value(kSnap)},
                                                 {kDur, maxDur > 0.5 ? maxDur : 30.0},
                                                 {kNl, nl},
                                                 {kMarkers, QStringLiteral("[]")}}));
        autoThumbFromLayers(rowCount() - 1, layers, false);
        bumpCueRowRev();
        schedulePrecache();
        return;
    }
    if (toAir && intOf(onair(), "progLive") >= 0)
        QmlCall::call(onair(), "exitProgram");
    QVariantList rows;
    double maxDur = 0;
    for (const QJsonValue &item : mediaItems(items, false)) {
        double d = 0;
        rows.append(freshLayer(int(rows.size()) + 1, item.toObject(), &d).toVariantMap());
        maxDur = std::max(maxDur, d);
    }
    QmlCall::call(m_layersModel, "applyRows", {QVariant(rows)});
    setEditorDuration(maxDur > 0.5 ? maxDur : 30.0, false);
    setCurCue(-1);
    QObject *tl = tline();
    QmlCall::set(tl, "selectedLayer", 0);
    QmlCall::set(m_cue, "playhead", 0.0);
    bumpTl("layRev");
    selectLayerInTl(0);
    saveLayerCue();
    setCueDur(m_curCue, QmlCall::get(m_cue, "tlDuration").toDouble());
    fromBinToAir(toAir, m_curCue);
}

double CueListLogic::fillCueFromMedia(int qi, const QVariant &list, bool adjustLen, bool noAsk)
{
    const QVariantList items = QmlCall::list(QmlCall::plain(list));
    if (!isRow(qi) || items.isEmpty())
        return -1;
    if (!noAsk && orphanWork()) {
        QPointer<CueListLogic> self(this);
        tlAskArm(QStringLiteral("frombin"), [self, qi, items, adjustLen] {
            if (self)
                self->fillCueFromMedia(qi, items, adjustLen, true);
        });
        return -1;
    }
    const double oldLen = num(fieldJson(qi, kDur), 30);
    if (noAsk && intOf(m_cue, "mirrorDeck", -1) >= 0) {
        const QVariantMap made = mediaLayersSnap(items);
        if (made.value(kNl).toInt() == 0)
            return -1;
        const double maxDur = made.value(QStringLiteral("maxDur")).toDouble();
        pushCueHistory();
        {
            Suspension hold(history());
            setField(qi, kSnap, made.value(kSnap));
            setField(qi, kNl, made.value(kNl));
            setCueDur(qi, adjustLen && maxDur > 0.5 ? maxDur : oldLen);
        }
        autoThumbFromLayers(
            qi, parsed(made.value(kSnap).toString()).value_or(QJsonValue()).toArray(), false);
        bumpCueRowRev();
        schedulePrecache();
        if (onAirIs(qi))
            QmlCall::call(onair(), "airReloadFromCue");
        return maxDur;
    }
    QVariantList rows;
    double maxDur = 0;
    for (const QJsonValue &item : mediaItems(items, false)) {
        double d = 0;
        rows.append(freshLayer(int(rows.size()) + 1, item.toObject(), &d).toVariantMap());
        maxDur = std::max(maxDur, d);
    }
    if (rows.isEmpty())
        return -1;
    QmlCall::call(m_layersModel, "applyRows", {QVariant(rows)});
    setCurCue(qi);
    QObject *tl = tline();
    QmlCall::set(tl, "selectedLayer", 0);
    QmlCall::set(m_cue, "playhead", 0.0);
    bumpTl("layRev");
    selectLayerInTl(0);
    updateLayerCue(qi);
    {
        Suspension hold(history());
        setCueDur(qi, adjustLen && maxDur > 0.5 ? maxDur : oldLen);
    }
    return maxDur;
}

int CueListLogic::appendEmptyCue(const QString &nm)
{
    QVariantMap layer;
    if (const auto made = QmlCall::call(
            tline(), "layerNew", {QVariantMap{{QStringLiteral("col"), laneColours.first()}}}))
        layer = QmlCall::plain(*made).toMap();
    else
        layer = CueSchema::layerRowObj(QJsonObject(), 0).toVariantMap();
    const QString snap = CueSchema::layersText(QJsonArray{QJsonObject::fromVariantMap(layer)});
    QmlCall::insertRow(m_layerCues, rowCount(),
                       cueRowNew(QVariantMap{
                           {kName, nm.isEmpty() ? cueAutoName() : nm}, {kSnap, snap}, {kNl, 1}}));
    schedulePrecache();
    return rowCount() - 1;
}

#include "cuelistlogic.moc"
