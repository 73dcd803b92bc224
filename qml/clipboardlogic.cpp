#include "qml/clipboardlogic.h"

#include "qml/qmlcall.h"

#include <QAbstractItemModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(ClipboardLogic);

namespace
{

const QString kCue = QStringLiteral("cue");
const QString kLayer = QStringLiteral("layer");
const QString kClip = QStringLiteral("clip");
const QString kFx = QStringLiteral("fx");
const QString kSlice = QStringLiteral("slice");
const QString kScreen = QStringLiteral("screen");
const QString kMedia = QStringLiteral("media");
const QString kSalvo = QStringLiteral("salvo");
const QString kIsf = QStringLiteral("isf");
const QString kCueTab = QStringLiteral("cuetab");

constexpr int tabShow = 0;
constexpr int tabCueEditor = 1;
constexpr int tabMatrix = 2;
constexpr int tabOutputs = 3;

QVariant null()
{
    return QVariant::fromValue(nullptr);
}

int refOr(const QVariant &ref, int fallback)
{
    if (QmlCall::isNone(ref))
        return fallback;
    bool ok = false;
    const double d = ref.toDouble(&ok);
    return ok && std::isfinite(d) ? int(d) : -1;
}

QList<int> intList(const QVariant &v)
{
    QList<int> out;
    for (const QVariant &item : v.toList())
        out << item.toInt();
    return out;
}

QVariantList variantList(const QList<int> &ints)
{
    QVariantList out;
    for (int i : ints)
        out << i;
    return out;
}

QString plural(int n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1String(n == 1 ? one : many);
}

// The owner's answer; nothing when there is no owner or function to ask.
QVariant ask(QObject *owner, const char *fn, const QVariantList &args = {})
{
    return QmlCall::call(owner, fn, args).value_or(QVariant());
}

} // namespace

ClipboardLogic::ClipboardLogic(QObject *parent) : QObject(parent), m_uniClip(null()) {}

void ClipboardLogic::setUniClip(const QVariant &clip)
{
    m_uniClip = QmlCall::isNone(clip) ? null() : QmlCall::plain(clip);
    emit uniClipChanged();
}

void ClipboardLogic::setFxCtx(QObject *ctx)
{
    if (m_fxCtx == ctx)
        return;
    m_fxCtx = ctx;
    emit fxCtxChanged();
}

QStringList ClipboardLogic::pasteWheres()
{
    return {QStringLiteral("start"), QStringLiteral("before"), QStringLiteral("after"),
            QStringLiteral("end")};
}

QObject *ClipboardLogic::owner(QObject *holder, const char *name) const
{
    return QmlCall::object(holder, name);
}

QObject *ClipboardLogic::shaderLibrary() const
{
    if (m_shaderLibrary)
        return m_shaderLibrary;
    QQmlEngine *engine = qmlEngine(this);
    const int type = engine ? qmlTypeId(zmQmlUri, 1, 0, "IsfLibrary") : -1;
    return type >= 0 ? engine->singletonInstance<QObject *>(type) : nullptr;
}

int ClipboardLogic::currentTab() const
{
    const QVariant tab = QmlCall::get(m_win, "currentTab");
    return QmlCall::isNone(tab) ? -1 : tab.toInt();
}

int ClipboardLogic::intOf(QObject *holder, const char *name, int fallback) const
{
    const QVariant v = QmlCall::get(holder, name);
    return QmlCall::isNone(v) ? fallback : v.toInt();
}

QObject *ClipboardLogic::modelOf(const QString &kind) const
{
    if (kind == kCue)
        return m_layerCues;
    if (kind == kLayer)
        return m_layersModel;
    if (kind == kSlice)
        return m_outSlices;
    if (kind == kScreen)
        return m_outDisplays;
    if (kind == kMedia)
        return m_mediaModel;
    if (kind == kSalvo)
        return m_salvoModel;
    return nullptr;
}

int ClipboardLogic::countOf(const QString &kind) const
{
    return QmlCall::rowCount(modelOf(kind));
}

bool ClipboardLogic::inRange(const QString &kind, int idx) const
{
    return idx >= 0 && idx < countOf(kind);
}

QString ClipboardLogic::clipKind() const
{
    return m_uniClip.toMap().value(QStringLiteral("kind")).toString();
}

QVariant ClipboardLogic::clipData() const
{
    return m_uniClip.toMap().value(QStringLiteral("data"));
}

void ClipboardLogic::store(const QString &kind, const QVariant &data)
{
    m_uniClip = QVariantMap{{QStringLiteral("kind"), kind}, {QStringLiteral("data"), data}};
    emit uniClipChanged();
}

// The cue list's multi-selection when idx is part of it, else idx alone. Without the on-air
// logic a valid row stands alone.
QList<int> ClipboardLogic::cueTargets(int idx) const
{
    if (const auto targets = QmlCall::call(onair(), "cueTargets", {idx}))
        return intList(*targets);
    return inRange(kCue, idx) ? QList<int>{idx} : QList<int>{};
}

QList<int> ClipboardLogic::layerTargets(int idx) const
{
    if (const auto targets = QmlCall::call(tline(), "layerTargets", {idx}))
        return intList(*targets);
    return inRange(kLayer, idx) ? QList<int>{idx} : QList<int>{};
}

QVariantList ClipboardLogic::fxSel() const
{
    return QmlCall::get(m_fxCtx, "sel").toList();
}

