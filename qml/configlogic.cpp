#include "qml/configlogic.h"

#include "qml/configfile.h"
#include "qml/jsconvert.h"
#include "qml/jsontree.h"
#include "qml/steptimer.h"
#include "qml/workspacefile.h"
#include "services/fileio.h"
#include "services/rowmodel.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMetaObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

ZM_QML_TYPE(ConfigLogic);

namespace
{

constexpr int wsMsgClearMs = 4000;
constexpr int prjMsgClearMs = 5000;
// QWindow::Visibility values, as the documents set them.
constexpr int windowedVisibility = 2;
constexpr int maximizedVisibility = 4;

QVariant toVariant(const QJsonValue &value)
{
    return value.toVariant();
}

QJsonValue toJson(const QVariant &value)
{
    const QVariant plain = QmlCall::plain(value);
    if (!plain.isValid())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonValue::fromVariant(plain);
}

QString writeAlertText(const QString &path)
{
    return QStringLiteral("Could not save the settings to:\n\n") + path +
           QStringLiteral("\n\nEverything still works, but the settings, the MIDI map and the "
                          "recent list will be back to their old values after a restart. The "
                          "folder is most likely read-only.");
}

QString compactJson(const QVariant &value)
{
    const QJsonValue json = toJson(value);
    if (json.isArray())
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    if (json.isObject())
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    return JsConvert::text(json);
}

} // namespace

ConfigLogic::ConfigLogic(QObject *parent)
    : QObject(parent), m_fileIo(new FileIO(this)),
      m_wsMsgClear(new StepTimer(wsMsgClearMs, StepTimer::Shot::Single, this)),
      m_prjMsgClear(new StepTimer(prjMsgClearMs, StepTimer::Shot::Single, this))
{
    connect(m_wsMsgClear, &StepTimer::triggered, this, [this] {
        m_wsMsg.clear();
        m_wsMsgErr = false;
        emit wsMsgChanged();
    });
    connect(m_prjMsgClear, &StepTimer::triggered, this, [this] {
        m_prjMsg.clear();
        m_prjMsgErr = false;
        m_prjMsgSrc.clear();
        emit prjMsgChanged();
    });
    // Output counters are drawn by the native output windows, which read their settings anew.
    connect(this, &ConfigLogic::fpsShowOutputChanged, this, [this] {
        ownerSet(QStringLiteral("win.outputs.nativeCfgDirty"), true);
    });
    connect(this, &ConfigLogic::outVsyncChanged, this, [this] {
        callOwner(QStringLiteral("OutputPresenter.setVsync"), {m_outVsync});
    });
    connect(this, &ConfigLogic::opPvFpsChanged, this, [this] {
        callOwner(QStringLiteral("OutputPresenter.setPreviewFpsCap"), {m_opPvFps});
    });
}

ConfigLogic::~ConfigLogic() = default;

QObject *ConfigLogic::binFlick() const
{
    return QmlCall::object(service(QStringLiteral("Ui")), "binFlick");
}

void ConfigLogic::setService(const QString &name, QObject *service)
{
    m_services.insert(name, service);
}

void ConfigLogic::useClock(StepClock *clock)
{
    m_wsMsgClear->useClock(clock);
    m_prjMsgClear->useClock(clock);
}

QObject *ConfigLogic::service(const QString &name) const
{
    const auto given = m_services.find(name);
    if (given != m_services.end())
        return given->data();
    return QmlCall::service(this, name);
}

QObject *ConfigLogic::ownerOf(const QString &path, QString *property) const
{
    const QStringList parts = path.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return nullptr;
    QObject *object = nullptr;
    const QString &root = parts.first();
    if (root == QLatin1String("self"))
        object = const_cast<ConfigLogic *>(this);
    else if (root == QLatin1String("win"))
        object = m_win;
    else if (root == QLatin1String("cue"))
        object = m_cue;
    else
        object = service(root);
    for (qsizetype i = 1; object && i + 1 < parts.size(); ++i)
        object = QmlCall::object(object, parts.at(i).toUtf8().constData());
    if (property)
        *property = parts.last();
    return object;
}

bool ConfigLogic::ownerHas(const QString &path) const
{
    QString property;
    QObject *owner = ownerOf(path, &property);
    return QmlCall::has(owner, property.toUtf8().constData());
}

QVariant ConfigLogic::ownerGet(const QString &path) const
{
    QString property;
    QObject *owner = ownerOf(path, &property);
    return QmlCall::get(owner, property.toUtf8().constData());
}

bool ConfigLogic::ownerSet(const QString &path, const QVariant &value)
{
    QString property;
    QObject *owner = ownerOf(path, &property);
    return QmlCall::set(owner, property.toUtf8().constData(), value);
}

QmlCall::Outcome ConfigLogic::callOwner(const QString &path, const QVariantList &args)
{
    QString function;
    QObject *owner = ownerOf(path, &function);
    if (!owner)
        return {};
    return QmlCall::invoke(owner, function.toUtf8().constData(), args);
}

