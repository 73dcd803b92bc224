#include "qml/projectlogic.h"

#include "media/reloadgeneration.h"
#include "qml/autosaverules.h"
#include "qml/jsconvert.h"
#include "qml/qmlcall.h"
#include "qml/rotationmigration.h"
#include "qml/showfilecodec.h"
#include "qml/showpathrules.h"
#include "services/atomicfile.h"
#include "services/fileio.h"
#include "services/pathtools.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <stdexcept>

ZM_QML_TYPE(ProjectLogic);

namespace
{

constexpr int kTouchDebounceMs = 250;
constexpr int kCostWarnMs = 30;
constexpr int kRecentMax = 8;

const QString kBackups = QStringLiteral("backups");
const QString kMarkerName = QStringLiteral(".zomo-session.json");

// A step that an owner threw in: reading goes on no further and reports a partial show.
struct StepError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString &why)
{
    throw StepError(why.toStdString());
}

QVariant null()
{
    return QVariant::fromValue(nullptr);
}

bool isFlatMap(const QVariant &v)
{
    if (v.metaType() != QMetaType::fromType<QVariantMap>())
        return false;
    const QVariantMap map = v.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        switch (it->metaType().id()) {
        case QMetaType::QString:
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::Bool:
        case QMetaType::LongLong:
            continue;
        default:
            return false;
        }
    }
    return true;
}

QJsonValue jsonOf(const QVariant &v)
{
    // Rows of the row models are flat maps of plain values: no script values to unwrap.
    if (isFlatMap(v))
        return QJsonObject::fromVariantMap(v.toMap());
    const QVariant plain = QmlCall::plain(v);
    if (!plain.isValid())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonValue::fromVariant(plain);
}

// The owner's answer; nothing when the owner or its function is not there. An owner that
// throws stops the operation.
std::optional<QVariant> ask(QObject *owner, const char *fn, const QVariantList &args = {})
{
    if (!owner)
        return std::nullopt;
    const QmlCall::Outcome out = QmlCall::invoke(owner, fn, args);
    if (!out.found)
        return std::nullopt;
    if (!out.error.isEmpty())
        fail(QString::fromLatin1(fn) + QStringLiteral(": ") + out.error);
    return out.value;
}

// The same where a failing owner must not stop the caller.
QVariant askQuiet(QObject *owner, const char *fn, const QVariantList &args = {})
{
    if (!owner)
        return QVariant();
    return QmlCall::call(owner, fn, args).value_or(QVariant());
}

// A member that may be a property or a function without arguments.
std::optional<QVariant> valueOf(QObject *owner, const char *name)
{
    if (!owner)
        return std::nullopt;
    if (QmlCall::has(owner, name)) {
        const QVariant v = QmlCall::get(owner, name);
        if (v.metaType() != QMetaType::fromType<QJSValue>() || !v.value<QJSValue>().isCallable())
            return v;
    }
    return ask(owner, name);
}

// The same for callers that must not stop: a throwing owner answers nothing.
QVariant valueQuiet(QObject *owner, const char *name)
{
    try {
        return valueOf(owner, name).value_or(QVariant());
    } catch (const std::exception &) {
        return QVariant();
    }
}

QVariantList modelRows(QObject *model)
{
    QVariantList out;
    const int n = QmlCall::rowCount(model);
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out << QVariant(QmlCall::row(model, i));
    return out;
}

QString compactJson(const QJsonValue &v)
{
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return QmlCall::json(v);
}

double num(const QVariant &v, double fallback = 0)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : fallback;
}

QJsonArray arrayOrFail(const QJsonObject &doc, const char *key)
{
    const QJsonValue v = doc.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        fail(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    return v.toArray();
}

QString stripReloadGenerationKey(const QString &path)
{
    return stripReloadGeneration(path).toLower();
}

QString base36(quint64 v)
{
    return QString::number(v, 36);
}

} // namespace

ProjectLogic::ProjectLogic(QObject *parent) : QObject(parent), m_tlAskRun(QJSValue::NullValue)
{
    m_touchTimer.setSingleShot(true);
    m_touchTimer.setInterval(kTouchDebounceMs);
    connect(&m_touchTimer, &QTimer::timeout, this, &ProjectLogic::runDocTouchNow);
    m_autoSaveTimer.setSingleShot(false);
    connect(&m_autoSaveTimer, &QTimer::timeout, this, [this] { doAutoSave(); });
    connect(this, &ProjectLogic::ownersChanged, this, &ProjectLogic::watchOwners);
    connect(this, &ProjectLogic::autoSaveChanged, this, &ProjectLogic::updateAutoSaveTimer);
    connect(this, &ProjectLogic::routeTxRevChanged, this, &ProjectLogic::docTouch);
    updateAutoSaveTimer();
}

ProjectLogic::~ProjectLogic() = default;

QDateTime ProjectLogic::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QObject *ProjectLogic::service(const QString &name) const
{
    const auto it = m_services.constFind(name);
    if (it != m_services.constEnd())
        return it->data();
    return QmlCall::service(this, name);
}

QObject *ProjectLogic::owner(QObject *holder, const char *name) const
{
    return holder ? QmlCall::object(holder, name) : nullptr;
}

QObject *ProjectLogic::outputs() const
{
    QObject *o = owner(m_win, "outputs");
    return o ? o : m_outputsLogic.data();
}

QObject *ProjectLogic::matrix() const
{
    QObject *o = owner(m_win, "matrix");
    return o ? o : m_matrixLogic.data();
}

QString ProjectLogic::projectDir() const
{
    return QmlCall::get(m_win, "projectDir").toString();
}

QString ProjectLogic::projectName() const
{
    return QmlCall::get(m_win, "projectName").toString();
}

QString ProjectLogic::projectFile() const
{
    return projectDir() + QLatin1Char('/') + projectName() + QStringLiteral(".zomo");
}

QString ProjectLogic::userDataDir() const
{
    if (!m_userDataDir.isEmpty())
        return m_userDataDir;
    return FileIO().appConfigDir();
}

void ProjectLogic::alert(const QString &text) const
{
    if (!QmlCall::call(m_win, "alertShow", {text}))
        qInfo().noquote() << "[alert]" << text;
}

void ProjectLogic::setWin(const char *name, const QVariant &value) const
{
    QmlCall::set(m_win, name, value);
}

QVariant ProjectLogic::winValue(const char *name) const
{
    return QmlCall::get(m_win, name);
}

bool ProjectLogic::mirrorOnly() const
{
    QObject *net = owner(m_win, "net");
    if (!net)
        return false;
    return QmlCall::truthy(valueQuiet(net, "netMirrorOnly"));
}

void ProjectLogic::logLine(const QString &line) const
{
    qInfo().noquote() << line;
}

QString ProjectLogic::toRel(const QString &p) const
{
    return ShowPathRules::toRel(p, projectDir());
}

QString ProjectLogic::toAbs(const QString &p) const
{
    return ShowPathRules::toAbs(p, projectDir(),
                                [](const QString &f) { return QFileInfo::exists(localPathOf(f)); });
}

QString ProjectLogic::readFile(const QString &path) const
{
    return FileIO().read(path);
}

bool ProjectLogic::writeFile(const QString &path, const QString &text) const
{
    return FileIO().write(path, text);
}

// Unsaved changes.

void ProjectLogic::setDocDirty(bool dirty)
{
    setDirtyState(dirty, m_dirtyWhat);
}

void ProjectLogic::setDirtyWhat(const QString &what)
{
    setDirtyState(m_docDirty, what);
}

void ProjectLogic::setDirtyState(bool dirty, const QString &what)
{
    if (dirty == m_docDirty && what == m_dirtyWhat)
        return;
    m_docDirty = dirty;
    m_dirtyWhat = what;
    emit dirtyChanged();
}

QVariant ProjectLogic::savedParts() const
{
    return m_savedParts ? QVariant(m_savedParts->toMap()) : null();
}

void ProjectLogic::setRouteTxRev(int rev)
{
    if (rev == m_routeTxRev)
        return;
    m_routeTxRev = rev;
    emit routeTxRevChanged();
}

void ProjectLogic::setMediaGen(const QVariantMap &gen)
{
    m_mediaGen = gen;
    emit mediaGenChanged();
}

QString ProjectLogic::saveLabel() const
{
    return m_docDirty ? QStringLiteral("● SAVE ALL") : QStringLiteral("✓ SAVED");
}

QColor ProjectLogic::saveColor() const
{
    const QString c = m_docDirty ? QStringLiteral("#a3232b") : QStringLiteral("#2a3446");
    // The theme maps colours through its own rule when one is published.
    if (QObject *ui = service(QStringLiteral("Ui"))) {
        const QVariant mapped = askQuiet(ui, "lg", {c});
        if (mapped.isValid())
            return QColor(mapped.toString());
    }
    return QColor(c);
}

QString ProjectLogic::saveTip() const
{
    if (projectDir().isEmpty())
        return QStringLiteral(
            "Save the show — it has no folder on disk yet, so this asks where to put it");
    if (m_docDirty)
        return QStringLiteral("Writes the WHOLE project to disk. Not saved yet: ") + m_dirtyWhat;
    return QStringLiteral("The file on disk already matches the show — nothing to save");
}

DirtyParts ProjectLogic::currentParts()
{
    QList<QVariant> rows;
    const QJsonObject doc = buildDocument(false, false, &rows);
    const QStringList fields = QmlCall::get(outputs(), "routeTxFields").toStringList();
    DirtyParts parts = DirtyParts::fromDocument(doc, m_routeTxRev, fields);
    if (m_layerCues)
        parts.cueRows = rows;
    return parts;
}

QVariant ProjectLogic::docParts()
{
    try {
        return currentParts().toMap();
    } catch (const std::exception &) {
        return null();
    }
}

void ProjectLogic::markSaved()
{
    try {
        m_savedParts = currentParts();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[dirty] the saved state could not be taken: ") +
                QString::fromStdString(e.what()));
        m_savedParts.reset();
    }
    setDirtyState(false, QString());
    emit savedPartsChanged();
}

void ProjectLogic::recomputeDirty()
{
    ++m_dirtyChecks;
    emit dirtyChecksChanged();
    QObject *config = owner(m_win, "config");
    if (projectDir().isEmpty() && QmlCall::truthy(QmlCall::get(config, "launcherOpen"))) {
        setDirtyState(false, QString());
        return;
    }
    DirtyParts current;
    try {
        current = currentParts();
    } catch (const std::exception &) {
        return;
    }
    if (!m_savedParts) {
        m_savedParts = current;
        emit savedPartsChanged();
        setDirtyState(false, QString());
        return;
    }
    QStringList phrases = DirtyParts::phrases(*m_savedParts, current);
    QObject *list = cuelist();
    bool editorDiffers = false;
    if (list) {
        const int cur = QmlCall::get(list, "curCue").toInt();
        const bool hasCue =
            QmlCall::has(list, "curCue") && cur >= 0 && cur < QmlCall::rowCount(m_layerCues);
        editorDiffers = hasCue && QmlCall::rowCount(m_layersModel) > 0 &&
                        QmlCall::truthy(QmlCall::get(list, "cueDirty"));
        if (editorDiffers) {
            QString label = QString::number(cur + 1);
            if (QObject *fmt = owner(m_win, "fmt")) {
                const QVariant l = askQuiet(fmt, "cueLabel", {cur});
                if (l.isValid())
                    label = l.toString();
            }
            phrases << QStringLiteral("timeline edits in cue ") + label;
        } else if (QmlCall::truthy(QmlCall::get(list, "tlOrphanWork")) && !mirrorOnly()) {
            phrases << QStringLiteral("timeline work not saved to any cue");
        }
    }
    const bool wasDirty = m_docDirty;
    const QString what = phrases.join(QStringLiteral(" · "));
    setDirtyState(!phrases.isEmpty(), what);
    if (m_docDirty && !wasDirty) {
        QString detail = DirtyParts::detail(*m_savedParts, current);
        if (detail.isEmpty() && editorDiffers)
            detail = QStringLiteral("  ") + askQuiet(list, "cueDirtyDetail").toString();
        logLine(QStringLiteral("[dirty] ") + what + detail);
    }
}

