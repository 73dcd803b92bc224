#include "qml/aicuetools.h"

#include "qml/ailogic.h"
#include "qml/aitoolargs.h"
#include "qml/jsconvert.h"
#include "qml/qmlcall.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace
{

using A = AiToolArgs;
using AiToolResult::error;

const QString kCue = QStringLiteral("cue");
const QString kMedia = QStringLiteral("media");
const QString kName = QStringLiteral("name");

QObject *cuelist(AiLogic &ai)
{
    return ai.cueLogic("cuelist");
}

int cueCount(AiLogic &ai)
{
    return QmlCall::rowCount(ai.layerCuesModel());
}

QVariantMap cueRow(AiLogic &ai, int i)
{
    return QmlCall::row(ai.layerCuesModel(), i);
}

void setCueField(AiLogic &ai, int i, const QString &role, const QVariant &value)
{
    QmlCall::setField(ai.layerCuesModel(), i, role, value);
}

double fps(AiLogic &ai)
{
    return std::max(1.0, QmlCall::get(ai.win(), "projectFps").toDouble());
}

QJsonValue json(const QVariant &v)
{
    return QJsonValue::fromVariant(QmlCall::plain(v));
}

QString canvasText(AiLogic &ai)
{
    return QStringLiteral("%1x%2")
        .arg(QmlCall::get(ai.win(), "compW").toInt())
        .arg(QmlCall::get(ai.win(), "compH").toInt());
}

QJsonObject noCue(const QJsonObject &a, bool hint)
{
    return error(QStringLiteral("no cue ") + A::shown(a, kCue) +
                 (hint ? QStringLiteral(" (call list_cues)") : QString()));
}

// The rounded media indices, or the first one that is not a row of the bin.
std::optional<QJsonValue> firstBadMedia(AiLogic &ai, const QJsonArray &media, QVariantList *rounded)
{
    const int rows = QmlCall::rowCount(ai.mediaModelObject());
    for (const QJsonValue &m : media) {
        const auto i = A::index(m, rows);
        if (!i)
            return m;
        rounded->append(*i);
    }
    return std::nullopt;
}

bool anyMediaFile(AiLogic &ai, const QVariantList &indices)
{
    for (const QVariant &i : indices)
        if (!JsConvert::truthy(
                QmlCall::row(ai.mediaModelObject(), i.toInt()).value(QStringLiteral("isBin"))))
            return true;
    return false;
}

QJsonObject getState(AiLogic &ai, const QJsonObject &, const QString &)
{
    QJsonObject out{{QStringLiteral("fps"), json(QmlCall::get(ai.win(), "projectFps"))},
                    {QStringLiteral("canvas"), canvasText(ai)},
                    {QStringLiteral("mediaCount"), QmlCall::rowCount(ai.mediaModelObject())},
                    {QStringLiteral("cueCount"), cueCount(ai)},
                    {QStringLiteral("layerCount"), QmlCall::rowCount(ai.layersModelObject())}};
    const QVariant selected = QmlCall::get(ai.cueLogic("tline"), "selectedLayer");
    if (selected.isValid())
        out.insert(QStringLiteral("selectedLayer"), json(selected));
    return out;
}

QJsonObject listMedia(AiLogic &ai, const QJsonObject &, const QString &)
{
    QJsonArray media;
    QObject *bin = ai.mediaModelObject();
    for (int i = 0, n = QmlCall::rowCount(bin); i < n; ++i) {
        const QVariantMap row = QmlCall::row(bin, i);
        if (JsConvert::truthy(row.value(QStringLiteral("isBin"))))
            continue;
        media.append(QJsonObject{{QStringLiteral("index"), i},
                                 {kName, json(row.value(QStringLiteral("n")))}});
    }
    return {{kMedia, media}};
}

QJsonObject listCues(AiLogic &ai, const QJsonObject &, const QString &)
{
    QObject *cl = cuelist(ai);
    if (!cl)
        return AiToolResult::unavailable(QStringLiteral("the cue list"));
    QObject *fmt = ai.winLogic("fmt");
    QJsonArray cues;
    for (int i = 0, n = cueCount(ai); i < n; ++i) {
        const QVariantMap row = cueRow(ai, i);
        QJsonObject c{
            {QStringLiteral("index"), i},
            {QStringLiteral("tab"), json(QmlCall::call(cl, "cueTabNumOf", {i}).value_or(1))},
            {QStringLiteral("addr"), json(QmlCall::call(cl, "cueAddr", {i}).value_or(QString()))},
            {kName, json(row.value(kName))},
            {QStringLiteral("dur"), json(row.value(QStringLiteral("dur")))},
            {QStringLiteral("timecode"), json(row.value(QStringLiteral("timecode")))},
            {QStringLiteral("transition"), json(row.value(QStringLiteral("transition")))},
            {QStringLiteral("layers"), json(row.value(QStringLiteral("nl")))}};
        if (const auto num = QmlCall::call(fmt, "cueNumOf", {i}))
            c.insert(QStringLiteral("num"), json(*num));
        cues.append(c);
    }
    QJsonArray tabs;
    const QVariantList tabList = QmlCall::list(QmlCall::get(cl, "cueTabs"));
    for (qsizetype t = 0; t < tabList.size(); ++t)
        tabs.append(QJsonObject{{QStringLiteral("tab"), int(t + 1)},
                                {kName, json(tabList.at(t).toMap().value(kName))}});
    const QVariant viewTid = QmlCall::call(cl, "cueViewTid").value_or(QVariant());
    const int open = QmlCall::call(cl, "cueTabIndexOf", {viewTid}).value_or(-1).toInt();
    return {{QStringLiteral("cues"), cues},
            {QStringLiteral("tabs"), tabs},
            {QStringLiteral("openTab"), open + 1}};
}

QJsonObject createCueFromMedia(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const QJsonArray media = a.value(kMedia).toArray();
    if (media.isEmpty())
        return error(QStringLiteral("media is empty"));
    QObject *cl = cuelist(ai);
    if (!cl)
        return AiToolResult::unavailable(QStringLiteral("the cue list"));
    QVariantList indices;
    for (const QJsonValue &m : media)
        if (const auto i = A::index(m, QmlCall::rowCount(ai.mediaModelObject())))
            indices.append(*i);
    // Without one file of the bin no cue is made, and naming "the last cue" would rename one
    // the model never asked for.
    if (indices.isEmpty() || !anyMediaFile(ai, indices))
        return error(QStringLiteral("none of media is a file of the bin (call list_media)"));
    const int before = cueCount(ai);
    QmlCall::call(cl, "cueFromAll", {indices, true});
    const int last = cueCount(ai) - 1;
    if (last < before)
        return error(QStringLiteral("no cue was made from those files"));
    if (A::has(a, kName))
        setCueField(ai, last, kName, A::text(a, kName));
    QmlCall::set(ai.win(), "currentTab", 1);
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("cueIndex"), last},
            {kName, json(cueRow(ai, last).value(kName))}};
}

