#include "qml/ailogic.h"

#include "ai/aiagent.h"
#include "ai/mcpserver.h"
#include "qml/aicuetools.h"
#include "qml/ailivetools.h"
#include "qml/aipixeltools.h"
#include "qml/aishadertools.h"
#include "qml/aishowfiletools.h"
#include "qml/aisystemprompt.h"
#include "qml/aitoolargs.h"
#include "qml/aitoolbranch.h"
#include "qml/aitoolcatalogue.h"
#include "qml/jsconvert.h"
#include "qml/qmlcall.h"
#include "services/fileio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(AiLogic);

namespace
{

const QString kAi = QStringLiteral("ai");
const QString kMcp = QStringLiteral("mcp");

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString argsText(const QVariant &argsJson)
{
    if (JsConvert::isNone(argsJson))
        return QStringLiteral("{}");
    return argsJson.toString();
}

const AiToolTable &branches()
{
    static const AiToolTable table = [] {
        AiToolTable t;
        AiCueTools::addTo(t);
        AiShowFileTools::addTo(t);
        AiLiveTools::addTo(t);
        AiPixelTools::addTo(t);
        AiShaderTools::addTo(t);
        return t;
    }();
    return table;
}

// A cue index given as a number, exactly (text never matches).
bool sameCueNumber(const QJsonValue &given, int index)
{
    return given.isDouble() && given.toDouble() == double(index);
}

} // namespace

AiLogic::AiLogic(QObject *parent) : QObject(parent) {}

AiLogic::~AiLogic() = default;

void AiLogic::componentComplete()
{
    wire();
}

void AiLogic::setService(const QString &name, QObject *service)
{
    m_services.insert(name, service);
    if (name == QLatin1String("AiAgent") || name == QLatin1String("McpServer"))
        wire();
}

QObject *AiLogic::service(const QString &name) const
{
    const auto given = m_services.find(name);
    if (given != m_services.end())
        return given->data();
    return QmlCall::service(this, name);
}

AiAgent *AiLogic::agent() const
{
    return qobject_cast<AiAgent *>(service(QStringLiteral("AiAgent")));
}

McpServer *AiLogic::server() const
{
    return qobject_cast<McpServer *>(service(QStringLiteral("McpServer")));
}

FileIO &AiLogic::fileIo() const
{
    if (auto *io = qobject_cast<FileIO *>(service(QStringLiteral("FileIO"))))
        return *io;
    if (!m_ownFileIo)
        const_cast<AiLogic *>(this)->m_ownFileIo = std::make_unique<FileIO>();
    return *m_ownFileIo;
}

QObject *AiLogic::winLogic(const char *name) const
{
    return QmlCall::object(m_win, name);
}

QObject *AiLogic::cueLogic(const char *name) const
{
    return QmlCall::object(m_cue, name);
}

bool AiLogic::diagLog() const
{
    return QmlCall::get(winLogic("config"), "diagLog").toBool();
}

int AiLogic::cueCount() const
{
    return QmlCall::rowCount(m_layerCues);
}

void AiLogic::wire()
{
    if (AiAgent *a = agent(); a && a != m_wiredAgent) {
        if (m_wiredAgent)
            disconnect(m_wiredAgent, nullptr, this, nullptr);
        m_wiredAgent = a;
        connect(a, &AiAgent::assistantMessage, this, &AiLogic::onAssistantMessage);
        connect(a, &AiAgent::toolCall, this, &AiLogic::onToolCall);
        connect(a, &AiAgent::errorOccurred, this, &AiLogic::onAgentError);
        connect(a, &AiAgent::busyChanged, this, &AiLogic::onAgentBusyChanged);
    }
    if (McpServer *s = server(); s && s != m_wiredServer) {
        if (m_wiredServer)
            disconnect(m_wiredServer, nullptr, this, nullptr);
        m_wiredServer = s;
        connect(s, &McpServer::execToolRequested, this, &AiLogic::onExecToolRequested);
        connect(s, &McpServer::confirmExpired, this, &AiLogic::onConfirmExpired);
        connect(s, &McpServer::logLine, this, &AiLogic::onServerLogLine);
        connect(s, &McpServer::stateChanged, this, &AiLogic::onServerStateChanged);
    }
}

// Properties.

void AiLogic::setAiApiKey(const QString &key)
{
    if (key == m_aiApiKey)
        return;
    m_aiApiKey = key;
    emit aiApiKeyChanged();
}

void AiLogic::setAiChat(const QVariantList &chat)
{
    m_aiChat = QmlCall::plain(chat).toList();
    emit aiChatChanged();
}

void AiLogic::setAiAttach(const QVariantList &files)
{
    m_aiAttach = QmlCall::plain(files).toList();
    emit aiAttachChanged();
}

void AiLogic::setAiKeyOpen(bool open)
{
    if (open == m_aiKeyOpen)
        return;
    m_aiKeyOpen = open;
    emit aiKeyOpenChanged();
}

void AiLogic::setAiSnapKeep(int keep)
{
    if (keep == m_aiSnapKeep)
        return;
    m_aiSnapKeep = keep;
    emit aiSnapKeepChanged();
}

void AiLogic::setAiConfirmQueue(const QVariantList &queue)
{
    m_aiConfirmQueue = QmlCall::plain(queue).toList();
    emit aiConfirmQueueChanged();
}

void AiLogic::setAiRunApproved(bool on)
{
    if (on == m_aiRunApproved)
        return;
    m_aiRunApproved = on;
    emit aiRunApprovedChanged();
}