QString ClipboardLogic::openTabId() const
{
    return ask(cuelist(), "cueViewTid").toString();
}

QList<int> ClipboardLogic::openTabCues() const
{
    const QString tid = openTabId();
    QList<int> rows;
    const int n = countOf(kCue);
    for (int i = 0; i < n; ++i) {
        if (ask(cuelist(), "cueTabOf", {i}).toString() == tid)
            rows << i;
    }
    return rows;
}

bool ClipboardLogic::binUserOrder() const
{
    QObject *b = bin();
    return intOf(b, "binSortKey", 0) == 0 && !QmlCall::truthy(QmlCall::get(b, "binSortDesc"));
}

QVariantMap ClipboardLogic::mediaRecord(const QVariantMap &row) const
{
    const QVariant info = row.value(QStringLiteral("info"));
    const QVariant cfps = row.value(QStringLiteral("cfps"));
    return {{QStringLiteral("n"), row.value(QStringLiteral("n"))},
            {QStringLiteral("path"), row.value(QStringLiteral("path"))},
            {QStringLiteral("info"), QmlCall::truthy(info) ? info : QVariant(QString())},
            {QStringLiteral("dur"), row.value(QStringLiteral("dur"))},
            {QStringLiteral("cfps"), QmlCall::truthy(cfps) ? cfps : QVariant(0)}};
}

QVariantList ClipboardLogic::catalog() const
{
    return ask(shaderLibrary(), "catalog").toList();
}

QVariantMap ClipboardLogic::catalogEntry(const QString &field, const QVariant &value) const
{
    for (const QVariant &item : catalog()) {
        const QVariantMap entry = item.toMap();
        const QVariant v = entry.value(field);
        const bool same = field == QLatin1String("id") ? !QmlCall::isNone(v) && v.toDouble() == value.toDouble()
                                                        : v.toString() == value.toString();
        if (same)
            return entry;
    }
    return {};
}

QString ClipboardLogic::ctxKind() const
{
    if (!m_selKind.isEmpty())
        return m_selKind;
    switch (currentTab()) {
    case tabShow:
        return kCue;
    case tabCueEditor:
        return kLayer;
    case tabOutputs:
        return kSlice;
    default:
        return {};
    }
}

int ClipboardLogic::ctxIdx() const
{
    const QString kind = ctxKind();
    if (kind == kCue)
        return intOf(cuelist(), "selCue");
    if (kind == kLayer)
        return intOf(tline(), "selectedLayer");
    if (kind == kSlice)
        return intOf(outputs(), "outSel");
    if (kind == kMedia)
        return intOf(bin(), "binSel");
    if (kind == kScreen)
        return intOf(outputs(), "dispSel");
    if (kind == kClip)
        return intOf(tline(), "clipCtxClip");
    if (kind == kFx)
        return 0;
    return -1;
}

QString ClipboardLogic::kindLabel(const QString &k)
{
    static const QHash<QString, QString> labels{
        {kCue, QStringLiteral("CUE")},       {kLayer, QStringLiteral("LAYER")},
        {kClip, QStringLiteral("CLIP")},     {kFx, QStringLiteral("EFFECT")},
        {kSlice, QStringLiteral("SCREEN")},  {kScreen, QStringLiteral("OUT")},
        {kMedia, QStringLiteral("MEDIA")},   {kSalvo, QStringLiteral("PRESET")},
        {kIsf, QStringLiteral("EFFECT SHADER")}};
    return labels.value(k);
}

void ClipboardLogic::uniSelectAll()
{
    const QString kind = ctxKind();
    if (kind == kFx)
        QmlCall::call(m_fxCtx, "selAll");
    else if (kind == kCue)
        QmlCall::call(cuelist(), "selectAllCues");
    else if (kind == kSlice)
        QmlCall::call(outputs(), "sliceSelectAll");
    else if (kind == kMedia)
        binSelectAll();
    else if ((kind == kClip || kind == kLayer) && currentTab() == tabCueEditor)
        QmlCall::call(tline(), "selectAllClips");
}

void ClipboardLogic::binSelectAll()
{
    QObject *b = bin();
    if (!b)
        return;
    QVariantList shown;
    const int n = countOf(kMedia);
    for (int i = 0; i < n; ++i) {
        const QVariantMap r = QmlCall::row(m_mediaModel, i);
        if (QmlCall::truthy(r.value(QStringLiteral("isBin"))))
            continue;
        const QVariant ok = ask(
            b, "binRowShown",
            {r.value(QStringLiteral("path")), r.value(QStringLiteral("isBin")),
             r.value(QStringLiteral("n")), r.value(QStringLiteral("bin"))});
        if (QmlCall::truthy(ok))
            shown << i;
    }
    if (shown.isEmpty())
        return;
    b->setProperty("binSelList", shown);
    if (!shown.contains(intOf(b, "binSel")))
        b->setProperty("binSel", shown.first());
    b->setProperty("binCtxIndex", -1);
    if (m_selKind != kMedia) {
        m_selKind = kMedia;
        emit selKindChanged();
    }
}