QJsonObject createCue(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QObject *cl = cuelist(ai);
    if (!cl)
        return AiToolResult::unavailable(QStringLiteral("the cue list"));
    int tab = -1;
    if (A::has(a, QStringLiteral("tab"))) {
        const int tabs = QmlCall::call(cl, "cueTabCount").value_or(1).toInt();
        const auto t = A::number(a, QStringLiteral("tab"));
        const double r = t ? JsConvert::round(*t) : 0;
        if (!t || r < 1 || r > tabs)
            return error(QStringLiteral("no cue tab ") + A::shown(a, QStringLiteral("tab")) +
                         QStringLiteral(" (list_cues.tabs)"));
        tab = int(r) - 1;
    }
    const QString name = A::has(a, kName) ? A::text(a, kName).left(60) : QStringLiteral("CUE");
    const int before = cueCount(ai);
    const int idx = QmlCall::call(cl, "appendEmptyCue", {name}).value_or(-1).toInt();
    if (idx < 0 || cueCount(ai) <= before)
        return error(QStringLiteral("the cue could not be added"));
    if (tab >= 0)
        setCueField(ai, idx, QStringLiteral("tab"),
                    QmlCall::call(cl, "cueTabIdAt", {tab}).value_or(QVariant()));
    if (const auto dur = A::number(a, QStringLiteral("dur")); dur && *dur > 0)
        QmlCall::call(cl, "setCueDur", {idx, std::max(0.1, *dur)});
    const double tc = AiCueTools::parseTimecode(a.value(QStringLiteral("timecode")), fps(ai));
    if (tc >= 0)
        setCueField(ai, idx, QStringLiteral("timecode"), tc);
    if (const auto t = A::number(a, QStringLiteral("transition")))
        setCueField(ai, idx, QStringLiteral("transition"),
                    std::clamp(int(JsConvert::round(*t)), 0, 2));
    if (const auto d = A::number(a, QStringLiteral("transDur")))
        setCueField(ai, idx, QStringLiteral("transDur"), std::max(0.0, *d));
    const QVariantMap row = cueRow(ai, idx);
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("cueIndex"), idx},
            {QStringLiteral("addr"), json(QmlCall::call(cl, "cueAddr", {idx}).value_or(QString()))},
            {kName, json(row.value(kName))},
            {QStringLiteral("timecode"), json(row.value(QStringLiteral("timecode")))}};
}

