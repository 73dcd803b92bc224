#include "qml/configfile.h"

#include "qml/jsconvert.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace
{

using Kind = ConfigFile::Kind;
using Read = ConfigFile::Read;
using Key = ConfigFile::Key;

Key key(const char *name, Kind kind, QJsonValue fallback, Read read, const char *target,
        const char *push = "")
{
    return Key{QString::fromLatin1(name), kind, std::move(fallback), read,
               QString::fromLatin1(target), QString::fromLatin1(push)};
}

Key numberOr(const char *name, Kind kind, QJsonValue fallback, const char *target, double orValue,
             bool zeroToo, const char *push = "")
{
    Key k = key(name, kind, std::move(fallback), Read::NumberOr, target, push);
    k.orValue = orValue;
    k.zeroToo = zeroToo;
    return k;
}

Key inRange(const char *name, QJsonValue fallback, const char *target, double lo, double hi)
{
    Key k = key(name, Kind::Int, std::move(fallback), Read::InRange, target);
    k.lo = lo;
    k.hi = hi;
    return k;
}

QList<Key> makeKeys()
{
    const QJsonValue t{true}, f{false}, e{QString()}, o{QJsonObject()}, a{QJsonArray()};
    return {
        key("showLauncher", Kind::Bool, t, Read::AbsentTrue, "self.showLauncherOnStartup"),
        key("aiKey", Kind::Secret, e, Read::Always, "win.ai.aiApiKey"),
        key("autoSaveOn", Kind::Bool, t, Read::AsStored, "win.project.autoSaveOn"),
        key("autoSaveMin", Kind::Number, 3, Read::Truthy, "win.project.autoSaveMin"),
        key("syncAutoPush", Kind::Bool, t, Read::ExactTrue, "win.net.syncAutoPush"),
        key("autoSaveKeep", Kind::Number, 5, Read::Truthy, "win.project.autoSaveKeep"),
        key("restoreUiOnStartup", Kind::Bool, t, Read::AsStored, "self.restoreUiOnStartup"),
        key("uiTheme", Kind::Text, QStringLiteral("classic"), Read::Always, "Ui.theme"),
        key("uiFont", Kind::Text, e, Read::NotRead, "Ui.uiFont"),
        key("fpsShowPreview", Kind::Bool, t, Read::AsStored, "self.fpsShowPreview"),
        key("fpsShowOutput", Kind::Bool, t, Read::AsStored, "self.fpsShowOutput"),
        key("outVsync", Kind::Bool, t, Read::AsStored, "self.outVsync"),
        key("renderGpuLuid", Kind::Text, e, Read::Text, "self.renderGpuLuid"),
        key("uiGpuLuid", Kind::Text, e, Read::Text, "self.uiGpuLuid"),
        key("actionRows", Kind::Number, 5, Read::Truthy, "win.actionRows"),
        key("diagLog", Kind::Bool, f, Read::AsStored, "self.diagLog"),
        key("dmxArtnet", Kind::Bool, f, Read::AsStored, "win.dmxArtnet", "DmxRouter.artnetOn"),
        key("dmxSacn", Kind::Bool, f, Read::AsStored, "win.dmxSacn", "DmxRouter.sacnOn"),
        key("netEnabled", Kind::Bool, f, Read::AsStored, "win.net.netEnabled", "NetSync.enabled"),
        key("netRole", Kind::Int, 0, Read::AsStored, "win.net.netRole", "NetSync.role"),
        key("netName", Kind::Text, e, Read::AsStored, "win.net.netName", "NetSync.machineName"),
        key("netBackupFolder", Kind::Text, e, Read::AsStored, "win.net.netBackupFolder"),
        key("netLastReceived", Kind::Text, e, Read::AsStored, "win.net.netLastReceived"),
        key("netIfLight", Kind::Text, e, Read::AsStored, "win.net.netIfLight", "PixelOut.outInterface"),
        key("netIfSync", Kind::Text, e, Read::AsStored, "win.net.netIfSync", "NetSync.syncInterface"),
        key("isfFolder", Kind::Text, e, Read::AsStored, "win.fxlib.isfFolder"),
        key("lutFolder", Kind::Text, e, Read::AsStored, "win.fxlib.lutFolder"),
        key("lyricsModelDir", Kind::Text, e, Read::AsStored, "win.fxlib.lyricsModelDir"),
        key("netFollow", Kind::Bool, t, Read::AsStored, "win.net.netFollow"),
        key("netAutoFailover", Kind::Bool, t, Read::AsStored, "win.net.netAutoFailover"),
        key("syncPin", Kind::Secret, e, Read::AsStored, "SyncTransfer.pin"),
        key("mcpEnabled", Kind::Bool, f, Read::AsStored, "win.ai.mcpEnabled", "McpServer.enabled"),
        key("mcpPort", Kind::Int, 7710, Read::AsStored, "win.ai.mcpPort", "McpServer.port"),
        key("mcpLan", Kind::Bool, f, Read::AsStored, "win.ai.mcpLan", "McpServer.lan"),
        key("mcpToken", Kind::Secret, e, Read::AsStored, "win.ai.mcpToken", "McpServer.token"),
        key("mcpAutoApprove", Kind::Bool, f, Read::AsStored, "win.ai.mcpAutoApprove"),
        key("snapshotOn", Kind::Bool, t, Read::AsStored, "win.snapshotOn"),
        key("oscPort", Kind::Int, 53000, Read::AsStored, "win.ledosc.oscPort"),
        key("oscOutOn", Kind::Bool, f, Read::ExactTrue, "win.ledosc.oscOutOn"),
        key("oscOutHost", Kind::Text, QStringLiteral("127.0.0.1"), Read::Text, "OscServer.outHost"),
        // A port that is not a number keeps the default rather than becoming port 0.
        numberOr("oscOutPort", Kind::Number, 53001, "OscServer.outPort", 53001, false),
        key("oscAllowFrom", Kind::Text, e, Read::Text, "OscServer.allowFrom"),
        key("dmxAllowFrom", Kind::Text, e, Read::Text, "DmxRouter.inAllowFrom"),
        key("remoteOn", Kind::Bool, f, Read::ExactTrue, "win.remote.remoteOn"),
        key("remoteTrust", Kind::Text, e, Read::Text, "win.remote.remoteTrustHash"),
        key("remoteTrustName", Kind::Text, e, Read::Paired, "win.remote.remoteTrustName"),
        key("mtcOutOn", Kind::Bool, f, Read::NotNot, "win.tcs.mtcOutOn"),
        key("mtcOutDev", Kind::Text, e, Read::Text, "win.tcs.mtcOutDev"),
        numberOr("mtcOutFps", Kind::Int, 25, "win.tcs.mtcOutFps", 25, true),
        key("mscOn", Kind::Bool, f, Read::NotNot, "win.showctl.mscOn"),
        numberOr("mscId", Kind::Int, 1, "win.showctl.mscId", 1, true),
        numberOr("lipSyncMs", Kind::Int, 0, "AudioEngine.lipSyncMs", 0, false),
        key("ltcDevId", Kind::Text, e, Read::AsStored, "win.tcs.ltcDevId"),
        key("ltcDevName", Kind::Text, e, Read::AsStored, "win.tcs.ltcDevName"),
        key("ltcGain", Kind::Number, 1.0, Read::AsStored, "win.tcs.ltcGain", "LtcReader.gain"),
        key("ltcChan", Kind::Int, 0, Read::AsStored, "win.tcs.ltcChan", "LtcReader.channel"),
        key("tcStopMode", Kind::Int, 1, Read::AsStored, "win.tcs.tcStopMode"),
        key("mtcDevName", Kind::Text, e, Read::NonEmpty, "win.tcs.mtcDevName"),
        key("hapDest", Kind::Int, 0, Read::AsStored, "win.bin.binHapDest"),
        key("hapDir", Kind::Text, e, Read::Truthy, "win.bin.binHapDir"),
        key("audioOutId", Kind::Text, e, Read::AsStored, "self.audioOutId", "AudioEngine.outputDevice"),
        inRange("convParallel", 1, "win.bin.convParallel", 1, 10),
        key("proxyHeight", Kind::Int, 720, Read::AsStored, "ProxyStore.height"),
        key("proxyOrig", Kind::Object, o, Read::ObjectOnly, "win.proxyOrigMap"),
        key("binSortKey", Kind::Int, 0, Read::AsStored, "win.bin.binSortKey"),
        key("binSortDesc", Kind::Bool, f, Read::NotNot, "win.bin.binSortDesc"),
        key("outColorDepth", Kind::Int, 0, Read::AsStored, "win.outputs.outColorDepth"),
        key("audioInId", Kind::Text, e, Read::AsStored, "self.audioInId", "AudioEngine.inputDevice"),
        key("audioReact", Kind::Int, 0, Read::AsStored, "AudioEngine.reactSource"),
        key("fxFav", Kind::Array, a, Read::AsStored, "win.fxlib.fxFav"),
        key("fxRecent", Kind::Array, a, Read::AsStored, "win.fxlib.fxRecent"),
        key("fxCatOpen", Kind::Array, a, Read::AsStored, "win.fxlib.fxCatOpen"),
        key("midiMap", Kind::Object, o, Read::Truthy, "win.midiMap"),
        key("deckDeint", Kind::Object, o, Read::Truthy, "win.matrix.deckDeintMap"),
        key("deckScale", Kind::Object, o, Read::Truthy, "win.matrix.deckScaleMap"),
        key("liveEnabled", Kind::Object, o, Read::Truthy, "win.matrix.liveEnabled"),
        key("setupSecOpen", Kind::Object, o, Read::Truthy, "win.setupSecOpen"),
        key("livePvFull", Kind::Object, o, Read::Truthy, "win.matrix.livePvFull"),
        key("mxPanelW", Kind::Number, 300, Read::Positive, "win.matrix.mxPanelW"),
        key("outBind", Kind::Object, o, Read::AsStored, "win.outputs.outBindMap"),
        key("srcBind", Kind::Object, o, Read::AsStored, "win.sources.srcBindMap"),
        key("projIds", Kind::Object, o, Read::AsStored, "win.projIdByPath"),
        key("recent", Kind::Array, a, Read::Recent, "recentModel"),
    };
}

const QStringList &recentFields()
{
    static const QStringList fields{QStringLiteral("name"), QStringLiteral("path"),
                                    QStringLiteral("ts"),   QStringLiteral("cues"),
                                    QStringLiteral("outs"), QStringLiteral("thumb")};
    return fields;
}

} // namespace

