#include "qml/aishadertools.h"

#include "ai/aiagent.h"
#include "qml/ailogic.h"
#include "qml/aitoolargs.h"
#include "qml/qmlcall.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace
{

using A = AiToolArgs;
using AiToolResult::error;

QJsonValue json(const QVariant &v)
{
    return QJsonValue::fromVariant(QmlCall::plain(v));
}

QJsonObject jsonMap(const QVariant &v)
{
    return QJsonObject::fromVariantMap(QmlCall::plain(v).toMap());
}

QObject *library(AiLogic &ai)
{
    return ai.service(QStringLiteral("IsfLibrary"));
}

QObject *knowledge(AiLogic &ai)
{
    return ai.service(QStringLiteral("IsfKnowledge"));
}

QJsonObject isfSpec(AiLogic &ai, const QJsonObject &, const QString &)
{
    QObject *know = knowledge(ai);
    QObject *lib = library(ai);
    if (!know || !lib)
        return AiToolResult::unavailable(QStringLiteral("the shader library"));
    QmlCall::call(know, "scan");
    return {{QStringLiteral("dialect"), json(QmlCall::call(know, "spec").value_or(QString()))},
            {QStringLiteral("patterns"), json(QmlCall::call(know, "index").value_or(QString()))},
            {QStringLiteral("shaderFolder"), json(QmlCall::get(lib, "folder"))},
            {QStringLiteral("patternFolder"),
             json(QmlCall::call(know, "shippedFolder").value_or(QString()))},
            {QStringLiteral("yourPatternFolder"),
             json(QmlCall::call(know, "userFolder").value_or(QString()))}};
}

QJsonObject isfPattern(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QObject *know = knowledge(ai);
    if (!know)
        return AiToolResult::unavailable(QStringLiteral("the shader pattern knowledge"));
    const QString name = A::text(a, QStringLiteral("name"));
    const QString source =
        QmlCall::call(know, "patternSource", {name}).value_or(QString()).toString();
    if (source.isEmpty())
        return error(QStringLiteral("no such pattern: '") + A::shown(a, QStringLiteral("name")) +
                     QStringLiteral("'. Call isf_spec for the index."));
    return {{QStringLiteral("name"), name}, {QStringLiteral("source"), source}};
}

QJsonObject listIsfShaders(AiLogic &ai, const QJsonObject &, const QString &)
{
    QObject *lib = library(ai);
    if (!lib)
        return AiToolResult::unavailable(QStringLiteral("the shader library"));
    QObject *clipboard = ai.winLogic("clipboard");
    QJsonArray shaders;
    for (const QVariant &entry :
         QmlCall::list(QmlCall::call(lib, "catalog").value_or(QVariant()))) {
        const QVariantMap e = QmlCall::plain(entry).toMap();
        const QString name = e.value(QStringLiteral("name")).toString();
        const QString type = QStringLiteral("isf:") + name;
        QJsonArray controls;
        for (const QVariant &p : e.value(QStringLiteral("params")).toList())
            controls.append(json(p.toMap().value(QStringLiteral("key"))));
        const QVariantMap source =
            QmlCall::plain(QmlCall::call(lib, "shaderSource", {name}).value_or(QVariant())).toMap();
        shaders.append(QJsonObject{
            {QStringLiteral("name"), name},
            {QStringLiteral("type"), type},
            {QStringLiteral("generated"), source.value(QStringLiteral("generated")).toBool()},
            {QStringLiteral("controls"), controls},
            {QStringLiteral("error"), e.value(QStringLiteral("error")).toString()},
            {QStringLiteral("usedInShow"),
             QmlCall::call(clipboard, "isfUsage", {type}).value_or(0).toInt()}});
    }
    return {
        {QStringLiteral("folder"), json(QmlCall::get(lib, "folder"))},
        {QStringLiteral("shaders"), shaders},
        {QStringLiteral("note"),
         shaders.isEmpty()
             ? QStringLiteral("The library folder has no shaders yet.")
             : QStringLiteral("generated:true = you made it with create_isf_shader. usedInShow = "
                              "places in the open show (cues, editor, MATRIX).")}};
}

QJsonObject readIsfShader(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const auto source =
        QmlCall::call(library(ai), "shaderSource", {A::text(a, QStringLiteral("name"))});
    if (!source)
        return AiToolResult::unavailable(QStringLiteral("the shader library"));
    return jsonMap(*source);
}

void bumpEffectLists(AiLogic &ai)
{
    QmlCall::bump(ai.winLogic("fxlib"), "isfRev");
}

QJsonObject createIsfShader(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QObject *lib = library(ai);
    if (!lib)
        return AiToolResult::unavailable(QStringLiteral("the shader library"));
    const AiAgent *agent = ai.agent();
    const QString origin = AiShaderTools::originText(agent ? agent->model() : QString(),
                                                     QDateTime::currentDateTimeUtc(),
                                                     A::text(a, QStringLiteral("prompt")));
    const auto saved =
        QmlCall::call(lib, "saveShader",
                      {A::text(a, QStringLiteral("name")), A::text(a, QStringLiteral("source")),
                       origin, A::isTrue(a, QStringLiteral("overwrite"))});
    if (!saved)
        return AiToolResult::unavailable(QStringLiteral("the shader library"));
    const QJsonObject answer = jsonMap(*saved);
    if (answer.value(QStringLiteral("ok")).toBool()) {
        bumpEffectLists(ai);
        ai.aiPush(QStringLiteral("sys"), QStringLiteral("🎨 New effect shader “") +
                                             answer.value(QStringLiteral("name")).toString() +
                                             QStringLiteral("” added to the library"));
    }
    return answer;
}

QJsonObject deleteIsfShader(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QObject *lib = library(ai);
    if (!lib)
        return AiToolResult::unavailable(QStringLiteral("the shader library"));
    const QString name = A::text(a, QStringLiteral("name"));
    const QJsonObject source =
        jsonMap(QmlCall::call(lib, "shaderSource", {name}).value_or(QVariant()));
    if (source.contains(QStringLiteral("error")))
        return QJsonObject{{QStringLiteral("error"), source.value(QStringLiteral("error"))}};
    QObject *clipboard = ai.winLogic("clipboard");
    const QString type =
        QmlCall::call(clipboard, "isfTypeOf", {name}).value_or(QString()).toString();
    const int uses =
        type.isEmpty() ? 0 : QmlCall::call(clipboard, "isfUsage", {type}).value_or(0).toInt();
    if (uses > 0 && !A::isTrue(a, QStringLiteral("force")))
        return error(
            QStringLiteral("'") + name +
            QStringLiteral("' is used in the open show (%1 place(s)). ").arg(uses) +
            QStringLiteral(
                "Remove it from those layers first, or call again with force:true - then they "
                "lose the effect."));
    const QJsonObject answer =
        jsonMap(QmlCall::call(lib, "deleteShader", {name}).value_or(QVariant()));
    if (answer.value(QStringLiteral("ok")).toBool()) {
        bumpEffectLists(ai);
        ai.aiPush(QStringLiteral("sys"), QStringLiteral("🗑 Effect shader “") + name +
                                             QStringLiteral("” removed from the library"));
    }
    return answer;
}

} // namespace

QString AiShaderTools::originText(const QString &modelId, const QDateTime &utcNow,
                                  const QString &prompt)
{
    QString out = QStringLiteral("Generated in ZOMO by ") +
                  (modelId.isEmpty() ? QStringLiteral("an AI model") : modelId) +
                  QStringLiteral(" on ") + utcNow.toUTC().toString(QStringLiteral("yyyy-MM-dd"));
    if (!prompt.isEmpty()) {
        static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
        out +=
            QStringLiteral("\nAsked for: ") + QString(prompt).replace(breaks, QStringLiteral(" "));
    }
    return out;
}

void AiShaderTools::addTo(AiToolTable &table)
{
    table.insert(QStringLiteral("isf_spec"), &isfSpec);
    table.insert(QStringLiteral("isf_pattern"), &isfPattern);
    table.insert(QStringLiteral("list_isf_shaders"), &listIsfShaders);
    table.insert(QStringLiteral("read_isf_shader"), &readIsfShader);
    table.insert(QStringLiteral("create_isf_shader"), &createIsfShader);
    table.insert(QStringLiteral("delete_isf_shader"), &deleteIsfShader);
}
