#include "qml/aipixeltools.h"

#include "qml/ailogic.h"
#include "qml/aitoolargs.h"
#include "qml/jsconvert.h"
#include "qml/qmlcall.h"

#include <QJsonArray>

namespace
{

using A = AiToolArgs;
using AiToolResult::error;

QJsonValue json(const QVariant &v)
{
    return QJsonValue::fromVariant(QmlCall::plain(v));
}

QJsonObject pick(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    QJsonObject out;
    for (const char *k : keys)
        out.insert(QLatin1String(k), json(row.value(QLatin1String(k))));
    return out;
}

QObject *pixelmap(AiLogic &ai)
{
    return ai.service(QStringLiteral("Pixelmap"));
}

QObject *pixelOut(AiLogic &ai)
{
    return ai.service(QStringLiteral("PixelOut"));
}

QJsonValue callJson(QObject *obj, const char *fn, const QVariantList &args = {})
{
    return json(QmlCall::call(obj, fn, args).value_or(QVariant()));
}

int profileCount(QObject *pm)
{
    return int(QmlCall::list(QmlCall::call(pm, "profiles").value_or(QVariant())).size());
}

QJsonObject listPixelmap(AiLogic &ai, const QJsonObject &, const QString &)
{
    QObject *pm = pixelmap(ai);
    QObject *out = pixelOut(ai);
    if (!pm || !out)
        return AiToolResult::unavailable(QStringLiteral("the pixel map"));
    QJsonArray profiles;
    for (const QVariant &p : QmlCall::list(QmlCall::call(pm, "profiles").value_or(QVariant())))
        profiles.append(pick(p.toMap(), {"id", "name", "cellsX", "cellsY", "color", "bits"}));
    QJsonArray fixtures;
    for (const QVariant &f : QmlCall::list(QmlCall::call(pm, "fixtures").value_or(QVariant()))) {
        const QVariantMap row = f.toMap();
        QJsonObject o =
            pick(row, {"fixtureId", "profileId", "universe", "startChannel", "x", "y", "cells"});
        o.insert(QStringLiteral("locked"), row.value(QStringLiteral("locked")).toBool());
        o.insert(QStringLiteral("disabled"), row.value(QStringLiteral("disabled")).toBool());
        fixtures.append(o);
    }
    return {{QStringLiteral("ceiling"), json(QmlCall::get(pm, "maxUniverses"))},
            {QStringLiteral("ceilingMax"), json(QmlCall::get(pm, "ceilingMax"))},
            {QStringLiteral("sampling"), json(QmlCall::get(pm, "sampleScale"))},
            {QStringLiteral("profiles"), profiles},
            {QStringLiteral("fixtures"), fixtures},
            {QStringLiteral("universesInUse"), callJson(pm, "universesInUse")},
            {QStringLiteral("nodes"), callJson(pm, "nodes")},
            {QStringLiteral("transmission"),
             QJsonObject{
                 {QStringLiteral("sending"), json(QmlCall::get(out, "sending"))},
                 {QStringLiteral("protocol"), json(QmlCall::get(out, "protocol"))},
                 {QStringLiteral("target"), json(QmlCall::get(out, "target"))},
                 {QStringLiteral("sync"), json(QmlCall::get(out, "sync"))},
                 {QStringLiteral("sacnSyncUniverse"), json(QmlCall::get(out, "sacnSyncUniverse"))},
                 {QStringLiteral("sacnSyncGroup"), json(QmlCall::get(out, "sacnSyncGroup"))},
                 {QStringLiteral("sacnPriority"), json(QmlCall::get(out, "sacnPriority"))},
                 {QStringLiteral("delayMs"), json(QmlCall::get(out, "outputDelayMs"))},
                 {QStringLiteral("status"), json(QmlCall::get(out, "status"))},
                 {QStringLiteral("transmittingOut"), json(QmlCall::get(out, "transmittingOut"))}}}};
}

QJsonObject listControlBindings(AiLogic &ai, const QJsonObject &, const QString &)
{
    const auto list = QmlCall::call(ai.winLogic("midi"), "midiBindingList");
    QObject *dmx = ai.service(QStringLiteral("DmxRouter"));
    if (!list || !dmx)
        return AiToolResult::unavailable(QStringLiteral("the MIDI and DMX binding map"));
    QJsonArray bindings;
    for (const QVariant &b : QmlCall::list(*list)) {
        const QVariantMap row = QmlCall::plain(b).toMap();
        bindings.append(
            QJsonObject{{QStringLiteral("from"), json(row.value(QStringLiteral("keyLabel")))},
                        {QStringLiteral("action"), json(row.value(QStringLiteral("label")))},
                        {QStringLiteral("act"), json(row.value(QStringLiteral("act")))},
                        {QStringLiteral("arg"), json(row.value(QStringLiteral("arg")))}});
    }
    return {{QStringLiteral("note"),
             QStringLiteral("MIDI and DMX share one map: a DMX channel is source type 3. "
                            "Key: <proto>|3|<universe>|<channel>")},
            {QStringLiteral("dmxIn"),
             QJsonObject{{QStringLiteral("artnet"), json(QmlCall::get(dmx, "artnetOn"))},
                         {QStringLiteral("sacn"), json(QmlCall::get(dmx, "sacnOn"))},
                         {QStringLiteral("status"), json(QmlCall::get(dmx, "status"))}}},
            {QStringLiteral("bindings"), bindings}};
}

// A count argument: 1 when absent or 0.
int countOr1(const QJsonObject &a, const QString &key)
{
    const double v = JsConvert::round(A::numberOr(a, key, 0));
    return v == 0 ? 1 : int(v);
}

QJsonObject addFixtureProfile(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QObject *pm = pixelmap(ai);
    if (!pm)
        return AiToolResult::unavailable(QStringLiteral("the pixel map"));
    if (A::isTrue(a, QStringLiteral("starters"))) {
        const int before = profileCount(pm);
        QmlCall::call(pm, "loadStarterProfiles");
        const int after = profileCount(pm);
        return {{QStringLiteral("ok"), true},
                {QStringLiteral("added"), after - before},
                {QStringLiteral("profiles"), after}};
    }
    const QString id = A::text(a, QStringLiteral("id"));
    const QString name = A::text(a, QStringLiteral("name"));
    if (id.isEmpty() || name.isEmpty())
        return error(QStringLiteral(
            "give either starters:true, or both id and name for a profile of your own"));
    const double bits = JsConvert::round(A::numberOr(a, QStringLiteral("bits"), 0));
    const QVariantMap profile{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("cellsX"), countOr1(a, QStringLiteral("cellsX"))},
        {QStringLiteral("cellsY"), countOr1(a, QStringLiteral("cellsY"))},
        {QStringLiteral("color"), A::text(a, QStringLiteral("color"), QStringLiteral("RGB"))},
        {QStringLiteral("bits"), bits == 0 ? 8 : int(bits)},
        {QStringLiteral("freeform"), A::isTrue(a, QStringLiteral("freeform"))}};
    const QString problem =
        QmlCall::call(pm, "addProfile", {profile}).value_or(QString()).toString();
    if (!problem.isEmpty())
        return error(problem);
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("id"), id},
            {QStringLiteral("profiles"), profileCount(pm)}};
}

