#include "qml/showinplaceupdate.h"

#include "qml/netlogic.h"
#include "qml/netrules.h"
#include "qml/qmlcall.h"
#include "qml/rotationmigration.h"
#include "qml/showfilecodec.h"
#include "qml/showpathrules.h"
#include "services/pathtools.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <stdexcept>

namespace
{

// Why an update in place could not go on; the caller reopens the show.
struct Refused : std::runtime_error {
    explicit Refused(const QString &why) : std::runtime_error(why.toStdString()) {}
};

QVariantMap mapOf(const QVariant &v)
{
    return QmlCall::plain(v).toMap();
}

QString textOf(const QVariant &v)
{
    return NetRules::text(v);
}

QString textOf(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull() ? QString() : ShowFileCodec::text(v);
}

double numOf(const QJsonValue &v, double fallback)
{
    return v.isDouble() ? v.toDouble() : fallback;
}

QJsonValue jsonOf(const QVariant &v)
{
    return QJsonValue::fromVariant(QmlCall::plain(v));
}

// The list keys the update reads; a key of another kind is a show this machine cannot merge.
constexpr const char *listKeys[] = {"media",   "layerCues",   "cues",         "displays",
                                    "slices",  "salvos",      "matrixSrcs",   "screenGroups",
                                    "cueTabs", "dmxCueSlots", "splitRetired", "mediaGen"};

} // namespace

QString ShowInPlaceUpdate::withoutGenerations(const QString &snap)
{
    static const QRegularExpression mark(QStringLiteral("#g\\d+(?=\")"));
    QString out = snap;
    return out.remove(mark);
}

QVariant ShowInPlaceUpdate::callOn(QObject *obj, const char *fn, const QVariantList &args) const
{
    if (!obj)
        return QVariant();
    return QmlCall::call(obj, fn, args).value_or(QVariant());
}

QVariant ShowInPlaceUpdate::getOn(const QObject *obj, const char *name) const
{
    return obj ? QmlCall::plain(QmlCall::get(obj, name)) : QVariant();
}

QString ShowInPlaceUpdate::toAbs(const QString &path) const
{
    return ShowPathRules::toAbs(path, textOf(getOn(m_net.win(), "projectDir")),
                                [](const QString &f) { return QFileInfo::exists(localPathOf(f)); });
}

QJsonArray ShowInPlaceUpdate::listOrNone(const QJsonObject &show, const char *key,
                                         bool *present) const
{
    const QJsonValue v = show.value(QLatin1String(key));
    *present = !v.isUndefined() && !v.isNull();
    return v.toArray();
}

bool ShowInPlaceUpdate::apply(QJsonObject show)
{
    for (const char *key : listKeys) {
        const QJsonValue v = show.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !v.isArray()) {
            qWarning().noquote() << QStringLiteral("[sync] applying the received show in place "
                                                   "failed (\"%1\" is not a list) - reopening it "
                                                   "instead")
                                        .arg(QLatin1String(key));
            return false;
        }
    }
    keep();
    try {
        change(show);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[sync] applying the received show in place failed "
                                               "(") +
                                    QString::fromStdString(e.what()) +
                                    QStringLiteral(") - reopening it instead");
        return false;
    }
    restore();
    return true;
}

// ---- what must survive

ShowInPlaceUpdate::Kept ShowInPlaceUpdate::keptCue(int index) const
{
    Kept k;
    k.index = index;
    QObject *cues = m_net.model("layerCues");
    if (index >= 0 && index < QmlCall::rowCount(cues))
        k.cid = textOf(QmlCall::row(cues, index).value(QStringLiteral("cid")));
    return k;
}

QString ShowInPlaceUpdate::airContent() const
{
    QObject *cues = m_net.model("layerCues");
    const int pc = int(NetRules::num(getOn(m_net.cuePart("onair"), "progLayerCue"), -1));
    if (pc < 0 || pc >= QmlCall::rowCount(cues))
        return QString();
    const QVariantMap row = QmlCall::row(cues, pc);
    const QJsonArray content{withoutGenerations(textOf(row.value(QStringLiteral("snap")))),
                             jsonOf(row.value(QStringLiteral("dur"))),
                             jsonOf(row.value(QStringLiteral("onEnd"))),
                             jsonOf(row.value(QStringLiteral("nextCue")))};
    return QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
}

