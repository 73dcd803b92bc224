#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Stand-ins of their own, so another test file of this binary may use the same names.
namespace clipfakes {

// Stand-ins for the logic objects that own each kind of thing. Every call lands in one shared
// journal, so a test reads which owner was asked to do what, in order. Functions take and give
// variants, as the interface's documents do.
struct CallRecord {
    QString fn;
    QVariantList args;
};

class Journal
{
public:
    QList<CallRecord> calls;
    QStringList names() const
    {
        QStringList out;
        for (const CallRecord &c : calls)
            out << c.fn;
        return out;
    }
    const CallRecord *find(const QString &fn) const
    {
        for (const CallRecord &c : calls) {
            if (c.fn == fn)
                return &c;
        }
        return nullptr;
    }
};

class FakeOwner : public QObject
{
    Q_OBJECT
public:
    FakeOwner(Journal &journal, const QString &name) : m_journal(journal), m_name(name) {}

protected:
    QVariant note(const char *fn, const QVariantList &args = {}, const QVariant &result = {})
    {
        m_journal.calls.append({m_name + QLatin1Char('.') + QLatin1String(fn), args});
        return result;
    }

private:
    Journal &m_journal;
    QString m_name;
};

class FakeCueList : public FakeOwner
{
    Q_OBJECT
    Q_PROPERTY(QVariant selCue MEMBER selCue)
    Q_PROPERTY(QVariant cueMultiSel MEMBER cueMultiSel)
public:
    using FakeOwner::FakeOwner;
    QVariant selCue = -1;
    QVariant cueMultiSel = QVariantList();
    QStringList cueTabs; // tab id of each cue row
    QString viewTid;
    QStringList tabNames;
    QList<int> tabCounts;
    QString snapshot;

    Q_INVOKABLE QVariant cueViewTid() { return viewTid; }
    Q_INVOKABLE QVariant cueTabOf(const QVariant &i)
    {
        const int r = i.toInt();
        return r >= 0 && r < cueTabs.size() ? cueTabs[r] : QString();
    }
    Q_INVOKABLE QVariant cueTabName(const QVariant &ti) { return tabNames.value(ti.toInt()); }
    Q_INVOKABLE QVariant cueTabCueCount(const QVariant &ti) { return tabCounts.value(ti.toInt()); }
    Q_INVOKABLE QVariant pasteCueRows(const QVariant &i, const QVariant &rows) { return note("pasteCueRows", {i, rows}); }
    Q_INVOKABLE QVariant pasteCueRowsAt(const QVariant &rows, const QVariant &at) { return note("pasteCueRowsAt", {rows, at}); }
    Q_INVOKABLE QVariant removeLayerCue(const QVariant &i) { return note("removeLayerCue", {i}); }
    Q_INVOKABLE QVariant removeSelectedCues() { return note("removeSelectedCues", {cueMultiSel}); }
    Q_INVOKABLE QVariant duplicateLayerCue(const QVariant &i) { return note("duplicateLayerCue", {i}); }
    Q_INVOKABLE QVariant cueTabRemove(const QVariant &i) { return note("cueTabRemove", {i}, true); }
    Q_INVOKABLE QVariant selectAllCues() { return note("selectAllCues", {}, 0); }
    Q_INVOKABLE QVariant snapshotLayers() { return snapshot; }
};

class FakeOnAir : public FakeOwner
{
    Q_OBJECT
public:
    using FakeOwner::FakeOwner;
    QList<int> multi;
    int rows = 0;
    Q_INVOKABLE QVariant cueTargets(const QVariant &i)
    {
        const int r = i.toInt();
        QVariantList out;
        if (multi.size() > 1 && multi.contains(r)) {
            for (int m : multi)
                out << m;
        } else if (r >= 0 && r < rows) {
            out << r;
        }
        return out;
    }
    Q_INVOKABLE QVariant viewPh() { return 12.5; }
};

class FakeTimeline : public FakeOwner
{
    Q_OBJECT
    Q_PROPERTY(QVariant selectedLayer MEMBER selectedLayer)
    Q_PROPERTY(QVariant clipCtxLayer MEMBER clipCtxLayer)
    Q_PROPERTY(QVariant clipCtxClip MEMBER clipCtxClip)
public:
    using FakeOwner::FakeOwner;
    QVariant selectedLayer = -1;
    QVariant clipCtxLayer = -1;
    QVariant clipCtxClip = -1;
    QList<int> multi;
    int rows = 0;
    int clipsOnLayer = 1;
    int selectedClips = 0;