void ProjectLogic::showEdited()
{
    QmlCall::bump(onair(), "progRev");
    recomputeDirty();
}

void ProjectLogic::docTouch()
{
    if (m_docQuiet > 0 || QmlCall::truthy(winValue("loading")) ||
        QmlCall::truthy(QmlCall::get(owner(m_win, "config"), "launcherOpen")))
        return;
    m_touchTimer.start();
}

void ProjectLogic::docTouchIf(const QString &key, const QString &fp)
{
    if (m_docFp.value(key).toString() == fp && m_docFp.contains(key))
        return;
    m_docFp.insert(key, fp);
    emit docFpChanged();
    docTouch();
}

void ProjectLogic::runDocTouchNow()
{
    m_touchTimer.stop();
    QElapsedTimer t;
    t.start();
    recomputeDirty();
    const qint64 ms = t.elapsed();
    if (ms > kCostWarnMs && !m_docCostWarned) {
        m_docCostWarned = true;
        emit docCostWarnedChanged();
        logLine(QStringLiteral(
                    "[doc] dirty-check %1ms - document is large, the indicator costs noticeably")
                    .arg(ms));
    }
}

void ProjectLogic::runDocQuietly(const std::function<void()> &fn)
{
    ++m_docQuiet;
    emit docQuietChanged();
    struct Lower {
        ProjectLogic *self;
        ~Lower()
        {
            --self->m_docQuiet;
            emit self->docQuietChanged();
        }
    } lower{this};
    fn();
}

QVariant ProjectLogic::docQuietly(const QJSValue &fn)
{
    QVariant result;
    runDocQuietly([&] {
        if (!fn.isCallable())
            return;
        QJSValue out = QJSValue(fn).call();
        // A function that throws passes the error on to the caller's script.
        if (out.isError()) {
            if (QJSEngine *engine = qjsEngine(this))
                engine->throwError(out);
            return;
        }
        result = out.toVariant();
    });
    return result;
}

QString ProjectLogic::docFpCues() const
{
    QJsonArray out;
    for (const QVariant &r : modelRows(m_cuesModel)) {
        const QVariantMap row = r.toMap();
        out.append(QJsonArray{
            jsonOf(row.value(QStringLiteral("name"))), jsonOf(row.value(QStringLiteral("px"))),
            jsonOf(row.value(QStringLiteral("py"))), jsonOf(row.value(QStringLiteral("sx"))),
            jsonOf(row.value(QStringLiteral("sy"))), jsonOf(row.value(QStringLiteral("op")))});
    }
    return compactJson(out);
}

QString ProjectLogic::docFpMedia() const
{
    QJsonArray out;
    for (const QVariant &r : modelRows(m_mediaModel)) {
        const QVariantMap row = r.toMap();
        QJsonArray item;
        for (const char *f : {"n", "path", "info", "dur", "ord", "bin", "isBin"})
            item.append(jsonOf(row.value(QLatin1String(f))));
        item.append(num(row.value(QStringLiteral("cfps"))));
        out.append(item);
    }
    return compactJson(out);
}

QString ProjectLogic::docFpMatrix() const
{
    QJsonArray out;
    QObject *mx = matrix();
    for (const QVariant &r : modelRows(m_matrixSrcModel)) {
        QVariant saved = askQuiet(mx, "mxSrcDocForm", {r});
        if (!saved.isValid())
            saved = r;
        out.append(jsonOf(saved));
    }
    for (const QVariant &r : modelRows(m_salvoModel)) {
        const QVariantMap row = r.toMap();
        out.append(QJsonArray{jsonOf(row.value(QStringLiteral("name"))),
                              jsonOf(row.value(QStringLiteral("data")))});
    }
    return compactJson(out);
}

void ProjectLogic::touchPixOut()
{
    docTouchIf(QStringLiteral("pixOut"), QmlCall::json(QVariant(projectPixOut())));
}

void ProjectLogic::touchIo()
{
    const QVariant io = askQuiet(owner(m_win, "showctl"), "ioStateObject");
    docTouchIf(QStringLiteral("io"), QmlCall::json(io));
}

void ProjectLogic::touchRemote()
{
    QObject *remote = owner(m_win, "remote");
    QVariant binds = QmlCall::get(remote, "remoteBinds");
    if (!binds.isValid() || (binds.metaType() == QMetaType::fromType<QJSValue>() &&
                             binds.value<QJSValue>().isCallable()))
        binds = askQuiet(remote, "remoteBinds");
    docTouchIf(QStringLiteral("remote"), QmlCall::json(binds));
}

int ProjectLogic::cueDiffCount(const QStringList &a, const QStringList &b) const
{
    return DirtyParts::cueDiffCount(a, b);
}

void ProjectLogic::watchOwners()
{
    for (const QMetaObject::Connection &c : std::as_const(m_watch))
        disconnect(c);
    m_watch.clear();
    const auto watchSignal = [this](QObject *src, const char *signal, auto slot) {
        if (!src)
            return;
        const int idx = src->metaObject()->indexOfSignal(signal);
        if (idx < 0)
            return;
        const QMetaMethod sig = src->metaObject()->method(idx);
        const int slotIdx = metaObject()->indexOfMethod(slot);
        m_watch << connect(src, sig, this, metaObject()->method(slotIdx));
    };
    // Row models report saved-field changes themselves.
    for (QObject *m : {m_outDisplays.data(), m_outSlices.data(), m_layerCues.data()})
        watchSignal(m, "persistChanged()", "docTouch()");
    QObject *list = cuelist();
    for (const char *sig : {"cueDirtyChanged()", "tlOrphanWorkChanged()", "cueTabsChanged()"})
        watchSignal(list, sig, "docTouch()");
    QObject *out = outputs();
    for (const char *sig : {"screenGroupsChanged()", "outMapPathChanged()", "outMapNameChanged()"})
        watchSignal(out, sig, "docTouch()");
    QObject *remote = owner(m_win, "remote");
    for (const char *sig : {"opInputsChanged()", "remoteLayoutJsonChanged()"})
        watchSignal(remote, sig, "docTouch()");
    QObject *showctl = owner(m_win, "showctl");
    for (const char *sig : {"vidLimLoChanged()", "vidLimHiChanged()", "audLimLoChanged()",
                            "audLimHiChanged()", "mscOnChanged()"})
        watchSignal(showctl, sig, "docTouch()");
    for (const char *sig :
         {"dmxCueSlotsChanged()", "actionScopeChanged()", "actionPrerollChanged()",
          "actionKeepPastChanged()", "audioXfMixChanged()", "compWChanged()", "compHChanged()",
          "projectFpsChanged()"})
        watchSignal(m_win, sig, "docTouch()");
    watchSignal(m_ledoscLogic ? m_ledoscLogic.data() : owner(m_win, "ledosc"), "oscOutOnChanged()",
                "docTouch()");
    QObject *mx = matrix();
    for (const char *sig : {"liveCcChanged()", "progXfChanged()"})
        watchSignal(mx, sig, "docTouch()");
    QObject *tcs = m_tcsLogic ? m_tcsLogic.data() : owner(m_win, "tcs");
    for (const char *sig :
         {"mtcOutOnChanged()", "chaseChanged()", "tcChaseChanged()", "tcSourceChanged()"})
        watchSignal(tcs, sig, "docTouch()");
    watchSignal(service(QStringLiteral("Pixelmap")), "changed()", "docTouch()");
    watchSignal(service(QStringLiteral("PixelOut")), "stateChanged()", "touchPixOut()");
    watchSignal(service(QStringLiteral("DmxRouter")), "stateChanged()", "touchIo()");
    watchSignal(service(QStringLiteral("OscServer")), "changed()", "touchIo()");
    watchSignal(m_win, "midiMapChanged()", "touchRemote()");

    // List models without a saved-field signal are filtered by their own fingerprint.
    const auto watchList = [this](QObject *model, const QString &key,
                                  QString (ProjectLogic::*fp)() const) {
        auto *items = qobject_cast<QAbstractItemModel *>(model);
        if (!items)
            return;
        const auto touch = [this, key, fp] { docTouchIf(key, (this->*fp)()); };
        m_watch << connect(items, &QAbstractItemModel::dataChanged, this, touch);
        m_watch << connect(items, &QAbstractItemModel::rowsInserted, this, touch);
        m_watch << connect(items, &QAbstractItemModel::rowsRemoved, this, touch);
        m_watch << connect(items, &QAbstractItemModel::rowsMoved, this, touch);
        m_watch << connect(items, &QAbstractItemModel::modelReset, this, touch);
    };
    watchList(m_cuesModel, QStringLiteral("cues"), &ProjectLogic::docFpCues);
    watchList(m_mediaModel, QStringLiteral("media"), &ProjectLogic::docFpMedia);
    watchList(m_matrixSrcModel, QStringLiteral("matrix"), &ProjectLogic::docFpMatrix);
    watchList(m_salvoModel, QStringLiteral("matrix"), &ProjectLogic::docFpMatrix);
    updateAutoSaveTimer();
    if (m_win) {
        for (const char *sig : {"projectDirChanged()", "showLockedChanged()"}) {
            const int idx = m_win->metaObject()->indexOfSignal(sig);
            if (idx >= 0)
                m_watch << connect(
                    m_win, m_win->metaObject()->method(idx), this,
                    metaObject()->method(metaObject()->indexOfMethod("updateAutoSaveTimer()")));
        }
    }
}

// Show document.

QString ProjectLogic::serializeDocument(const QJsonObject &doc) const
{
    ShowFileCodec::Entries entries;
    entries.reserve(doc.size());
    for (const QString &key : ShowFileCodec::keyOrder()) {
        const auto it = doc.constFind(key);
        if (it != doc.constEnd())
            entries.append({key, it.value()});
    }
    return ShowFileCodec::write(entries);
}