QStringList ShowInPlaceUpdate::routeTxFields() const
{
    const QStringList fields =
        QmlCall::plain(QmlCall::get(m_net.winPart("outputs"), "routeTxFields")).toStringList();
    if (!fields.isEmpty())
        return fields;
    return {QStringLiteral("rpx"),    QStringLiteral("rpy"),    QStringLiteral("rsx"),
            QStringLiteral("rsy"),    QStringLiteral("rrot"),   QStringLiteral("rax"),
            QStringLiteral("ray"),    QStringLiteral("rlink"),  QStringLiteral("rcropL"),
            QStringLiteral("rcropT"), QStringLiteral("rcropR"), QStringLiteral("rcropB"),
            QStringLiteral("rfeaOn"), QStringLiteral("rfeaL"),  QStringLiteral("rfeaT"),
            QStringLiteral("rfeaR"),  QStringLiteral("rfeaB"),  QStringLiteral("rcpOn"),
            QStringLiteral("rcp0x"),  QStringLiteral("rcp0y"),  QStringLiteral("rcp1x"),
            QStringLiteral("rcp1y"),  QStringLiteral("rcp2x"),  QStringLiteral("rcp2y"),
            QStringLiteral("rcp3x"),  QStringLiteral("rcp3y"),  QStringLiteral("rblend")};
}

QVariantMap ShowInPlaceUpdate::routeTxOf(const QVariantMap &slice) const
{
    QObject *outputs = m_net.winPart("outputs");
    const auto tx = outputs ? QmlCall::call(outputs, "routeTxOf", {slice}) : std::nullopt;
    if (tx && mapOf(*tx).size() > 0)
        return mapOf(*tx);
    // The output logic has no reader of the route fields: they are fields of the slice row.
    QVariantMap out;
    for (const QString &f : routeTxFields()) {
        if (slice.contains(f))
            out.insert(f, slice.value(f));
    }
    return out;
}

void ShowInPlaceUpdate::keep()
{
    QObject *onair = m_net.cuePart("onair");
    QObject *list = m_net.cuePart("cuelist");
    const auto idx = [&](QObject *o, const char *name) {
        return int(NetRules::num(getOn(o, name), -1));
    };
    m_air = keptCue(idx(onair, "progLayerCue"));
    m_current = keptCue(idx(list, "curCue"));
    m_selected = keptCue(idx(list, "selCue"));
    m_next0 = keptCue(idx(onair, "deck0NextCue"));
    m_next1 = keptCue(idx(onair, "deck1NextCue"));
    m_viewTab = textOf(getOn(list, "viewTab"));
    m_airContent = airContent();
    QObject *slices = m_net.model("outSlices");
    for (int i = 0; i < QmlCall::rowCount(slices); ++i) {
        const QVariantMap s = QmlCall::row(slices, i);
        const QString sid = textOf(s.value(QStringLiteral("sid")));
        if (sid.isEmpty())
            continue;
        m_routes.insert(
            sid,
            QVariantMap{{QStringLiteral("routedSrc"), textOf(s.value(QStringLiteral("routedSrc")))},
                        {QStringLiteral("routedIid"), textOf(s.value(QStringLiteral("routedIid")))},
                        {QStringLiteral("tx"), routeTxOf(s)}});
    }
}

// ---- applying