    Q_INVOKABLE QVariant layerTargets(const QVariant &i)
    {
        const int r = i.toInt();
        QVariantList out;
        if (multi.size() > 1 && multi.contains(r)) {
            for (int m : multi)
                out << m;
        } else if (r >= 0 && r < rows) {
            out << r;
        }
        return out;
    }
    Q_INVOKABLE QVariant layerSnapAt(const QVariant &i)
    {
        const int r = i.toInt();
        if (r < 0 || r >= rows)
            return QVariant::fromValue(nullptr);
        return QVariantMap{{QStringLiteral("name"), QStringLiteral("L%1").arg(r)}};
    }
    Q_INVOKABLE QVariant insertLayerObj(const QVariant &o, const QVariant &i) { return note("insertLayerObj", {o, i}); }
    Q_INVOKABLE QVariant insertLayerObjs(const QVariant &o, const QVariant &i) { return note("insertLayerObjs", {o, i}); }
    Q_INVOKABLE QVariant insertLayerObjsAt(const QVariant &o, const QVariant &at) { return note("insertLayerObjsAt", {o, at}); }
    Q_INVOKABLE QVariant removeLayer(const QVariant &i) { return note("removeLayer", {i}); }
    Q_INVOKABLE QVariant removeSelectedLayers() { return note("removeSelectedLayers"); }
    Q_INVOKABLE QVariant copyClip(const QVariant &l, const QVariant &c) { return note("copyClip", {l, c}, true); }
    Q_INVOKABLE QVariant pasteClipAt(const QVariant &l, const QVariant &t) { return note("pasteClipAt", {l, t}); }
    Q_INVOKABLE QVariant clipSelCount() { return selectedClips; }
    Q_INVOKABLE QVariant clipCount(const QVariant &) { return clipsOnLayer; }
    Q_INVOKABLE QVariant removeClip(const QVariant &l, const QVariant &c) { return note("removeClip", {l, c}); }
    Q_INVOKABLE QVariant clearLayerClip(const QVariant &l) { return note("clearLayerClip", {l}); }
    Q_INVOKABLE QVariant deleteSelectedClips() { return note("deleteSelectedClips"); }
    Q_INVOKABLE QVariant renameLayerReq(const QVariant &i) { return note("renameLayerReq", {i}); }
    Q_INVOKABLE QVariant selectAllClips() { return note("selectAllClips", {}, 0); }
};

class FakeEffects : public FakeOwner
{
    Q_OBJECT
public:
    using FakeOwner::FakeOwner;
    QStringList stack; // effect types of every stack
    int pasteLen = 3;
    Q_INVOKABLE QVariant fxCopyNodes(const QVariant &, const QVariant &, const QVariant &eis)
    {
        QVariantList nodes;
        const QVariantList picked = eis.toList();
        for (int i = 0; i < stack.size(); ++i) {
            if (picked.isEmpty() || picked.contains(i))
                nodes << QVariantMap{{QStringLiteral("type"), stack[i]}};
        }
        return nodes;
    }
    Q_INVOKABLE QVariant fxPasteNodes(const QVariant &k, const QVariant &i, const QVariant &nodes)
    {
        return note("fxPasteNodes", {k, i, nodes});
    }
    Q_INVOKABLE QVariant fxPasteNodes(const QVariant &k, const QVariant &i, const QVariant &nodes,
                                      const QVariant &label, const QVariant &at)
    {
        return note("fxPasteNodesAt", {k, i, nodes, label, at});
    }
    Q_INVOKABLE QVariant fxPasteLen(const QVariant &, const QVariant &) { return pasteLen; }
    Q_INVOKABLE QVariant fxRemoveMany(const QVariant &k, const QVariant &i, const QVariant &sel)
    {
        return note("fxRemoveMany", {k, i, sel});
    }
};

class FakeFxStack : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant kind MEMBER kind)
    Q_PROPERTY(QVariant index MEMBER index)
    Q_PROPERTY(QVariant sel MEMBER sel)
    Q_PROPERTY(QVariant isRoute MEMBER isRoute)
public:
    QVariant kind = QStringLiteral("layer");
    QVariant index = 0;
    QVariant sel = QVariantList();
    QVariant isRoute = false;
};

class FakeOutputs : public FakeOwner
{
    Q_OBJECT
    Q_PROPERTY(QVariant outSel MEMBER outSel)
    Q_PROPERTY(QVariant dispSel MEMBER dispSel)
public:
    using FakeOwner::FakeOwner;
    QVariant outSel = -1;
    QVariant dispSel = -1;
    Q_INVOKABLE QVariant insertSliceObj(const QVariant &o) { return note("insertSliceObj", {o}); }
    Q_INVOKABLE QVariant insertSliceObj(const QVariant &o, const QVariant &d) { return note("insertSliceObj", {o, d}); }
    Q_INVOKABLE QVariant insertSliceObj(const QVariant &o, const QVariant &d, const QVariant &at)
    {
        return note("insertSliceObj", {o, d, at});
    }
    Q_INVOKABLE QVariant insertDisplayObj(const QVariant &o, const QVariant &i) { return note("insertDisplayObj", {o, i}); }
    Q_INVOKABLE QVariant insertDisplayObjAt(const QVariant &o, const QVariant &at) { return note("insertDisplayObjAt", {o, at}); }
    Q_INVOKABLE QVariant duplicateDisplayAt(const QVariant &i) { return note("duplicateDisplayAt", {i}); }
    Q_INVOKABLE QVariant removeSliceAt(const QVariant &i) { return note("removeSliceAt", {i}); }
    Q_INVOKABLE QVariant removeDisplayAt(const QVariant &i) { return note("removeDisplayAt", {i}); }
    Q_INVOKABLE QVariant sliceSelectAll() { return note("sliceSelectAll"); }
};