QJsonObject ProjectLogic::buildDocument(bool withUi, bool withEditor, QList<QVariant> *partRows)
{
    QJsonObject doc;
    const auto put = [&](const char *key, const std::optional<QJsonValue> &value) {
        const QString k = QLatin1String(key);
        if (value && !value->isUndefined())
            doc.insert(k, *value);
        else if (m_kept.contains(k))
            doc.insert(k, m_kept.value(k));
    };
    const auto winProp = [&](const char *name) -> std::optional<QJsonValue> {
        if (!QmlCall::has(m_win, name))
            return std::nullopt;
        return jsonOf(winValue(name));
    };
    QObject *out = outputs();
    QObject *mx = matrix();
    QObject *remote = owner(m_win, "remote");
    QObject *showctl = owner(m_win, "showctl");
    QObject *list = cuelist();
    const QString dir = projectDir();

    doc.insert(QStringLiteral("ver"), ShowFileCodec::currentVersion);

    if (m_cuesModel) {
        QJsonArray cues;
        for (const QVariant &r : modelRows(m_cuesModel)) {
            const QVariantMap row = r.toMap();
            QJsonObject c;
            c.insert(QStringLiteral("name"), jsonOf(row.value(QStringLiteral("name"))));
            for (const char *f : {"px", "py", "sx", "sy", "op"})
                c.insert(QLatin1String(f), jsonOf(row.value(QLatin1String(f))));
            cues.append(c);
        }
        put("cues", cues);
    } else {
        put("cues", std::nullopt);
    }

    const auto savedRows = [&](QObject *model, const char *fn) -> std::optional<QJsonValue> {
        if (!model || !out || !QmlCall::has(m_win, "outputs"))
            return std::nullopt;
        QJsonArray rows;
        for (const QVariant &r : modelRows(model)) {
            const std::optional<QVariant> saved = ask(out, fn, {r});
            if (!saved)
                return std::nullopt;
            rows.append(jsonOf(*saved));
        }
        return rows;
    };
    put("displays", savedRows(m_outDisplays, "dispToSaved"));
    put("slices", savedRows(m_outSlices, "sliceToSaved"));

    if (m_mediaModel) {
        QJsonArray media;
        for (const QVariant &r : modelRows(m_mediaModel)) {
            const QVariantMap row = r.toMap();
            QJsonObject m;
            m.insert(QStringLiteral("n"), jsonOf(row.value(QStringLiteral("n"))));
            m.insert(QStringLiteral("path"), toRel(row.value(QStringLiteral("path")).toString()));
            m.insert(QStringLiteral("info"), jsonOf(row.value(QStringLiteral("info"))));
            m.insert(QStringLiteral("dur"), jsonOf(row.value(QStringLiteral("dur"))));
            m.insert(QStringLiteral("ord"), jsonOf(row.value(QStringLiteral("ord"))));
            m.insert(QStringLiteral("bin"), jsonOf(row.value(QStringLiteral("bin"))));
            m.insert(QStringLiteral("isBin"), jsonOf(row.value(QStringLiteral("isBin"))));
            const double cfps = num(row.value(QStringLiteral("cfps")));
            if (cfps > 0)
                m.insert(QStringLiteral("cfps"), cfps);
            media.append(m);
        }
        put("media", media);
    } else {
        put("media", std::nullopt);
    }

    if (QmlCall::has(m_win, "compW")) {
        QJsonObject comp;
        comp.insert(QStringLiteral("w"), jsonOf(winValue("compW")));
        comp.insert(QStringLiteral("h"), jsonOf(winValue("compH")));
        comp.insert(QStringLiteral("fps"), jsonOf(winValue("projectFps")));
        put("comp", comp);
    } else {
        put("comp", std::nullopt);
    }
    if (QmlCall::has(m_win, "progPosX")) {
        QJsonObject prog;
        prog.insert(QStringLiteral("px"), jsonOf(winValue("progPosX")));
        prog.insert(QStringLiteral("py"), jsonOf(winValue("progPosY")));
        prog.insert(QStringLiteral("sx"), jsonOf(winValue("progScaleX")));
        prog.insert(QStringLiteral("sy"), jsonOf(winValue("progScaleY")));
        prog.insert(QStringLiteral("op"), jsonOf(winValue("progOpacity")));
        prog.insert(QStringLiteral("cue"), jsonOf(winValue("progCue")));
        put("prog", prog);
    } else {
        put("prog", std::nullopt);
    }

    std::optional<QJsonValue> groups;
    if (out && QmlCall::has(out, "screenGroups")) {
        if (const auto g = ask(out, "screenGroupsFromSaved", {QmlCall::get(out, "screenGroups")}))
            groups = jsonOf(*g);
    }
    put("screenGroups", groups);
    put("dmxCueSlots", winProp("dmxCueSlots"));

    const auto answer = [&](QObject *o, const char *fn) -> std::optional<QJsonValue> {
        if (const auto v = valueOf(o, fn))
            return jsonOf(*v);
        return std::nullopt;
    };
    put("io", answer(showctl, "ioStateObject"));
    put("opInputs", answer(remote, "opInputs"));
    put("opHideOut", answer(remote, "opHiddenList"));
    if (remote && QmlCall::has(remote, "remoteLayoutJson")) {
        QJsonObject r;
        const std::optional<QJsonValue> layout =
            QmlCall::parseJson(QmlCall::get(remote, "remoteLayoutJson").toString());
        r.insert(QStringLiteral("layout"), layout ? *layout : QJsonValue(QJsonObject()));
        r.insert(QStringLiteral("binds"), answer(remote, "remoteBinds").value_or(QJsonArray()));
        put("remote", r);
    } else {
        put("remote", std::nullopt);
    }
    put("liveCc", answer(mx, "liveCc"));
    put("splitRetired", answer(owner(m_cue, "bake"), "splitRetiredForSave"));
    doc.insert(QStringLiteral("mediaGen"), QJsonValue::fromVariant(mediaGenForSave()));
    if (showctl && QmlCall::has(showctl, "vidLimLo")) {
        QJsonObject lim;
        lim.insert(QStringLiteral("v"), QJsonArray{num(QmlCall::get(showctl, "vidLimLo")),
                                                   num(QmlCall::get(showctl, "vidLimHi"), 1)});
        lim.insert(QStringLiteral("a"), QJsonArray{num(QmlCall::get(showctl, "audLimLo")),
                                                   num(QmlCall::get(showctl, "audLimHi"), 1)});
        put("masterLim", lim);
    } else {
        put("masterLim", std::nullopt);
    }

    if (m_layerCues) {
        const QVariantList rows = modelRows(m_layerCues);
        int mergeAt = -1;
        if (withEditor && list) {
            const int cur = QmlCall::get(list, "curCue").toInt();
            if (QmlCall::has(list, "curCue") && cur >= 0 && cur < rows.size() &&
                QmlCall::rowCount(m_layersModel) > 0 &&
                QmlCall::truthy(QmlCall::get(list, "cueDirty")))
                mergeAt = cur;
        }
        QJsonArray cues;
        if (partRows && mergeAt < 0) {
            partRows->reserve(rows.size());
            for (int i = 0; i < rows.size(); ++i) {
                std::optional<QVariant> saved =
                    list ? ask(list, "cueRowToSaved", {rows.at(i)}) : std::nullopt;
                QVariantMap row = saved ? QmlCall::plain(*saved).toMap() : rows.at(i).toMap();
                row.remove(QStringLiteral("thumb"));
                const auto snap = row.constFind(QStringLiteral("snap"));
                if (snap != row.constEnd() && snap->metaType() == QMetaType::fromType<QString>()) {
                    const QString text = snap->toString();
                    const QString rel = ShowPathRules::snapPathsRel(text, dir);
                    if (!rel.isSharedWith(text))
                        row.insert(QStringLiteral("snap"), rel);
                }
                partRows->append(row);
            }
        } else {
            for (int i = 0; i < rows.size(); ++i) {
                std::optional<QVariant> saved =
                    list ? ask(list, "cueRowToSaved", {rows.at(i)}) : std::nullopt;
                QJsonObject row = jsonOf(saved ? *saved : rows.at(i)).toObject();
                if (i == mergeAt) {
                    row.insert(QStringLiteral("snap"),
                               askQuiet(list, "snapshotLayersSaved").toString());
                    row.insert(QStringLiteral("nl"), QmlCall::rowCount(m_layersModel));
                    const QVariant markers = QmlCall::get(owner(m_cue, "tline"), "tlMarkers");
                    row.insert(QStringLiteral("markers"),
                               compactJson(markers.isValid() ? jsonOf(markers) : QJsonArray()));
                    const double viewLen = num(askQuiet(onair(), "viewLen"));
                    row.insert(QStringLiteral("dur"), std::max(0.1, viewLen));
                }
                const QJsonValue snap = row.value(QStringLiteral("snap"));
                if (snap.isString()) {
                    const QString text = snap.toString();
                    const QString rel = ShowPathRules::snapPathsRel(text, dir);
                    if (!rel.isSharedWith(text))
                        row.insert(QStringLiteral("snap"), rel);
                }
                cues.append(row);
            }
            put("layerCues", cues);
        }
    } else {
        put("layerCues", std::nullopt);
    }
    put("cueTabs", list && QmlCall::has(list, "cueTabs")
                       ? std::optional<QJsonValue>(jsonOf(QmlCall::get(list, "cueTabs")))
                       : std::nullopt);
    put("actionScope", winProp("actionScope"));
    put("actionPreroll", winProp("actionPreroll"));
    put("actionKeepPast", winProp("actionKeepPast"));
    put("audioXfMix", winProp("audioXfMix"));

    if (m_salvoModel) {
        QJsonArray salvos;
        for (const QVariant &r : modelRows(m_salvoModel)) {
            const QVariantMap row = r.toMap();
            QJsonObject s;
            s.insert(QStringLiteral("name"), jsonOf(row.value(QStringLiteral("name"))));
            s.insert(QStringLiteral("data"), jsonOf(row.value(QStringLiteral("data"))));
            salvos.append(s);
        }
        put("salvos", salvos);
    } else {
        put("salvos", std::nullopt);
    }
    std::optional<QJsonValue> srcs;
    if (mx && m_matrixSrcModel) {
        QJsonArray a;
        bool all = true;
        for (const QVariant &r : modelRows(m_matrixSrcModel)) {
            const std::optional<QVariant> saved = ask(mx, "mxSrcToSaved", {r});
            if (!saved) {
                all = false;
                break;
            }
            QJsonObject o = jsonOf(*saved).toObject();
            if (o.value(QStringLiteral("kind")).toString() == QLatin1String("file"))
                o.insert(QStringLiteral("src"), toRel(o.value(QStringLiteral("src")).toString()));
            a.append(o);
        }
        if (all)
            srcs = a;
    }
    put("matrixSrcs", srcs);
    put("progXf", mx && QmlCall::has(mx, "progXf")
                      ? std::optional<QJsonValue>(jsonOf(QmlCall::get(mx, "progXf")))
                      : std::nullopt);
    put("pixelmap", answer(service(QStringLiteral("Pixelmap")), "patchJson"));
    put("pixOut", service(QStringLiteral("PixelOut"))
                      ? std::optional<QJsonValue>(QJsonValue::fromVariant(projectPixOut()))
                      : std::nullopt);
    put("outMapPath", out && QmlCall::has(out, "outMapPath")
                          ? std::optional<QJsonValue>(jsonOf(QmlCall::get(out, "outMapPath")))
                          : std::nullopt);
    put("outMapName", out && QmlCall::has(out, "outMapName")
                          ? std::optional<QJsonValue>(jsonOf(QmlCall::get(out, "outMapName")))
                          : std::nullopt);
    if (withUi) {
        const std::optional<QVariant> ws = ask(owner(m_win, "config"), "wsObject", {false});
        put("ui", ws ? std::optional<QJsonValue>(jsonOf(*ws)) : std::nullopt);
    }
    const QString pid = winValue("projectId").toString();
    put("pid", pid.isEmpty() ? std::nullopt : std::optional<QJsonValue>(pid));
    return doc;
}

QVariantMap ProjectLogic::projectObject(bool withUi, bool withEditor)
{
    try {
        return buildDocument(withUi, withEditor).toVariantMap();
    } catch (const std::exception &e) {
        if (QJSEngine *engine = qjsEngine(this))
            engine->throwError(QString::fromStdString(e.what()));
        return {};
    }
}

QString ProjectLogic::serializeProject(bool withEditor)
{
    try {
        return serializeDocument(buildDocument(true, withEditor));
    } catch (const std::exception &e) {
        if (QJSEngine *engine = qjsEngine(this))
            engine->throwError(QString::fromStdString(e.what()));
        return QString();
    }
}

QVariantMap ProjectLogic::projectPixOut()
{
    QObject *px = service(QStringLiteral("PixelOut"));
    QVariantMap o;
    if (!px)
        return o;
    o.insert(QStringLiteral("proto"), QmlCall::get(px, "protocol").toString());
    o.insert(QStringLiteral("target"), QmlCall::get(px, "target").toString());
    o.insert(QStringLiteral("sync"), QmlCall::get(px, "sync").toBool());
    o.insert(QStringLiteral("sacnPriority"), num(QmlCall::get(px, "sacnPriority")));
    o.insert(QStringLiteral("sacnSync"), num(QmlCall::get(px, "sacnSyncUniverse")));
    o.insert(QStringLiteral("delayMs"), num(QmlCall::get(px, "outputDelayMs")));
    return o;
}