void ShowInPlaceUpdate::change(QJsonObject &show)
{
    const RotationMigration::Outcome migrated = RotationMigration::migrate(show);
    if (!migrated.error.isEmpty())
        throw Refused(migrated.error);
    const QString line = RotationMigration::logLine(migrated);
    if (!line.isEmpty())
        qInfo().noquote() << line;

    // Paths become absolute, in the bin and inside every cue's snapshot.
    bool present = false;
    QJsonArray media = listOrNone(show, "media", &present);
    for (qsizetype i = 0; i < media.size(); ++i) {
        if (!media.at(i).isObject())
            throw Refused(QStringLiteral("a media entry is not an object"));
        QJsonObject m = media.at(i).toObject();
        m.insert(QStringLiteral("path"), toAbs(textOf(m.value(QStringLiteral("path")))));
        media.replace(i, m);
    }
    if (present)
        show.insert(QStringLiteral("media"), media);
    QJsonArray cues = listOrNone(show, "layerCues", &present);
    const auto abs = [this](const QString &p) { return toAbs(p); };
    for (qsizetype i = 0; i < cues.size(); ++i) {
        if (!cues.at(i).isObject())
            throw Refused(QStringLiteral("cue row %1 is not an object").arg(i + 1));
        QJsonObject row = cues.at(i).toObject();
        const QJsonValue snap = row.value(QStringLiteral("snap"));
        if (snap.isString())
            row.insert(QStringLiteral("snap"), ShowPathRules::mapSnapPaths(snap.toString(), abs));
        cues.replace(i, row);
    }
    if (present)
        show.insert(QStringLiteral("layerCues"), cues);

    applyCuePresets(show);
    applyOutputs(show);
    applyMedia(show);
    applyCanvas(show);
    applyCues(show);
    applyShowSettings(show);
    applyMatrix(show);
    applyLighting(show);
    applyNeighbours(show);
}

void ShowInPlaceUpdate::applyCuePresets(const QJsonObject &show)
{
    bool present = false;
    const QJsonArray in = listOrNone(show, "cues", &present);
    QObject *model = m_net.model("cuesModel");
    if (!present || !model)
        return;
    QJsonArray fp;
    for (const QJsonValue &v : in) {
        const QJsonObject c = v.toObject();
        fp.append(QJsonArray{c.value(QStringLiteral("name")), c.value(QStringLiteral("px")),
                             c.value(QStringLiteral("py")), c.value(QStringLiteral("sx")),
                             c.value(QStringLiteral("sy")), c.value(QStringLiteral("op"))});
    }
    const QString here = textOf(callOn(m_net.winPart("project"), "docFpCues"));
    if (QJsonDocument::fromJson(here.toUtf8()).array() == fp)
        return;
    QmlCall::call(model, "clear");
    for (const QJsonValue &v : in) {
        const QJsonObject c = v.toObject();
        QVariantMap row{{QStringLiteral("name"), textOf(c.value(QStringLiteral("name")))}};
        for (const char *f : {"px", "py", "sx", "sy", "op"})
            row.insert(QLatin1String(f), c.value(QLatin1String(f)).toDouble());
        QmlCall::insertRow(model, QmlCall::rowCount(model), row);
    }
}

