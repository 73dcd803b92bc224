#include "qml/outputslogic.h"

#include "qml/jsconvert.h"
#include "qml/outputrecords.h"
#include "qml/qmlcall.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QScreen>
#include <QSet>
#include <QUrl>
#include <QWindow>

#include <cmath>

ZM_QML_TYPE(OutputsLogic);

namespace
{

// A script value as JSON; a missing value stays undefined so that the schema rules see it.
QJsonValue jsonOf(const QVariant &v)
{
    const QVariant p = QmlCall::plain(v);
    if (!p.isValid())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonValue::fromVariant(p);
}

QJsonObject objectOf(const QVariant &v) { return jsonOf(v).toObject(); }

QVariantMap transientMap(const OutputRecords::Record &record)
{
    QVariantMap out;
    for (const auto &[k, v] : record)
        out.insert(k, v.toVariant());
    return out;
}

double numOr(const QVariant &v, double fallback)
{
    const double n = JsConvert::number(jsonOf(v));
    return std::isnan(n) ? fallback : n;
}

QString textOf(const QVariant &v)
{
    const QJsonValue j = jsonOf(v);
    return j.isUndefined() || j.isNull() ? QString() : JsConvert::text(j);
}

} // namespace

OutputsLogic::OutputsLogic(QObject *parent) : QObject(parent) {}

void OutputsLogic::setWin(QObject *win)
{
    if (m_win == win)
        return;
    m_win = win;
    emit winChanged();
}

void OutputsLogic::setCue(QObject *cue)
{
    if (m_cue == cue)
        return;
    m_cue = cue;
    emit cueChanged();
}

void OutputsLogic::setOutDisplays(QObject *model)
{
    if (m_outDisplays == model)
        return;
    m_outDisplays = model;
    emit outDisplaysChanged();
}

void OutputsLogic::setOutSlices(QObject *model)
{
    if (m_outSlices == model)
        return;
    m_outSlices = model;
    emit outSlicesChanged();
}

QVariantMap OutputsLogic::dispSchema() const
{
    return CueSchema::schemaMap(OutputRecords::displayFields());
}

QVariantMap OutputsLogic::dispTransient() const
{
    return transientMap(OutputRecords::displayTransient());
}

QVariantMap OutputsLogic::sliceSchema() const
{
    return CueSchema::schemaMap(OutputRecords::sliceFields());
}

QVariantMap OutputsLogic::sliceTransient() const
{
    return transientMap(OutputRecords::sliceTransient());
}

QStringList OutputsLogic::routeTxFields() const { return OutputRecords::routeTxFields(); }

qint64 OutputsLogic::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void OutputsLogic::log(const QString &line) const { qInfo().noquote() << line; }

QVariant OutputsLogic::ordered(const QList<QPair<QString, QJsonValue>> &record) const
{
    // Scripts compare saved forms as text, which keeps the order of an object made in order.
    if (QJSEngine *engine = qjsEngine(this)) {
        QJSValue obj = engine->newObject();
        for (const auto &[k, v] : record)
            obj.setProperty(k, engine->toScriptValue(v.toVariant()));
        return QVariant::fromValue(obj);
    }
    QVariantMap out;
    for (const auto &[k, v] : record)
        out.insert(k, v.toVariant());
    return out;
}

void OutputsLogic::bumpOutRev()
{
    ++m_outRev;
    emit outRevChanged();
}

void OutputsLogic::setSel(int disp, int slice)
{
    if (m_dispSel != disp) {
        m_dispSel = disp;
        emit dispSelChanged();
    }
    if (m_outSel != slice) {
        m_outSel = slice;
        emit outSelChanged();
    }
}

QVariant OutputsLogic::schemaVal(const QVariant &spec, const QVariant &v) const
{
    return OutputRecords::schemaVal(objectOf(spec), jsonOf(v)).toVariant();
}

// A record with every field at its default and the transient fields, then the overrides in
// their places (unknown keys at the end).
OutputRecords::Record OutputsLogic::newRecord(const OutputRecords::Fields &fields,
                                              const OutputRecords::Record &transient,
                                              const QVariant &ov) const
{
    OutputRecords::Record row;
    for (const auto &field : fields)
        row.append({field.name, field.d});
    row << transient;
    const QVariantMap over = QmlCall::plain(ov).toMap();
    for (auto it = over.cbegin(); it != over.cend(); ++it) {
        bool found = false;
        for (auto &[k, v] : row) {
            if (k == it.key()) {
                v = jsonOf(it.value());
                found = true;
            }
        }
        if (!found)
            row.append({it.key(), jsonOf(it.value())});
    }
    return row;
}