QString ConfigLogic::configPath() const
{
    const QString dir = m_dataDir.isEmpty() ? m_fileIo->appConfigDir() : m_dataDir;
    return dir + QStringLiteral("/zomo.config");
}

QString ConfigLogic::workspacePath() const
{
    const QString dir = m_dataDir.isEmpty() ? m_fileIo->appConfigDir() : m_dataDir;
    return dir + QStringLiteral("/workspace.json");
}

std::optional<QJsonValue> ConfigLogic::applyKey(const QString &name, const QJsonObject &file)
{
    const ConfigFile::Key *key = ConfigFile::key(name);
    if (!key)
        return std::nullopt;
    std::optional<QJsonValue> value = ConfigFile::readValue(*key, file);
    if (!value)
        return std::nullopt;
    if (key->kind == ConfigFile::Kind::Secret)
        value = QJsonValue(m_fileIo->revealSecret(JsConvert::text(*value)));
    ownerSet(key->target, toVariant(*value));
    if (!key->push.isEmpty()) {
        // The service follows the owner's value, as the owner took it.
        const QVariant taken = ownerHas(key->target) ? ownerGet(key->target) : toVariant(*value);
        ownerSet(key->push, taken);
    }
    return value;
}

void ConfigLogic::applyRecent(const QJsonObject &file)
{
    auto *rows = qobject_cast<RowModel *>(m_recentModel.data());
    if (!m_recentModel)
        return;
    const QJsonArray entries =
        ConfigFile::recentEntries(file.value(QStringLiteral("recent")));
    if (rows) {
        rows->clear();
        for (const QJsonValue &entry : entries)
            rows->append(entry.toObject().toVariantMap());
        return;
    }
    QmlCall::invoke(m_recentModel, "clear");
    for (const QJsonValue &entry : entries)
        QmlCall::invoke(m_recentModel, "append", {entry.toObject().toVariantMap()});
}

void ConfigLogic::loadConfig()
{
    const std::optional<QJsonObject> parsed = ConfigFile::parse(m_fileIo->read(configPath()));
    if (!parsed)
        return;
    const QJsonObject &file = *parsed;
    m_held = file;
    const auto apply = [&](const char *name) { return applyKey(QLatin1String(name), file); };
    const auto call = [&](const char *path, const QVariantList &args = {}) {
        return callOwner(QLatin1String(path), args);
    };

    apply("showLauncher");
    {
        // Only a theme of the theme list is taken; anything else gives the classic one.
        const QString wanted = JsConvert::text(*ConfigFile::readValue(
            *ConfigFile::key(QStringLiteral("uiTheme")), file));
        const QmlCall::Outcome ok = call("Ui.themeOk", {wanted});
        const bool known = ok.found ? ok.value.toBool() : !wanted.isEmpty();
        ownerSet(QStringLiteral("Ui.theme"), known ? wanted : QStringLiteral("classic"));
    }
    apply("aiKey");

    for (const char *name : {"autoSaveOn", "syncAutoPush", "autoSaveMin", "autoSaveKeep",
                             "restoreUiOnStartup", "fpsShowPreview", "fpsShowOutput", "actionRows",
                             "proxyHeight", "proxyOrig", "outVsync"})
        apply(name);
    call("OutputPresenter.setVsync", {m_outVsync});

    if (const auto render = apply("renderGpuLuid")) {
        m_renderGpuAtStart = render->toString();
        emit renderGpuLuidChanged();
    }
    if (const auto ui = apply("uiGpuLuid")) {
        m_uiGpuAtStart = ui->toString();
        emit uiGpuLuidChanged();
    }
    apply("diagLog");
    call("CompositorEngine.setDiagLog", {m_diagLog});

    {
        const ConfigFile::Key *midi = ConfigFile::key(QStringLiteral("midiMap"));
        if (const auto map = ConfigFile::readValue(*midi, file)) {
            const QmlCall::Outcome migrated = call("win.midi.midiMigrateModes", {toVariant(*map)});
            ownerSet(midi->target, migrated.found ? migrated.value : toVariant(*map));
        }
    }
    apply("dmxArtnet");
    apply("dmxSacn");

    {
        const ConfigFile::Key *name = ConfigFile::key(QStringLiteral("netName"));
        if (const auto value = ConfigFile::readValue(*name, file)) {
            ownerSet(name->target, toVariant(*value));
            if (!JsConvert::text(*value).isEmpty())
                ownerSet(name->push, JsConvert::text(*value));
        }
    }
    for (const char *name : {"netRole", "netBackupFolder", "netLastReceived"})
        apply(name);
    if (apply("syncPin")) {
        const bool complete = ownerGet(QStringLiteral("SyncTransfer.pinOk")).toBool();
        m_syncPinSaved = complete ? ownerGet(QStringLiteral("SyncTransfer.pin")).toString() : QString();
        emit syncPinSavedChanged();
    }

    for (const char *name : {"isfFolder", "lutFolder", "lyricsModelDir"})
        apply(name);
    if (ownerHas(QStringLiteral("win.fxlib.lyricsModelDir")))
        ownerSet(QStringLiteral("LyricsEngine.modelDir"),
                 ownerGet(QStringLiteral("win.fxlib.lyricsModelDir")));
    apply("fxFav");
    if (apply("fxCatOpen"))
        ownerSet(QStringLiteral("win.fxlib.fxCatOpenRev"),
                 ownerGet(QStringLiteral("win.fxlib.fxCatOpenRev")).toInt() + 1);
    apply("fxRecent");

    for (const char *name : {"netFollow", "outBind", "srcBind", "projIds", "netAutoFailover",
                             "netIfLight", "netIfSync", "netEnabled"})
        apply(name);
    call("win.net.netApplyBackupServer");
    call("win.ai.mcpSetup");

    for (const char *name : {"oscPort", "lipSyncMs", "mscOn", "mscId", "mtcOutOn", "mtcOutDev",
                             "mtcOutFps", "oscOutHost", "oscOutPort", "oscOutOn", "oscAllowFrom",
                             "dmxAllowFrom"})
        apply(name);

    apply("remoteOn");
    if (file.contains(QStringLiteral("remoteTrust"))) {
        apply("remoteTrust");
        const QJsonValue name = file.value(QStringLiteral("remoteTrustName"));
        ownerSet(QStringLiteral("win.remote.remoteTrustName"),
                 name.isUndefined() ? QString() : JsConvert::text(name));
    }
    call("RemoteServer.setTrust", {ownerGet(QStringLiteral("win.remote.remoteTrustHash")),
                                   ownerGet(QStringLiteral("win.remote.remoteTrustName"))});
    call("win.remote.remoteApplyEnabled");

    for (const char *name : {"mcpPort", "mcpToken", "mcpLan", "mcpEnabled", "mcpAutoApprove",
                             "snapshotOn", "ltcDevId", "ltcDevName"})
        apply(name);
    if (const auto port = apply("mtcDevName")) {
        const QmlCall::Outcome index = call("MtcReader.indexOfName", {port->toString()});
        if (index.found)
            ownerSet(QStringLiteral("win.tcs.mtcDevId"), index.value.toInt());
    }
    for (const char *name : {"ltcGain", "ltcChan", "tcStopMode", "deckDeint", "deckScale",
                             "liveEnabled", "livePvFull", "setupSecOpen", "mxPanelW", "hapDest",
                             "convParallel", "hapDir", "binSortKey", "binSortDesc",
                             "outColorDepth", "audioOutId", "audioInId", "audioReact"})
        apply(name);

    applyRecent(file);
    setLoaded();
}