void ShowInPlaceUpdate::applyOutputs(const QJsonObject &show)
{
    QObject *out = m_net.winPart("outputs");
    QObject *win = m_net.win();
    bool present = false;
    const QJsonArray displays = listOrNone(show, "displays", &present);
    QObject *dispModel = m_net.model("outDisplays");
    // No displays key: the displays stay (an empty list would switch every output off).
    if (present && dispModel) {
        QVariantList rows;
        for (const QJsonValue &v : displays) {
            const QVariant saved = v.toVariant();
            const auto row = out ? QmlCall::call(out, "dispFromSaved", {saved}) : std::nullopt;
            rows << (row && row->isValid() ? QmlCall::plain(*row) : saved);
        }
        const int role = int(NetRules::num(QmlCall::get(&m_net, "netRole"), 0));
        if (QmlCall::truthy(QmlCall::get(&m_net, "netEnabled")) &&
            (role == NetRules::Backup || role == NetRules::Node))
            rows = m_net.dispRowsKeepLive(rows, m_net.netOutRowsLive());
        if (!QmlCall::call(win, "mergeModelRows", {QVariant::fromValue(dispModel), rows}))
            QmlCall::call(dispModel, "applyRows", {QVariant(rows)});
    }

    const QJsonArray slices = listOrNone(show, "slices", &present);
    QObject *sliceModel = m_net.model("outSlices");
    QVariantList received;
    if (present && sliceModel) {
        for (const QJsonValue &v : slices) {
            const QVariant saved = v.toVariant();
            const auto row = out ? QmlCall::call(out, "sliceFromSaved", {saved}) : std::nullopt;
            received << (row && row->isValid() ? QmlCall::plain(*row) : saved);
        }
        const auto unique =
            out ? QmlCall::call(out, "sliceIdsUnique", {QVariant(received)}) : std::nullopt;
        if (unique && QmlCall::list(*unique).size() == received.size())
            received = QmlCall::list(*unique);
        if (!QmlCall::call(win, "mergeModelRows", {QVariant::fromValue(sliceModel), received}))
            QmlCall::call(sliceModel, "applyRows", {QVariant(received)});
    }

    // The routes live on this machine survive; a new slice starts on the program.
    const QStringList fields = routeTxFields();
    for (int i = 0; i < QmlCall::rowCount(sliceModel); ++i) {
        const QVariantMap s = QmlCall::row(sliceModel, i);
        const QString sid = textOf(s.value(QStringLiteral("sid")));
        if (!m_routes.contains(sid)) {
            QmlCall::setField(sliceModel, i, QStringLiteral("routedSrc"), QString());
            QmlCall::setField(sliceModel, i, QStringLiteral("routedIid"), QString());
            continue;
        }
        const QVariantMap old = mapOf(m_routes.value(sid));
        const QString iid = old.value(QStringLiteral("routedIid")).toString();
        const QString key = iid.isEmpty() ? old.value(QStringLiteral("routedSrc")).toString() : iid;
        const QVariantMap live = mapOf(old.value(QStringLiteral("tx")));
        const QVariantMap savedRow = i < received.size() ? mapOf(received.at(i)) : s;
        QVariantMap txMap;
        const auto parsed =
            out ? QmlCall::call(out, "_txParse", {savedRow.value(QStringLiteral("txMap"))})
                : std::nullopt;
        if (parsed)
            txMap = mapOf(*parsed);
        else
            txMap =
                QJsonDocument::fromJson(textOf(savedRow.value(QStringLiteral("txMap"))).toUtf8())
                    .object()
                    .toVariantMap();
        const QVariantMap entry = mapOf(txMap.value(key));
        const bool fromSaved = entry.contains(QStringLiteral("rsx")) &&
                               !QmlCall::isNone(entry.value(QStringLiteral("rsx")));
        for (const QString &f : fields) {
            if (fromSaved && entry.contains(f))
                QmlCall::setField(sliceModel, i, f, entry.value(f));
            else if (live.contains(f))
                QmlCall::setField(sliceModel, i, f, live.value(f));
        }
        QmlCall::setField(sliceModel, i, QStringLiteral("routedSrc"),
                          old.value(QStringLiteral("routedSrc")));
        QmlCall::setField(sliceModel, i, QStringLiteral("routedIid"), iid);
    }

    if (out) {
        const QJsonValue groups = show.value(QStringLiteral("screenGroups"));
        if (const auto g =
                QmlCall::call(out, "screenGroupsFromSaved",
                              {groups.isArray() ? groups.toVariant() : QVariant(QVariantList())}))
            QmlCall::set(out, "screenGroups", *g);
        QmlCall::bump(out, "groupRev");
    }
    QmlCall::set(
        win, "dmxCueSlots",
        ShowFileCodec::textList(show.value(QStringLiteral("dmxCueSlots"))).toVariantList());
}