QVariantMap ProjectLogic::sliceDocForm(const QVariantMap &s)
{
    QVariantMap o = s;
    for (const char *f : {"routedSrc", "routedIid", "txMap"})
        o.remove(QLatin1String(f));
    for (const QString &f : QmlCall::get(outputs(), "routeTxFields").toStringList())
        o.remove(f);
    return o;
}

QVariantList ProjectLogic::mediaGenForSave() const
{
    QStringList keys = m_mediaGen.keys();
    std::sort(keys.begin(), keys.end());
    QVariantList out;
    for (const QString &k : keys) {
        const QVariantMap e = QmlCall::plain(m_mediaGen.value(k)).toMap();
        out << QVariant(QVariantList{toRel(e.value(QStringLiteral("p")).toString()),
                                     num(e.value(QStringLiteral("g")))});
    }
    return out;
}

QVariantMap ProjectLogic::mediaGenFromSaved(const QVariant &a) const
{
    QVariantMap out;
    const QVariant plain = QmlCall::plain(a);
    if (plain.metaType() != QMetaType::fromType<QVariantList>())
        return out;
    for (const QVariant &pair : plain.toList()) {
        if (pair.metaType() != QMetaType::fromType<QVariantList>() || pair.toList().size() != 2)
            continue;
        const QVariantList l = pair.toList();
        const QString abs = toAbs(l.at(0).toString());
        const QString key = stripReloadGenerationKey(abs);
        QVariantMap e;
        e.insert(QStringLiteral("p"), abs);
        e.insert(QStringLiteral("g"), num(l.at(1)));
        out.insert(key, e);
    }
    return out;
}

QStringList ProjectLogic::netGenBumped(const QVariant &saved) const
{
    QStringList out;
    const QVariantMap received = mediaGenFromSaved(saved);
    for (auto it = received.begin(); it != received.end(); ++it) {
        const double theirs = num(it.value().toMap().value(QStringLiteral("g")));
        const double ours =
            num(QmlCall::plain(m_mediaGen.value(it.key())).toMap().value(QStringLiteral("g")));
        if (theirs > ours)
            out << it.value().toMap().value(QStringLiteral("p")).toString();
    }
    return out;
}

int ProjectLogic::rotFlipMigrate(const QJSValue &p)
{
    QJsonObject doc = jsonOf(p.toVariant()).toObject();
    const RotationMigration::Outcome o = RotationMigration::flipRows(doc);
    const QString line = RotationMigration::logLine(o);
    if (!line.isEmpty())
        logLine(line);
    // The caller's own document is changed in place, row by row.
    QJSValue rows = p.property(QStringLiteral("layerCues"));
    const QJsonArray migrated = doc.value(QStringLiteral("layerCues")).toArray();
    for (qsizetype i = 0; rows.isArray() && i < migrated.size(); ++i) {
        QJSValue row = rows.property(quint32(i));
        const QJsonValue snap = migrated.at(i).toObject().value(QStringLiteral("snap"));
        if (row.isObject() && snap.isString() && row.hasOwnProperty(QStringLiteral("snap")))
            row.setProperty(QStringLiteral("snap"), snap.toString());
    }
    return o.layers;
}

QVariantMap ProjectLogic::presetMigrate(const QVariantMap &o) const
{
    return RotationMigration::presetMigrate(QJsonObject::fromVariantMap(o)).toVariantMap();
}

QString ProjectLogic::gatePresetMigrate(const QString &json) const
{
    return RotationMigration::gatePresetMigrate(json);
}

// Reading a show.

void ProjectLogic::resetAir()
{
    QObject *air = onair();
    if (QObject *xf = owner(air, "xfadeTimer"))
        QmlCall::call(xf, "stop");
    QmlCall::set(air, "transitioning", false);
    QmlCall::set(air, "xfade", 0.0);
    QmlCall::set(m_cue, "mirrorHold", false);
    for (const char *d : {"deck0", "deck1"}) {
        const QByteArray p(d);
        QmlCall::set(air, p + "L", QVariantList());
        QmlCall::set(air, p + "Play", false);
        QmlCall::set(air, p + "Ph", 0.0);
        QmlCall::bump(air, p + "Epoch");
        QmlCall::set(air, p + "Len", 30.0);
        QmlCall::set(air, p + "OnEnd", 1);
        QmlCall::set(air, p + "NextCue", -1);
    }
    QmlCall::set(air, "live", 0);
    QmlCall::set(air, "incoming", -1);
    QmlCall::set(air, "progLive", -1);
    QmlCall::set(air, "progLayerCue", -1);
    QmlCall::bump(air, "progRev");
    QmlCall::set(m_cue, "airMuted", true);
}

QString ProjectLogic::newProjectId() const
{
    return QStringLiteral("P") + base36(quint64(now().toMSecsSinceEpoch())) +
           base36(QRandomGenerator::global()->bounded(1000000u));
}

void ProjectLogic::takeProjectId(const QJsonObject &doc)
{
    const QString before = winValue("projectId").toString();
    QString pid = ShowFileCodec::text(doc.value(QStringLiteral("pid")));
    if (doc.value(QStringLiteral("pid")).isNull())
        pid.clear();
    const QString dir = projectDir();
    const QString name = projectName();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".zomo");
    if (pid.isEmpty()) {
        const QVariantMap known = QmlCall::plain(winValue("projIdByPath")).toMap();
        pid = known.value(path).toString();
        if (pid.isEmpty()) {
            pid = newProjectId();
            const QString oldKey = name.isEmpty() ? QStringLiteral("(untitled)") : name;
            askQuiet(outputs(), "bindMigrateKey", {oldKey, pid});
            if (!dir.isEmpty() && !name.isEmpty()) {
                QVariantMap ids = known;
                ids.insert(path, pid);
                setWin("projIdByPath", ids);
                askQuiet(owner(m_win, "config"), "saveConfig");
            }
        }
    }
    setWin("projectId", pid);
    if (pid != before)
        QmlCall::bump(outputs(), "outRev");
}