QJsonObject fillCue(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const auto cue = A::index(a, kCue, cueCount(ai));
    if (!cue)
        return noCue(a, true);
    const QJsonArray media = a.value(kMedia).toArray();
    if (media.isEmpty())
        return error(QStringLiteral("media is empty"));
    QVariantList indices;
    if (const auto bad = firstBadMedia(ai, media, &indices))
        return error(QStringLiteral("no media index ") + A::shown(*bad) +
                     QStringLiteral(" (call list_media)"));
    QObject *cl = cuelist(ai);
    if (!cl)
        return AiToolResult::unavailable(QStringLiteral("the cue list"));
    const bool adjust = !A::isFalse(a, QStringLiteral("adjust_length"));
    const double longest = QmlCall::call(cl, "fillCueFromMedia", {*cue, indices, adjust, true})
                               .value_or(-1)
                               .toDouble();
    // The cue list answers -1 when it replaced nothing (only folders were named).
    if (longest < 0)
        return error(QStringLiteral("none of media is a file of the bin (call list_media)"));
    QmlCall::set(ai.win(), "currentTab", 1);
    const QVariantMap row = cueRow(ai, *cue);
    return {{QStringLiteral("ok"), true},
            {kCue, *cue},
            {kName, json(row.value(kName))},
            {QStringLiteral("layers"), json(row.value(QStringLiteral("nl")))},
            {QStringLiteral("dur"), json(row.value(QStringLiteral("dur")))},
            {QStringLiteral("longestMediaSec"), longest}};
}

QJsonObject setCueProps(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const auto cue = A::index(a, kCue, cueCount(ai));
    if (!cue)
        return noCue(a, false);
    if (!cuelist(ai))
        return AiToolResult::unavailable(QStringLiteral("the cue list"));
    AiCueTools::applyCueProps(ai, *cue, a);
    const QVariantMap row = cueRow(ai, *cue);
    return {{QStringLiteral("ok"), true},
            {kCue, *cue},
            {kName, json(row.value(kName))},
            {QStringLiteral("timecode"), json(row.value(QStringLiteral("timecode")))},
            {QStringLiteral("transition"), json(row.value(QStringLiteral("transition")))},
            {QStringLiteral("onEnd"), json(row.value(QStringLiteral("onEnd")))}};
}

QJsonObject setCuesProps(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const QJsonArray cues = a.value(QStringLiteral("cues")).toArray();
    const QJsonValue all = a.value(QStringLiteral("all"));
    if (cues.isEmpty() && !all.isObject())
        return error(QStringLiteral("give cues[] and/or all{}"));
    if (!cuelist(ai))
        return AiToolResult::unavailable(QStringLiteral("the cue list"));
    int edited = 0;
    if (all.isObject()) {
        for (int i = 0, n = cueCount(ai); i < n; ++i) {
            AiCueTools::applyCueProps(ai, i, all.toObject());
            ++edited;
        }
    }
    QJsonArray bad;
    for (const QJsonValue &entry : cues) {
        const QJsonObject e = entry.toObject();
        const auto cue = A::index(e, kCue, cueCount(ai));
        if (!cue) {
            bad.append(e.contains(kCue) ? e.value(kCue) : QJsonValue());
            continue;
        }
        AiCueTools::applyCueProps(ai, *cue, e);
        ++edited;
    }
    return {{QStringLiteral("ok"), bad.isEmpty()},
            {QStringLiteral("edited"), edited},
            {QStringLiteral("badIndices"), bad},
            {QStringLiteral("cueCount"), cueCount(ai)}};
}