void ConfigLogic::setLoaded()
{
    if (m_configLoaded)
        return;
    m_configLoaded = true;
    emit configLoadedChanged();
}

QJsonArray ConfigLogic::recentFromModel(bool *present) const
{
    QJsonArray out;
    *present = false;
    if (!m_recentModel)
        return out;
    *present = true;
    if (auto *rows = qobject_cast<RowModel *>(m_recentModel.data())) {
        for (const QVariantMap &row : rows->rows())
            out.append(QJsonObject::fromVariantMap(row));
        return out;
    }
    const int count = QmlCall::get(m_recentModel, "count").toInt();
    for (int i = 0; i < count; ++i) {
        const QmlCall::Outcome row = QmlCall::invoke(m_recentModel, "get", {i});
        out.append(toJson(row.value).toObject());
    }
    return out;
}

QString ConfigLogic::syncPinKeep()
{
    const QString pin = ownerGet(QStringLiteral("SyncTransfer.pin")).toString();
    if (pin.isEmpty() || ownerGet(QStringLiteral("SyncTransfer.pinOk")).toBool())
        return pin;
    return m_syncPinSaved;
}

std::optional<QJsonValue> ConfigLogic::currentValue(const QString &name, bool *fromModel)
{
    *fromModel = false;
    const ConfigFile::Key *key = ConfigFile::key(name);
    if (name == QLatin1String("syncPin")) {
        if (!ownerHas(key->target))
            return std::nullopt;
        return QJsonValue(syncPinKeep());
    }
    if (name == QLatin1String("midiMap")) {
        const QmlCall::Outcome forFile = callOwner(QStringLiteral("win.remote.midiMapForConfig"));
        if (forFile.found)
            return toJson(forFile.value);
    }
    if (name == QLatin1String("recent")) {
        bool present = false;
        const QJsonArray entries = recentFromModel(&present);
        if (!present)
            return std::nullopt;
        *fromModel = true;
        return QJsonValue(entries);
    }
    // The owner first, else the service the value is handed to.
    for (const QString &path : {key->target, key->push}) {
        if (!path.isEmpty() && ownerHas(path))
            return toJson(ownerGet(path));
    }
    return std::nullopt;
}