void ProjectLogic::applyDocument(const QJsonObject &doc)
{
    QObject *out = outputs();
    QObject *mx = matrix();
    QObject *list = cuelist();
    QObject *config = owner(m_win, "config");
    QObject *lifecycle = owner(m_win, "lifecycle");
    // The whole document goes to the owners that read several keys; made once, when needed.
    std::optional<QVariant> wholeCache;
    const auto whole = [&]() -> const QVariant & {
        if (!wholeCache)
            wholeCache = doc.toVariantMap();
        return *wholeCache;
    };
    const auto step = [&](const QString &what) {
        askQuiet(lifecycle, "tLog", {QStringLiteral("load"), what});
    };
    const auto has = [&](const char *key) {
        const QJsonValue v = doc.value(QLatin1String(key));
        return !v.isUndefined();
    };

    resetAir();
    QmlCall::set(m_cue, "editMode", false);
    QmlCall::set(m_cue, "editStash", null());
    if (QObject *history = owner(m_cue, "history")) {
        QmlCall::set(history, "undoStack", QVariantList());
        QmlCall::set(history, "redoStack", QVariantList());
        askQuiet(history, "histSync");
    }
    QmlCall::set(out, "mapUndoStack", QVariantList());
    QmlCall::set(out, "mapRedoStack", QVariantList());
    QmlCall::set(out, "mapTouchAt", 0);

    takeProjectId(doc);
    QmlCall::set(config, "fxOpenMap", QVariantMap());
    QmlCall::bump(config, "fxOpenRev");

    // Media paths and the paths inside cue snapshots become absolute.
    const QJsonArray mediaIn = arrayOrFail(doc, "media");
    QJsonArray media;
    for (const QJsonValue &v : mediaIn) {
        if (!v.isObject())
            fail(QStringLiteral("a media entry is not an object"));
        QJsonObject m = v.toObject();
        m.insert(QStringLiteral("path"),
                 toAbs(ShowFileCodec::text(m.value(QStringLiteral("path")))));
        media.append(m);
    }
    step(QStringLiteral("  abs paths media+layers"));
    const QJsonArray cuesIn = arrayOrFail(doc, "layerCues");
    QVariantList cueRows;
    cueRows.reserve(cuesIn.size());
    const auto absPath = [this](const QString &p) { return toAbs(p); };
    for (qsizetype i = 0; i < cuesIn.size(); ++i) {
        if (!cuesIn.at(i).isObject())
            fail(QStringLiteral("cue row %1 of \"layerCues\" is %2")
                     .arg(i + 1)
                     .arg(cuesIn.at(i).isNull() ? QStringLiteral("null")
                                                : QStringLiteral("not an object")));
        QJsonObject row = cuesIn.at(i).toObject();
        const QJsonValue snap = row.value(QStringLiteral("snap"));
        if (snap.isString()) {
            const QString text = snap.toString();
            const QString abs = ShowPathRules::mapSnapPaths(text, absPath);
            if (!abs.isSharedWith(text))
                row.insert(QStringLiteral("snap"), abs);
        }
        cueRows << row.toVariantMap();
    }
    step(QStringLiteral("  abs paths in cue snaps (JSON parse+stringify)"));

    // Program position presets, displays, slices, groups, cue slots.
    if (has("cues") && m_cuesModel) {
        const QJsonArray presets = arrayOrFail(doc, "cues");
        QmlCall::call(m_cuesModel, "clear");
        for (const QJsonValue &v : presets) {
            const QJsonObject c = v.toObject();
            QVariantMap row;
            row.insert(QStringLiteral("name"),
                       ShowFileCodec::text(c.value(QStringLiteral("name"))));
            for (const char *f : {"px", "py", "sx", "sy", "op"})
                row.insert(QLatin1String(f), c.value(QLatin1String(f)).toDouble());
            QmlCall::insertRow(m_cuesModel, QmlCall::rowCount(m_cuesModel), row);
        }
    }
    if (has("displays") && out && m_outDisplays) {
        const QJsonArray in = arrayOrFail(doc, "displays");
        QVariantList rows;
        for (const QJsonValue &v : in)
            rows << ask(out, "dispFromSaved", {v.toVariant()}).value_or(v.toVariant());
        step(QStringLiteral("    dispFromSaved x") + QString::number(rows.size()));
        ask(m_outDisplays, "applyRows", {QVariant(rows)});
        step(QStringLiteral("    merge outDisplays x") + QString::number(rows.size()));
        if (QmlCall::rowCount(m_outDisplays) == 0)
            ask(out, "addDisplay");
    }
    if (has("slices") && out && m_outSlices) {
        const QJsonArray in = arrayOrFail(doc, "slices");
        QVariantList rows;
        for (const QJsonValue &v : in)
            rows << ask(out, "sliceFromSaved", {v.toVariant()}).value_or(v.toVariant());
        step(QStringLiteral("    sliceFromSaved x") + QString::number(rows.size()));
        ask(m_outSlices, "applyRows", {QVariant(rows)});
        step(QStringLiteral("    merge outSlices x") + QString::number(rows.size()));
        ask(out, "sliceIdsUnique");
    }
    if (out) {
        const QVariant groups = doc.value(QStringLiteral("screenGroups")).toVariant();
        if (const auto g = ask(out, "screenGroupsFromSaved",
                               {groups.isValid() ? groups : QVariant(QVariantList())}))
            QmlCall::set(out, "screenGroups", *g);
        QmlCall::bump(out, "groupRev");
    }
    setWin("dmxCueSlots",
           ShowFileCodec::textList(doc.value(QStringLiteral("dmxCueSlots"))).toVariantList());

    // Media bin.
    QObject *bin = owner(m_win, "bin");
    if (m_mediaModel) {
        QmlCall::call(m_mediaModel, "clear");
        double maxOrd = -1;
        for (qsizetype i = 0; i < media.size(); ++i) {
            const QJsonObject m = media.at(i).toObject();
            QVariantMap o;
            o.insert(QStringLiteral("n"), ShowFileCodec::text(m.value(QStringLiteral("n"))));
            o.insert(QStringLiteral("path"), m.value(QStringLiteral("path")).toString());
            o.insert(QStringLiteral("info"), ShowFileCodec::text(m.value(QStringLiteral("info"))));
            o.insert(QStringLiteral("dur"), m.value(QStringLiteral("dur")).toDouble());
            const double ord = m.contains(QStringLiteral("ord"))
                                   ? m.value(QStringLiteral("ord")).toDouble()
                                   : double(i);
            maxOrd = std::max(maxOrd, ord);
            o.insert(QStringLiteral("ord"), ord);
            o.insert(QStringLiteral("bin"), ShowFileCodec::text(m.value(QStringLiteral("bin"))));
            o.insert(QStringLiteral("isBin"), m.value(QStringLiteral("isBin")).toBool());
            o.insert(QStringLiteral("cfps"), m.value(QStringLiteral("cfps")).toDouble());
            const std::optional<QVariant> row = ask(bin, "mediaRowNew", {o});
            QmlCall::insertRow(m_mediaModel, QmlCall::rowCount(m_mediaModel),
                               row ? QmlCall::plain(*row).toMap() : o);
        }
        QmlCall::set(bin, "binOrdNext", maxOrd + 1);
        askQuiet(bin, "binSortApply");
        askQuiet(bin, "conformPush");
        logLine(QStringLiteral("  mediaModel (") + QString::number(media.size()) +
                QStringLiteral(" files)"));
        if (bin) {
            QPointer<QObject> b(bin);
            QTimer::singleShot(0, this, [b] { askQuiet(b, "binReprobeUnknown"); });
        }
    }
    QmlCall::set(out, "dispSel", 0);
    QmlCall::set(out, "outSel", 0);

    // Canvas and program transform.
    if (doc.value(QStringLiteral("comp")).isObject()) {
        const QJsonObject comp = doc.value(QStringLiteral("comp")).toObject();
        const double w = comp.value(QStringLiteral("w")).toDouble();
        const double h = comp.value(QStringLiteral("h")).toDouble();
        setWin("compW", w > 0 ? w : 1920);
        setWin("compH", h > 0 ? h : 1080);
        const double fps = comp.value(QStringLiteral("fps")).toDouble();
        if (comp.contains(QStringLiteral("fps")) && fps != 0)
            setWin("projectFps", fps);
    }
    if (doc.value(QStringLiteral("prog")).isObject()) {
        const QJsonObject prog = doc.value(QStringLiteral("prog")).toObject();
        const std::pair<const char *, const char *> fields[] = {
            {"px", "progPosX"},   {"py", "progPosY"},    {"sx", "progScaleX"},
            {"sy", "progScaleY"}, {"op", "progOpacity"}, {"cue", "progCue"}};
        for (const auto &[key, prop] : fields) {
            if (prog.contains(QLatin1String(key)))
                setWin(prop, prog.value(QLatin1String(key)).toVariant());
        }
    }

    // Cue list and tabs.
    QVariantList rows;
    rows.reserve(cueRows.size());
    for (int i = 0; i < cueRows.size(); ++i)
        rows << ask(list, "cueRowFromSaved", {cueRows.at(i), i}).value_or(cueRows.at(i));
    if (m_layerCues)
        ask(m_layerCues, "applyRows", {QVariant(rows)});
    askQuiet(list, "cueEnsureIds");
    askQuiet(owner(m_win, "midi"), "midiMigrateCueArgs");
    const QJsonArray tabs = ShowFileCodec::cueTabsFromSaved(doc.value(QStringLiteral("cueTabs")));
    QmlCall::set(list, "cueTabs", tabs.toVariantList());
    QmlCall::set(list, "viewTab", tabs.at(0).toObject().value(QStringLiteral("tid")).toString());
    askQuiet(list, "cueEnsureTabs");
    logLine(QStringLiteral("[rec] cues loaded %1 in %2 tab(s)").arg(rows.size()).arg(tabs.size()));
    askQuiet(list, "newCue");
    logLine(QStringLiteral("[rec] layers loaded"));

    // Action screen and audio follow.
    const auto firstOf = [&](const char *key, const char *legacy) {
        const QJsonValue v = doc.value(QLatin1String(key));
        return v.isUndefined() ? doc.value(QLatin1String(legacy)) : v;
    };
    const QJsonValue scope = firstOf("actionScope", "notesScope");
    setWin("actionScope", scope.isUndefined() ? 1 : int(scope.toDouble(1)));
    const QJsonValue preroll = firstOf("actionPreroll", "notesPreroll");
    setWin("actionPreroll", preroll.isUndefined() ? 30.0 : preroll.toDouble(30));
    const QJsonValue keep = firstOf("actionKeepPast", "notesKeepPast");
    setWin("actionKeepPast", keep.isUndefined() ? false : JsConvert::truthy(keep));
    const QJsonValue xfMix = doc.value(QStringLiteral("audioXfMix"));
    setWin("audioXfMix", xfMix.isUndefined() ? true : JsConvert::truthy(xfMix));
    askQuiet(owner(m_win, "act"), "actionMsgClear");
    setWin("cueSel", 0);

    // Matrix.
    const QJsonArray salvos = arrayOrFail(doc, "salvos");
    if (m_salvoModel) {
        QmlCall::call(m_salvoModel, "clear");
        for (const QJsonValue &v : salvos) {
            const QJsonObject s = v.toObject();
            QVariantMap row;
            row.insert(QStringLiteral("name"),
                       ShowFileCodec::text(s.value(QStringLiteral("name"))));
            row.insert(QStringLiteral("data"),
                       ShowFileCodec::text(s.value(QStringLiteral("data"))));
            QmlCall::insertRow(m_salvoModel, QmlCall::rowCount(m_salvoModel), row);
        }
    }
    const QJsonArray srcs = arrayOrFail(doc, "matrixSrcs");
    if (m_matrixSrcModel && mx) {
        QmlCall::call(m_matrixSrcModel, "clear");
        for (const QJsonValue &v : srcs) {
            QJsonObject s = v.toObject();
            QString iid = ShowFileCodec::text(s.value(QStringLiteral("iid")));
            if (iid.isEmpty())
                iid = askQuiet(mx, "mxNewIid").toString();
            QString digits;
            for (const QChar c : iid) {
                if (c.isDigit())
                    digits += c;
            }
            bool ok = false;
            const qlonglong n = digits.toLongLong(&ok);
            if (ok && n >= QmlCall::get(mx, "mxIidSeq").toLongLong())
                QmlCall::set(mx, "mxIidSeq", n + 1);
            QVariantMap row =
                QmlCall::plain(
                    ask(mx, "mxSrcFromSaved", {s.toVariantMap()}).value_or(s.toVariantMap()))
                    .toMap();
            row.insert(QStringLiteral("iid"), iid);
            if (row.value(QStringLiteral("kind")).toString() == QLatin1String("file"))
                row.insert(QStringLiteral("src"),
                           toAbs(row.value(QStringLiteral("src")).toString()));
            QmlCall::insertRow(m_matrixSrcModel, QmlCall::rowCount(m_matrixSrcModel), row);
        }
    }
    if (mx) {
        const QJsonValue xf = doc.value(QStringLiteral("progXf"));
        QmlCall::set(mx, "progXf",
                     xf.isUndefined() ? QmlCall::get(mx, "mxFadeDef") : xf.toVariant());
    }

    // Pixel map and its output.
    if (QObject *pm = service(QStringLiteral("Pixelmap"))) {
        const QString problem =
            askQuiet(pm, "setPatchJson", {doc.value(QStringLiteral("pixelmap")).toString()})
                .toString();
        if (!problem.isEmpty())
            logLine(
                QStringLiteral("[pixelmap] this show carries a patch that could not be read: ") +
                problem);
    }
    if (QObject *px = service(QStringLiteral("PixelOut"))) {
        const QJsonObject po = doc.value(QStringLiteral("pixOut")).toObject();
        if (po.contains(QStringLiteral("proto")))
            QmlCall::set(px, "protocol", ShowFileCodec::text(po.value(QStringLiteral("proto"))));
        if (po.contains(QStringLiteral("target")))
            QmlCall::set(px, "target", ShowFileCodec::text(po.value(QStringLiteral("target"))));
        if (po.contains(QStringLiteral("sync")))
            QmlCall::set(px, "sync", po.value(QStringLiteral("sync")) == QJsonValue(true));
        const std::pair<const char *, const char *> nums[] = {{"sacnPriority", "sacnPriority"},
                                                              {"sacnSync", "sacnSyncUniverse"},
                                                              {"delayMs", "outputDelayMs"}};
        for (const auto &[key, prop] : nums) {
            if (po.contains(QLatin1String(key)))
                QmlCall::set(px, prop, JsConvert::number(po.value(QLatin1String(key))));
        }
    }

    // Show I/O, tiles, phone panel, input colour, master limits.
    QObject *showctl = owner(m_win, "showctl");
    QObject *remote = owner(m_win, "remote");
    if (has("io") && showctl)
        ask(showctl, "applyIoFromProject", {whole()});
    if (remote) {
        ask(remote, "applyOpInputsFromProject", {whole()});
        ask(remote, "applyRemoteFromProject", {whole()});
    }
    if (mx)
        ask(mx, "applyLiveCcFromProject", {whole()});
    if (showctl)
        ask(showctl, "applyMasterLimFromProject", {whole()});

    // Split versions, media generations, output map.
    const QVariant retired = doc.value(QStringLiteral("splitRetired")).toVariant();
    ask(owner(m_cue, "bake"), "splitRetiredFromSaved", {retired});
    setMediaGen(mediaGenFromSaved(doc.value(QStringLiteral("mediaGen")).toVariant()));
    if (out) {
        const QString mapPath = ShowFileCodec::text(doc.value(QStringLiteral("outMapPath")));
        QmlCall::set(out, "outMapPath",
                     !mapPath.isEmpty() && QFileInfo::exists(localPathOf(mapPath)) ? mapPath
                                                                                   : QString());
        QmlCall::set(out, "outMapName",
                     ShowFileCodec::text(doc.value(QStringLiteral("outMapName"))));
    }

    // Outputs to raise once the show has settled.
    if (out && m_outDisplays) {
        QVariantList pending;
        const bool master = QmlCall::truthy(QmlCall::get(owner(m_win, "net"), "netIsMaster"));
        const int screens = QmlCall::get(m_win, "screenCount").toInt();
        for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i) {
            const QVariantMap d = QmlCall::row(m_outDisplays, i);
            // This machine's bindings decide the monitor and device a display opens on.
            const QVariant mon = askQuiet(out, "outEffMon", {i});
            const QVariant dev = askQuiet(out, "outEffDev", {i});
            const QVariant decide = askQuiet(
                out, "outLoadOpenFor",
                {mon.isValid() ? mon : d.value(QStringLiteral("mon")),
                 dev.isValid() ? dev : d.value(QStringLiteral("dev")), screens,
                 d.value(QStringLiteral("nodeOwner")), master});
            pending << QVariant(QmlCall::truthy(decide));
            if (QmlCall::truthy(d.value(QStringLiteral("open"))))
                QmlCall::setField(m_outDisplays, i, QStringLiteral("open"), false);
        }
        setWin("loadPendingOpen", pending);
        QmlCall::bump(out, "outRev");
    }

    // Workspace.
    if (doc.value(QStringLiteral("ui")).isObject())
        ask(config, "applyWorkspace", {doc.value(QStringLiteral("ui")).toVariant(), false});
    setWin("currentTab", 0);

    // No live routing survives a load.
    for (int i = 0; i < QmlCall::rowCount(m_outSlices); ++i) {
        QmlCall::setField(m_outSlices, i, QStringLiteral("routedSrc"), QString());
        QmlCall::setField(m_outSlices, i, QStringLiteral("routedIid"), QString());
    }
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i)
        QmlCall::setField(m_outDisplays, i, QStringLiteral("routedSrc"), QString());
    QmlCall::bump(out, "outRev");

    askQuiet(onair(), "schedulePrecache");
    askQuiet(owner(m_win, "net"), "netCheckMedia");
    askQuiet(owner(m_win, "sources"), "pushSourceAlias");
    logLine(QStringLiteral("[rec] loadProject END"));
}