void ShowInPlaceUpdate::applyMedia(const QJsonObject &show)
{
    bool present = false;
    const QJsonArray media = listOrNone(show, "media", &present);
    QObject *model = m_net.model("mediaModel");
    if (!present || !model)
        return;
    QJsonArray fp;
    QVariantList rows;
    double maxOrd = -1;
    for (qsizetype i = 0; i < media.size(); ++i) {
        const QJsonObject m = media.at(i).toObject();
        const double ord = numOf(m.value(QStringLiteral("ord")), double(i));
        const double cfps = numOf(m.value(QStringLiteral("cfps")), 0);
        fp.append(QJsonArray{m.value(QStringLiteral("n")), m.value(QStringLiteral("path")),
                             textOf(m.value(QStringLiteral("info"))),
                             m.value(QStringLiteral("dur")), m.value(QStringLiteral("ord")),
                             m.value(QStringLiteral("bin")), m.value(QStringLiteral("isBin")),
                             cfps > 0 ? cfps : 0.0});
        maxOrd = std::max(maxOrd, ord);
        rows << QVariant(
            QVariantMap{{QStringLiteral("n"), textOf(m.value(QStringLiteral("n")))},
                        {QStringLiteral("path"), textOf(m.value(QStringLiteral("path")))},
                        {QStringLiteral("info"), textOf(m.value(QStringLiteral("info")))},
                        {QStringLiteral("dur"), m.value(QStringLiteral("dur")).toDouble()},
                        {QStringLiteral("ord"), ord},
                        {QStringLiteral("bin"), textOf(m.value(QStringLiteral("bin")))},
                        {QStringLiteral("isBin"), m.value(QStringLiteral("isBin")).toBool()},
                        {QStringLiteral("cfps"), cfps > 0 ? cfps : 0.0}});
    }
    QObject *project = m_net.winPart("project");
    const QString here = textOf(callOn(project, "docFpMedia"));
    if (QJsonDocument::fromJson(here.toUtf8()).array() == fp)
        return;
    QObject *bin = m_net.winPart("bin");
    QmlCall::call(model, "clear");
    for (const QVariant &o : std::as_const(rows)) {
        const auto row = bin ? QmlCall::call(bin, "mediaRowNew", {o}) : std::nullopt;
        QmlCall::insertRow(model, QmlCall::rowCount(model),
                           row && row->isValid() ? mapOf(*row) : o.toMap());
    }
    QmlCall::set(bin, "binOrdNext", maxOrd + 1);
    callOn(bin, "binSortApply", {true});
    callOn(bin, "conformPush");
}

void ShowInPlaceUpdate::applyCanvas(const QJsonObject &show)
{
    const QJsonObject comp = show.value(QStringLiteral("comp")).toObject();
    QObject *win = m_net.win();
    // A size of 0 or less is no canvas: the default one stands.
    double w = numOf(comp.value(QStringLiteral("w")), 1920);
    double h = numOf(comp.value(QStringLiteral("h")), 1080);
    if (!(w > 0))
        w = 1920;
    if (!(h > 0))
        h = 1080;
    if (NetRules::num(getOn(win, "compW"), 0) != w)
        QmlCall::set(win, "compW", w);
    if (NetRules::num(getOn(win, "compH"), 0) != h)
        QmlCall::set(win, "compH", h);
    const QJsonValue fps = comp.value(QStringLiteral("fps"));
    if (fps.isDouble() && fps.toDouble() > 0 &&
        NetRules::num(getOn(win, "projectFps"), 0) != fps.toDouble())
        QmlCall::set(win, "projectFps", fps.toDouble());
}

void ShowInPlaceUpdate::applyCues(const QJsonObject &show)
{
    QObject *list = m_net.cuePart("cuelist");
    QObject *model = m_net.model("layerCues");
    bool present = false;
    const QJsonArray cues = listOrNone(show, "layerCues", &present);
    // No cue list in the show: the cues here stay.
    if (present && model) {
        QVariantList rows;
        rows.reserve(cues.size());
        for (qsizetype i = 0; i < cues.size(); ++i) {
            const QVariant saved = cues.at(i).toVariant();
            const auto row =
                list ? QmlCall::call(list, "cueRowFromSaved", {saved, int(i)}) : std::nullopt;
            rows << (row && row->isValid() ? QmlCall::plain(*row) : saved);
        }
        QmlCall::call(model, "applyRows", {QVariant(rows)});
        callOn(list, "cueEnsureIds");
    }
    const QJsonArray tabs = ShowFileCodec::cueTabsFromSaved(show.value(QStringLiteral("cueTabs")));
    QmlCall::set(list, "cueTabs", tabs.toVariantList());
    bool viewed = false;
    for (const QJsonValue &t : tabs)
        viewed = viewed || t.toObject().value(QStringLiteral("tid")).toString() == m_viewTab;
    QmlCall::set(list, "viewTab",
                 viewed ? m_viewTab
                        : tabs.at(0).toObject().value(QStringLiteral("tid")).toString());
    callOn(list, "cueEnsureTabs");
}