bool ConfigLogic::saveConfig()
{
    QJsonObject values;
    bool recentFromModel = false;
    for (const ConfigFile::Key &key : ConfigFile::keys()) {
        bool fromModel = false;
        const std::optional<QJsonValue> current = currentValue(key.name, &fromModel);
        QJsonValue value;
        if (current) {
            value = ConfigFile::writtenValue(key, *current);
            if (key.kind == ConfigFile::Kind::Secret)
                value = m_fileIo->protectSecret(value.toString());
            recentFromModel = recentFromModel || fromModel;
        } else if (m_held.contains(key.name)) {
            value = m_held.value(key.name);
            // A secret written by hand in plain text is protected rather than kept in the clear.
            if (key.kind == ConfigFile::Kind::Secret)
                value = m_fileIo->protectSecret(JsConvert::text(value));
        } else {
            value = key.fallback;
        }
        if (key.name == QLatin1String("midiMap") && value.isObject())
            value = ConfigFile::withoutPhoneBindings(value.toObject());
        values.insert(key.name, value);
    }

    // Before a successful load the model's empty list says nothing: keep the one on disk.
    const QJsonArray recent = values.value(QStringLiteral("recent")).toArray();
    if (recent.isEmpty() && !m_configLoaded) {
        const auto onDisk = ConfigFile::parse(m_fileIo->read(configPath()));
        const QJsonValue diskRecent =
            onDisk ? onDisk->value(QStringLiteral("recent")) : QJsonValue();
        if (diskRecent.isArray() && !diskRecent.toArray().isEmpty()) {
            values.insert(QStringLiteral("recent"), diskRecent);
            recentFromModel = false;
        }
    }

    const QByteArray text = ConfigFile::encode(
        values, recentFromModel ? ConfigFile::RecentForm::Entries : ConfigFile::RecentForm::AsRead);
    const bool landed = m_fileIo->write(configPath(), QString::fromUtf8(text));
    if (!landed && !m_configWriteWarned)
        showWriteAlert();
    return landed;
}

void ConfigLogic::showWriteAlert()
{
    m_configWriteWarned = true;
    emit configWriteWarnedChanged();
    const QString text = writeAlertText(configPath());
    if (!QmlCall::invoke(m_win, "alertShow", {text}).found)
        qWarning("[alert] %s", qUtf8Printable(text));
}

void ConfigLogic::setRenderGpu(const QVariant &luid)
{
    m_renderGpuLuid = JsConvert::text(toJson(luid));
    emit renderGpuLuidChanged();
    bump(m_gpuRepRev, &ConfigLogic::gpuRepRevChanged);
    saveConfig();
}

void ConfigLogic::setUiGpu(const QVariant &luid)
{
    m_uiGpuLuid = JsConvert::text(toJson(luid));
    emit uiGpuLuidChanged();
    bump(m_gpuRepRev, &ConfigLogic::gpuRepRevChanged);
    saveConfig();
}

void ConfigLogic::bump(int &counter, void (ConfigLogic::*changed)())
{
    ++counter;
    emit(this->*changed)();
}

void ConfigLogic::fpsCountersOff()
{
    setProperty("fpsShowPreview", false);
    setProperty("fpsShowOutput", false);
}

QString ConfigLogic::nowStr() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy  HH:mm"));
}

QVariantMap ConfigLogic::systemVerdictFor(const QVariant &findings, const QVariant &firstFinding,
                                          const QVariant &vramPct) const
{
    const double count = JsConvert::number(toJson(findings));
    if (count > 0) {
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("text"),
                 QStringLiteral("⚠ ") + JsConvert::text(toJson(firstFinding)).left(90)}};
    }
    const double vram = JsConvert::number(toJson(vramPct));
    if (vram > 95) {
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("text"), QStringLiteral("⚠ VRAM ") + JsConvert::numberText(vram) +
                                             QStringLiteral("% — over budget")}};
    }
    return {{QStringLiteral("ok"), true}, {QStringLiteral("text"), QStringLiteral("✓ ALL SYSTEMS OPERATIONAL")}};
}

QVariantMap ConfigLogic::systemVerdict()
{
    const QmlCall::Outcome report = callOwner(QStringLiteral("SystemStats.gpuReport"));
    const QJsonDocument doc = QJsonDocument::fromJson(report.value.toString().toUtf8());
    const QJsonArray findings = doc.object().value(QStringLiteral("systemFindings")).toArray();
    return systemVerdictFor(findings.size(),
                            findings.isEmpty() ? QString() : JsConvert::text(findings.at(0)),
                            ownerGet(QStringLiteral("SystemStats.gpu")));
}