QVariant OutputsLogic::dispNew(const QVariant &ov) const
{
    return ordered(newRecord(OutputRecords::displayFields(), OutputRecords::displayTransient(), ov));
}

QVariant OutputsLogic::sliceNew(const QVariant &ov) const
{
    OutputRecords::Record row =
        newRecord(OutputRecords::sliceFields(), OutputRecords::sliceTransient(), ov);
    for (auto &[k, v] : row) {
        if (k == QLatin1String("sid") && (v.isUndefined() || v.isNull() || v == QJsonValue(QString())))
            v = newSliceId();
    }
    return ordered(row);
}

QString OutputsLogic::newSliceId() const
{
    const quint32 r = m_random ? m_random() : QRandomGenerator::global()->bounded(1000000u);
    return OutputRecords::newId(QLatin1Char('S'), now(), r);
}

int OutputsLogic::sliceIdxById(const QVariant &sid) const
{
    const QString id = textOf(sid);
    if (id.isEmpty())
        return -1;
    const int n = QmlCall::rowCount(m_outSlices);
    for (int i = 0; i < n; ++i) {
        if (textOf(QmlCall::row(m_outSlices, i).value(QStringLiteral("sid"))) == id)
            return i;
    }
    return -1;
}

QVariant OutputsLogic::defaultDispRow() const
{
    const QVariant w = QmlCall::get(m_win, "compW");
    const QVariant h = QmlCall::get(m_win, "compH");
    return dispNew(QVariantMap{{QStringLiteral("name"), QStringLiteral("OUT 1")},
                               {QStringLiteral("mon"), -1},
                               {QStringLiteral("dev"), QStringLiteral("virtual")},
                               {QStringLiteral("open"), true},
                               {QStringLiteral("w"), numOr(w, 1920)},
                               {QStringLiteral("h"), numOr(h, 1080)}});
}

QVariant OutputsLogic::defaultSliceRow() const
{
    const double w = numOr(QmlCall::get(m_win, "compW"), 1920);
    const double h = numOr(QmlCall::get(m_win, "compH"), 1080);
    return sliceNew(QVariantMap{{QStringLiteral("name"), QStringLiteral("SCREEN 1")},
                                {QStringLiteral("disp"), 0},
                                {QStringLiteral("sw"), w},
                                {QStringLiteral("sh"), h},
                                {QStringLiteral("ow"), w},
                                {QStringLiteral("oh"), h}});
}

QVariant OutputsLogic::dispToSaved(const QVariant &d) const
{
    return ordered(OutputRecords::dispToSaved(objectOf(d)));
}

QVariant OutputsLogic::dispFromSaved(const QVariant &pd) const
{
    return ordered(OutputRecords::dispFromSaved(objectOf(pd)));
}

QJsonObject OutputsLogic::liveOf(const QJsonObject &slice) const
{
    const QJsonValue sid = slice.value(QStringLiteral("sid"));
    if (!sid.isString() || sid.toString().isEmpty())
        return {};
    QObject *midi = m_win ? QmlCall::object(m_win, "midi") : nullptr;
    if (!midi)
        return {};
    const QVariantMap live = QmlCall::plain(QmlCall::get(midi, "liveSl")).toMap();
    return QJsonObject::fromVariantMap(live.value(sid.toString()).toMap());
}

QVariant OutputsLogic::sliceToSaved(const QVariant &s) const
{
    const QJsonObject row = objectOf(s);
    return ordered(OutputRecords::sliceToSaved(row, liveOf(row)));
}

QVariant OutputsLogic::sliceFromSaved(const QVariant &ps) const
{
    return ordered(OutputRecords::sliceFromSaved(objectOf(ps), [this] { return newSliceId(); }));
}