QJsonObject deleteCue(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QJsonArray given = a.value(QStringLiteral("cues")).toArray();
    if (given.isEmpty() && A::has(a, kCue))
        given = QJsonArray{a.value(kCue)};
    if (given.isEmpty())
        return error(QStringLiteral("give cue or cues[]"));
    QList<int> indices;
    for (const QJsonValue &v : std::as_const(given)) {
        const auto i = A::index(v, cueCount(ai));
        if (!i)
            return error(QStringLiteral("no cue ") + A::shown(v) +
                         QStringLiteral(" (call list_cues)"));
        indices.append(*i);
    }
    QObject *cl = cuelist(ai);
    if (!cl)
        return AiToolResult::unavailable(QStringLiteral("the cue list"));
    std::sort(indices.begin(), indices.end(), std::greater<>());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    QJsonArray names;
    int deleted = 0;
    for (int i : std::as_const(indices)) {
        const QJsonValue name = json(cueRow(ai, i).value(kName));
        const int before = cueCount(ai);
        QmlCall::call(cl, "removeLayerCue", {i});
        if (cueCount(ai) < before) {
            names.append(name);
            ++deleted;
        }
    }
    return {{QStringLiteral("ok"), deleted == int(indices.size())},
            {QStringLiteral("deleted"), deleted},
            {QStringLiteral("names"), names},
            {QStringLiteral("cueCount"), cueCount(ai)}};
}

QJsonObject duplicateCue(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const auto cue = A::index(a, kCue, cueCount(ai));
    if (!cue)
        return noCue(a, true);
    QObject *cl = cuelist(ai);
    if (!cl)
        return AiToolResult::unavailable(QStringLiteral("the cue list"));
    const int before = cueCount(ai);
    QmlCall::call(cl, "duplicateLayerCue", {*cue});
    if (cueCount(ai) <= before)
        return error(QStringLiteral("the cue could not be copied"));
    const QString name = A::text(a, kName);
    if (!name.isEmpty())
        setCueField(ai, *cue + 1, kName, name.left(60));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("source"), *cue},
            {QStringLiteral("cueIndex"), *cue + 1},
            {kName, json(cueRow(ai, *cue + 1).value(kName))}};
}

QJsonObject moveCue(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const int n = cueCount(ai);
    const auto cue = A::index(a, kCue, n);
    if (!cue)
        return noCue(a, true);
    const auto to = A::index(a, QStringLiteral("to"), n);
    if (!to)
        return error(QStringLiteral("bad target ") + A::shown(a, QStringLiteral("to")) +
                     QStringLiteral(" (0..%1)").arg(n - 1));
    QObject *cl = cuelist(ai);
    if (!cl)
        return AiToolResult::unavailable(QStringLiteral("the cue list"));
    QmlCall::call(cl, "moveLayerCueTo", {*cue, *to});
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("from"), *cue},
            {QStringLiteral("to"), *to},
            {kName, json(cueRow(ai, *to).value(kName))}};
}

QJsonObject importCueTimecodes(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QString text = A::text(a, QStringLiteral("text"));
    if (text.isEmpty() && A::has(a, QStringLiteral("path"))) {
        const QVariantMap read =
            ai.agentReadFile(A::text(a, QStringLiteral("path")), QStringLiteral("text"));
        const QString why = read.value(QStringLiteral("why")).toString();
        if (!why.isEmpty())
            return error(QStringLiteral("cannot read that file: ") + why);
        text = read.value(QStringLiteral("text")).toString();
    }
    if (text.isEmpty())
        return error(
            QStringLiteral("nothing to read — pass text, or a path to an existing list file"));
    QObject *imports = ai.winLogic("imports");
    const auto parsedCall = QmlCall::call(imports, "tcImportParse", {text});
    if (!parsedCall)
        return AiToolResult::unavailable(QStringLiteral("the timecode list reader"));
    const QVariantList entries = QmlCall::list(*parsedCall);
    if (entries.isEmpty())
        return error(QStringLiteral(
            "no lines with a timecode found; expected «Track name 00.10.00.00» per line"));
    QVariantList names;
    for (int i = 0, n = cueCount(ai); i < n; ++i)
        names.append(cueRow(ai, i).value(kName));
    const QVariantList matches = QmlCall::list(
        QmlCall::call(imports, "tcImportMatch", {entries, names}).value_or(QVariant()));
    int applied = 0;
    QJsonArray unmatched;
    for (const QVariant &m : matches) {
        const QVariantMap match = QmlCall::plain(m).toMap();
        const QVariantMap entry =
            entries.value(match.value(QStringLiteral("entry")).toInt()).toMap();
        const int cue = match.value(kCue).toInt();
        const double tc = entry.value(QStringLiteral("tc")).toDouble();
        if (cue >= 0) {
            setCueField(ai, cue, QStringLiteral("timecode"), tc);
            ++applied;
        } else if (unmatched.size() < 10) {
            const auto hmsf = QmlCall::call(ai.winLogic("fmt"), "tcHMSF", {tc});
            unmatched.append(
                QJsonObject{{kName, json(entry.value(kName))},
                            {QStringLiteral("tc"), json(hmsf.value_or(tc))},
                            {QStringLiteral("why"), QStringLiteral("no cue with this name")}});
        }
    }
    if (applied > 0)
        QmlCall::call(ai.winLogic("project"), "showEdited");
    QJsonObject out{{QStringLiteral("ok"), true},
                    {QStringLiteral("parsed"), int(entries.size())},
                    {QStringLiteral("applied"), applied}};
    if (!unmatched.isEmpty())
        out.insert(QStringLiteral("unmatched"), unmatched);
    return out;
}

} // namespace