void ShowInPlaceUpdate::applyShowSettings(const QJsonObject &show)
{
    QObject *win = m_net.win();
    const QJsonValue scope = show.value(QStringLiteral("actionScope"));
    QmlCall::set(win, "actionScope", scope.isUndefined() ? 1 : int(scope.toDouble(1)));
    const QJsonValue preroll = show.value(QStringLiteral("actionPreroll"));
    QmlCall::set(win, "actionPreroll", preroll.isUndefined() ? 30.0 : preroll.toDouble(30));
    const QJsonValue keepPast = show.value(QStringLiteral("actionKeepPast"));
    QmlCall::set(win, "actionKeepPast",
                 !keepPast.isUndefined() && QmlCall::truthy(keepPast.toVariant()));
    const QJsonValue xfMix = show.value(QStringLiteral("audioXfMix"));
    QmlCall::set(win, "audioXfMix", xfMix.isUndefined() || QmlCall::truthy(xfMix.toVariant()));

    bool present = false;
    const QJsonArray salvos = listOrNone(show, "salvos", &present);
    QObject *model = m_net.model("salvoModel");
    if (!present || !model)
        return;
    QJsonArray theirs, ours;
    for (const QJsonValue &v : salvos) {
        const QJsonObject s = v.toObject();
        theirs.append(QJsonArray{textOf(s.value(QStringLiteral("name"))),
                                 textOf(s.value(QStringLiteral("data")))});
    }
    for (int i = 0; i < QmlCall::rowCount(model); ++i) {
        const QVariantMap r = QmlCall::row(model, i);
        ours.append(QJsonArray{textOf(r.value(QStringLiteral("name"))),
                               textOf(r.value(QStringLiteral("data")))});
    }
    if (theirs == ours)
        return;
    QmlCall::call(model, "clear");
    for (const QJsonValue &v : std::as_const(theirs)) {
        const QJsonArray pair = v.toArray();
        QmlCall::insertRow(model, QmlCall::rowCount(model),
                           {{QStringLiteral("name"), pair.at(0).toString()},
                            {QStringLiteral("data"), pair.at(1).toString()}});
    }
}

void ShowInPlaceUpdate::applyMatrix(const QJsonObject &show)
{
    QObject *mx = m_net.winPart("matrix");
    QObject *model = m_net.model("matrixSrcModel");
    if (!mx)
        return;
    bool present = false;
    const QJsonArray srcs = listOrNone(show, "matrixSrcs", &present);
    if (present && model) {
        QVariantList rows;
        qlonglong seq = NetRules::num(getOn(mx, "mxIidSeq"), 0);
        for (const QJsonValue &v : srcs) {
            const QVariantMap saved = v.toObject().toVariantMap();
            QVariantMap row = mapOf(callOn(mx, "mxSrcFromSaved", {saved}));
            if (row.isEmpty())
                row = saved;
            QString iid = textOf(v.toObject().value(QStringLiteral("iid")));
            if (iid.isEmpty())
                iid = textOf(callOn(mx, "mxNewIid"));
            row.insert(QStringLiteral("iid"), iid);
            if (textOf(row.value(QStringLiteral("kind"))) == QLatin1String("file"))
                row.insert(QStringLiteral("src"), toAbs(textOf(row.value(QStringLiteral("src")))));
            QString digits;
            for (const QChar c : iid) {
                if (c.isDigit())
                    digits += c;
            }
            bool ok = false;
            const qlonglong n = digits.toLongLong(&ok);
            if (ok && n >= seq)
                seq = n + 1;
            rows << QVariant(row);
        }
        QJsonArray theirs, ours;
        for (const QVariant &r : std::as_const(rows))
            theirs.append(jsonOf(callOn(mx, "mxSrcToSaved", {r})));
        for (int i = 0; i < QmlCall::rowCount(model); ++i)
            ours.append(jsonOf(callOn(mx, "mxSrcToSaved", {QmlCall::row(model, i)})));
        if (theirs != ours) {
            QmlCall::call(model, "clear");
            for (const QVariant &r : std::as_const(rows))
                QmlCall::insertRow(model, QmlCall::rowCount(model), r.toMap());
            QmlCall::set(mx, "mxIidSeq", seq);
        }
    }
    const QJsonValue xf = show.value(QStringLiteral("progXf"));
    QmlCall::set(mx, "progXf",
                 xf.isDouble() ? QVariant(xf.toDouble()) : QmlCall::get(mx, "mxFadeDef"));
}