QJsonObject patchFixtures(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const QString profileId = A::text(a, QStringLiteral("profileId"));
    if (profileId.isEmpty())
        return error(QStringLiteral(
            "profileId is required (see list_pixelmap, or add_fixture_profile to make one)"));
    QObject *pm = pixelmap(ai);
    if (!pm)
        return AiToolResult::unavailable(QStringLiteral("the pixel map"));
    const double channel = JsConvert::round(A::numberOr(a, QStringLiteral("channel"), 0));
    const QVariantMap spec{{QStringLiteral("profileId"), profileId},
                           {QStringLiteral("countX"), countOr1(a, QStringLiteral("countX"))},
                           {QStringLiteral("countY"), countOr1(a, QStringLiteral("countY"))},
                           {QStringLiteral("startX"), A::numberOr(a, QStringLiteral("startX"), 0)},
                           {QStringLiteral("startY"), A::numberOr(a, QStringLiteral("startY"), 0)},
                           {QStringLiteral("stepX"), A::numberOr(a, QStringLiteral("stepX"), 0)},
                           {QStringLiteral("stepY"), A::numberOr(a, QStringLiteral("stepY"), 0)},
                           {QStringLiteral("startUniverse"),
                            int(JsConvert::round(A::numberOr(a, QStringLiteral("universe"), 0)))},
                           {QStringLiteral("startChannel"), channel == 0 ? 1 : int(channel)},
                           {QStringLiteral("snake"), A::isTrue(a, QStringLiteral("snake"))}};
    const QString problem = QmlCall::call(pm, "generate", {spec}).value_or(QString()).toString();
    if (!problem.isEmpty())
        return error(problem);
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("fixtures"),
             int(QmlCall::list(QmlCall::call(pm, "fixtures").value_or(QVariant())).size())},
            {QStringLiteral("universesInUse"), callJson(pm, "universesInUse")}};
}