void ClipboardLogic::uniCopy(const QString &kind, int idx)
{
    if (kind == kClip) {
        QmlCall::call(tline(), "copyClip",
                        {intOf(tline(), "clipCtxLayer"), intOf(tline(), "clipCtxClip")});
        return;
    }
    if (kind == kFx) {
        if (m_fxCtx)
            fxCopyFromTarget(QmlCall::get(m_fxCtx, "kind").toString(),
                             intOf(m_fxCtx, "index"), QmlCall::get(m_fxCtx, "sel"));
        return;
    }
    if (!inRange(kind, idx))
        return;
    if (kind == kCue) {
        QList<int> targets = cueTargets(idx);
        std::sort(targets.begin(), targets.end());
        QVariantList records;
        for (int t : targets) {
            if (!inRange(kCue, t))
                continue;
            QVariantMap record;
            const QVariantMap r = QmlCall::row(m_layerCues, t);
            for (auto it = r.cbegin(); it != r.cend(); ++it) {
                if (it.key() != QLatin1String("cid") && it.key() != QLatin1String("num") &&
                    !QmlCall::isNone(it.value()))
                    record.insert(it.key(), it.value());
            }
            records << record;
        }
        if (!records.isEmpty())
            store(kCue, records);
    } else if (kind == kLayer) {
        QList<int> targets = layerTargets(idx);
        std::sort(targets.begin(), targets.end());
        QVariantList saved;
        for (int t : targets) {
            const QVariant s = ask(tline(), "layerSnapAt", {t});
            if (!QmlCall::isNone(s))
                saved << s;
        }
        if (saved.size() == 1)
            store(kLayer, saved.first());
        else if (saved.size() > 1)
            store(kLayer, saved);
    } else if (kind == kSlice || kind == kScreen) {
        store(kind, QmlCall::row(modelOf(kind), idx));
    } else if (kind == kSalvo) {
        const QVariantMap r = QmlCall::row(m_salvoModel, idx);
        store(kSalvo, QVariantMap{{QStringLiteral("name"), r.value(QStringLiteral("name"))},
                                  {QStringLiteral("data"), r.value(QStringLiteral("data"))}});
    } else if (kind == kMedia) {
        store(kMedia, mediaRecord(QmlCall::row(m_mediaModel, idx)));
    }
}

int ClipboardLogic::fxCopyFromTarget(const QString &kind, int idx, const QVariant &eis)
{
    QVariantList nodes;
    const QVariant copied = ask(effects(), "fxCopyNodes",
                                            {kind, idx, QmlCall::isNone(eis) ? QVariantList() : eis});
    for (const QVariant &node : copied.toList()) {
        if (node.toMap().value(QStringLiteral("type")).toString() != QLatin1String("layercc"))
            nodes << node;
    }
    if (!nodes.isEmpty())
        store(kFx, nodes);
    return int(nodes.size());
}

void ClipboardLogic::uniCut(const QString &kind, int idx)
{
    if (kind == kFx && (!m_fxCtx || fxSel().isEmpty()))
        return;
    uniCopy(kind, idx);
    uniDelete(kind, idx);
}

void ClipboardLogic::uniPaste(const QString &kind, int idx)
{
    if (kind.isEmpty() || clipKind() != kind)
        return;
    const QVariant d = clipData();
    if (kind == kCue) {
        QmlCall::call(cuelist(), "pasteCueRows", {idx, d});
    } else if (kind == kLayer) {
        const bool many = d.typeId() == QMetaType::QVariantList;
        QmlCall::call(tline(), many ? "insertLayerObjs" : "insertLayerObj",
                        {d, idx});
    } else if (kind == kSlice) {
        QmlCall::call(outputs(), "insertSliceObj", {d, intOf(outputs(), "dispSel")});
    } else if (kind == kSalvo) {
        const QVariantMap m = d.toMap();
        QmlCall::insertRow(
            m_salvoModel, countOf(kSalvo),
            {{QStringLiteral("name"), m.value(QStringLiteral("name")).toString() + QStringLiteral(" copy")},
             {QStringLiteral("data"), m.value(QStringLiteral("data"))}});
    } else if (kind == kMedia) {
        const QVariantMap record = mediaRecord(d.toMap());
        const QVariant made = ask(bin(), "mediaRowNew", {record});
        QmlCall::insertRow(m_mediaModel, inRange(kMedia, idx) ? idx + 1 : countOf(kMedia),
                             QmlCall::isNone(made) ? record : made.toMap());
    } else if (kind == kScreen) {
        QmlCall::call(outputs(), "insertDisplayObj", {d, intOf(outputs(), "dispSel")});
    } else if (kind == kClip) {
        QmlCall::call(tline(), "pasteClipAt",
                        {intOf(tline(), "selectedLayer"), ask(onair(), "viewPh")});
    } else if (kind == kFx) {
        const int tab = currentTab();
        if (tab == tabMatrix)
            QmlCall::call(effects(), "fxPasteNodes",
                            {QStringLiteral("route"), intOf(outputs(), "outSel"), d});
        else if (tab == tabCueEditor)
            QmlCall::call(effects(), "fxPasteNodes",
                            {kLayer, intOf(tline(), "selectedLayer"), d});
    }
}

int ClipboardLogic::uniPasteTargetIdx(const QString &k) const
{
    if (k == kCue)
        return intOf(cuelist(), "selCue");
    if (k == kLayer)
        return intOf(tline(), "selectedLayer");
    if (k == kSlice)
        return intOf(outputs(), "outSel");
    if (k == kMedia)
        return intOf(bin(), "binSel");
    if (k == kScreen)
        return intOf(outputs(), "dispSel");
    return -1;
}