QObject *ConfigLogic::splitView(const QString &member) const
{
    const auto on = [](QObject *page, const char *name) {
        return QmlCall::object(page, name);
    };
    if (member == QLatin1String("show"))
        return on(m_showPage, "showSplit");
    if (member == QLatin1String("showRight"))
        return on(m_showPage, "showRightSplit");
    if (member == QLatin1String("showProg"))
        return on(m_showPage, "showProgSplit");
    if (member == QLatin1String("cueV"))
        return m_cueVSplit;
    if (member == QLatin1String("cueH"))
        return on(m_cueTop, "cueHSplit");
    if (member == QLatin1String("out"))
        return on(m_outPage, "outSplit");
    if (member == QLatin1String("outRight"))
        return on(m_outPage, "outRightSplit");
    if (member == QLatin1String("outMap"))
        return on(m_outPage, "outMapSplit");
    if (member == QLatin1String("cvMap"))
        return on(m_outPage, "cvSplit");
    return nullptr;
}

QList<QObject *> ConfigLogic::splitChildren(QObject *spl)
{
    QList<QObject *> out;
    if (!spl)
        return out;
    const int count = QmlCall::get(spl, "count").toInt();
    for (int i = 0; i < count; ++i) {
        const QmlCall::Outcome item = QmlCall::invoke(spl, "itemAt", {i});
        out.append(item.value.value<QObject *>());
    }
    return out;
}

bool ConfigLogic::horizontal(QObject *spl)
{
    return QmlCall::get(spl, "orientation").toInt() == Qt::Horizontal;
}

QObject *ConfigLogic::splitAttached(QObject *spl, QObject *child)
{
    // A split view keeps its panes' preferred sizes in its attached object.
    const QMetaObject *meta = spl->metaObject();
    while (meta && qstrcmp(meta->className(), "QQuickSplitView") != 0)
        meta = meta->superClass();
    if (!meta || !child)
        return nullptr;
    return qmlAttachedPropertiesObject(child, qmlAttachedPropertiesFunction(spl, meta), true);
}

QVariant ConfigLogic::preferredSize(QObject *spl, QObject *child)
{
    const char *name = horizontal(spl) ? "preferredWidth" : "preferredHeight";
    if (QObject *attached = splitAttached(spl, child))
        return QmlCall::get(attached, name);
    return QmlCall::get(child, name);
}

void ConfigLogic::setPreferredSize(QObject *spl, QObject *child, double size)
{
    const char *name = horizontal(spl) ? "preferredWidth" : "preferredHeight";
    if (QObject *attached = splitAttached(spl, child))
        QmlCall::set(attached, name, size);
    else
        QmlCall::set(child, name, size);
}

QVariantList ConfigLogic::splitSizes(QObject *spl)
{
    QVariantList out;
    if (!spl)
        return out;
    const char *side = horizontal(spl) ? "width" : "height";
    for (QObject *child : splitChildren(spl))
        out.append(qint64(JsConvert::round(QmlCall::get(child, side).toDouble())));
    return out;
}

QVariant ConfigLogic::splitSizesMigrate(const QVariant &sizes, int n) const
{
    const QVariant plain = QmlCall::plain(sizes);
    if (plain.typeId() != QMetaType::QVariantList && plain.typeId() != QMetaType::QStringList)
        return plain;
    return WorkspaceFile::migrateSizes(plain.toList(), n);
}

void ConfigLogic::applySplitSizes(QObject *spl, const QVariant &sizes)
{
    if (!spl)
        return;
    const QVariantList given = QmlCall::plain(sizes).toList();
    if (given.isEmpty())
        return;
    const QList<QObject *> children = splitChildren(spl);
    const QVariantList fitted = WorkspaceFile::migrateSizes(given, int(children.size()));
    for (qsizetype i = 0; i < children.size() && i < fitted.size(); ++i) {
        const double size = JsConvert::number(toJson(fitted.at(i)));
        if (size > 0 && std::isfinite(size))
            setPreferredSize(spl, children.at(i), size);
    }
}

void ConfigLogic::applySplitOrder(QObject *spl, const QVariant &order)
{
    if (!spl)
        return;
    const QVariantList ids = QmlCall::plain(order).toList();
    for (qsizetype p = 0; p < ids.size(); ++p) {
        const QList<QObject *> children = splitChildren(spl);
        for (qsizetype i = p; i < children.size(); ++i) {
            if (QmlCall::get(children.at(i), "pid") != ids.at(p))
                continue;
            if (i != p)
                QmlCall::invoke(spl, "moveItem", {int(i), int(p)});
            break;
        }
    }
}

JsonTree ConfigLogic::splitsTree()
{
    JsonTree splits = JsonTree::object();
    for (const QString &member : WorkspaceFile::splitNames())
        splits.add(member, JsonTree(QJsonArray::fromVariantList(splitSizes(splitView(member)))));
    return splits;
}

QVariantMap ConfigLogic::wsSplitsObj()
{
    QVariantMap out;
    for (const QString &member : WorkspaceFile::splitNames())
        out.insert(member, splitSizes(splitView(member)));
    return out;
}