void AiLogic::setMcpEnabled(bool on)
{
    if (on == m_mcpEnabled)
        return;
    m_mcpEnabled = on;
    emit mcpSettingsChanged();
}

void AiLogic::setMcpPort(int port)
{
    if (port == m_mcpPort)
        return;
    m_mcpPort = port;
    emit mcpSettingsChanged();
}

void AiLogic::setMcpLan(bool on)
{
    if (on == m_mcpLan)
        return;
    m_mcpLan = on;
    emit mcpSettingsChanged();
}

void AiLogic::setMcpToken(const QString &token)
{
    if (token == m_mcpToken)
        return;
    m_mcpToken = token;
    emit mcpSettingsChanged();
}

void AiLogic::setMcpAutoApprove(bool on)
{
    if (on == m_mcpAutoApprove)
        return;
    // Consent switched off for every later call would otherwise leave the one waiting call held
    // for an operator who no longer expects to be asked.
    if (on && !m_mcpPendingReq.isEmpty())
        mcpConfirmDeny();
    m_mcpAutoApprove = on;
    emit mcpSettingsChanged();
}

void AiLogic::setAiAct(const QString &act)
{
    if (act == m_aiAct)
        return;
    m_aiAct = act;
    emit buildChanged();
}

void AiLogic::setAiDoneCard(bool on)
{
    if (on == m_aiDoneCard)
        return;
    m_aiDoneCard = on;
    emit buildChanged();
}

// The conversation.

QString AiLogic::aiSystemPrompt() const
{
    const int w = QmlCall::get(m_win, "compW").toInt();
    const int h = QmlCall::get(m_win, "compH").toInt();
    const double fps = QmlCall::get(m_win, "projectFps").toDouble();
    return AiSystemPrompt::text(w, h, fps);
}

void AiLogic::aiSetup()
{
    wire();
    if (AiAgent *a = agent()) {
        a->setApiKey(m_aiApiKey);
        a->setSystemPrompt(aiSystemPrompt());
        a->setTools(aiToolsJson());
    }
    setAiKeyOpen(m_aiApiKey.isEmpty());
}

void AiLogic::aiPush(const QString &role, const QString &text)
{
    QVariantList chat = m_aiChat;
    chat.append(QVariantMap{{QStringLiteral("role"), role}, {QStringLiteral("text"), text}});
    m_aiChat = chat;
    emit aiChatChanged();
}

bool AiLogic::aiSend(const QVariant &text)
{
    const QString t = JsConvert::isNone(text) ? QString() : text.toString().trimmed();
    QStringList files;
    for (const QVariant &f : std::as_const(m_aiAttach))
        files.append(f.toString());
    if (t.isEmpty() && files.isEmpty())
        return false;
    AiAgent *a = agent();
    if (m_aiBusy || (a && a->busy()))
        return false;
    if (m_aiApiKey.trimmed().isEmpty()) {
        aiPush(QStringLiteral("sys"), QStringLiteral("First paste your Anthropic API key below."));
        return false;
    }
    if (!a) {
        aiPush(QStringLiteral("sys"),
               QStringLiteral("⚠ The assistant's model client is not running "
                              "in this ZOMO - nothing was sent."));
        return false;
    }
    FileIO &io = fileIo();
    QString shown = t;
    if (!files.isEmpty()) {
        QStringList names;
        for (const QString &f : std::as_const(files))
            names.append(io.baseName(f));
        if (!shown.isEmpty())
            shown += QLatin1Char('\n');
        shown += QStringLiteral("📎 ") + names.join(QStringLiteral("  ·  "));
        const QString projectDir = QmlCall::get(m_win, "projectDir").toString();
        if (!projectDir.isEmpty()) {
            const QString dir = projectDir + QStringLiteral("/ai");
            io.mkpath(dir);
            QStringList failed;
            for (const QString &f : std::as_const(files)) {
                const QString local = io.urlToPath(f);
                const QString name = local.section(QLatin1Char('/'), -1);
                const QString dest = dir + QLatin1Char('/') + name;
                if (QFileInfo(local).absoluteFilePath() == QFileInfo(dest).absoluteFilePath() ||
                    io.sameFile(local, dest))
                    continue;
                if (!io.copy(local, dest))
                    failed.append(name);
            }
            if (!failed.isEmpty())
                aiPush(QStringLiteral("sys"),
                       QStringLiteral("Could not copy into the show folder: ") +
                           failed.join(QStringLiteral(", ")) +
                           QStringLiteral(" — they are still read from where they are, but they "
                                          "will not travel with the show."));
        }
    }
    aiPush(QStringLiteral("you"), shown);
    a->setSystemPrompt(aiSystemPrompt());
    if (!files.isEmpty()) {
        a->sendWithAttachments(t, files);
        setAiAttach({});
    } else {
        a->send(t);
    }
    return true;
}

