#include "qml/aishowfiletools.h"

#include "qml/ailogic.h"
#include "qml/aitoolargs.h"
#include "qml/qmlcall.h"
#include "services/fileio.h"

#include <QJsonArray>

namespace
{

using A = AiToolArgs;
using AiToolResult::error;

QJsonValue json(const QVariant &v)
{
    return QJsonValue::fromVariant(QmlCall::plain(v));
}

// Writes the serialised show to <show folder><sub>/<prefix><stamp>.zomo; the path, or empty on
// failure (`tried` gets the path all the same).
QString writeCopy(AiLogic &ai, const QString &projectDir, const QString &sub, const QString &prefix,
                  QString *tried)
{
    QObject *project = ai.winLogic("project");
    const auto text = QmlCall::call(project, "serializeProject");
    const auto stamp = QmlCall::call(project, "tsStamp");
    const QString dir = projectDir + sub;
    *tried = dir + QLatin1Char('/') + prefix + (stamp ? stamp->toString() : QString()) +
             QStringLiteral(".zomo");
    if (!text || !stamp)
        return {};
    FileIO &io = ai.fileIo();
    io.mkpath(dir);
    return io.write(*tried, text->toString()) ? *tried : QString();
}

QJsonObject saveProject(AiLogic &ai, const QJsonObject &a, const QString &via)
{
    const QString projectDir = QmlCall::get(ai.win(), "projectDir").toString();
    if (projectDir.isEmpty())
        return error(
            QStringLiteral("no project folder yet - the user must Save the project once first"));
    QObject *project = ai.winLogic("project");
    if (!aiHasFunction(project, "saveProjectToDir"))
        return AiToolResult::unavailable(QStringLiteral("saving the show"));
    if (via == QLatin1String("mcp") && !A::isTrue(a, QStringLiteral("to_main"))) {
        QString tried;
        const QString written =
            writeCopy(ai, projectDir, QStringLiteral("/ai/saves"), QStringLiteral("mcp_"), &tried);
        return {{QStringLiteral("ok"), !written.isEmpty()},
                {QStringLiteral("file"), tried},
                {QStringLiteral("note"),
                 QStringLiteral("saved to the AI area — pass to_main: true to write the "
                                "user's main file (operator confirmation required)")}};
    }
    const bool ok = QmlCall::call(project, "saveProjectToDir").value_or(false).toBool();
    QJsonObject out{{QStringLiteral("ok"), ok},
                    {QStringLiteral("file"), projectDir + QLatin1Char('/') +
                                                 QmlCall::get(ai.win(), "projectName").toString() +
                                                 QStringLiteral(".zomo")}};
    if (ok && A::isTrue(a, QStringLiteral("backup"))) {
        QString tried;
        const QString written = writeCopy(ai, projectDir, QStringLiteral("/backups"),
                                          QStringLiteral("backup_"), &tried);
        if (!written.isEmpty())
            out.insert(QStringLiteral("backup"), written);
        else
            out.insert(QStringLiteral("backupFailed"), true);
    }
    return out;
}

QJsonObject listProjects(AiLogic &ai, const QJsonObject &, const QString &)
{
    QJsonArray projects;
    QObject *recent = ai.recentModelObject();
    for (int i = 0, n = QmlCall::rowCount(recent); i < n; ++i) {
        const QVariantMap row = QmlCall::row(recent, i);
        projects.append(
            QJsonObject{{QStringLiteral("index"), i},
                        {QStringLiteral("name"), json(row.value(QStringLiteral("name")))},
                        {QStringLiteral("path"), json(row.value(QStringLiteral("path")))},
                        {QStringLiteral("cues"), json(row.value(QStringLiteral("cues")))},
                        {QStringLiteral("outs"), json(row.value(QStringLiteral("outs")))}});
    }
    return {{QStringLiteral("current"), json(QmlCall::get(ai.win(), "projectName"))},
            {QStringLiteral("projects"), projects}};
}

QJsonObject openProject(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QString file = A::text(a, QStringLiteral("path"));
    const bool given = !file.isEmpty();
    if (!given) {
        QObject *recent = ai.recentModelObject();
        if (const auto r = A::index(a, QStringLiteral("recent"), QmlCall::rowCount(recent)))
            file = QmlCall::row(recent, *r).value(QStringLiteral("path")).toString();
    }
    if (file.isEmpty())
        return error(QStringLiteral("give path or recent (call list_projects)"));
    if (given) {
        const QString why = ai.agentPathProblem(file, QStringLiteral("show"));
        if (!why.isEmpty())
            return error(QStringLiteral("cannot open that file: ") + why);
    }
    QObject *project = ai.winLogic("project");
    const auto opened = QmlCall::call(project, "openProjectFile", {file, QStringLiteral("mcp")});
    if (!opened)
        return AiToolResult::unavailable(QStringLiteral("opening a show"));
    if (!opened->toBool())
        return error(QStringLiteral("could not open: ") + file +
                     QStringLiteral(" (empty/corrupted; current project unchanged)"));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("project"), json(QmlCall::get(ai.win(), "projectName"))},
            {QStringLiteral("cues"), QmlCall::rowCount(ai.layerCuesModel())}};
}

} // namespace

void AiShowFileTools::addTo(AiToolTable &table)
{
    table.insert(QStringLiteral("save_project"), &saveProject);
    table.insert(QStringLiteral("list_projects"), &listProjects);
    table.insert(QStringLiteral("open_project"), &openProject);
}