QJsonObject setOutputNode(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const QString action = A::text(a, QStringLiteral("action"));
    if (action != QLatin1String("add") && action != QLatin1String("update") &&
        action != QLatin1String("remove"))
        return error(QStringLiteral("action must be add, update or remove"));
    QObject *pm = pixelmap(ai);
    if (!pm)
        return AiToolResult::unavailable(QStringLiteral("the pixel map"));
    const int index = int(JsConvert::round(A::numberOr(a, QStringLiteral("index"), -1)));
    QString problem;
    if (action == QLatin1String("add")) {
        const double count = JsConvert::round(A::numberOr(a, QStringLiteral("uniCount"), 0));
        problem =
            QmlCall::call(pm, "addNode",
                          {A::text(a, QStringLiteral("name")), A::text(a, QStringLiteral("addr")),
                           int(JsConvert::round(A::numberOr(a, QStringLiteral("uniFirst"), 0))),
                           count == 0 ? 1 : int(count)})
                .value_or(QString())
                .toString();
    } else if (action == QLatin1String("update")) {
        QVariantMap fields;
        for (const char *k : {"name", "addr"})
            if (A::has(a, QLatin1String(k)))
                fields.insert(QLatin1String(k), A::text(a, QLatin1String(k)));
        for (const char *k : {"uniFirst", "uniCount"})
            if (const auto v = A::number(a, QLatin1String(k)))
                fields.insert(QLatin1String(k), int(JsConvert::round(*v)));
        if (A::has(a, QStringLiteral("enabled")))
            fields.insert(QStringLiteral("enabled"), A::isTrue(a, QStringLiteral("enabled")));
        problem = QmlCall::call(pm, "updateNode", {index, fields}).value_or(QString()).toString();
    } else {
        problem = QmlCall::call(pm, "removeNode", {index}).value_or(QString()).toString();
    }
    if (!problem.isEmpty())
        return error(problem);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("nodes"), callJson(pm, "nodes")}};
}

QJsonObject setPixelmapOutput(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QObject *pm = pixelmap(ai);
    QObject *out = pixelOut(ai);
    if (!pm || !out)
        return AiToolResult::unavailable(QStringLiteral("the pixel map"));
    QStringList problems;
    const QString protocol = A::text(a, QStringLiteral("protocol")).toLower();
    if (A::has(a, QStringLiteral("protocol")) && protocol != QLatin1String("artnet") &&
        protocol != QLatin1String("sacn"))
        problems.append(QStringLiteral("protocol must be artnet or sacn"));
    if (problems.isEmpty() && A::has(a, QStringLiteral("ceiling"))) {
        const int ceiling = int(JsConvert::round(A::numberOr(a, QStringLiteral("ceiling"), 0)));
        const QString refusal =
            QmlCall::call(pm, "setCeiling", {ceiling}).value_or(QString()).toString();
        if (!refusal.isEmpty())
            problems.append(refusal);
    }
    if (!problems.isEmpty())
        return error(problems.join(QStringLiteral("; ")) +
                     QStringLiteral(" - nothing was changed"));
    // Every setting is in place before transmission starts or stops.
    if (A::has(a, QStringLiteral("protocol")))
        QmlCall::set(out, "protocol", protocol);
    if (A::has(a, QStringLiteral("target")))
        QmlCall::set(out, "target", A::text(a, QStringLiteral("target")));
    if (A::has(a, QStringLiteral("sync")))
        QmlCall::set(out, "sync", A::isTrue(a, QStringLiteral("sync")));
    if (const auto v = A::number(a, QStringLiteral("sacnSyncUniverse")))
        QmlCall::set(out, "sacnSyncUniverse", int(JsConvert::round(*v)));
    if (const auto v = A::number(a, QStringLiteral("sacnPriority")))
        QmlCall::set(out, "sacnPriority", int(JsConvert::round(*v)));
    if (const auto v = A::number(a, QStringLiteral("delayMs")))
        QmlCall::set(out, "outputDelayMs", int(JsConvert::round(*v)));
    if (A::has(a, QStringLiteral("sending")))
        QmlCall::set(out, "sending", A::isTrue(a, QStringLiteral("sending")));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("sending"), json(QmlCall::get(out, "sending"))},
            {QStringLiteral("protocol"), json(QmlCall::get(out, "protocol"))},
            {QStringLiteral("target"), json(QmlCall::get(out, "target"))},
            {QStringLiteral("sync"), json(QmlCall::get(out, "sync"))},
            {QStringLiteral("sacnSyncUniverse"), json(QmlCall::get(out, "sacnSyncUniverse"))},
            {QStringLiteral("sacnPriority"), json(QmlCall::get(out, "sacnPriority"))},
            {QStringLiteral("delayMs"), json(QmlCall::get(out, "outputDelayMs"))},
            {QStringLiteral("ceiling"), json(QmlCall::get(pm, "maxUniverses"))},
            {QStringLiteral("status"), json(QmlCall::get(out, "status"))}};
}

} // namespace

void AiPixelTools::addTo(AiToolTable &table)
{
    table.insert(QStringLiteral("list_pixelmap"), &listPixelmap);
    table.insert(QStringLiteral("list_control_bindings"), &listControlBindings);
    table.insert(QStringLiteral("add_fixture_profile"), &addFixtureProfile);
    table.insert(QStringLiteral("patch_fixtures"), &patchFixtures);
    table.insert(QStringLiteral("set_output_node"), &setOutputNode);
    table.insert(QStringLiteral("set_pixelmap_output"), &setPixelmapOutput);
}