void ShowInPlaceUpdate::applyLighting(const QJsonObject &show)
{
    if (QObject *pm = m_net.service(QStringLiteral("Pixelmap"))) {
        const QString patch = textOf(show.value(QStringLiteral("pixelmap")));
        if (patch != textOf(callOn(pm, "patchJson"))) {
            const QString problem = textOf(callOn(pm, "setPatchJson", {patch}));
            if (!problem.isEmpty())
                qWarning().noquote()
                    << QStringLiteral("[pixelmap] the received show carries a patch that could "
                                      "not be read: ") +
                           problem;
        }
    }
    const QJsonValue po = show.value(QStringLiteral("pixOut"));
    QObject *px = m_net.service(QStringLiteral("PixelOut"));
    if (!po.isObject() || !px)
        return;
    const QJsonObject o = po.toObject();
    if (o.contains(QStringLiteral("proto")))
        QmlCall::set(px, "protocol", textOf(o.value(QStringLiteral("proto"))));
    if (o.contains(QStringLiteral("target")))
        QmlCall::set(px, "target", textOf(o.value(QStringLiteral("target"))));
    if (o.contains(QStringLiteral("sync")))
        QmlCall::set(px, "sync", o.value(QStringLiteral("sync")) == QJsonValue(true));
    const std::pair<const char *, const char *> nums[] = {{"sacnPriority", "sacnPriority"},
                                                          {"sacnSync", "sacnSyncUniverse"},
                                                          {"delayMs", "outputDelayMs"}};
    for (const auto &[key, prop] : nums) {
        if (o.contains(QLatin1String(key)))
            QmlCall::set(px, prop, o.value(QLatin1String(key)).toDouble());
    }
}

void ShowInPlaceUpdate::applyNeighbours(const QJsonObject &show)
{
    const QVariant whole = show.toVariantMap();
    QObject *showctl = m_net.winPart("showctl");
    QObject *remote = m_net.winPart("remote");
    callOn(showctl, "applyIoFromProject", {whole});
    callOn(remote, "applyOpInputsFromProject", {whole});
    callOn(remote, "applyRemoteFromProject", {whole});
    callOn(m_net.winPart("matrix"), "applyLiveCcFromProject", {whole});
    callOn(showctl, "applyMasterLimFromProject", {whole});

    if (QObject *bake = m_net.cuePart("bake")) {
        const QVariant retired = callOn(bake, "splitRetiredFromSaved",
                                        {show.value(QStringLiteral("splitRetired")).toVariant()});
        const QVariant now = retired.isValid() ? retired : QmlCall::get(bake, "splitRetired");
        QmlCall::set(bake, "splitRetired", QmlCall::plain(now));
        QmlCall::set(bake, "splitRetiredSaved", QmlCall::plain(now));
    }

    QObject *project = m_net.winPart("project");
    const QVariant gens = show.value(QStringLiteral("mediaGen")).toVariant();
    m_reloads = QmlCall::plain(callOn(project, "netGenBumped", {gens})).toStringList();
    const QVariant fresh = callOn(project, "mediaGenFromSaved", {gens});
    if (fresh.isValid())
        QmlCall::set(project, "mediaGen", fresh);

    QObject *out = m_net.winPart("outputs");
    QmlCall::set(out, "outMapName", textOf(show.value(QStringLiteral("outMapName"))));
    const QString mapPath = textOf(show.value(QStringLiteral("outMapPath")));
    QmlCall::set(out, "outMapPath",
                 !mapPath.isEmpty() && QFileInfo::exists(localPathOf(mapPath)) ? mapPath
                                                                               : QString());
}