QString ProjectLogic::loadProject(const QString &text)
{
    const ShowFileCodec::Parsed parsed = ShowFileCodec::parse(text);
    if (!parsed.ok)
        return QStringLiteral("failed");
    return loadDocument(parsed.doc, text.size());
}

QString ProjectLogic::loadDocument(const QJsonObject &read, qsizetype length)
{
    QJsonObject doc = read;
    m_kept = read;

    if (QObject *midi = owner(m_win, "midi")) {
        QmlCall::set(midi, "liveOv", QVariantMap());
        QmlCall::set(midi, "liveSl", QVariantMap());
        QmlCall::set(midi, "liveOvCue", QString());
        QmlCall::bump(midi, "liveRev");
    }
    const QString migrated = RotationMigration::logLine(RotationMigration::migrate(doc));
    if (!migrated.isEmpty())
        logLine(migrated);

    for (QObject *t : {m_loadOpenTimer.data(), m_loadSettleTimer.data()})
        QmlCall::call(t, "stop");
    setWin("loadPendingOpen", null());
    askQuiet(m_win, "warmUiReset");
    if (QObject *lifecycle = owner(m_win, "lifecycle")) {
        QmlCall::set(lifecycle, "loadSplashI", 0);
        QmlCall::set(lifecycle, "loadSplashOn", true);
        const QString name = projectName();
        const QString caption = QStringLiteral("Opening  ") +
                                (name.isEmpty() ? QStringLiteral("show") : name) +
                                QStringLiteral(" …");
        QmlCall::set(lifecycle, "loadSplashName", caption);
        askQuiet(service(QStringLiteral("SplashCtl")), "openFor", {caption});
        askQuiet(lifecycle, "tStart");
    }
    askQuiet(owner(m_win, "config"), "fpsCountersOff");
    logLine(QStringLiteral("[rec] loadProject start len=") + QString::number(length));
    QmlCall::bump(m_win, "loadCount");
    setWin("loading", true);

    QString result = QStringLiteral("ok");
    try {
        applyDocument(doc);
    } catch (const std::exception &e) {
        m_loadLastError = QString::fromStdString(e.what());
        emit loadLastErrorChanged();
        logLine(
            QStringLiteral("[load] PROJECT LOADED ONLY PARTIALLY: ") + m_loadLastError +
            QStringLiteral(
                " - the file is corrupted or from a newer version. Outputs will still be raised,") +
            QStringLiteral(
                " but check the content by eye: part of the show may not have been read.") +
            QStringLiteral(" Do NOT save over the original."));
        result = QStringLiteral("partial");
    }
    finishLoad();
    return result;
}

void ProjectLogic::finishLoad()
{
    askQuiet(owner(m_cue, "bake"), "splitPurgeSoon");
    // Without the window's settle timer nothing would end the load: it ends at once.
    if (!m_loadSettleTimer || !QmlCall::call(m_loadSettleTimer, "restart"))
        setWin("loading", false);
    if (QObject *fxlib = owner(m_win, "fxlib")) {
        QPointer<QObject> lib(fxlib);
        QTimer::singleShot(0, this, [lib] { askQuiet(lib, "isfPrewarmShow"); });
    }
}

// Opening, saving, creating.

bool ProjectLogic::openProjectFile(const QString &f, const QString &via)
{
    const QString path = FileIO().urlToPath(f);
    QObject *config = owner(m_win, "config");
    if (QmlCall::truthy(QmlCall::get(config, "diagLog")))
        logLine(QStringLiteral("[open] ") + path + QStringLiteral("  via=") +
                (via.isEmpty() ? QStringLiteral("???") : via));
    QByteArray text;
    {
        QFile in(localPathOf(path));
        if (in.open(QIODevice::ReadOnly))
            text = in.readAll();
    }
    if (text.trimmed().isEmpty()) {
        alert(QStringLiteral("Could not open project:\n") + path +
              QStringLiteral("\n\nFile is empty or unavailable. Current project NOT changed."));
        return false;
    }
    const ShowFileCodec::Parsed parsed = ShowFileCodec::parse(text);
    if (!parsed.ok) {
        alert(QStringLiteral("Could not open project:\n") + path +
              QStringLiteral(
                  "\n\nFile is corrupted (not readable as .zomo). Current project NOT changed."));
        return false;
    }
    const QString dir = FileIO().dirOf(path);
    const QString before = projectDir();
    if (!before.isEmpty() && QDir::cleanPath(before) != QDir::cleanPath(dir))
        sessionMarkerClear(before);
    setWin("projectDir", dir);
    setWin("projectName", FileIO().baseName(path));
    purgeLegacyRecoverySnap(dir);
    if (via == QLatin1String("sync"))
        setRecoverOpen(false);
    else
        checkUncleanExit(dir);

    const QString result = loadDocument(parsed.doc, text.size());
    QObject *fxlib = owner(m_win, "fxlib");
    askQuiet(fxlib, "isfOnShowOpened", {via});
    askQuiet(owner(m_win, "sources"), "startDeckProbe");
    markSaved();
    sessionMarkerWrite(dir, tsStamp());
    if (m_recoverAskOpen)
        logLine(QStringLiteral("[session] recovery offer is on screen for ") + projectName());
    if (result == QLatin1String("partial"))
        alert(QStringLiteral("The show opened only PARTIALLY:\n") + projectName() +
              QStringLiteral(".zomo — ") + m_loadLastError +
              QStringLiteral(
                  "\n\nPart of the show may be missing: check it by eye before the show.") +
              QStringLiteral(
                  "\nDo NOT save over the original — use Save As if you keep this version."));
    addRecent(projectName(), projectFile());
    QmlCall::set(config, "launcherOpen", false);
    return true;
}

void ProjectLogic::openRecent(int i)
{
    if (i < 0 || i >= QmlCall::rowCount(m_recentModel))
        return;
    const QString path = QmlCall::row(m_recentModel, i).value(QStringLiteral("path")).toString();
    if (path.isEmpty() || !QFileInfo::exists(localPathOf(path))) {
        QmlCall::removeRow(m_recentModel, i);
        askQuiet(owner(m_win, "config"), "saveConfig");
        return;
    }
    openProjectFile(path, QStringLiteral("recent#") + QString::number(i));
}

void ProjectLogic::newProject(double fps, int w, int h)
{
    for (QObject *t : {m_loadOpenTimer.data(), m_loadSettleTimer.data()})
        QmlCall::call(t, "stop");
    setWin("loadPendingOpen", null());
    QObject *config = owner(m_win, "config");
    askQuiet(config, "fpsCountersOff");
    const int width = w > 0 ? w : 1920;
    const int height = h > 0 ? h : 1080;
    setWin("compW", width);
    setWin("compH", height);
    setWin("projectFps", fps > 0 ? fps : 25.0);

    resetAir();
    QObject *bin = owner(m_win, "bin");
    QmlCall::call(m_mediaModel, "clear");
    askQuiet(bin, "conformPush");
    QmlCall::call(m_cuesModel, "clear");
    QmlCall::call(m_layerCues, "clear");
    QObject *list = cuelist();
    const QJsonArray tabs = ShowFileCodec::cueTabsFromSaved(QJsonValue());
    QmlCall::set(list, "cueTabs", tabs.toVariantList());
    QmlCall::set(list, "viewTab", QString());
    askQuiet(list, "newCue");

    QObject *out = outputs();
    QmlCall::set(out, "addT0", double(now().toMSecsSinceEpoch()));
    askQuiet(out, "defaultOutputs");
    QmlCall::set(out, "addT0", 0);
    askQuiet(owner(m_cue, "bake"), "splitRetiredFromSaved", {QVariant(QVariantList())});
    setMediaGen({});

    QmlCall::set(m_cue, "editMode", false);
    QmlCall::set(m_cue, "editStash", null());
    if (QObject *history = owner(m_cue, "history")) {
        QmlCall::set(history, "undoStack", QVariantList());
        QmlCall::set(history, "redoStack", QVariantList());
        askQuiet(history, "histSync");
    }
    QmlCall::set(out, "mapUndoStack", QVariantList());
    QmlCall::set(out, "mapRedoStack", QVariantList());
    QmlCall::set(out, "mapTouchAt", 0);

    QmlCall::call(m_salvoModel, "clear");
    QmlCall::call(m_matrixSrcModel, "clear");
    setWin("actionScope", 1);
    setWin("actionPreroll", 30);
    setWin("actionKeepPast", false);
    setWin("audioXfMix", true);
    askQuiet(owner(m_win, "act"), "actionMsgClear");
    QObject *mx = matrix();
    QmlCall::set(mx, "progXf", QmlCall::get(mx, "mxFadeDef"));
    QmlCall::set(mx, "mxFadeState", QVariantMap());

    setWin("progPosX", width / 2.0);
    setWin("progPosY", height / 2.0);
    setWin("progScaleX", 100);
    setWin("progScaleY", 100);
    setWin("progOpacity", 100);
    QmlCall::set(out, "outMapName", QString());
    QmlCall::set(out, "outMapPath", QString());

    const QVariant empty = QVariantMap();
    QObject *remote = owner(m_win, "remote");
    askQuiet(remote, "applyOpInputsFromProject", {empty});
    askQuiet(remote, "applyRemoteFromProject", {empty});
    askQuiet(mx, "applyLiveCcFromProject", {empty});
    askQuiet(owner(m_win, "showctl"), "applyMasterLimFromProject", {empty});

    QObject *tcs = m_tcsLogic ? m_tcsLogic.data() : owner(m_win, "tcs");
    QmlCall::set(tcs, "showClock", 0);
    QmlCall::set(tcs, "clockRunning", false);
    QmlCall::set(tcs, "chase", false);
    setWin("progCue", -1);
    setWin("cueSel", 0);
    setWin("currentTab", 0);

    askQuiet(onair(), "schedulePrecache");
    askQuiet(owner(m_win, "net"), "netCheckMedia");
    askQuiet(owner(m_win, "sources"), "pushSourceAlias");
    setWin("projectId", newProjectId());
    QmlCall::bump(out, "outRev");
    m_kept = QJsonObject();
}

void ProjectLogic::createProjectTree(const QString &dir)
{
    for (const char *sub : {"media", "baked", "presets/mappers", "presets/transforms",
                            "presets/effects", "ai", "backups", "cache"})
        QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
}

void ProjectLogic::ensureGlobalDirs()
{
    const QString base = userDataDir();
    QDir().mkpath(base + QStringLiteral("/presets/transforms"));
    QDir().mkpath(base + QStringLiteral("/presets/effects"));
}

QString ProjectLogic::presetDirFor(const QString &sub) const
{
    const QString dir = projectDir();
    if (!dir.isEmpty() && !projectName().isEmpty())
        return dir + QStringLiteral("/PRESETS/") + sub;
    return userDataDir() + QStringLiteral("/presets/") + sub;
}