void AiLogic::aiImportFolder(const QVariant &dirValue)
{
    const QString dir = dirValue.toString();
    FileIO &io = fileIo();
    const QStringList found = io.listMediaFiles(dir, true, 500);
    QString d = io.urlToPath(dir);
    if (d.isEmpty())
        d = dir;
    if (found.isEmpty()) {
        aiPush(QStringLiteral("sys"), QStringLiteral("📁 No media files found in ") + d);
        return;
    }
    QObject *bin = winLogic("bin");
    if (!aiHasFunction(bin, "binAddPath")) {
        aiPush(QStringLiteral("sys"),
               QStringLiteral("📁 Found %1 media files in %2, but the bin cannot take files in this "
                              "ZOMO - nothing was imported.")
                   .arg(found.size())
                   .arg(d));
        return;
    }
    const int first = QmlCall::rowCount(m_mediaModel);
    QStringList added;
    for (const QString &path : found) {
        const auto ok = QmlCall::call(bin, "binAddPath", {path});
        if (ok && ok->toBool())
            added.append(path.section(QLatin1Char('/'), -1));
    }
    const QString capNote =
        found.size() >= 500
            ? QStringLiteral("\n⚠ Folder is large — imported the first 500 files only; import the "
                             "rest via the bin.")
            : QString();
    if (added.isEmpty()) {
        aiPush(QStringLiteral("sys"),
               QStringLiteral("📁 All %1 files already in the bin.").arg(found.size()) + capNote);
        return;
    }
    QString names = added.mid(0, 12).join(QStringLiteral("  ·  "));
    if (added.size() > 12)
        names += QStringLiteral("  · +%1 more").arg(added.size() - 12);
    const int last = QmlCall::rowCount(m_mediaModel) - 1;
    aiPush(
        QStringLiteral("sys"),
        QStringLiteral("📁 Imported %1 media into the bin (indices %2–%3):\n")
                .arg(added.size())
                .arg(first)
                .arg(last) +
            names + capNote +
            QStringLiteral("\nAsk AI to place them — e.g. \"match these to the cues by name\"."));
}

QString AiLogic::agentPathProblem(const QString &path, const QString &kind) const
{
    // The rule admits the open show's folder; it follows the show that is open now.
    FileIO &io = fileIo();
    const QString projectDir = QmlCall::get(m_win, "projectDir").toString();
    io.setAgentAllowedFolders(projectDir.isEmpty() ? QStringList() : QStringList{projectDir});
    return io.agentPathProblem(path, kind);
}

QVariantMap AiLogic::agentReadFile(const QString &path, const QString &kind)
{
    FileIO &io = fileIo();
    const QString why = agentPathProblem(path, kind);
    if (!why.isEmpty())
        return {{QStringLiteral("text"), QString()}, {QStringLiteral("why"), why}};
    return {{QStringLiteral("text"), io.read(io.urlToPath(path))},
            {QStringLiteral("why"), QString()}};
}

QVariantList AiLogic::aiGridColRow(const QString &grid)
{
    const QString g = grid.toLower();
    const int col = g.contains(QLatin1String("left"))    ? 0
                    : g.contains(QLatin1String("right")) ? 2
                                                         : 1;
    const int row = g.contains(QLatin1String("top"))      ? 0
                    : g.contains(QLatin1String("bottom")) ? 2
                                                          : 1;
    return {col, row};
}

bool AiLogic::aiShowLockReadOnly(const QString &name)
{
    return AiToolCatalogue::showLockReadOnly(name);
}

double AiLogic::aiParseTc(const QVariant &value) const
{
    return AiCueTools::parseTimecode(QJsonValue::fromVariant(QmlCall::plain(value)),
                                     QmlCall::get(m_win, "projectFps").toDouble());
}

void AiLogic::aiApplyCueProps(int cue, const QVariant &fields)
{
    if (cue < 0 || cue >= cueCount())
        return;
    AiCueTools::applyCueProps(*this, cue,
                              QJsonObject::fromVariantMap(QmlCall::plain(fields).toMap()));
}

QString AiLogic::aiToolsJson()
{
    return AiToolCatalogue::assistantToolsJson();
}

QString AiLogic::mcpToolsJson()
{
    return AiToolCatalogue::serverToolsJson();
}

// Restore points.

bool AiLogic::aiToolMutates(const QString &name)
{
    return AiToolCatalogue::mutates(name);
}

QString AiLogic::aiSnapDir() const
{
    const QString projectDir = QmlCall::get(m_win, "projectDir").toString();
    return projectDir.isEmpty() ? QString() : projectDir + QStringLiteral("/ai/snapshots");
}

void AiLogic::aiSnapshotIfMutating(const QString &name)
{
    const QString dir = aiSnapDir();
    if (dir.isEmpty() || !aiToolMutates(name))
        return;
    QObject *project = winLogic("project");
    const auto text = QmlCall::call(project, "serializeProject");
    const auto stamp = QmlCall::call(project, "tsStamp");
    if (!text || !stamp)
        return;
    FileIO &io = fileIo();
    io.mkpath(dir);
    const QString path = dir + QStringLiteral("/pre_") + stamp->toString() + QLatin1Char('_') +
                         name + QStringLiteral(".zomo");
    if (!io.write(path, text->toString()))
        return;
    m_aiLastSnap = path;
    ++m_aiSnapRev;
    emit aiSnapRevChanged();
    QStringList points;
    for (const QString &f : io.listFiles(dir, QStringLiteral(".zomo")))
        if (f.startsWith(QLatin1String("pre_")))
            points.append(f);
    const int keep = std::max(1, m_aiSnapKeep);
    while (points.size() > keep) {
        // One that cannot be deleted still leaves the count; it stays on disk.
        io.remove(dir + QLatin1Char('/') + points.takeFirst());
    }
}