JsonTree ConfigLogic::wsTree(bool withWin)
{
    JsonTree tree = JsonTree::object();
    tree.add(QStringLiteral("tab"),
             JsonTree(qint64(QmlCall::get(m_win, "currentTab").toInt())));
    tree.add(QStringLiteral("splits"), splitsTree());
    tree.add(QStringLiteral("order"), JsonTree::object());
    QJsonValue dock = m_heldDock;
    const QmlCall::Outcome state = QmlCall::invoke(m_win, "dockStateObj");
    if (state.found && state.value.isValid())
        dock = toJson(state.value);
    else if (QmlCall::has(m_win, "dockStateObj"))
        dock = toJson(QmlCall::get(m_win, "dockStateObj"));
    tree.add(QStringLiteral("dock"), JsonTree(dock.isUndefined() ? QJsonValue() : dock));
    tree.add(QStringLiteral("tlGutter"), JsonTree(m_tlGutter));
    tree.add(QStringLiteral("ceMap"), JsonTree(m_ceSliceMap));
    tree.add(QStringLiteral("offDim"), JsonTree(m_ceOffDim));
    tree.add(QStringLiteral("cueFollow"), JsonTree(m_cueFollowAir));
    tree.add(QStringLiteral("mxTile"), JsonTree(m_mxTileScale));
    tree.add(QStringLiteral("mxOpH"), JsonTree(m_mxOpH));
    tree.add(QStringLiteral("mxCompact"), JsonTree(m_mxCompact));
    tree.add(QStringLiteral("opScale"), JsonTree(m_opScaleMode));
    tree.add(QStringLiteral("opFps"), JsonTree(m_opPvFps));
    tree.add(QStringLiteral("cueRow"), JsonTree(m_cueRowScale));
    tree.add(QStringLiteral("binRow"), JsonTree(m_binRowScale));
    if (withWin) {
        const auto at = [this](const char *name) {
            return QmlCall::get(m_win, name).toDouble();
        };
        JsonTree geometry = JsonTree::object();
        geometry.add(QStringLiteral("x"), JsonTree(at("x")))
            .add(QStringLiteral("y"), JsonTree(at("y")))
            .add(QStringLiteral("w"), JsonTree(at("width")))
            .add(QStringLiteral("h"), JsonTree(at("height")))
            .add(QStringLiteral("max"),
                 JsonTree(QmlCall::get(m_win, "visibility").toInt() ==
                          maximizedVisibility));
        tree.add(QStringLiteral("win"), std::move(geometry));
    }
    return tree;
}

QVariantMap ConfigLogic::wsObject(bool withWin)
{
    return QJsonDocument::fromJson(wsTree(withWin).text()).object().toVariantMap();
}

bool ConfigLogic::writeWorkspace(const QString &path)
{
    return m_fileIo->write(path, QString::fromUtf8(wsTree(true).text()));
}

bool ConfigLogic::saveWorkspace()
{
    const bool landed = writeWorkspace(workspacePath());
    bump(m_wsRev, &ConfigLogic::wsRevChanged);
    return landed;
}

bool ConfigLogic::saveWorkspaceTo(const QString &path)
{
    if (path.isEmpty())
        return false;
    return writeWorkspace(path);
}

bool ConfigLogic::readWorkspace(const QString &path)
{
    const std::optional<QJsonObject> layout = WorkspaceFile::parse(m_fileIo->read(path));
    if (!layout)
        return false;
    if (layout->contains(QStringLiteral("dock")))
        m_heldDock = layout->value(QStringLiteral("dock"));
    applyWorkspace(layout->toVariantMap(), true);
    return true;
}

bool ConfigLogic::loadWorkspace()
{
    return readWorkspace(workspacePath());
}

bool ConfigLogic::loadWorkspaceFrom(const QString &path)
{
    if (path.isEmpty())
        return false;
    return readWorkspace(path);
}

void ConfigLogic::applyWorkspace(const QVariant &w, bool allowWin)
{
    const QVariant plain = QmlCall::plain(w);
    if (plain.typeId() != QMetaType::QVariantMap)
        return;
    const QJsonObject layout = QJsonObject::fromVariantMap(plain.toMap());
    for (const auto &[property, value] : WorkspaceFile::scalars(layout))
        setProperty(property.toUtf8().constData(), value);

    const QJsonValue dock = layout.value(QStringLiteral("dock"));
    if (JsConvert::truthy(dock))
        QmlCall::invoke(m_win, "applyDockState", {toVariant(dock)});

    // Split views and the window take their sizes on the next turn of the event loop, after the
    // pages have laid out what the scalars changed.
    if (layout.contains(QStringLiteral("splits"))) {
        const QJsonObject splits = layout.value(QStringLiteral("splits")).toObject();
        const bool ordered = layout.contains(QStringLiteral("order"));
        const QVariant showOrder =
            layout.value(QStringLiteral("order")).toObject().value(QStringLiteral("show")).toVariant();
        QTimer::singleShot(0, this, [this, splits, ordered, showOrder] {
            if (ordered)
                applySplitOrder(splitView(QStringLiteral("show")), showOrder);
            for (const QString &member : WorkspaceFile::splitNames())
                applySplitSizes(splitView(member), splits.value(member).toVariant());
        });
    }
    if (allowWin && layout.contains(QStringLiteral("win"))) {
        const WorkspaceFile::Geometry g =
            WorkspaceFile::geometry(layout.value(QStringLiteral("win")).toObject());
        QTimer::singleShot(0, this, [this, g] {
            QObject *lifecycle = QmlCall::object(m_win, "lifecycle");
            if (!lifecycle)
                return;
            lifecycle->setProperty("_wsMax", g.max);
            lifecycle->setProperty("_wsX", g.x);
            lifecycle->setProperty("_wsY", g.y);
            lifecycle->setProperty("_wsW", g.w);
            lifecycle->setProperty("_wsH", g.h);
            if (lifecycle->property("startupDone").toBool())
                applyWinGeom(false);
        });
    }
}