void ProjectLogic::openNewProjectDialog()
{
    m_newDlgName = QStringLiteral("Untitled Show");
    m_newDlgLoc.clear();
    m_newDlgFps = 25;
    m_newDlgW = 1920;
    m_newDlgH = 1080;
    m_newDlgOpen = true;
    emit newDlgChanged();
}

bool ProjectLogic::newProjectAt(const QString &parentDir, const QString &name, double fps, int w,
                                int h)
{
    QElapsedTimer total;
    total.start();
    const QString folderName = ShowPathRules::showFolderName(name);
    const QString parent = FileIO().urlToPath(parentDir);
    const QString folder = parent + QLatin1Char('/') + folderName;
    if (QFileInfo::exists(folder + QLatin1Char('/') + folderName + QStringLiteral(".zomo"))) {
        alert(QStringLiteral("A show called “") + folderName +
              QStringLiteral("” already lives here:\n\n") + folder +
              QStringLiteral(
                  "\n\nCreating it again would overwrite that show. Pick another name or ") +
              QStringLiteral("another location — or open the existing show instead."));
        return false;
    }
    if (!QDir().mkpath(folder)) {
        alert(QStringLiteral("Could not create the show folder:\n\n") + folder +
              QStringLiteral(
                  "\n\nThe drive may be read-only, full or disconnected. Pick another location."));
        return false;
    }
    createProjectTree(folder);
    setWin("projectDir", folder);
    setWin("projectName", folderName);
    QElapsedTimer fresh;
    fresh.start();
    newProject(fps, w, h);
    const qint64 freshMs = fresh.elapsed();
    if (!saveProjectToDir()) {
        logLine(QStringLiteral("[newproj] the new show could not be written to ") + folder +
                QStringLiteral(" - not added to RECENT"));
        return false;
    }
    addRecent(folderName, projectFile());
    QmlCall::set(owner(m_win, "config"), "launcherOpen", false);
    logLine(
        QStringLiteral("[newproj] TOTAL=%1ms (newProject=%2ms)").arg(total.elapsed()).arg(freshMs));
    return true;
}

bool ProjectLogic::commitEditorToCue()
{
    QObject *list = cuelist();
    if (!list || !QmlCall::has(list, "curCue"))
        return false;
    const int cur = QmlCall::get(list, "curCue").toInt();
    if (cur < 0 || cur >= QmlCall::rowCount(m_layerCues) || QmlCall::rowCount(m_layersModel) == 0 ||
        !QmlCall::truthy(QmlCall::get(list, "cueDirty")))
        return false;
    return QmlCall::call(list, "updateLayerCue", {cur}).has_value();
}

bool ProjectLogic::saveProjectToDir(bool quiet)
{
    const QString dir = projectDir();
    if (dir.isEmpty())
        return false;
    commitEditorToCue();
    QString text;
    try {
        text = serializeDocument(buildDocument(true, false));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[save] the show document could not be built: ") +
                QString::fromStdString(e.what()));
        text.clear();
    }
    const QString file = projectFile();
    const bool written = !text.isEmpty() && writeFile(file, text);
    if (written) {
        askQuiet(owner(m_win, "fxlib"), "isfCollectToProject", {text});
        askQuiet(owner(m_cue, "bake"), "splitPurgeAfterSave", {file});
        markSaved();
        sessionMarkerWrite(dir, tsStamp());
        QObject *net = owner(m_win, "net");
        // The network logic's delayed check: a timer that each save on a master restarts.
        if (QmlCall::truthy(QmlCall::get(net, "netIsMaster")))
            askQuiet(QmlCall::object(net, "syncSoon"), "restart");
        return true;
    }
    if (!quiet)
        alert(QStringLiteral("Could not save the project to:\n") + dir + QStringLiteral("\n\n") +
              QStringLiteral("Nothing was written and the file on disk is unchanged. ") +
              QStringLiteral("Check the drive (disconnected, full or read-only) and try again."));
    QmlCall::bump(owner(m_win, "bin"), "diskRev");
    return false;
}

bool ProjectLogic::saveProjectAs(const QString &fileUrl)
{
    const QString path = FileIO().urlToPath(fileUrl);
    if (path.isEmpty())
        return false;
    const QString oldDir = projectDir();
    const QString oldName = projectName();
    setWin("projectDir", FileIO().dirOf(path));
    setWin("projectName", FileIO().baseName(path));
    if (!saveProjectToDir()) {
        setWin("projectDir", oldDir);
        setWin("projectName", oldName);
        return false;
    }
    addRecent(projectName(), projectFile());
    return true;
}

bool ProjectLogic::saveAll(bool noAsk)
{
    if (!noAsk && !mirrorOnly() && QmlCall::truthy(QmlCall::get(cuelist(), "tlOrphanWork"))) {
        tlAskArm(QString());
        return false;
    }
    if (projectDir().isEmpty()) {
        QmlCall::call(m_saveDialog, "open");
        return false;
    }
    const bool written = saveProjectToDir();
    if (written)
        syncAutoPushAfterSave();
    return written;
}

bool ProjectLogic::syncAutoPushAfterSave()
{
    QObject *net = owner(m_win, "net");
    const auto outcome = [&](const char *what, bool started) {
        QmlCall::set(net, "syncAutoLast", QString::fromUtf8(what));
        return started;
    };
    if (!net || !QmlCall::truthy(QmlCall::get(net, "syncAutoPush")))
        return outcome("off", false);
    if (!QmlCall::truthy(QmlCall::get(net, "netIsMaster")))
        return outcome("not a master", false);
    const QVariant targets = valueQuiet(net, "syncTargets");
    const QVariantList list = QmlCall::list(targets);
    if (list.isEmpty())
        return outcome("no backup on the network", false);
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    if (QmlCall::truthy(QmlCall::get(net, "syncActive")) ||
        QmlCall::truthy(QmlCall::get(transfer, "busy"))) {
        m_syncAutoAgain = true;
        emit syncAutoAgainChanged();
        return outcome("queued", false);
    }
    askQuiet(net, "syncQueueAll", {list, QStringLiteral("quick")});
    outcome("sent", true);
    askQuiet(net, "syncPushNext");
    return true;
}

QString ProjectLogic::recentThumbSrc() const
{
    if (QmlCall::rowCount(m_layerCues) > 0) {
        const QString thumb =
            QmlCall::row(m_layerCues, 0).value(QStringLiteral("thumb")).toString();
        if (!thumb.isEmpty())
            return thumb;
    }
    const auto plainFile = [](const QString &p) {
        return !p.isEmpty() && !p.contains(QLatin1String("://")) && !p.startsWith(QLatin1Char('#'));
    };
    for (int i = 0; i < QmlCall::rowCount(m_layersModel); ++i) {
        const QString src = QmlCall::row(m_layersModel, i).value(QStringLiteral("src")).toString();
        if (plainFile(src))
            return src;
    }
    for (int i = 0; i < QmlCall::rowCount(m_mediaModel); ++i) {
        const QVariantMap row = QmlCall::row(m_mediaModel, i);
        const QString p = row.value(QStringLiteral("path")).toString();
        if (!row.value(QStringLiteral("isBin")).toBool() && plainFile(p))
            return p;
    }
    return QString();
}

void ProjectLogic::addRecent(const QString &name, const QString &path)
{
    if (!m_recentModel)
        return;
    for (int i = QmlCall::rowCount(m_recentModel) - 1; i >= 0; --i) {
        if (QmlCall::row(m_recentModel, i).value(QStringLiteral("path")).toString() == path)
            QmlCall::removeRow(m_recentModel, i);
    }
    QObject *config = owner(m_win, "config");
    QString ts = askQuiet(config, "nowStr").toString();
    if (ts.isEmpty())
        ts = now().toString(QStringLiteral("dd.MM.yyyy  HH:mm"));
    QVariantMap entry;
    entry.insert(QStringLiteral("name"), name);
    entry.insert(QStringLiteral("path"), path);
    entry.insert(QStringLiteral("ts"), ts);
    entry.insert(QStringLiteral("cues"), QmlCall::rowCount(m_layerCues));
    entry.insert(QStringLiteral("outs"), QmlCall::rowCount(m_outDisplays));
    entry.insert(QStringLiteral("thumb"), recentThumbSrc());
    QmlCall::insertRow(m_recentModel, 0, entry);
    while (QmlCall::rowCount(m_recentModel) > kRecentMax)
        QmlCall::removeRow(m_recentModel, QmlCall::rowCount(m_recentModel) - 1);
    askQuiet(config, "saveConfig");
}

QString ProjectLogic::mediaStateJson() const
{
    QJsonArray media;
    for (const QVariant &r : modelRows(m_mediaModel)) {
        const QVariantMap row = r.toMap();
        QJsonObject m;
        for (const char *f : {"n", "path", "info", "dur", "ord", "bin", "isBin"})
            m.insert(QLatin1String(f), jsonOf(row.value(QLatin1String(f))));
        m.insert(QStringLiteral("path"), toAbs(row.value(QStringLiteral("path")).toString()));
        m.insert(QStringLiteral("cfps"), num(row.value(QStringLiteral("cfps"))));
        media.append(m);
    }
    QJsonObject o;
    o.insert(QStringLiteral("k"), QStringLiteral("M"));
    o.insert(QStringLiteral("media"), media);
    QObject *bin = owner(m_win, "bin");
    o.insert(QStringLiteral("coll"), QmlCall::json(QmlCall::get(bin, "binCollapsed")));
    return compactJson(o);
}

void ProjectLogic::restoreMediaState(const QVariant &o)
{
    const QVariantMap state = QmlCall::plain(o).toMap();
    QObject *bin = owner(m_win, "bin");
    QHash<QString, double> keepFps;
    for (const QVariant &r : modelRows(m_mediaModel)) {
        const QVariantMap row = r.toMap();
        keepFps.insert(stripReloadGenerationKey(row.value(QStringLiteral("path")).toString()),
                       num(row.value(QStringLiteral("cfps"))));
    }
    QmlCall::call(m_mediaModel, "clear");
    double maxOrd = -1;
    for (const QVariant &v : QmlCall::list(state.value(QStringLiteral("media")))) {
        QVariantMap m = QmlCall::plain(v).toMap();
        const QString key = stripReloadGenerationKey(m.value(QStringLiteral("path")).toString());
        if (keepFps.contains(key))
            m.insert(QStringLiteral("cfps"), keepFps.value(key));
        maxOrd = std::max(maxOrd, num(m.value(QStringLiteral("ord"))));
        const std::optional<QVariant> row = QmlCall::call(bin, "mediaRowNew", {m});
        QmlCall::insertRow(m_mediaModel, QmlCall::rowCount(m_mediaModel),
                           row ? QmlCall::plain(*row).toMap() : m);
    }
    QmlCall::set(bin, "binOrdNext", maxOrd + 1);
    QVariant coll = QVariantMap();
    if (state.contains(QStringLiteral("coll"))) {
        const std::optional<QJsonValue> parsed =
            QmlCall::parseJson(state.value(QStringLiteral("coll")).toString());
        if (parsed && parsed->isObject())
            coll = parsed->toObject().toVariantMap();
    }
    QmlCall::set(bin, "binCollapsed", coll);
    QmlCall::set(bin, "binSel", -1);
    QmlCall::set(bin, "binSelList", QVariantList());
    QmlCall::set(bin, "binCtxIndex", -1);
    askQuiet(bin, "binSortApply");
    askQuiet(bin, "binScrollTop");
}

// Timed copies, session marker, recovery.

void ProjectLogic::setAutoSaveOn(bool on)
{
    if (on == m_autoSaveOn)
        return;
    m_autoSaveOn = on;
    emit autoSaveChanged();
}

void ProjectLogic::setAutoSaveMin(int minutes)
{
    if (minutes == m_autoSaveMin)
        return;
    m_autoSaveMin = minutes;
    emit autoSaveChanged();
}