const QList<ConfigFile::Key> &ConfigFile::keys()
{
    static const QList<Key> all = makeKeys();
    return all;
}

const ConfigFile::Key *ConfigFile::key(const QString &name)
{
    static const QHash<QString, qsizetype> index = [] {
        QHash<QString, qsizetype> out;
        for (qsizetype i = 0; i < keys().size(); ++i)
            out.insert(keys().at(i).name, i);
        return out;
    }();
    const auto it = index.find(name);
    return it == index.end() ? nullptr : &keys().at(*it);
}

std::optional<QJsonObject> ConfigFile::parse(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonValue> ConfigFile::readValue(const Key &key, const QJsonObject &file)
{
    const bool present = file.contains(key.name);
    const QJsonValue value = file.value(key.name);
    switch (key.read) {
    case Read::AbsentTrue:
        return present ? value : QJsonValue(true);
    case Read::Always:
        return present ? value : QJsonValue(QString());
    case Read::NotRead:
    case Read::Paired:
        return std::nullopt;
    default:
        break;
    }
    if (!present)
        return std::nullopt;
    switch (key.read) {
    case Read::AsStored:
        return value;
    case Read::Truthy:
        return JsConvert::truthy(value) ? std::optional<QJsonValue>(value) : std::nullopt;
    case Read::ExactTrue:
        return QJsonValue(value.isBool() && value.toBool());
    case Read::Text:
        return QJsonValue(JsConvert::text(value));
    case Read::NotNot:
        return QJsonValue(JsConvert::truthy(value));
    case Read::NumberOr: {
        const double n = JsConvert::number(value);
        if (std::isnan(n) || std::isinf(n) || (key.zeroToo && n == 0))
            return QJsonValue(key.orValue);
        return QJsonValue(n);
    }
    case Read::InRange: {
        const double n = JsConvert::number(value);
        if (!(n >= key.lo && n <= key.hi))
            return std::nullopt;
        return QJsonValue(n);
    }
    case Read::Positive: {
        const double n = JsConvert::number(value);
        return n > 0 && !std::isinf(n) ? std::optional<QJsonValue>(QJsonValue(n)) : std::nullopt;
    }
    case Read::ObjectOnly:
        return value.isObject() ? std::optional<QJsonValue>(value) : std::nullopt;
    case Read::NonEmpty:
        if (value.isNull() || (value.isString() && value.toString().isEmpty()))
            return std::nullopt;
        return QJsonValue(JsConvert::text(value));
    case Read::Recent:
        return QJsonValue(recentEntries(value));
    default:
        return std::nullopt;
    }
}

QJsonValue ConfigFile::writtenValue(const Key &key, const QJsonValue &ownerValue)
{
    switch (key.kind) {
    case Kind::Bool:
        return JsConvert::truthy(ownerValue);
    case Kind::Number: {
        const double n = JsConvert::number(ownerValue);
        return std::isfinite(n) ? QJsonValue(n) : key.fallback;
    }
    case Kind::Int: {
        // Whole-number settings are ports, ids, modes and counts: a value no int can hold is
        // garbage, and the default is written instead.
        const double n = JsConvert::round(JsConvert::number(ownerValue));
        if (!(n >= double(std::numeric_limits<int>::min()) && n <= double(std::numeric_limits<int>::max())))
            return key.fallback;
        return QJsonValue(qint64(n));
    }
    case Kind::Text:
    case Kind::Secret:
        if (ownerValue.isNull() || ownerValue.isUndefined())
            return QString();
        return JsConvert::text(ownerValue);
    case Kind::Object:
        return ownerValue.isObject() ? ownerValue : QJsonValue(QJsonObject());
    case Kind::Array:
        return ownerValue.isArray() ? ownerValue : QJsonValue(QJsonArray());
    }
    return key.fallback;
}

QJsonArray ConfigFile::recentEntries(const QJsonValue &value)
{
    QJsonArray out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &item : value.toArray()) {
        if (out.size() >= recentMax)
            break;
        // A damaged entry still takes its place, with empty fields, as the list showed it.
        const QJsonObject in = item.toObject();
        QJsonObject entry;
        for (const QString &field : recentFields()) {
            const QJsonValue v = in.value(field);
            const bool count = field == QLatin1String("cues") || field == QLatin1String("outs");
            entry.insert(field, v.isUndefined() || v.isNull()
                                    ? (count ? QJsonValue(0) : QJsonValue(QString()))
                                    : v);
        }
        out.append(entry);
    }
    return out;
}