QVariant OutputsLogic::sliceIdsUnique(const QVariant &rows)
{
    const auto fresh = [this] { return newSliceId(); };
    if (rows.metaType() == QMetaType::fromType<QJSValue>()) {
        QJSValue list = rows.value<QJSValue>();
        if (list.isArray()) {
            const int n = list.property(QStringLiteral("length")).toInt();
            QList<QJsonObject> ids;
            for (int i = 0; i < n; ++i) {
                QJsonObject o;
                const QVariant sid = list.property(quint32(i)).property(QStringLiteral("sid")).toVariant();
                if (sid.isValid())
                    o.insert(QStringLiteral("sid"), jsonOf(sid));
                ids << o;
            }
            for (int i : OutputRecords::sliceIdsUnique(ids, fresh)) {
                QJSValue row = list.property(quint32(i));
                row.setProperty(QStringLiteral("sid"), ids.at(i).value(QStringLiteral("sid")).toString());
            }
            return QVariant::fromValue(list);
        }
    }
    if (rows.isValid()) {
        QList<QJsonObject> list;
        for (const QVariant &r : QmlCall::list(rows))
            list << objectOf(r);
        OutputRecords::sliceIdsUnique(list, fresh);
        QVariantList out;
        for (const QJsonObject &o : list)
            out << o.toVariantMap();
        return out;
    }
    QList<QJsonObject> list;
    const int n = QmlCall::rowCount(m_outSlices);
    for (int i = 0; i < n; ++i)
        list << QJsonObject::fromVariantMap(QmlCall::row(m_outSlices, i));
    for (int i : OutputRecords::sliceIdsUnique(list, fresh))
        QmlCall::setField(m_outSlices, i, QStringLiteral("sid"),
                          list.at(i).value(QStringLiteral("sid")).toString());
    return {};
}

QVariantList OutputsLogic::screenGroupsFromSaved(const QVariant &arr) const
{
    return OutputRecords::screenGroupsFromSaved(jsonOf(arr)).toVariantList();
}

QVariantList OutputsLogic::screenGroupMissing() const
{
    QSet<QString> ids;
    const int n = QmlCall::rowCount(m_outSlices);
    for (int i = 0; i < n; ++i)
        ids.insert(textOf(QmlCall::row(m_outSlices, i).value(QStringLiteral("sid"))));
    return OutputRecords::screenGroupMissing(jsonOf(m_screenGroups).toArray(), ids).toVariantList();
}

std::optional<QVariantMap> OutputsLogic::displayOf(const QVariant &d) const
{
    const QVariant p = QmlCall::plain(d);
    if (!p.isValid() || p.isNull())
        return std::nullopt;
    const int type = p.typeId();
    if (type == QMetaType::QVariantMap)
        return p.toMap();
    if (type == QMetaType::Int || type == QMetaType::Double || type == QMetaType::LongLong ||
        type == QMetaType::UInt || type == QMetaType::ULongLong) {
        const double idx = p.toDouble();
        if (idx < 0 || idx >= QmlCall::rowCount(m_outDisplays) || idx != std::floor(idx))
            return std::nullopt;
        return QmlCall::row(m_outDisplays, int(idx));
    }
    return std::nullopt;
}

bool OutputsLogic::netOn() const
{
    QObject *net = m_win ? QmlCall::object(m_win, "net") : nullptr;
    return net && QmlCall::truthy(QmlCall::get(net, "netEnabled"));
}

int OutputsLogic::netRole() const
{
    QObject *net = m_win ? QmlCall::object(m_win, "net") : nullptr;
    return int(numOr(QmlCall::get(net, "netRole"), 0));
}

QString OutputsLogic::machineName() const
{
    if (QObject *sync = QmlCall::service(this, QStringLiteral("NetSync")))
        return textOf(QmlCall::get(sync, "machineName"));
    QObject *net = m_win ? QmlCall::object(m_win, "net") : nullptr;
    return textOf(QmlCall::get(net, "netName"));
}

bool OutputsLogic::outIsMine(const QVariant &d) const
{
    if (!netOn())
        return true;
    const auto row = displayOf(d);
    if (!row)
        return false;
    const QString owner = textOf(row->value(QStringLiteral("nodeOwner")));
    const QString me = machineName();
    const int role = netRole();
    if (role == 3)
        return owner == me;
    if (role == 2) {
        QObject *net = QmlCall::object(m_win, "net");
        const QString taken = textOf(QmlCall::get(net, "netNodeTaken"));
        if (!taken.isEmpty() && owner == taken)
            return outHasBindRow(*row);
    }
    return owner.isEmpty() || owner == me;
}