QVariantList AiLogic::aiListSnapshots() const
{
    const QString dir = aiSnapDir();
    if (dir.isEmpty())
        return {};
    QStringList points;
    for (const QString &f : fileIo().listFiles(dir, QStringLiteral(".zomo")))
        if (f.startsWith(QLatin1String("pre_")))
            points.append(f);
    std::sort(points.begin(), points.end(), std::greater<>());
    QVariantList out;
    for (const QString &f : std::as_const(points))
        out.append(QVariantMap{{QStringLiteral("file"), dir + QLatin1Char('/') + f},
                               {QStringLiteral("name"), f}});
    return out;
}

bool AiLogic::aiRestoreSnapshot(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString text = fileIo().read(path);
    if (text.isEmpty())
        return false;
    const auto parsed = QmlCall::parseJson(text);
    if (!parsed || !parsed->isObject())
        return false;
    const QJsonObject show = parsed->toObject();
    bool isShow = false;
    for (const char *member : {"layers", "layerCues", "slices", "cues"})
        isShow = isShow || JsConvert::truthy(show.value(QLatin1String(member)));
    if (!isShow)
        return false;
    if (!QmlCall::call(winLogic("project"), "loadProject", {text}))
        return false;
    ++m_aiSnapRev;
    emit aiSnapRevChanged();
    return true;
}

// The assistant's consent.

bool AiLogic::aiDestructive(const QString &name)
{
    return AiToolCatalogue::destructive(name);
}

bool AiLogic::aiEditTouchesAir(const QString &name, const QVariant &argsJson) const
{
    const QJsonObject a = AiToolArgs::parse(argsText(argsJson));
    const bool timelineOnAir = !QmlCall::get(m_cue, "editMode").toBool() &&
                               QmlCall::get(m_cue, "hasLiveAir").toBool() &&
                               !QmlCall::get(m_cue, "airMuted").toBool();
    const QVariant prog = QmlCall::get(cueLogic("onair"), "progLayerCue");
    const int progCue = prog.isValid() ? prog.toInt() : -1;
    const QJsonValue given = a.value(QStringLiteral("cue"));
    if (name == QLatin1String("set_layer_transform"))
        return timelineOnAir;
    if (name == QLatin1String("add_layer_to_cue") ||
        name == QLatin1String("remove_layer_from_cue")) {
        if (sameCueNumber(given, progCue))
            return true;
        const QVariant cur = QmlCall::get(cueLogic("cuelist"), "curCue");
        return timelineOnAir && cur.isValid() && sameCueNumber(given, cur.toInt());
    }
    if (name == QLatin1String("fill_cue"))
        return sameCueNumber(given, progCue);
    return false;
}

QString AiLogic::aiCueName(const QVariant &iValue) const
{
    const QJsonValue given = QJsonValue::fromVariant(QmlCall::plain(iValue));
    return cueNameOrIndex(given);
}

QString AiLogic::cueNameOrIndex(const QJsonValue &given) const
{
    const auto d = AiToolArgs::number(given);
    if (d && *d == std::floor(*d) && *d >= 0 && *d < cueCount()) {
        const int i = int(*d);
        const auto num = QmlCall::call(winLogic("fmt"), "cueNumOf", {i});
        const QString name = QmlCall::row(m_layerCues, i).value(QStringLiteral("name")).toString();
        return QStringLiteral("cue ") + (num ? num->toString() : QString::number(i + 1)) +
               QStringLiteral(" “") + name + QStringLiteral("”");
    }
    return QStringLiteral("cue #") + AiToolArgs::shown(given);
}

// The slice's name between the marks when the index names a slice, else `prefix` and the index.
QString AiLogic::sliceNameOr(const QJsonValue &v, const QString &prefix, bool quoted) const
{
    const auto i = AiToolArgs::index(v, QmlCall::rowCount(m_outSlices));
    if (i) {
        const QString name = QmlCall::row(m_outSlices, *i).value(QStringLiteral("name")).toString();
        return quoted ? QStringLiteral("“") + name + QStringLiteral("”") : name;
    }
    return prefix + AiToolArgs::shown(v);
}