JsonTree ConfigFile::recentTree(const QJsonArray &entries)
{
    JsonTree list = JsonTree::array();
    for (const QJsonValue &item : entries) {
        const QJsonObject in = item.toObject();
        JsonTree entry = JsonTree::object();
        for (const QString &field : recentFields())
            entry.add(field, JsonTree(in.value(field).isUndefined() ? QJsonValue(QString())
                                                                    : in.value(field)));
        list.append(std::move(entry));
    }
    return list;
}

QJsonObject ConfigFile::withoutPhoneBindings(const QJsonObject &midiMap)
{
    QJsonObject out;
    for (auto it = midiMap.begin(); it != midiMap.end(); ++it) {
        if (it.key().section(QLatin1Char('|'), 0, 0) == QLatin1String("PHONE"))
            continue;
        out.insert(it.key(), it.value());
    }
    return out;
}

QByteArray ConfigFile::encode(const QJsonObject &values, RecentForm recentForm)
{
    JsonTree root = JsonTree::object();
    for (const Key &k : keys()) {
        const QJsonValue v = values.contains(k.name) ? values.value(k.name) : k.fallback;
        if (k.read == Read::Recent && recentForm == RecentForm::Entries)
            root.add(k.name, recentTree(v.toArray()));
        else
            root.add(k.name, JsonTree(v));
    }
    return root.text(2);
}