void ClipboardLogic::uniPasteSmart()
{
    const QString kind = clipKind();
    if (!kind.isEmpty())
        uniPaste(kind, uniPasteTargetIdx(kind));
}

QString ClipboardLogic::pasteWhereLabel(const QString &w)
{
    if (w == QLatin1String("start"))
        return QStringLiteral("At start");
    if (w == QLatin1String("before"))
        return QStringLiteral("Before selected");
    if (w == QLatin1String("after"))
        return QStringLiteral("After selected");
    return QStringLiteral("At end");
}

bool ClipboardLogic::pastePosKind(const QString &k)
{
    return k == kCue || k == kLayer || k == kFx || k == kSlice || k == kScreen || k == kMedia ||
           k == kSalvo;
}

QVariant ClipboardLogic::pasteFxTarget(const QVariant &ref) const
{
    // A reference names a stack either as a record or as an effect-stack facade.
    QVariantMap given;
    if (auto *facade = ref.value<QObject *>()) {
        for (const char *f : {"kind", "index", "eis", "sel"})
            given.insert(QLatin1String(f), QmlCall::get(facade, f));
    } else if (ref.typeId() == QMetaType::QVariantMap) {
        given = ref.toMap();
    }
    if (!QmlCall::isNone(given.value(QStringLiteral("kind")))) {
        QVariant eis = given.value(QStringLiteral("eis"));
        if (QmlCall::isNone(eis))
            eis = given.value(QStringLiteral("sel"));
        return QVariantMap{{QStringLiteral("kind"), given.value(QStringLiteral("kind"))},
                           {QStringLiteral("index"), given.value(QStringLiteral("index"))},
                           {QStringLiteral("eis"), QmlCall::isNone(eis) ? QVariantList() : eis.toList()}};
    }
    QString kind;
    int index = -1;
    if (currentTab() == tabMatrix) {
        kind = QStringLiteral("route");
        index = intOf(outputs(), "outSel");
    } else if (currentTab() == tabCueEditor) {
        kind = kLayer;
        index = intOf(tline(), "selectedLayer");
    } else {
        return null();
    }
    QVariantList eis;
    if (m_fxCtx && QmlCall::get(m_fxCtx, "kind").toString() == kind &&
        intOf(m_fxCtx, "index") == index)
        eis = fxSel();
    return QVariantMap{{QStringLiteral("kind"), kind}, {QStringLiteral("index"), index},
                       {QStringLiteral("eis"), eis}};
}

QString ClipboardLogic::pasteMediaBin(const QVariant &ref) const
{
    const int s = refOr(ref, intOf(bin(), "binSel"));
    if (!inRange(kMedia, s))
        return {};
    const QVariantMap r = QmlCall::row(m_mediaModel, s);
    if (QmlCall::truthy(r.value(QStringLiteral("isBin"))))
        return r.value(QStringLiteral("n")).toString();
    return r.value(QStringLiteral("bin")).toString();
}

QVariant ClipboardLogic::pasteSelRange(const QString &kind, const QVariant &ref) const
{
    QList<int> indices;
    if (kind == kCue) {
        const int c = refOr(ref, intOf(cuelist(), "selCue"));
        if (!inRange(kCue, c))
            return null();
        const QString tid = openTabId();
        for (int i : cueTargets(c)) {
            if (ask(cuelist(), "cueTabOf", {i}).toString() == tid)
                indices << i;
        }
    } else if (kind == kLayer) {
        const int l = refOr(ref, intOf(tline(), "selectedLayer"));
        if (!inRange(kLayer, l))
            return null();
        indices = layerTargets(l);
    } else if (kind == kFx) {
        const QVariant target = pasteFxTarget(ref);
        if (QmlCall::isNone(target))
            return null();
        indices = intList(target.toMap().value(QStringLiteral("eis")));
    } else if (kind == kSlice || kind == kScreen || kind == kMedia || kind == kSalvo) {
        const int s = refOr(ref, uniPasteTargetIdx(kind));
        if (!inRange(kind, s))
            return null();
        if (kind == kMedia && QmlCall::truthy(QmlCall::row(m_mediaModel, s).value(QStringLiteral("isBin"))))
            return null();
        indices << s;
    }
    if (indices.isEmpty())
        return null();
    const auto [lo, hi] = std::minmax_element(indices.cbegin(), indices.cend());
    return QVariantList{*lo, *hi};
}