void ProjectLogic::setAutoSaveKeep(int keep)
{
    if (keep == m_autoSaveKeep)
        return;
    m_autoSaveKeep = keep;
    emit autoSaveChanged();
}

void ProjectLogic::updateAutoSaveTimer()
{
    m_autoSaveTimer.setInterval(AutoSaveRules::intervalMinutes(m_autoSaveMin) * 60 * 1000);
    const bool run =
        m_autoSaveOn && !projectDir().isEmpty() && !QmlCall::truthy(winValue("showLocked"));
    if (run && !m_autoSaveTimer.isActive())
        m_autoSaveTimer.start();
    else if (!run)
        m_autoSaveTimer.stop();
}

QString ProjectLogic::doAutoSave()
{
    const QString dir = projectDir();
    if (dir.isEmpty())
        return QStringLiteral("no project folder yet — save the project first");
    QElapsedTimer total;
    total.start();
    const QString backups = dir + QLatin1Char('/') + kBackups;
    QDir().mkpath(backups);
    QElapsedTimer build;
    build.start();
    QString text;
    try {
        text = serializeDocument(buildDocument(true, true));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[autosave] the show document could not be built: ") +
                QString::fromStdString(e.what()));
        return QStringLiteral("could not write into ") + backups;
    }
    const qint64 serializeMs = build.elapsed();
    const QString file = backups + QLatin1Char('/') + AutoSaveRules::fileNameFor(tsStamp());
    if (!writeFile(file, text))
        return QStringLiteral("could not write into ") + backups;
    logLine(QStringLiteral("[autosave] %1 KB · serialize %2 ms · total %3 ms")
                .arg(qRound(text.size() / 1024.0))
                .arg(serializeMs)
                .arg(total.elapsed()));
    QString stamp = askQuiet(owner(m_win, "config"), "nowStr").toString();
    if (stamp.isEmpty())
        stamp = now().toString(QStringLiteral("dd.MM.yyyy  HH:mm"));
    m_lastAutoSave = stamp;
    emit lastAutoSaveChanged();
    FileIO files;
    for (const QString &old :
         AutoSaveRules::toPrune(files.listFiles(backups, QStringLiteral(".zomo")), m_autoSaveKeep))
        files.remove(backups + QLatin1Char('/') + old);
    return QString();
}

QString ProjectLogic::tsStamp() const
{
    return AutoSaveRules::tsStamp(now());
}

QString ProjectLogic::stampTime(const QString &s) const
{
    return AutoSaveRules::stampTime(s);
}

double ProjectLogic::stampMinutes(const QString &s) const
{
    return double(AutoSaveRules::stampMinutes(s));
}

QString ProjectLogic::sessionMarkerPath(const QString &dir) const
{
    const QString folder = dir.isEmpty() ? projectDir() : dir;
    return folder + QLatin1Char('/') + kBackups + QLatin1Char('/') + kMarkerName;
}

void ProjectLogic::sessionMarkerWrite(const QString &dir, const QString &lastSaveStamp)
{
    const QString folder = dir.isEmpty() ? projectDir() : dir;
    if (folder.isEmpty())
        return;
    QJsonObject marker;
    marker.insert(QStringLiteral("opened"), tsStamp());
    marker.insert(QStringLiteral("lastSave"), lastSaveStamp);
    marker.insert(QStringLiteral("name"), projectName());
    const bool ok = QDir().mkpath(folder + QLatin1Char('/') + kBackups) &&
                    writeFile(sessionMarkerPath(folder), compactJson(marker));
    if (!ok)
        logLine(QStringLiteral("[session] could not write the session marker into ") + folder +
                QStringLiteral("/backups"));
}

void ProjectLogic::sessionMarkerClear(const QString &dir)
{
    const QString folder = dir.isEmpty() ? projectDir() : dir;
    if (folder.isEmpty())
        return;
    const QString path = sessionMarkerPath(folder);
    if (QFileInfo::exists(path))
        FileIO().remove(path);
}

void ProjectLogic::setRecoverOpen(bool open)
{
    if (open == m_recoverAskOpen)
        return;
    m_recoverAskOpen = open;
    emit recoverChanged();
}

bool ProjectLogic::checkUncleanExit(const QString &dir)
{
    const QString marker = sessionMarkerPath(dir);
    if (!QFileInfo::exists(marker))
        return false;
    const std::optional<QJsonValue> parsed = QmlCall::parseJson(readFile(marker));
    const QJsonObject m = parsed && parsed->isObject() ? parsed->toObject() : QJsonObject();
    FileIO().remove(marker);
    const QString backups = dir + QLatin1Char('/') + kBackups;
    const QStringList saves =
        AutoSaveRules::autosaves(FileIO().listFiles(backups, QStringLiteral(".zomo")));
    if (saves.isEmpty()) {
        logLine(QStringLiteral(
            "[session] previous run did not exit cleanly, but there is no auto-save to offer"));
        return false;
    }
    const QString newest = saves.last();
    const QString stamp = AutoSaveRules::stampOf(newest);
    const QString lastSave = ShowFileCodec::text(m.value(QStringLiteral("lastSave")));
    const bool hasLastSave = m.contains(QStringLiteral("lastSave")) && !lastSave.isEmpty();
    if (hasLastSave && stamp <= lastSave) {
        logLine(QStringLiteral(
                    "[session] previous run did not exit cleanly, but the newest auto-save (") +
                stamp + QStringLiteral(") is not newer than the last save (") + lastSave +
                QStringLiteral(") - nothing to recover"));
        return false;
    }
    m_recoverFile = backups + QLatin1Char('/') + newest;
    m_recoverWhen = AutoSaveRules::stampTime(stamp);
    m_recoverAgo =
        hasLastSave
            ? AutoSaveRules::agoText(std::max<qint64>(0, AutoSaveRules::stampMinutes(stamp) -
                                                             AutoSaveRules::stampMinutes(lastSave)))
            : QString();
    m_recoverAskOpen = true;
    emit recoverChanged();
    logLine(QStringLiteral("[session] previous run did not exit cleanly - offering auto-save ") +
            newest);
    return true;
}

void ProjectLogic::recoverAccept()
{
    setRecoverOpen(false);
    const QString file = m_recoverFile;
    const QString text = readFile(file);
    if (text.isEmpty()) {
        alert(QStringLiteral("Could not read the auto-saved copy:\n") + file);
        return;
    }
    const QString result = loadProject(text);
    if (result == QLatin1String("failed")) {
        alert(QStringLiteral("Could not recover the auto-save from ") + m_recoverWhen +
              QStringLiteral(": the copy is damaged.\n") +
              QStringLiteral("The show on screen is NOT changed. The copy stays in backups/:\n") +
              file);
        return;
    }
    setDirtyState(true, QStringLiteral("recovered from auto-save"));
    if (result == QLatin1String("partial"))
        alert(QStringLiteral("The auto-save from ") + m_recoverWhen +
              QStringLiteral(" was recovered only PARTIALLY:\n") + m_loadLastError +
              QStringLiteral("\n\nCheck the show by eye. The show file on disk is untouched — use "
                             "Save As if you keep this version."));
    else
        alert(QStringLiteral("Recovered the auto-save from ") + m_recoverWhen +
              QStringLiteral(".\nThe show file on disk is untouched — press Ctrl+S if this is the "
                             "version you want."));
}

void ProjectLogic::recoverDecline()
{
    setRecoverOpen(false);
    logLine(
        QStringLiteral("[session] operator kept the saved show; the auto-save stays in backups/"));
}

void ProjectLogic::purgeLegacyRecovery()
{
    const QString base = userDataDir();
    if (QFile::remove(base + QStringLiteral("/recovery.json")))
        logLine(QStringLiteral("[cleanup] legacy recovery marker removed"));
    QFile::remove(base + QStringLiteral("/recovery.zomo_snap"));
}

void ProjectLogic::purgeLegacyRecoverySnap(const QString &dir)
{
    if (dir.isEmpty())
        return;
    if (QFile::remove(dir + QStringLiteral("/recovery.zomo_snap")))
        logLine(QStringLiteral("[cleanup] legacy snapshot removed from project folder"));
}

// Unsaved editor work and multi-file drops.

void ProjectLogic::tlAskArm(const QString &label, const QJSValue &run)
{
    m_tlAskThen = label;
    m_tlAskRun = run.isCallable() || run.isQObject() ? run : QJSValue(QJSValue::NullValue);
    m_tlAskNative = nullptr;
    m_tlAskOpen = true;
    emit tlAskChanged();
}

void ProjectLogic::setTlAskThen(const QString &reason)
{
    m_tlAskThen = reason;
    m_tlAskRun = QJSValue(QJSValue::NullValue);
    m_tlAskNative = nullptr;
    emit tlAskChanged();
}

void ProjectLogic::tlAskArmNative(const QString &label, std::function<void()> run)
{
    tlAskArm(label);
    m_tlAskNative = std::move(run);
}

bool ProjectLogic::tlAskCueEdit() const
{
    if (m_tlAskThen == QLatin1String("gosave"))
        return true;
    if (m_tlAskThen == QLatin1String("editleave") || m_tlAskThen == QLatin1String("editnew"))
        return QmlCall::get(cuelist(), "curCue").toInt() >= 0 && QmlCall::has(cuelist(), "curCue");
    return false;
}

void ProjectLogic::tlAskSaveAsCue()
{
    const bool cueEdit = tlAskCueEdit();
    m_tlAskOpen = false;
    emit tlAskChanged();
    if (cueEdit)
        commitEditorToCue();
    else
        QmlCall::call(cuelist(), "saveLayerCue");
    tlAskFinish();
}

void ProjectLogic::tlAskSkip()
{
    m_tlAskOpen = false;
    emit tlAskChanged();
    tlAskFinish();
}

void ProjectLogic::tlAskCancel()
{
    m_tlAskOpen = false;
    m_tlAskThen.clear();
    m_tlAskRun = QJSValue(QJSValue::NullValue);
    m_tlAskNative = nullptr;
    emit tlAskChanged();
}

void ProjectLogic::tlAskFinish()
{
    const QString reason = m_tlAskThen;
    QJSValue run = m_tlAskRun;
    std::function<void()> native = std::move(m_tlAskNative);
    m_tlAskThen.clear();
    m_tlAskRun = QJSValue(QJSValue::NullValue);
    m_tlAskNative = nullptr;
    m_tlAskOpen = false;
    emit tlAskChanged();
    if (native) {
        native();
        return;
    }
    if (run.isCallable()) {
        run.call();
        return;
    }
    if (run.isQObject()) {
        QmlCall::call(run.toQObject(), "run");
        return;
    }
    if (reason == QLatin1String("quit"))
        QmlCall::call(owner(m_win, "lifecycle"), "saveThenQuit", {true});
    else
        saveAll(true);
}

void ProjectLogic::mdropAsk(const QStringList &paths, const QStringList &names, double px,
                            double py, double colY)
{
    m_mdropPaths = paths;
    m_mdropNames = names;
    m_mdropX = px;
    m_mdropY = py;
    m_mdropColY = colY;
    m_mdropOpen = true;
    emit mdropChanged();
}

void ProjectLogic::mdropRun(const QString &mode)
{
    m_mdropOpen = false;
    emit mdropChanged();
    QmlCall::call(owner(m_cue, "tline"), "dropMediaMany",
                  {m_mdropX, m_mdropY, m_mdropColY, m_mdropPaths, m_mdropNames, mode});
    m_mdropPaths.clear();
    m_mdropNames.clear();
    emit mdropChanged();
}

void ProjectLogic::mdropCancel()
{
    m_mdropOpen = false;
    m_mdropPaths.clear();
    m_mdropNames.clear();
    emit mdropChanged();
}