void AiCueTools::addTo(AiToolTable &table)
{
    table.insert(QStringLiteral("get_state"), &getState);
    table.insert(QStringLiteral("list_media"), &listMedia);
    table.insert(QStringLiteral("list_cues"), &listCues);
    table.insert(QStringLiteral("create_cue_from_media"), &createCueFromMedia);
    table.insert(QStringLiteral("create_cue"), &createCue);
    table.insert(QStringLiteral("fill_cue"), &fillCue);
    table.insert(QStringLiteral("set_cue_props"), &setCueProps);
    table.insert(QStringLiteral("set_cues_props"), &setCuesProps);
    table.insert(QStringLiteral("delete_cue"), &deleteCue);
    table.insert(QStringLiteral("duplicate_cue"), &duplicateCue);
    table.insert(QStringLiteral("move_cue"), &moveCue);
    table.insert(QStringLiteral("import_cue_timecodes"), &importCueTimecodes);
}

double AiCueTools::parseTimecode(const QJsonValue &value, double fps)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        return std::isfinite(d) && d >= 0 ? d : -1;
    }
    if (!value.isString())
        return -1;
    static const QRegularExpression separators(QStringLiteral("[:.\\s]+"));
    const QStringList pieces = value.toString().trimmed().split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return -1;
    QList<double> n;
    for (const QString &p : pieces) {
        const double d = JsConvert::number(QJsonValue(p));
        if (!std::isfinite(d))
            return -1;
        n.append(d);
    }
    double sec = 0;
    switch (n.size()) {
    case 1:
        sec = n[0];
        break;
    case 2:
        sec = n[0] * 60 + n[1];
        break;
    case 3:
        sec = n[0] * 3600 + n[1] * 60 + n[2];
        break;
    default:
        sec = n[0] * 3600 + n[1] * 60 + n[2] + n[3] / std::max(1.0, fps);
    }
    return sec >= 0 ? sec : -1;
}

void AiCueTools::applyCueProps(AiLogic &ai, int cue, const QJsonObject &o)
{
    QObject *cl = cuelist(ai);
    if (o.contains(kName))
        setCueField(ai, cue, kName, A::text(o, kName).left(60));
    if (o.contains(QStringLiteral("timecode"))) {
        const QJsonValue tc = o.value(QStringLiteral("timecode"));
        if (tc.isString() && tc.toString().trimmed().isEmpty()) {
            setCueField(ai, cue, QStringLiteral("timecode"), 0);
        } else {
            const double sec = parseTimecode(tc, fps(ai));
            if (sec >= 0)
                setCueField(ai, cue, QStringLiteral("timecode"), sec);
        }
    }
    if (const auto dur = A::number(o, QStringLiteral("dur")); dur && *dur > 0)
        QmlCall::call(cl, "setCueDur", {cue, *dur});
    if (const auto t = A::number(o, QStringLiteral("transition")))
        setCueField(ai, cue, QStringLiteral("transition"),
                    std::clamp(int(JsConvert::round(*t)), 0, 2));
    if (const auto d = A::number(o, QStringLiteral("transDur")))
        setCueField(ai, cue, QStringLiteral("transDur"), std::max(0.0, *d));
    if (const auto w = A::number(o, QStringLiteral("wipe_soft")))
        setCueField(ai, cue, QStringLiteral("wipeSoft"), std::clamp(*w, 0.0, 50.0));
    if (const auto e = A::number(o, QStringLiteral("on_end")))
        setCueField(ai, cue, QStringLiteral("onEnd"), std::clamp(int(JsConvert::round(*e)), 0, 4));
    if (const auto next =
            A::index(o, QStringLiteral("next_cue"), QmlCall::rowCount(ai.layerCuesModel())))
        setCueField(ai, cue, QStringLiteral("nextCue"), *next);
    if (o.contains(QStringLiteral("on_end")) || o.contains(QStringLiteral("next_cue")))
        QmlCall::call(cl, "syncLiveOnEnd", {cue});
}