void ConfigLogic::applyWinGeom(bool atStartup)
{
    QObject *lifecycle = QmlCall::object(m_win, "lifecycle");
    if (!m_win || !lifecycle)
        return;
    auto *window = qobject_cast<QWindow *>(m_win.data());
    const auto place = [&](const char *name, double value) {
        const int v = int(JsConvert::round(value));
        if (!window)
            m_win->setProperty(name, v);
        else if (qstrcmp(name, "x") == 0)
            window->setX(v);
        else if (qstrcmp(name, "y") == 0)
            window->setY(v);
        else if (qstrcmp(name, "width") == 0)
            window->setWidth(v);
        else
            window->setHeight(v);
    };
    const auto show = [&](int visibility) {
        if (window)
            window->setVisibility(QWindow::Visibility(visibility));
        else
            m_win->setProperty("visibility", visibility);
    };

    const QVariant x = lifecycle->property("_wsX");
    const QVariant y = lifecycle->property("_wsY");
    const double w = lifecycle->property("_wsW").toDouble();
    const double h = lifecycle->property("_wsH").toDouble();
    const bool sized = w != 0 && h != 0 && std::isfinite(w) && std::isfinite(h);
    const bool placed = !JsConvert::isNone(x);
    if (sized) {
        place("width", w);
        place("height", h);
        if (placed) {
            place("x", x.toDouble());
            place("y", y.toDouble());
        }
    }
    // At start the window always opens maximized, the saved geometry being what it restores to.
    if (atStartup || lifecycle->property("_wsMax").toBool() || !sized) {
        show(maximizedVisibility);
        return;
    }
    if (!placed && window && window->screen()) {
        const QRect screen = window->screen()->geometry();
        window->setX(screen.x() + int(JsConvert::round((screen.width() - window->width()) / 2.0)));
        window->setY(screen.y() + int(JsConvert::round((screen.height() - window->height()) / 2.0)));
    }
    show(windowedVisibility);
}

void ConfigLogic::captureDefaultLayout()
{
    QVariantMap snapshot;
    snapshot.insert(QStringLiteral("splits"), wsSplitsObj());
    snapshot.insert(QStringLiteral("tlGutter"), 300);
    m_wsDefault = snapshot;
    emit wsDefaultChanged();
}

bool ConfigLogic::resetWorkspace()
{
    const bool hadSnapshot = !JsConvert::isNone(m_wsDefault);
    if (hadSnapshot)
        applyWorkspace(m_wsDefault, false);
    QmlCall::set(m_win, "currentTab", 0);
    m_fileIo->remove(workspacePath());
    bump(m_wsRev, &ConfigLogic::wsRevChanged);
    return hadSnapshot;
}

double ConfigLogic::tlGutterClamp(const QVariant &v) const
{
    return WorkspaceFile::tlGutterClamp(toJson(v));
}

double ConfigLogic::offDimClamp(const QVariant &v) const
{
    return WorkspaceFile::offDimClamp(toJson(v));
}

double ConfigLogic::sizeClamp(const QVariant &v, double lo, double hi) const
{
    return WorkspaceFile::sizeClamp(toJson(v), lo, hi);
}

QVariant ConfigLogic::layerCueField(int row, const QString &field) const
{
    if (auto *rows = qobject_cast<RowModel *>(m_layerCues.data())) {
        if (row < 0 || row >= rows->count())
            return QVariant();
        return rows->rows().at(row).value(field);
    }
    return QVariant();
}