QString OutputsLogic::outBindKey() const
{
    const QString id = textOf(QmlCall::get(m_win, "projectId"));
    if (!id.isEmpty())
        return id;
    const QString name = textOf(QmlCall::get(m_win, "projectName"));
    return name.isEmpty() ? QStringLiteral("(untitled)") : name;
}

QVariant OutputsLogic::outBindRow(const QVariant &d) const
{
    const auto row = displayOf(d);
    if (!row)
        return QVariant::fromValue(nullptr);
    const QString name = textOf(row->value(QStringLiteral("name")));
    const QVariantMap local = m_outBindMap.value(outBindKey()).toMap();
    const auto it = local.constFind(name);
    if (it != local.constEnd() && it->typeId() == QMetaType::QVariantMap)
        return *it;
    const QString bind = textOf(row->value(QStringLiteral("bind")));
    if (bind.isEmpty() || bind == QLatin1String("{}"))
        return QVariant::fromValue(nullptr);
    const std::optional<QJsonValue> parsed = QmlCall::parseJson(bind);
    if (!parsed || !parsed->isObject())
        return QVariant::fromValue(nullptr);
    const QJsonValue mine = parsed->toObject().value(machineName());
    if (!mine.isObject())
        return QVariant::fromValue(nullptr);
    const QJsonValue n = mine.toObject().value(QStringLiteral("n"));
    if (!JsConvert::truthy(n) || JsConvert::text(n) == name)
        return mine.toObject().toVariantMap();
    return QVariant::fromValue(nullptr);
}

bool OutputsLogic::outHasBindRow(const QVariant &d) const
{
    const auto row = displayOf(d);
    if (!row)
        return false;
    const QVariantMap local = m_outBindMap.value(outBindKey()).toMap();
    return local.contains(textOf(row->value(QStringLiteral("name"))));
}

int OutputsLogic::outEffMon(const QVariant &d) const
{
    const auto row = displayOf(d);
    if (!row)
        return -1;
    const QString name = textOf(row->value(QStringLiteral("name")));
    if (QmlCall::truthy(m_outVirtNow.value(name)))
        return -1;
    const QVariant bind = outBindRow(*row);
    if (bind.typeId() == QMetaType::QVariantMap) {
        const QVariantMap b = bind.toMap();
        const QString dev = textOf(b.value(QStringLiteral("dev")));
        if (b.contains(QStringLiteral("dev")) && !dev.isEmpty() && dev != QLatin1String("mon"))
            return -1;
        const QString mn = textOf(b.value(QStringLiteral("mn")));
        if (!mn.isEmpty()) {
            const QList<Screen> list = screens();
            for (int i = 0; i < list.size(); ++i) {
                if (list.at(i).name == mn)
                    return i;
            }
        }
        return int(numOr(b.value(QStringLiteral("mon")), -1));
    }
    if (netOn() && netRole() == 3 &&
        textOf(row->value(QStringLiteral("nodeOwner"))) == machineName()) {
        const double nm = numOr(row->value(QStringLiteral("nodeMon")), -1);
        if (nm >= 0)
            return int(nm);
    }
    return int(numOr(row->value(QStringLiteral("mon")), -1));
}

QString OutputsLogic::outEffDev(const QVariant &d) const
{
    const auto row = displayOf(d);
    if (!row)
        return QStringLiteral("mon");
    if (QmlCall::truthy(m_outVirtNow.value(textOf(row->value(QStringLiteral("name"))))))
        return QStringLiteral("virtual");
    const QVariant bind = outBindRow(*row);
    if (bind.typeId() == QMetaType::QVariantMap) {
        const QString dev = textOf(bind.toMap().value(QStringLiteral("dev")));
        if (!dev.isEmpty())
            return dev;
    }
    const QString dev = textOf(row->value(QStringLiteral("dev")));
    return dev.isEmpty() ? QStringLiteral("mon") : dev;
}

int OutputsLogic::outEffDevIdx(const QVariant &d) const
{
    const auto row = displayOf(d);
    if (!row)
        return 0;
    if (QmlCall::truthy(m_outVirtNow.value(textOf(row->value(QStringLiteral("name"))))))
        return 0;
    const QVariant bind = outBindRow(*row);
    if (bind.typeId() == QMetaType::QVariantMap) {
        const QVariant di = bind.toMap().value(QStringLiteral("di"));
        if (!QmlCall::isNone(di))
            return int(numOr(di, 0));
    }
    return int(numOr(row->value(QStringLiteral("devIndex")), 0));
}