class FakeBin : public FakeOwner
{
    Q_OBJECT
    Q_PROPERTY(QVariant binSel MEMBER binSel)
    Q_PROPERTY(QVariant binSelList MEMBER binSelList)
    Q_PROPERTY(QVariant binCtxIndex MEMBER binCtxIndex)
    Q_PROPERTY(QVariant binSortKey MEMBER binSortKey)
    Q_PROPERTY(QVariant binSortDesc MEMBER binSortDesc)
    Q_PROPERTY(QVariant binOrdNext MEMBER binOrdNext)
public:
    using FakeOwner::FakeOwner;
    QVariant binSel = -1;
    QVariant binSelList = QVariantList();
    QVariant binCtxIndex = 3;
    QVariant binSortKey = 0;
    QVariant binSortDesc = false;
    QVariant binOrdNext = 0;
    QStringList hiddenPaths;
    Q_INVOKABLE QVariant binRowShown(const QVariant &path, const QVariant &isBin, const QVariant &, const QVariant &)
    {
        return !isBin.toBool() && !hiddenPaths.contains(path.toString());
    }
    Q_INVOKABLE QVariant mediaRowNew(const QVariant &o)
    {
        QVariantMap row = o.toMap();
        row.insert(QStringLiteral("isBin"), false);
        return row;
    }
    Q_INVOKABLE QVariant binSortApply(const QVariant &reset) { return note("binSortApply", {reset}); }
};

class FakeMatrix : public FakeOwner
{
    Q_OBJECT
    Q_PROPERTY(QVariant salvoBefore MEMBER salvoBefore)
public:
    using FakeOwner::FakeOwner;
    QVariant salvoBefore = QVariantMap();
    Q_INVOKABLE QVariant salvoDelete(const QVariant &i) { return note("salvoDelete", {i}); }
};

class FakeConfig : public FakeOwner
{
    Q_OBJECT
public:
    using FakeOwner::FakeOwner;
    Q_INVOKABLE QVariant saveConfig() { return note("saveConfig"); }
};

class FakeHistory : public FakeOwner
{
    Q_OBJECT
public:
    using FakeOwner::FakeOwner;
    Q_INVOKABLE QVariant pushMediaHistory() { return note("pushMediaHistory"); }
};

class FakeProject : public QObject
{
    Q_OBJECT
public:
    QVariantMap show;
    Q_INVOKABLE QVariant projectObject(const QVariant &) { return show; }
};

class FakeShaderLibrary : public FakeOwner
{
    Q_OBJECT
public:
    using FakeOwner::FakeOwner;
    QVariantList entries;
    QVariantMap deleteResult{{QStringLiteral("ok"), true}};
    Q_INVOKABLE QVariant catalog() { return entries; }
    Q_INVOKABLE QVariant deleteShader(const QVariant &name) { return note("deleteShader", {name}, deleteResult); }
};

class FakeFxLib : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant isfRev MEMBER isfRev)
public:
    QVariant isfRev = 0;
};

class FakeMenu : public FakeOwner
{
    Q_OBJECT
public:
    using FakeOwner::FakeOwner;
    Q_INVOKABLE QVariant open() { return note("open"); }
    Q_INVOKABLE QVariant openFor(const QVariant &kind, const QVariant &ref) { return note("openFor", {kind, ref}); }
};

class FakeCue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *cuelist MEMBER cuelist)
    Q_PROPERTY(QObject *onair MEMBER onair)
    Q_PROPERTY(QObject *tline MEMBER tline)
    Q_PROPERTY(QObject *effects MEMBER effects)
    Q_PROPERTY(QObject *history MEMBER history)
public:
    QObject *cuelist = nullptr;
    QObject *onair = nullptr;
    QObject *tline = nullptr;
    QObject *effects = nullptr;
    QObject *history = nullptr;
};

class FakeWin : public FakeOwner
{
    Q_OBJECT
    Q_PROPERTY(QVariant currentTab MEMBER currentTab)
    Q_PROPERTY(QVariant midiMap MEMBER midiMap)
    Q_PROPERTY(QObject *outputs MEMBER outputs)
    Q_PROPERTY(QObject *bin MEMBER bin)
    Q_PROPERTY(QObject *matrix MEMBER matrix)
    Q_PROPERTY(QObject *config MEMBER config)
    Q_PROPERTY(QObject *project MEMBER project)
    Q_PROPERTY(QObject *fxlib MEMBER fxlib)
public:
    using FakeOwner::FakeOwner;
    QVariant currentTab = 0;
    QVariant midiMap = QVariantMap();
    QObject *outputs = nullptr;
    QObject *bin = nullptr;
    QObject *matrix = nullptr;
    QObject *config = nullptr;
    QObject *project = nullptr;
    QObject *fxlib = nullptr;
    Q_INVOKABLE QVariant alertShow(const QVariant &text) { return note("alertShow", {text}); }
};

} // namespace clipfakes