QString ConfigLogic::fxFoldKey(const QString &kind, int idx, int ei)
{
    const bool route = kind == QLatin1String("route");
    const QmlCall::Outcome fx = callOwner(
        route ? QStringLiteral("cue.effects.routeFxAt") : QStringLiteral("cue.effects.fxAt"),
        {idx, ei});
    const QVariant effect = fx.value;
    if (effect.typeId() != QMetaType::QVariantMap)
        return QString();
    const QString type = JsConvert::text(toJson(effect.toMap().value(QStringLiteral("type"))));
    const QString sep = QStringLiteral("|");
    if (route) {
        const QVariant src = callOwner(QStringLiteral("cue.effects.routeFxSrcIdx"), {idx}).value;
        return QStringLiteral("r|") + JsConvert::text(toJson(src)) + sep + QString::number(ei) + sep + type;
    }
    QString cid = QStringLiteral("-");
    const QVariant cur = ownerGet(QStringLiteral("cue.cuelist.curCue"));
    if (cur.isValid()) {
        const QVariant rowCid = layerCueField(cur.toInt(), QStringLiteral("cid"));
        if (rowCid.isValid())
            cid = JsConvert::text(toJson(rowCid));
    }
    QString lid = QStringLiteral("#") + QString::number(idx);
    if (auto *layers = qobject_cast<RowModel *>(m_layersModel.data());
        layers && idx >= 0 && idx < layers->count()) {
        const QVariant rowLid = layers->rows().at(idx).value(QStringLiteral("lid"));
        if (JsConvert::truthy(toJson(rowLid)))
            lid = JsConvert::text(toJson(rowLid));
    }
    const QVariant clip = callOwner(QStringLiteral("cue.tline.clipIdxFor"), {idx}).value;
    return cid + sep + lid + sep + JsConvert::text(toJson(clip)) + sep + QString::number(ei) + sep + type;
}

bool ConfigLogic::fxFolded(const QString &kind, int idx, int ei)
{
    const QString key = fxFoldKey(kind, idx, ei);
    return key.isEmpty() || !m_fxOpenMap.contains(key);
}

void ConfigLogic::fxFoldSet(const QString &kind, int idx, const QVariant &eis, bool folded)
{
    QVariantMap copy = m_fxOpenMap;
    bool changed = false;
    for (const QVariant &ei : QmlCall::plain(eis).toList()) {
        const QString key = fxFoldKey(kind, idx, ei.toInt());
        if (key.isEmpty())
            continue;
        if (folded && copy.contains(key)) {
            copy.remove(key);
            changed = true;
        } else if (!folded && !copy.contains(key)) {
            copy.insert(key, true);
            changed = true;
        }
    }
    if (!changed)
        return;
    m_fxOpenMap = copy;
    emit fxOpenMapChanged();
    bump(m_fxOpenRev, &ConfigLogic::fxOpenRevChanged);
}

void ConfigLogic::wsSay(const QString &t, const QVariant &err)
{
    m_wsMsg = t;
    m_wsMsgErr = JsConvert::truthy(toJson(err));
    emit wsMsgChanged();
    m_wsMsgClear->restart();
}

void ConfigLogic::prjSay(const QString &t, const QVariant &err, const QString &src)
{
    m_prjMsg = t;
    m_prjMsgErr = JsConvert::truthy(toJson(err));
    m_prjMsgSrc = src.isEmpty() ? QStringLiteral("project") : src;
    emit prjMsgChanged();
    m_prjMsgClear->restart();
}

QString ConfigLogic::gateSplitMigrate() const
{
    struct Case {
        const char *failure;
        QVariantList sizes;
        int panes;
        QVariantList expected;
    };
    const QList<Case> cases{
        {"dropped column: got ", {283, 286, 0, 2996, 230}, 4, {283, 286, 2996, 230}},
        {"untouched when counts match: got ", {283, 0, 230}, 3, {283, 0, 230}},
        {"no guessing: got ", {283, 286, 100, 2996, 230}, 4, {283, 286, 100, 2996, 230}},
        {"more panels than sizes: got ", {283, 286}, 4, {283, 286}},
    };
    for (const Case &c : cases) {
        const QVariant got = splitSizesMigrate(c.sizes, c.panes);
        if (got.toList() != c.expected)
            return QLatin1String(c.failure) + compactJson(got);
    }
    return QString();
}

QString ConfigLogic::gateSplitApply()
{
    QStringList failures;
    for (const QString &member : WorkspaceFile::splitNames()) {
        QObject *spl = splitView(member);
        if (!spl) {
            failures.append(member + QStringLiteral(": no split"));
            continue;
        }
        const QList<QObject *> children = splitChildren(spl);
        QVariantList remembered, asked;
        for (qsizetype i = 0; i < children.size(); ++i) {
            remembered.append(preferredSize(spl, children.at(i)));
            asked.append(101 + int(i));
        }
        applySplitSizes(spl, asked);
        for (qsizetype i = 0; i < children.size(); ++i) {
            const double got = preferredSize(spl, children.at(i)).toDouble();
            if (got != asked.at(i).toDouble())
                failures.append(member + QStringLiteral("[%1]: asked %2, got %3")
                                             .arg(i)
                                             .arg(asked.at(i).toInt())
                                             .arg(JsConvert::numberText(got)));
        }
        for (qsizetype i = 0; i < children.size(); ++i)
            if (remembered.at(i).isValid())
                setPreferredSize(spl, children.at(i), remembered.at(i).toDouble());
    }
    return failures.isEmpty() ? QStringLiteral("ok") : failures.join(QStringLiteral("; "));
}