void OutputsLogic::bindMigrateKey(const QString &fromKey, const QString &toKey)
{
    if (fromKey == toKey || fromKey.isEmpty() || toKey.isEmpty())
        return;
    bool moved = false;
    if (m_outBindMap.contains(fromKey) && !m_outBindMap.contains(toKey)) {
        QVariantMap m = m_outBindMap;
        m.insert(toKey, m.take(fromKey));
        m_outBindMap = m;
        emit outBindMapChanged();
        moved = true;
    }
    QObject *sources = m_win ? QmlCall::object(m_win, "sources") : nullptr;
    if (sources && QmlCall::has(sources, "srcBindMap")) {
        QVariantMap m = QmlCall::plain(QmlCall::get(sources, "srcBindMap")).toMap();
        if (m.contains(fromKey) && !m.contains(toKey)) {
            m.insert(toKey, m.take(fromKey));
            QmlCall::set(sources, "srcBindMap", m);
            moved = true;
        }
    }
    if (!moved)
        return;
    QmlCall::call(QmlCall::object(m_win, "config"), "saveConfig");
    bumpOutRev();
    QmlCall::call(sources, "pushSourceAlias");
    log(QStringLiteral("[bind] migrated machine bindings «") + fromKey + QStringLiteral("» -> «") +
        toKey + QStringLiteral("»"));
}

bool OutputsLogic::outAutoOpenable(const QVariant &mon, const QVariant &dev,
                                   const QVariant &nscr) const
{
    return OutputRecords::autoOpenable(int(numOr(mon, -1)), textOf(dev), int(numOr(nscr, 0)));
}

bool OutputsLogic::outLoadOpenFor(const QVariant &mon, const QVariant &dev, const QVariant &nscr,
                                  const QVariant &nodeOwner, const QVariant &isMaster) const
{
    return OutputRecords::loadOpenFor(int(numOr(mon, -1)), textOf(dev), int(numOr(nscr, 0)),
                                      textOf(nodeOwner), QmlCall::truthy(isMaster));
}

QStringList OutputsLogic::outDupNames() const
{
    QStringList names;
    const int n = QmlCall::rowCount(m_outDisplays);
    for (int i = 0; i < n; ++i)
        names << textOf(QmlCall::row(m_outDisplays, i).value(QStringLiteral("name")));
    return OutputRecords::dupNames(names);
}

QStringList OutputsLogic::nodeOutWarnings(const QVariant &displays, const QVariant &peers) const
{
    return OutputRecords::nodeOutWarnings(jsonOf(displays).toArray(), jsonOf(peers).toArray());
}

bool OutputsLogic::hzIsCleanMultiple(const QVariant &hz, const QVariant &fps) const
{
    return OutputRecords::hzIsCleanMultiple(numOr(hz, 0), numOr(fps, 0));
}

QString OutputsLogic::mapToLocal(const QVariant &path) const
{
    const QString text = textOf(path);
    if (QObject *io = QmlCall::service(this, QStringLiteral("FileIO"))) {
        if (const auto local = QmlCall::call(io, "urlToPath", {text}); local && local->isValid())
            return local->toString();
    }
    if (!text.startsWith(QLatin1String("file:")))
        return text;
    const QString local = QUrl(text, QUrl::TolerantMode).toLocalFile();
    return local.isEmpty() ? text : QDir::fromNativeSeparators(local);
}

QString OutputsLogic::mapBaseName(const QVariant &path) const
{
    return OutputRecords::mapBaseName(mapToLocal(path));
}

QList<OutputsLogic::Screen> OutputsLogic::screens() const
{
    if (m_screens)
        return *m_screens;
    QList<Screen> out;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return out;
    for (QScreen *s : QGuiApplication::screens()) {
        const double r = s->devicePixelRatio() > 0 ? s->devicePixelRatio() : 1.0;
        out.append({s->name(), int(std::lround(s->size().width() * r)),
                    int(std::lround(s->size().height() * r))});
    }
    return out;
}