int ClipboardLogic::pastePos(const QString &kind, const QString &where, const QVariant &ref) const
{
    if (!pastePosKind(kind))
        return -1;
    int fxLen = -1;
    if (kind == kFx) {
        const QVariantMap target = pasteFxTarget(ref).toMap();
        if (target.isEmpty())
            return -1;
        const QVariant len = ask(effects(), "fxPasteLen",
                                             {target.value(QStringLiteral("kind")),
                                              target.value(QStringLiteral("index"))});
        fxLen = QmlCall::isNone(len) ? -1 : len.toInt();
        if (fxLen < 0)
            return -1;
    }
    const bool userOrder = kind != kMedia || binUserOrder();
    if (where == QLatin1String("before") || where == QLatin1String("after")) {
        if (!userOrder)
            return -1;
        const QVariantList range = pasteSelRange(kind, ref).toList();
        if (range.size() != 2)
            return -1;
        return where == QLatin1String("before") ? range[0].toInt() : range[1].toInt() + 1;
    }
    const bool start = where == QLatin1String("start");
    const int n = countOf(kind);
    if (kind == kCue) {
        const QList<int> rows = openTabCues();
        if (rows.isEmpty())
            return n;
        return start ? rows.first() : rows.last() + 1;
    }
    if (kind == kFx)
        return start ? 0 : fxLen;
    if (kind == kSlice) {
        const int disp = intOf(outputs(), "dispSel");
        int first = -1;
        int last = -1;
        for (int i = 0; i < n; ++i) {
            if (QmlCall::row(m_outSlices, i).value(QStringLiteral("disp")).toInt() == disp) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        if (first < 0)
            return n;
        return start ? first : last + 1;
    }
    if (kind == kMedia) {
        if (!userOrder)
            return start ? -1 : n;
        const QString binName = pasteMediaBin(ref);
        int first = -1;
        int last = -1;
        int folder = -1;
        for (int i = 0; i < n; ++i) {
            const QVariantMap r = QmlCall::row(m_mediaModel, i);
            if (QmlCall::truthy(r.value(QStringLiteral("isBin")))) {
                if (folder < 0 && r.value(QStringLiteral("n")).toString() == binName)
                    folder = i;
            } else if (r.value(QStringLiteral("bin")).toString() == binName) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        if (first >= 0)
            return start ? first : last + 1;
        return folder >= 0 ? folder + 1 : 0;
    }
    // Layers (0 is the top), outputs and presets.
    return start ? 0 : n;
}

bool ClipboardLogic::pasteCanWhere(const QString &kind, const QString &where,
                                   const QVariant &ref) const
{
    return !kind.isEmpty() && clipKind() == kind && pastePosKind(kind) &&
           pastePos(kind, where, ref) >= 0;
}

bool ClipboardLogic::uniPasteAt(const QString &kind, const QString &where, const QVariant &ref)
{
    if (kind.isEmpty() || clipKind() != kind || !pastePosKind(kind))
        return false;
    const int at = pastePos(kind, where, ref);
    if (at < 0)
        return false;
    const QVariant d = clipData();
    const bool side = where == QLatin1String("before") || where == QLatin1String("after");
    const int rangeLo = side ? pasteSelRange(kind, ref).toList().value(0).toInt() : -1;
    if (kind == kCue) {
        QmlCall::call(cuelist(), "pasteCueRowsAt", {d, at});
    } else if (kind == kLayer) {
        const QVariantList layers = d.typeId() == QMetaType::QVariantList ? d.toList() : QVariantList{d};
        QmlCall::call(tline(), "insertLayerObjsAt", {layers, at});
    } else if (kind == kFx) {
        const QVariantMap target = pasteFxTarget(ref).toMap();
        QmlCall::call(effects(), "fxPasteNodes",
                        {target.value(QStringLiteral("kind")), target.value(QStringLiteral("index")),
                         d, QStringLiteral("Paste"), at});
    } else if (kind == kSlice) {
        const int output = side ? QmlCall::row(m_outSlices, rangeLo).value(QStringLiteral("disp")).toInt()
                                : intOf(outputs(), "dispSel");
        QmlCall::call(outputs(), "insertSliceObj", {d, output, at});
    } else if (kind == kScreen) {
        QmlCall::call(outputs(), "insertDisplayObjAt", {d, at});
    } else if (kind == kMedia) {
        const QString binName = side ? QmlCall::row(m_mediaModel, rangeLo).value(QStringLiteral("bin")).toString()
                                     : pasteMediaBin(ref);
        pasteMediaAt(d, at, binName);
    } else if (kind == kSalvo) {
        pasteSalvoAt(d, at);
    }
    return true;
}

void ClipboardLogic::pasteMediaAt(const QVariant &d, int at, const QString &binName)
{
    QmlCall::call(history(), "pushMediaHistory");
    QVariantMap record = mediaRecord(d.toMap());
    record.insert(QStringLiteral("bin"), binName);
    const QVariant made = ask(bin(), "mediaRowNew", {record});
    QmlCall::insertRow(m_mediaModel, at, QmlCall::isNone(made) ? record : made.toMap());
    QObject *b = bin();
    QmlCall::set(b, "binSel", at);
    QmlCall::set(b, "binSelList", QVariantList{at});
    QmlCall::set(b, "binCtxIndex", -1);
    if (binUserOrder()) {
        // Order numbers follow the rows, so the pasted file keeps its place in later sorts.
        const int n = countOf(kMedia);
        for (int i = 0; i < n; ++i)
            QmlCall::setField(m_mediaModel, i, QStringLiteral("ord"), i);
        QmlCall::set(b, "binOrdNext", n);
    } else {
        QmlCall::call(b, "binSortApply", {false});
    }
}

void ClipboardLogic::pasteSalvoAt(const QVariant &d, int at)
{
    const int n = countOf(kSalvo);
    const QVariantMap m = d.toMap();
    QmlCall::insertRow(
        m_salvoModel, at,
        {{QStringLiteral("name"), m.value(QStringLiteral("name")).toString() + QStringLiteral(" copy")},
         {QStringLiteral("data"), m.value(QStringLiteral("data"))}});
    QVariantList newOf;
    for (int q = 0; q < n; ++q)
        newOf << (q >= at ? q + 1 : q);
    salvoRemapRefs(newOf);
}

void ClipboardLogic::salvoRemapRefs(const QVariantList &newOf)
{
    const int len = int(newOf.size());
    const QVariant mapValue = QmlCall::get(m_win, "midiMap");
    QVariantMap midiMap = mapValue.toMap();
    bool changed = false;
    for (auto it = midiMap.begin(); it != midiMap.end(); ++it) {
        QVariantMap binding = it.value().toMap();
        if (binding.value(QStringLiteral("act")).toString() != kSalvo)
            continue;
        const QVariant arg = binding.value(QStringLiteral("arg"));
        bool ok = false;
        const double a = arg.typeId() == QMetaType::QString && arg.toString().trimmed().isEmpty()
                             ? (ok = true, 0.0)
                             : arg.toDouble(&ok);
        if (!ok || a < 0 || a >= len || a != std::floor(a))
            continue;
        const int to = newOf[int(a)].toInt();
        if (to == int(a))
            continue;
        binding.insert(QStringLiteral("arg"), to);
        it.value() = binding;
        changed = true;
    }
    if (changed && m_win) {
        m_win->setProperty("midiMap", midiMap);
        QmlCall::call(owner(m_win, "config"), "saveConfig");
    }

    QObject *mx = matrix();
    if (!mx)
        return;
    const QVariantMap before = QmlCall::get(mx, "salvoBefore").toMap();
    QVariantMap kept;
    QVariantMap moved;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        bool ok = false;
        const int k = it.key().toInt(&ok);
        if (!ok || k < 0 || k >= len) {
            kept.insert(it.key(), it.value());
            continue;
        }
        const int to = newOf[k].toInt();
        if (to >= 0)
            moved.insert(QString::number(to), it.value());
    }
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        kept.insert(it.key(), it.value());
    mx->setProperty("salvoBefore", kept);
}

void ClipboardLogic::pasteAtOpen(const QString &kind, const QVariant &ref)
{
    QmlCall::call(m_pasteAtMenu, "openFor", {kind, ref});
}

void ClipboardLogic::uniPasteKey()
{
    const QString kind = clipKind();
    if (kind.isEmpty())
        return;
    if (pastePosKind(kind) && !(kind == kFx && QmlCall::isNone(pasteFxTarget(QVariant()))))
        pasteAtOpen(kind, QVariant());
    else
        uniPasteSmart();
}

void ClipboardLogic::uniDuplicate(const QString &kind, int idx)
{
    if (kind == kFx) {
        const QVariantList sel = fxSel();
        if (!m_fxCtx || sel.isEmpty())
            return;
        const QVariant stackKind = QmlCall::get(m_fxCtx, "kind");
        const int stackIndex = intOf(m_fxCtx, "index");
        const QVariant nodes = ask(effects(), "fxCopyNodes", {stackKind, stackIndex, sel});
        QmlCall::call(effects(), "fxPasteNodes", {stackKind, stackIndex, nodes});
        return;
    }
    if (!inRange(kind, idx))
        return;
    if (kind == kCue) {
        QmlCall::call(cuelist(), "duplicateLayerCue", {idx});
    } else if (kind == kLayer) {
        const QVariant saved = ask(tline(), "layerSnapAt", {idx});
        if (!QmlCall::isNone(saved))
            QmlCall::call(tline(), "insertLayerObj", {saved, idx});
    } else if (kind == kSlice) {
        QmlCall::call(outputs(), "insertSliceObj", {QmlCall::row(m_outSlices, idx)});
    } else if (kind == kSalvo) {
        const QVariantMap r = QmlCall::row(m_salvoModel, idx);
        pasteSalvoAt(QVariantMap{{QStringLiteral("name"), r.value(QStringLiteral("name"))},
                                 {QStringLiteral("data"), r.value(QStringLiteral("data"))}},
                     idx + 1);
    } else if (kind == kMedia) {
        duplicateMediaAt(idx);
    } else if (kind == kScreen) {
        QmlCall::call(outputs(), "duplicateDisplayAt", {idx});
    }
}

void ClipboardLogic::uniDelete(const QString &kind, int idx)
{
    if (kind == kFx) {
        const QVariantList sel = fxSel();
        if (m_fxCtx && !sel.isEmpty())
            QmlCall::call(effects(), "fxRemoveMany",
                            {QmlCall::get(m_fxCtx, "kind"), intOf(m_fxCtx, "index"), sel});
        return;
    }
    if (kind == kCueTab) {
        QmlCall::call(cuelist(), "cueTabRemove", {idx});
        return;
    }
    if (kind == kIsf) {
        const QVariantMap entry = isfEntryFor(idx);
        if (entry.isEmpty())
            return;
        const QVariantMap result = ask(shaderLibrary(), "deleteShader",
                                                   {entry.value(QStringLiteral("name"))})
                                       .toMap();
        if (result.value(QStringLiteral("ok")).toBool()) {
            QObject *fxlib = owner(m_win, "fxlib");
            QmlCall::set(fxlib, "isfRev", intOf(fxlib, "isfRev", 0) + 1);
        } else {
            QmlCall::call(m_win, "alertShow",
                            {QStringLiteral("Could not delete the effect shader:\n\n") +
                             result.value(QStringLiteral("error")).toString()});
        }
        return;
    }
    if (kind == kClip) {
        QObject *t = tline();
        if (ask(t, "clipSelCount").toInt() > 1) {
            QmlCall::call(t, "deleteSelectedClips");
            return;
        }
        const int layer = intOf(t, "clipCtxLayer");
        if (layer < 0)
            return;
        if (ask(t, "clipCount", {layer}).toInt() > 1)
            QmlCall::call(t, "removeClip", {layer, intOf(t, "clipCtxClip")});
        else
            QmlCall::call(t, "clearLayerClip", {layer});
        return;
    }
    if (!inRange(kind, idx))
        return;
    if (kind == kCue) {
        const QList<int> targets = cueTargets(idx);
        if (targets.size() > 1) {
            QmlCall::set(cuelist(), "cueMultiSel", variantList(targets));
            QmlCall::call(cuelist(), "removeSelectedCues");
        } else {
            QmlCall::call(cuelist(), "removeLayerCue", {idx});
        }
    } else if (kind == kLayer) {
        if (layerTargets(idx).size() > 1)
            QmlCall::call(tline(), "removeSelectedLayers");
        else
            QmlCall::call(tline(), "removeLayer", {idx});
    } else if (kind == kSlice) {
        QmlCall::call(outputs(), "removeSliceAt", {idx});
    } else if (kind == kScreen) {
        QmlCall::call(outputs(), "removeDisplayAt", {idx});
    } else if (kind == kSalvo) {
        QmlCall::call(matrix(), "salvoDelete", {idx});
    } else if (kind == kMedia) {
        removeMediaAt(idx);
    }
}

QJSValue ClipboardLogic::renameCallback(const QString &kind, int idx)
{
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return {};
    if (!parent())
        QJSEngine::setObjectOwnership(this, QJSEngine::objectOwnership(this));
    QJSValue self = engine->newQObject(this);
    QJSValue answer = self.property(QStringLiteral("renameAnswer"));
    return answer.property(QStringLiteral("bind")).callWithInstance(answer, {self, kind, idx});
}

void ClipboardLogic::openRename(const QString &current, const QString &kind, int idx)
{
    const QJSValue callback = renameCallback(kind, idx);
    if (!callback.isCallable())
        return;
    QmlCall::call(m_renamePrompt, "open",
                    {current, QVariant::fromValue(callback)});
}

void ClipboardLogic::uniRename(const QString &kind, int idx)
{
    if (!inRange(kind, idx))
        return;
    if (kind == kLayer) {
        QmlCall::call(tline(), "renameLayerReq", {idx});
        return;
    }
    const QVariantMap r = QmlCall::row(modelOf(kind), idx);
    if (kind == kMedia)
        openRename(r.value(QStringLiteral("n")).toString(), kind, idx);
    else if (kind == kCue || kind == kSlice || kind == kSalvo || kind == kScreen)
        openRename(r.value(QStringLiteral("name")).toString(), kind, idx);
}

void ClipboardLogic::renameAnswer(const QString &kind, int idx, const QString &text)
{
    if (text.isEmpty() || !inRange(kind, idx))
        return;
    if (kind == kCue)
        QmlCall::setField(m_layerCues, idx, QStringLiteral("name"), text);
    else if (kind == kSlice)
        QmlCall::call(outputs(), "renameSliceAt", {idx, text});
    else if (kind == kMedia)
        renameMediaAt(idx, text);
    else if (kind == kSalvo)
        renameSalvoAt(idx, text);
    else if (kind == kScreen)
        QmlCall::call(outputs(), "renameDisplayAt", {idx, text});
}

int ClipboardLogic::countTypeUses(const QString &text, const QString &type)
{
    if (type.isEmpty())
        return 0;
    int uses = 0;
    for (qsizetype at = text.indexOf(type); at >= 0; at = text.indexOf(type, at + type.size())) {
        const qsizetype next = at + type.size();
        if (next < text.size() && (text[next] == QLatin1Char('"') || text[next] == QLatin1Char('\\')))
            ++uses;
    }
    return uses;
}

int ClipboardLogic::isfUsage(const QString &type) const
{
    if (type.isEmpty())
        return 0;
    const QVariant show = ask(owner(m_win, "project"), "projectObject", {false});
    QString text;
    if (show.typeId() == QMetaType::QVariantMap)
        text = QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(show.toMap())).toJson(QJsonDocument::Compact));
    text += ask(cuelist(), "snapshotLayers").toString();
    return countTypeUses(text, type);
}