QString AiLogic::aiActionDesc(const QString &name, const QVariant &argsJson) const
{
    const QJsonObject a = AiToolArgs::parse(argsText(argsJson));
    using A = AiToolArgs;
    const auto count = [&](const char *key) {
        return a.value(QLatin1String(key)).toArray().size();
    };
    if (name == QLatin1String("fill_cue")) {
        const qsizetype n = count("media");
        return QStringLiteral("REPLACE all layers of ") +
               cueNameOrIndex(a.value(QStringLiteral("cue"))) + QStringLiteral(" with ") +
               (n > 0 ? QString::number(n) : QStringLiteral("?")) + QStringLiteral(" file(s)");
    }
    if (name == QLatin1String("update_cue_from_editor")) {
        QJsonValue c = a.value(QStringLiteral("cue"));
        if (c.isUndefined())
            c = QmlCall::get(cueLogic("cuelist"), "curCue").toInt();
        return QStringLiteral("OVERWRITE ") + cueNameOrIndex(c) +
               QStringLiteral(" with the editor contents");
    }
    if (name == QLatin1String("delete_cue")) {
        QJsonArray cues = a.value(QStringLiteral("cues")).toArray();
        if (cues.isEmpty() && A::has(a, QStringLiteral("cue")))
            cues = QJsonArray{a.value(QStringLiteral("cue"))};
        if (cues.size() == 1)
            return QStringLiteral("DELETE ") + cueNameOrIndex(cues.first());
        QStringList nums;
        for (const QJsonValue &c : std::as_const(cues)) {
            const auto i = A::index(c, cueCount());
            const auto num = i ? QmlCall::call(winLogic("fmt"), "cueNumOf", {*i}) : std::nullopt;
            nums.append(num ? num->toString() : A::shown(c));
        }
        return QStringLiteral("DELETE %1 cues (").arg(cues.size()) +
               nums.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (name == QLatin1String("remove_layer_from_cue")) {
        qsizetype n = count("layers");
        if (n == 0 && A::has(a, QStringLiteral("layer")))
            n = 1;
        return QStringLiteral("REMOVE %1 layer(s) from ").arg(n) +
               cueNameOrIndex(a.value(QStringLiteral("cue")));
    }
    if (name == QLatin1String("set_cue_props"))
        return QStringLiteral("CHANGE properties of ") +
               cueNameOrIndex(a.value(QStringLiteral("cue")));
    if (name == QLatin1String("set_cues_props"))
        return QStringLiteral("CHANGE properties of ") +
               (JsConvert::truthy(a.value(QStringLiteral("all")))
                    ? QStringLiteral("ALL cues")
                    : QStringLiteral("%1 cues").arg(count("cues")));
    if (name == QLatin1String("set_layers_props"))
        return QStringLiteral("EDIT layers inside ") +
               (A::isTrue(a, QStringLiteral("all"))
                    ? QStringLiteral("ALL saved cues")
                    : QStringLiteral("%1 saved cue(s)").arg(count("cues")));
    if (name == QLatin1String("setup_screens"))
        return QStringLiteral("REBUILD the output layout (displays + slices)");
    if (name == QLatin1String("set_slice_props")) {
        const QString slice =
            sliceNameOr(a.value(QStringLiteral("slice")), QStringLiteral("#"), true);
        if (A::isFalse(a, QStringLiteral("en")))
            return QStringLiteral("SWITCH OFF slice ") + slice +
                   QStringLiteral(" — that surface goes DARK");
        QString out = QStringLiteral("CHANGE slice ") + slice;
        if (A::has(a, QStringLiteral("inRot")))
            out += QStringLiteral(" · input rotation → ") + A::shown(a, QStringLiteral("inRot")) +
                   QStringLiteral("°");
        return out;
    }
    if (name == QLatin1String("set_canvas")) {
        const auto side = [&](const char *key, const char *winKey) {
            const QJsonValue v = a.value(QLatin1String(key));
            if (v.isUndefined() || A::number(v).value_or(1) == 0)
                return QString::number(QmlCall::get(m_win, winKey).toInt());
            return A::shown(v);
        };
        QString out = QStringLiteral("SET canvas/fps → ") + side("w", "compW") +
                      QStringLiteral("×") + side("h", "compH");
        if (A::has(a, QStringLiteral("fps")) &&
            A::number(a, QStringLiteral("fps")).value_or(1) != 0)
            out += QStringLiteral(" @ ") + A::shown(a, QStringLiteral("fps"));
        return out;
    }
    if (name == QLatin1String("save_project"))
        return QStringLiteral("SAVE the show to disk") + (A::isTrue(a, QStringLiteral("backup"))
                                                              ? QStringLiteral(" (+ backup copy)")
                                                              : QString());
    if (name == QLatin1String("create_isf_shader")) {
        const bool over = A::isTrue(a, QStringLiteral("overwrite"));
        return (over ? QStringLiteral("REPLACE") : QStringLiteral("ADD")) +
               QStringLiteral(" AI-written effect shader “") +
               A::text(a, QStringLiteral("name"), QStringLiteral("?")) +
               QStringLiteral("” in the shader folder") +
               (over ? QStringLiteral(" (your file of that name is lost)") : QString());
    }
    if (name == QLatin1String("delete_isf_shader"))
        return QStringLiteral("DELETE effect shader “") +
               A::text(a, QStringLiteral("name"), QStringLiteral("?")) +
               QStringLiteral("” from the shader folder (the .fs file is removed)") +
               (A::isTrue(a, QStringLiteral("force"))
                    ? QStringLiteral(" - layers of this show that use it lose it")
                    : QString()) +
               QStringLiteral(" — the library is rescanned, so running ISF effects restart their "
                              "frame history");
    return name;
}

void AiLogic::aiConfirmAllow()
{
    if (m_aiConfirmQueue.isEmpty())
        return;
    setAiRunApproved(true);
    const QVariantList taken = m_aiConfirmQueue;
    setAiConfirmQueue({});
    AiAgent *a = agent();
    if (a)
        a->awaitOperator(false);
    for (const QVariant &v : taken) {
        const QVariantMap call = v.toMap();
        const QString answer = aiExecTool(call.value(QStringLiteral("name")).toString(),
                                          call.value(QStringLiteral("args")), kAi);
        if (a)
            a->toolResult(call.value(QStringLiteral("id")).toString(), answer);
    }
}

void AiLogic::aiConfirmDeny()
{
    if (m_aiConfirmQueue.isEmpty())
        return;
    const QVariantList taken = m_aiConfirmQueue;
    setAiConfirmQueue({});
    AiAgent *a = agent();
    if (!a)
        return;
    a->awaitOperator(false);
    const QString denied = compact(AiToolResult::error(QStringLiteral(
        "operator DENIED this action — do not retry; ask the operator what to do instead")));
    for (const QVariant &v : taken)
        a->toolResult(v.toMap().value(QStringLiteral("id")).toString(), denied);
}

// The tool server.

void AiLogic::mcpSetup()
{
    wire();
    McpServer *s = server();
    if (!s)
        return;
    QString version;
    if (QQmlContext *context = qmlContext(this))
        version = context->contextProperty(QStringLiteral("ZM_VER")).toString();
    if (version.isEmpty())
        version = QCoreApplication::applicationVersion();
    s->setServerInfo(QStringLiteral("ZOMO"), version);
    s->setTools(mcpToolsJson());
}

bool AiLogic::mcpDangerous(const QString &name)
{
    return AiToolCatalogue::serverDangerous(name);
}

bool AiLogic::mcpAlwaysConfirm(const QString &name, const QVariant &argsJson)
{
    return name == QLatin1String("save_project") &&
           AiToolArgs::isTrue(AiToolArgs::parse(argsText(argsJson)), QStringLiteral("to_main"));
}

void AiLogic::mcpDispatch(const QString &reqId, const QString &name, const QString &argsJson)
{
    McpServer *s = server();
    if (!s)
        return;
    const auto park = [&](const QString &desc) {
        if (!m_mcpPendingReq.isEmpty()) {
            s->toolResult(reqId, compact(AiToolResult::error(QStringLiteral(
                                     "another confirmation is already pending on the operator"))));
            return;
        }
        m_mcpPendingReq = reqId;
        m_mcpPendingName = name;
        m_mcpPendingArgs = argsJson;
        m_mcpPendingDesc = desc;
        emit mcpPendingChanged();
        s->deferResult(reqId);
    };
    if (mcpAlwaysConfirm(name, argsJson)) {
        park(QStringLiteral("OVERWRITE the saved show file  “") +
             QmlCall::get(m_win, "projectName").toString() + QStringLiteral(".zomo”"));
        return;
    }
    const bool onAir = aiEditTouchesAir(name, argsJson);
    if ((mcpDangerous(name) || onAir) && !m_mcpAutoApprove) {
        park(onAir ? QStringLiteral("CHANGE THE PICTURE ON AIR — ") +
                         QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')) +
                         QStringLiteral(" on the cue that is playing")
                   : mcpActionDesc(name, argsJson));
        return;
    }
    if (mcpDangerous(name) && diagLog())
        qInfo("%s", qUtf8Printable(QStringLiteral("[mcp] auto-approved: ") +
                                   mcpActionDesc(name, argsJson)));
    s->toolResult(reqId, aiExecTool(name, argsJson, kMcp));
}

QString AiLogic::mcpActionDesc(const QString &name, const QVariant &argsJson) const
{
    const QJsonObject a = AiToolArgs::parse(argsText(argsJson));
    using A = AiToolArgs;
    const auto displayName = [&](const char *key) {
        const QJsonValue v = a.value(QLatin1String(key));
        const auto i = A::index(v, QmlCall::rowCount(m_outDisplays));
        return i ? QmlCall::row(m_outDisplays, *i).value(QStringLiteral("name")).toString()
                 : QStringLiteral("OUT ") + A::shown(v);
    };
    if (name == QLatin1String("go_cue")) {
        const QJsonValue c = a.value(QStringLiteral("cue"));
        const auto i = A::index(c, cueCount());
        const auto num = QmlCall::call(winLogic("fmt"), "cueNumOf", {i ? *i : -1});
        const QString cueName =
            i ? QmlCall::row(m_layerCues, *i).value(QStringLiteral("name")).toString()
              : QStringLiteral("?");
        return QStringLiteral("GO cue ") + (num ? num->toString() : QStringLiteral("0")) +
               QStringLiteral("  “") + cueName + QStringLiteral("”  to LIVE");
    }
    if (name == QLatin1String("blackout"))
        return A::isFalse(a, QStringLiteral("on"))
                   ? QStringLiteral("CLEAR blackout (restore output)")
                   : QStringLiteral("BLACKOUT — cut all output to black");
    if (name == QLatin1String("stop_output"))
        return QStringLiteral("STOP output  “") + displayName("output") + QStringLiteral("”");
    if (name == QLatin1String("open_output"))
        return QStringLiteral("OPEN output  “") + displayName("output") + QStringLiteral("”");
    if (name == QLatin1String("open_project"))
        return QStringLiteral("OPEN project  ") +
               (A::has(a, QStringLiteral("path"))
                    ? A::shown(a, QStringLiteral("path"))
                    : QStringLiteral("recent #") + A::shown(a, QStringLiteral("recent"))) +
               QStringLiteral("  (stops current air)");
    if (name == QLatin1String("set_timecode"))
        return QStringLiteral("SET TIMECODE source → ") +
               (A::has(a, QStringLiteral("source"))
                    ? A::shown(a, QStringLiteral("source")).toUpper()
                    : QStringLiteral("?"));
    if (name == QLatin1String("route_matrix")) {
        const QString source = A::text(a, QStringLiteral("source"));
        QString label;
        if (const auto routed = QmlCall::call(winLogic("matrix"), "routedLabel", {source}))
            label = routed->toString();
        else
            label = source.isEmpty()                   ? QStringLiteral("Program")
                    : source == QLatin1String("black") ? QStringLiteral("Black")
                                                       : source.section(QLatin1Char('/'), -1);
        return QStringLiteral("ROUTE  “") + label + QStringLiteral("”  →  screen “") +
               sliceNameOr(a.value(QStringLiteral("slice")), QStringLiteral("SCREEN "), false) +
               QStringLiteral("”  (physical output)");
    }
    if (name == QLatin1String("matrix_all_program"))
        return QStringLiteral("ALL matrix screens → PROGRAM  (drops every route)");
    if (name == QLatin1String("set_layers_props")) {
        const QJsonArray cues = a.value(QStringLiteral("cues")).toArray();
        const qsizetype n = !cues.isEmpty()                       ? cues.size()
                            : A::isTrue(a, QStringLiteral("all")) ? cueCount()
                                                                  : 1;
        return QStringLiteral("WRITE layer properties into %1 SAVED cue(s)  (a cue on air picks it "
                              "on the next GO)")
            .arg(n);
    }
    if (name == QLatin1String("delete_cue")) {
        const QJsonArray cues = a.value(QStringLiteral("cues")).toArray();
        return QStringLiteral("DELETE %1 cue(s) from the show")
            .arg(cues.isEmpty() ? 1 : cues.size());
    }
    if (name == QLatin1String("message_to_crew")) {
        const QString t = A::text(a, QStringLiteral("text")).trimmed();
        return t.isEmpty()
                   ? QStringLiteral("CLEAR the crew message")
                   : QStringLiteral("MESSAGE to every crew screen:  “") + t + QStringLiteral("”");
    }
    if (name == QLatin1String("set_canvas")) {
        const auto side = [&](const char *key, const char *winKey) {
            const QJsonValue v = a.value(QLatin1String(key));
            if (v.isUndefined() || A::number(v).value_or(1) == 0)
                return QString::number(QmlCall::get(m_win, winKey).toInt());
            return A::shown(v);
        };
        QString out = QStringLiteral("SET CANVAS  ") + side("w", "compW") + QStringLiteral("×") +
                      side("h", "compH");
        if (A::has(a, QStringLiteral("fps")) &&
            A::number(a, QStringLiteral("fps")).value_or(1) != 0)
            out += QStringLiteral("  @ ") + A::shown(a, QStringLiteral("fps")) +
                   QStringLiteral(" fps");
        return out + QStringLiteral("  (affects the whole show)");
    }
    if (name == QLatin1String("set_slice_props")) {
        const QString slice =
            sliceNameOr(a.value(QStringLiteral("slice")), QStringLiteral("slice "), false);
        if (A::isFalse(a, QStringLiteral("en")))
            return QStringLiteral("SWITCH OFF slice “") + slice +
                   QStringLiteral("”  —  that surface goes DARK");
        QString out =
            QStringLiteral("CHANGE slice “") + slice + QStringLiteral("” on the physical output");
        if (A::has(a, QStringLiteral("inRot")))
            out += QStringLiteral("  ·  input rotation → ") + A::shown(a, QStringLiteral("inRot")) +
                   QStringLiteral("°");
        return out;
    }
    if (name == QLatin1String("create_isf_shader")) {
        const bool over = A::isTrue(a, QStringLiteral("overwrite"));
        return (over ? QStringLiteral("REPLACE") : QStringLiteral("ADD")) +
               QStringLiteral(" AI-written effect shader  “") +
               A::text(a, QStringLiteral("name"), QStringLiteral("?")) +
               QStringLiteral("”  in the shader folder") +
               (over ? QStringLiteral("  (your file of that name is lost)") : QString());
    }
    if (name == QLatin1String("set_pixelmap_output")) {
        if (A::isTrue(a, QStringLiteral("sending")))
            return QStringLiteral(
                "START sending light data (Art-Net / sACN) into the venue's lighting network");
        if (A::isFalse(a, QStringLiteral("sending")))
            return QStringLiteral("STOP pixel-map sending - the universes it drove go black");
        return QStringLiteral("CHANGE the pixel-map transmission settings");
    }
    if (name == QLatin1String("patch_fixtures"))
        return QStringLiteral("ADD LED fixtures to the pixel-map patch (what the wall's "
                              "controllers receive changes)");
    if (name == QLatin1String("set_output_node"))
        return QStringLiteral("CHANGE an output node - which LED controller gets which universes");
    if (name == QLatin1String("delete_isf_shader"))
        return QStringLiteral("DELETE effect shader  “") +
               A::text(a, QStringLiteral("name"), QStringLiteral("?")) +
               QStringLiteral("”  from the shader folder (the .fs file is removed)") +
               (A::isTrue(a, QStringLiteral("force"))
                    ? QStringLiteral("  -  layers of this show that use it lose it")
                    : QString()) +
               QStringLiteral("  —  running ISF effects restart their frame history");
    return name;
}

void AiLogic::mcpConfirmAllow()
{
    if (m_mcpPendingReq.isEmpty())
        return;
    const QString reqId = m_mcpPendingReq;
    const QString answer = aiExecTool(m_mcpPendingName, m_mcpPendingArgs, kMcp);
    if (McpServer *s = server())
        s->toolResult(reqId, answer);
    mcpClearPending();
}

void AiLogic::mcpConfirmDeny()
{
    if (m_mcpPendingReq.isEmpty())
        return;
    if (McpServer *s = server())
        s->toolResult(m_mcpPendingReq,
                      compact(AiToolResult::error(QStringLiteral("operator denied the request"))));
    mcpClearPending();
}

void AiLogic::mcpClearPending()
{
    m_mcpPendingReq.clear();
    m_mcpPendingName.clear();
    m_mcpPendingDesc.clear();
    m_mcpPendingArgs = QStringLiteral("{}");
    emit mcpPendingChanged();
}

// Execution.

QStringList AiLogic::builtTools()
{
    return branches().keys();
}

QString AiLogic::aiExecTool(const QString &name, const QVariant &argsStr, const QString &viaGiven)
{
    const QJsonObject args = AiToolArgs::parse(argsText(argsStr));
    const QString via = viaGiven.isEmpty() ? kAi : viaGiven;
    if (QmlCall::get(m_win, "showLocked").toBool() && !aiShowLockReadOnly(name)) {
        if (diagLog())
            qInfo("%s", qUtf8Printable(QStringLiteral("[showlock] refused on air: ") + name +
                                       QStringLiteral(" (via ") + via + QLatin1Char(')')));
        return compact(AiToolResult::error(QStringLiteral(
            "refused: ZOMO is in SHOW MODE - the show is locked on air by the operator. "
            "Tools that change the show, the outputs or the playback are refused until "
            "the operator leaves SHOW MODE by hand at the console. Read-only tools "
            "still work; do not retry.")));
    }
    aiSnapshotIfMutating(name);
    if (via == kAi && aiToolMutates(name)) {
        ++m_aiMutSteps;
        if (name == QLatin1String("create_cue") || name == QLatin1String("duplicate_cue"))
            ++m_aiCuesMade;
        emit buildChanged();
    }
    return compact(runBranch(name, args, via));
}

QJsonObject AiLogic::runBranch(const QString &name, const QJsonObject &args, const QString &via)
{
    const auto branch = branches().constFind(name);
    if (branch == branches().constEnd())
        return AiToolResult::error(QStringLiteral("unknown tool: ") + name);
    const QString problem = AiToolArgs::typeProblem(AiToolCatalogue::inputSchema(name), args);
    if (!problem.isEmpty())
        return AiToolResult::error(problem);
    return (*branch)(*this, args, via);
}

// The build run.

void AiLogic::aiBuildBegin()
{
    if (m_aiBuildOn)
        return;
    m_aiBuildOn = true;
    m_aiDoneCard = false;
    m_aiAct.clear();
    m_aiRunFailed = false;
    m_aiFailWhy.clear();
    m_aiMutSteps = 0;
    m_aiCuesMade = 0;
    emit buildChanged();
}

void AiLogic::aiBuildFail(const QVariant &why)
{
    m_aiRunFailed = true;
    m_aiFailWhy = JsConvert::isNone(why) ? QString() : why.toString().left(90);
    emit buildChanged();
}

void AiLogic::aiBuildEnd()
{
    if (!m_aiBuildOn)
        return;
    m_aiBuildOn = false;
    m_aiBuiltCues = m_aiCuesMade;
    m_aiDoneCard = m_aiMutSteps > 0;
    emit buildChanged();
}

void AiLogic::aiRunTool(const QString &id, const QString &name, const QString &argsStr)
{
    AiAgent *a = agent();
    if ((aiDestructive(name) || aiEditTouchesAir(name, argsStr)) && !m_aiRunApproved) {
        const bool first = m_aiConfirmQueue.isEmpty();
        QVariantList queue = m_aiConfirmQueue;
        queue.append(QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("args"), argsStr},
                                 {QStringLiteral("desc"), aiActionDesc(name, argsStr)}});
        setAiConfirmQueue(queue);
        if (a)
            a->awaitOperator(true);
        if (first)
            aiPush(QStringLiteral("sys"),
                   QStringLiteral("⏸ AI asks to: ") +
                       m_aiConfirmQueue.first().toMap().value(QStringLiteral("desc")).toString() +
                       QStringLiteral(" — Allow all / Deny in the banner above."));
        return;
    }
    const QString answer = aiExecTool(name, argsStr, kAi);
    if (a)
        a->toolResult(id, answer);
}