int OutputsLogic::uiMonIndex() const
{
    auto *window = qobject_cast<QWindow *>(m_win.data());
    if (!window || !window->screen())
        return -1;
    const QString name = window->screen()->name();
    const QList<Screen> list = screens();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).name == name)
            return i;
    }
    return -1;
}

int OutputsLogic::unusedMon() const
{
    const QList<Screen> list = screens();
    const int ui = uiMonIndex();
    const int n = QmlCall::rowCount(m_outDisplays);
    for (int m = 0; m < list.size(); ++m) {
        if (m == ui)
            continue;
        bool used = false;
        for (int i = 0; i < n && !used; ++i)
            used = outEffMon(i) == m;
        if (!used)
            return m;
    }
    return -1;
}

void OutputsLogic::addMark(const QString &who) const
{
    if (m_addT0 > 0)
        log(QStringLiteral("[outputs] append/") + who + QStringLiteral(" +") +
            QString::number(qint64(double(now()) - m_addT0)) + QStringLiteral("ms"));
}

void OutputsLogic::addDisplay()
{
    const qint64 t0 = now();
    const int n = QmlCall::rowCount(m_outDisplays);
    const int m = unusedMon();
    const qint64 t1 = now();
    const QList<Screen> list = screens();
    int w = 1920, h = 1080;
    const int sizeFrom = m >= 0 ? m : uiMonIndex();
    if (sizeFrom >= 0 && sizeFrom < list.size() && list.at(sizeFrom).w > 0) {
        w = list.at(sizeFrom).w;
        h = list.at(sizeFrom).h;
    }
    const QString name = QStringLiteral("OUT ") + QString::number(n + 1);
    m_addT0 = double(now());
    emit addT0Changed();
    QmlCall::insertRow(m_outDisplays, n,
                       QmlCall::plain(dispNew(QVariantMap{
                                          {QStringLiteral("name"), name},
                                          {QStringLiteral("mon"), m},
                                          {QStringLiteral("dev"), m >= 0 ? QStringLiteral("mon")
                                                                         : QStringLiteral("virtual")},
                                          {QStringLiteral("w"), w},
                                          {QStringLiteral("h"), h}}))
                           .toMap());
    m_addT0 = 0;
    emit addT0Changed();
    const qint64 t2 = now();
    if (m < 0)
        log(QStringLiteral("[outputs] new ") + name +
            QStringLiteral(" -> VIRTUAL (no free physical monitor; the control screen is never "
                           "taken automatically)"));
    setSel(QmlCall::rowCount(m_outDisplays) - 1, m_outSel);
    bumpOutRev();
    const qint64 t3 = now();
    if (t3 - t0 > 300)
        log(QStringLiteral("[outputs] addDisplay SLOW %1ms: unusedMon=%2 append=%3 sel=%4")
                .arg(t3 - t0)
                .arg(t1 - t0)
                .arg(t2 - t1)
                .arg(t3 - t2));
}

void OutputsLogic::addActionDisplay()
{
    const int n = QmlCall::rowCount(m_outDisplays) + 1;
    QmlCall::insertRow(m_outDisplays, n - 1,
                       QmlCall::plain(dispNew(QVariantMap{
                                          {QStringLiteral("name"),
                                           QStringLiteral("ACTION ") + QString::number(n)},
                                          {QStringLiteral("mon"), -1},
                                          {QStringLiteral("dev"), QStringLiteral("virtual")},
                                          {QStringLiteral("contentSrc"), QStringLiteral("action")},
                                          {QStringLiteral("w"), 1920},
                                          {QStringLiteral("h"), 1080}}))
                           .toMap());
    setSel(QmlCall::rowCount(m_outDisplays) - 1, m_outSel);
    bumpOutRev();
    log(QStringLiteral("[outputs] new ACTION OUT ") + QString::number(n) +
        QStringLiteral(" (stage manager screen; VIRTUAL until a device is picked)"));
}