QVariant ClipboardLogic::isfEntryById(const QVariant &id) const
{
    const QVariantMap entry = catalogEntry(QStringLiteral("id"), id);
    return entry.isEmpty() ? null() : QVariant(entry);
}

QString ClipboardLogic::isfTypeOf(const QString &name) const
{
    return catalogEntry(QStringLiteral("name"), name).value(QStringLiteral("type")).toString();
}

void ClipboardLogic::isfDeleteAsk(const QString &type)
{
    const QVariantMap entry = catalogEntry(QStringLiteral("type"), type);
    if (!entry.isEmpty())
        uniDeleteReq(kIsf, entry.value(QStringLiteral("id")).toInt());
}

QString ClipboardLogic::delConfirmText(const QString &kind, int idx) const
{
    if (kind == kIsf) {
        const QVariantMap entry = isfEntryFor(idx);
        if (entry.isEmpty())
            return QStringLiteral("Delete the effect shader?");
        QString text = QStringLiteral("Delete the effect shader \"") +
                       entry.value(QStringLiteral("name")).toString() +
                       QStringLiteral("\" from the library? Its .fs file is deleted from disk.");
        const int n = isfUsage(entry.value(QStringLiteral("type")).toString());
        if (n > 0)
            text += QStringLiteral(" It is used in this show (") + plural(n, " place", " places") +
                    QStringLiteral(") - those layers lose it.");
        return text;
    }
    if (kind == kFx)
        return QStringLiteral("Delete ") + plural(int(fxSel().size()), " effect", " effects") +
               QStringLiteral(" from this screen? MATRIX effects have no Undo.");
    if (kind == kLayer) {
        const qsizetype n = layerTargets(idx).size();
        if (n > 1)
            return QStringLiteral("Delete %1 layers?").arg(n);
    }
    if (kind == kCue) {
        const qsizetype n = cueTargets(idx).size();
        if (n > 1)
            return QStringLiteral("Delete %1 cues?").arg(n);
    }
    if (kind == kCueTab) {
        QString text = QStringLiteral("Delete tab ") + QString::number(idx + 1);
        const QString name = ask(cuelist(), "cueTabName", {idx}).toString();
        if (!name.isEmpty())
            text += QStringLiteral(" \"") + name + QLatin1Char('"');
        const int n = ask(cuelist(), "cueTabCueCount", {idx}).toInt();
        if (n > 0)
            text += QStringLiteral(" and its ") + plural(n, " cue", " cues");
        return text + QLatin1Char('?');
    }
    return QStringLiteral("Delete ") + kindLabel(kind) + QLatin1Char(' ') + QString::number(idx + 1) +
           QLatin1Char('?');
}