// Handlers of the client's and the server's signals.

void AiLogic::onAssistantMessage(const QString &text)
{
    aiPush(QStringLiteral("ai"), text);
}

void AiLogic::onToolCall(const QString &id, const QString &name, const QString &argsJson)
{
    setAiAct(aiActionDesc(name, argsJson));
    aiRunTool(id, name, argsJson);
}

void AiLogic::onAgentError(const QString &message)
{
    aiPush(QStringLiteral("sys"), QStringLiteral("⚠ ") + message);
    aiBuildFail(message);
}

void AiLogic::onAgentBusyChanged()
{
    AiAgent *a = agent();
    const bool busy = a && a->busy();
    if (busy != m_aiBusy) {
        m_aiBusy = busy;
        emit aiBusyChanged();
    }
    if (busy) {
        aiBuildBegin();
        return;
    }
    aiBuildEnd();
    setAiRunApproved(false);
    // The client has closed the turn: answers to parked calls would reach no one, and an "Allow
    // all" pressed later would run them against a conversation that has moved on.
    if (!m_aiConfirmQueue.isEmpty())
        setAiConfirmQueue({});
}

void AiLogic::onExecToolRequested(const QString &reqId, const QString &name,
                                  const QString &argsJson)
{
    mcpDispatch(reqId, name, argsJson);
}

void AiLogic::onConfirmExpired(const QString &reqId)
{
    if (reqId == m_mcpPendingReq)
        mcpClearPending();
}

void AiLogic::onServerLogLine(const QString &line)
{
    if (diagLog())
        qInfo("%s", qUtf8Printable(line));
}

void AiLogic::onServerStateChanged()
{
    // A token the server made itself (LAN mode without one) must reach the settings, or the
    // agents configured with it are locked out after the next start.
    McpServer *s = server();
    if (s && m_mcpToken.isEmpty() && !s->token().isEmpty())
        setMcpToken(s->token());
}