// ---- restoring and refreshing

int ShowInPlaceUpdate::indexOf(const Kept &kept) const
{
    if (kept.cid.isEmpty())
        return kept.index < 0 ? kept.index : -1;
    return int(NetRules::num(callOn(m_net.cuePart("cuelist"), "cueById", {kept.cid}), -1));
}

void ShowInPlaceUpdate::restore()
{
    QObject *onair = m_net.cuePart("onair");
    QObject *list = m_net.cuePart("cuelist");
    QObject *out = m_net.winPart("outputs");
    QmlCall::set(onair, "progLayerCue", indexOf(m_air));
    QmlCall::set(list, "curCue", indexOf(m_current));
    QmlCall::set(list, "selCue", indexOf(m_selected));
    QmlCall::set(onair, "deck0NextCue", indexOf(m_next0));
    QmlCall::set(onair, "deck1NextCue", indexOf(m_next1));

    // The received show is the saved state: nothing of the old one can be undone into it.
    if (QObject *history = m_net.cuePart("history")) {
        QmlCall::set(history, "undoStack", QVariantList());
        QmlCall::set(history, "redoStack", QVariantList());
        callOn(history, "histSync");
    }
    QmlCall::set(out, "mapUndoStack", QVariantList());
    QmlCall::set(out, "mapRedoStack", QVariantList());
    QmlCall::set(out, "mapTouchAt", 0);

    QmlCall::bump(list, "cueRowRev");
    QmlCall::bump(onair, "progRev");
    QmlCall::bump(out, "outRev");
    callOn(onair, "schedulePrecache");
    m_net.netCheckMedia();
    callOn(m_net.winPart("sources"), "pushSourceAlias");

    QObject *cues = m_net.model("layerCues");
    const int pc = int(NetRules::num(getOn(onair, "progLayerCue"), -1));
    if (pc >= 0 && pc < QmlCall::rowCount(cues)) {
        bool reload = airContent() != m_airContent;
        if (!reload) {
            // The editor shows this very cue as it plays: its layers must match the cue's.
            QObject *cue = m_net.cue();
            const bool mirrors = int(NetRules::num(getOn(list, "curCue"), -1)) == pc &&
                                 !QmlCall::truthy(getOn(cue, "editMode")) &&
                                 !QmlCall::truthy(getOn(onair, "transitioning")) &&
                                 QmlCall::rowCount(m_net.model("layersModel")) > 0;
            if (mirrors) {
                const QString editor = textOf(callOn(list, "snapshotLayersSaved"));
                const QString saved = textOf(QmlCall::row(cues, pc).value(QStringLiteral("snap")));
                reload = withoutGenerations(editor) != withoutGenerations(saved);
            }
        }
        if (reload)
            callOn(onair, "airReloadFromCue");
    }

    callOn(m_net.cuePart("bake"), "splitPurgeSoon");
    m_net.netReloadFiles(m_reloads);
    callOn(m_net.winPart("project"), "markSaved");

    QString onAirLabel = QStringLiteral("nothing");
    if (pc >= 0) {
        const QVariant l = callOn(m_net.winPart("fmt"), "cueLabel", {pc});
        onAirLabel = l.isValid() && !textOf(l).isEmpty() ? textOf(l) : QString::number(pc + 1);
    }
    qInfo().noquote() << QStringLiteral("[sync] received show applied in place: ") +
                             QString::number(QmlCall::rowCount(cues)) +
                             QStringLiteral(" cues, on air ") + onAirLabel;
}