void ClipboardLogic::uniDeleteReq(const QString &kind, int idx)
{
    if (idx < 0 || kind.isEmpty() || (kindLabel(kind).isEmpty() && kind != kCueTab))
        return;
    if (kind == kClip) {
        uniDelete(kClip, idx);
        return;
    }
    if (kind == kFx && !(m_fxCtx && QmlCall::truthy(QmlCall::get(m_fxCtx, "isRoute")) && !fxSel().isEmpty())) {
        // Layer effects have undo; only a screen route's effects are asked about.
        uniDelete(kFx, idx);
        return;
    }
    m_delKind = kind;
    m_delIdx = idx;
    watchPending(kind, idx);
    emit delRequestChanged();
    QmlCall::call(m_delConfirm, "open");
}

// While the question is open, rows may be added or removed above the one asked about (a GO, a
// paste from another page, the network). The request follows its row, so Delete removes what
// the question named; a row that is gone leaves nothing to delete.
void ClipboardLogic::watchPending(const QString &kind, int idx)
{
    for (const QMetaObject::Connection &c : std::as_const(m_delWatch))
        disconnect(c);
    m_delWatch.clear();
    m_delRow = QPersistentModelIndex();
    m_delShader = kind == kIsf ? isfEntryById(idx).toMap().value(QStringLiteral("name")).toString()
                               : QString();
    auto *model = qobject_cast<QAbstractItemModel *>(modelOf(kind));
    if (!model || idx >= model->rowCount())
        return;
    m_delRow = QPersistentModelIndex(model->index(idx, 0));
    const auto follow = [this] { followPending(); };
    m_delWatch << connect(model, &QAbstractItemModel::rowsInserted, this, follow)
               << connect(model, &QAbstractItemModel::rowsRemoved, this, follow)
               << connect(model, &QAbstractItemModel::rowsMoved, this, follow)
               << connect(model, &QAbstractItemModel::layoutChanged, this, follow)
               << connect(model, &QAbstractItemModel::modelReset, this, follow);
}