void OutputsLogic::defaultOutputs()
{
    const int n = QmlCall::rowCount(m_outDisplays);
    for (int i = 0; i < n; ++i) {
        if (QmlCall::truthy(QmlCall::row(m_outDisplays, i).value(QStringLiteral("open"))))
            closeNative(i);
    }
    QmlCall::call(m_outSlices, "clear");
    QmlCall::call(m_outDisplays, "clear");
    m_screenGroups.clear();
    emit screenGroupsChanged();
    ++m_groupRev;
    emit groupRevChanged();
    m_outOtherCard.clear();
    QmlCall::insertRow(m_outDisplays, 0, QmlCall::plain(defaultDispRow()).toMap());
    QmlCall::insertRow(m_outSlices, 0, QmlCall::plain(defaultSliceRow()).toMap());
    setSel(0, 0);
    bumpOutRev();
    log(QStringLiteral("[outputs] DEFAULT map: one VIRTUAL OUT ") +
        JsConvert::numberText(numOr(QmlCall::get(m_win, "compW"), 1920)) + QStringLiteral("x") +
        JsConvert::numberText(numOr(QmlCall::get(m_win, "compH"), 1080)) +
        QStringLiteral(" + one SCREEN (the composition is untouched)"));
}

QVariant OutputsLogic::selSlice(const QString &field) const
{
    if (m_outSel < 0 || m_outSel >= QmlCall::rowCount(m_outSlices))
        return 0;
    return QmlCall::row(m_outSlices, m_outSel).value(field);
}

void OutputsLogic::closeNative(int i)
{
    if (QmlCall::truthy(QmlCall::get(m_win, "presenterBusy")))
        return;
    QmlCall::call(m_win, "markWinState");
    QmlCall::call(QmlCall::service(this, QStringLiteral("OutputPresenter")), "closeOutput", {i});
    if (i >= 0 && i < QmlCall::rowCount(m_outDisplays))
        QmlCall::setField(m_outDisplays, i, QStringLiteral("hz"), 0);
    QmlCall::call(m_win, "nudgeMainRepaint");
}

void OutputsLogic::applyNativeOutputs(const QVariant &po)
{
    const QVariantList wanted = QmlCall::list(po);
    const int n = std::min<int>(int(wanted.size()), QmlCall::rowCount(m_outDisplays));
    for (int i = 0; i < n; ++i) {
        if (QmlCall::truthy(wanted.at(i)) &&
            !QmlCall::truthy(QmlCall::row(m_outDisplays, i).value(QStringLiteral("open"))))
            QmlCall::setField(m_outDisplays, i, QStringLiteral("open"), true);
    }
}

void OutputsLogic::readOutputFps(int i)
{
    // Refresh rates are read once native output windows are driven from here.
    Q_UNUSED(i);
}

void OutputsLogic::pushNativeConfig()
{
    // The presenter's configuration push joins with the native output windows.
}

void OutputsLogic::reportOutOtherCard(int i, const QVariant &on)
{
    if (i < 0)
        return;
    while (m_outOtherCard.size() <= i)
        m_outOtherCard << false;
    const bool flag = QmlCall::truthy(on);
    if (m_outOtherCard.at(i) == flag)
        return;
    m_outOtherCard[i] = flag;
    ++m_outOtherCardRev;
    emit outOtherCardRevChanged();
}

bool OutputsLogic::outOtherCardOf(int i) const
{
    return i >= 0 && i < m_outOtherCard.size() && m_outOtherCard.at(i);
}

void OutputsLogic::outEscRescue()
{
    const int ui = uiMonIndex();
    int count = 0;
    if (ui >= 0) {
        const int n = QmlCall::rowCount(m_outDisplays);
        for (int i = 0; i < n; ++i) {
            if (!QmlCall::truthy(QmlCall::row(m_outDisplays, i).value(QStringLiteral("open"))))
                continue;
            if (outEffDev(i) != QLatin1String("mon") || outEffMon(i) != ui)
                continue;
            QmlCall::setField(m_outDisplays, i, QStringLiteral("open"), false);
            ++count;
        }
    }
    if (count > 0)
        log(QStringLiteral("[output] Escape closed %1 output(s) lying on the interface monitor")
                .arg(count));
    if (m_outOnUiMon != 0) {
        m_outOnUiMon = 0;
        emit outOnUiMonChanged();
    }
}

void OutputsLogic::refreshSdiOutDevs()
{
    const auto devs =
        QmlCall::call(QmlCall::service(this, QStringLiteral("DeckLinkOut")), "listOutputs");
    m_sdiOutDevs = devs && devs->isValid() ? QmlCall::list(*devs) : QVariantList();
    emit sdiOutDevsChanged();
}