void ClipboardLogic::followPending()
{
    const int row = m_delRow.isValid() ? m_delRow.row() : -1;
    if (row == m_delIdx)
        return;
    m_delIdx = row;
    emit delRequestChanged();
}

QVariantMap ClipboardLogic::isfEntryFor(int id) const
{
    if (m_delKind == kIsf && id == m_delIdx && !m_delShader.isEmpty())
        return catalogEntry(QStringLiteral("name"), m_delShader);
    return isfEntryById(id).toMap();
}

void ClipboardLogic::renameMediaAt(int i, const QString &nm)
{
    if (inRange(kMedia, i))
        QmlCall::setField(m_mediaModel, i, QStringLiteral("n"), nm);
}

void ClipboardLogic::removeMediaAt(int i)
{
    if (!inRange(kMedia, i))
        return;
    QmlCall::removeRow(m_mediaModel, i);
    QObject *b = bin();
    const int n = countOf(kMedia);
    if (intOf(b, "binSel") >= n)
        QmlCall::set(b, "binSel", n - 1);
    QmlCall::set(b, "binCtxIndex", -1);
}

void ClipboardLogic::duplicateMediaAt(int i)
{
    if (!inRange(kMedia, i))
        return;
    QVariantMap record = mediaRecord(QmlCall::row(m_mediaModel, i));
    record.insert(QStringLiteral("n"), record.value(QStringLiteral("n")).toString() + QStringLiteral(" copy"));
    const QVariant made = ask(bin(), "mediaRowNew", {record});
    QmlCall::insertRow(m_mediaModel, i + 1, QmlCall::isNone(made) ? record : made.toMap());
}

void ClipboardLogic::renameSalvoAt(int i, const QString &nm)
{
    if (inRange(kSalvo, i))
        QmlCall::setField(m_salvoModel, i, QStringLiteral("name"), nm);
}
