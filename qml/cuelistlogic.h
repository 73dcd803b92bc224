#pragma once

#include "core/qmltypes.h"
#include "qml/cuemedia.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

// The cue list of the show: cue rows and their layer snapshots, cue tabs and addresses, the
// selection, the structural edits that keep every row position right, the bridge between the
// cue editor and its cue, batch changes, thumbnails and cues made from media. Neighbours (the
// main window, the cue editor and its timeline, the on-air decks, the undo history, the edit
// rules) are reached by name and may be missing. GUI thread only.
class CueListLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win READ win WRITE setWin NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *cue READ cue WRITE setCue NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *layersModel MEMBER m_layersModel NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *editRules MEMBER m_editRules NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *mediaModel MEMBER m_mediaModel NOTIFY ownersChanged REQUIRED)

    Q_PROPERTY(QVariantMap cueRowSchema READ cueRowSchema CONSTANT)
    Q_PROPERTY(QVariantMap layerSchema READ layerSchema CONSTANT)

    Q_PROPERTY(int curCue READ curCue WRITE setCurCue NOTIFY curCueChanged)
    Q_PROPERTY(int selCue READ selCue WRITE setSelCue NOTIFY selCueChanged)
    Q_PROPERTY(
        QVariantList cueMultiSel READ cueMultiSel WRITE setCueMultiSel NOTIFY cueMultiSelChanged)
    Q_PROPERTY(int cueAnchor READ cueAnchor WRITE setCueAnchor NOTIFY cueAnchorChanged)
    Q_PROPERTY(int cueRowRev READ cueRowRev WRITE setCueRowRev NOTIFY cueRowRevChanged)
    Q_PROPERTY(int cueNoteMax READ cueNoteMax CONSTANT)
    Q_PROPERTY(int dragCueFrom MEMBER m_dragCueFrom NOTIFY dragChanged)
    Q_PROPERTY(int dragCueTo MEMBER m_dragCueTo NOTIFY dragChanged)
    Q_PROPERTY(double dragGrabH MEMBER m_dragGrabH NOTIFY dragChanged)
    Q_PROPERTY(double dragCueSceneX MEMBER m_dragCueSceneX NOTIFY dragChanged)
    Q_PROPERTY(double dragCueSceneY MEMBER m_dragCueSceneY NOTIFY dragChanged)
    Q_PROPERTY(bool tlOrphanWork READ tlOrphanWork NOTIFY derivedChanged)
    Q_PROPERTY(bool cueDirty READ cueDirty NOTIFY derivedChanged)
    Q_PROPERTY(bool selHasMedia READ selHasMedia NOTIFY derivedChanged)
    Q_PROPERTY(QVariantList cueTabs READ cueTabs WRITE setCueTabs NOTIFY cueTabsChanged)
    Q_PROPERTY(QString viewTab READ viewTab WRITE setViewTab NOTIFY viewTabChanged)

public:
    static constexpr int noteMax = 30;
    static constexpr int thumbWidth = 320;

    explicit CueListLogic(QObject *parent = nullptr);
    ~CueListLogic() override;

    QObject *win() const { return m_win; }
    void setWin(QObject *win);
    QObject *cue() const { return m_cue; }
    void setCue(QObject *cue);
    static QVariantMap cueRowSchema();
    static QVariantMap layerSchema();
    int curCue() const { return m_curCue; }
    void setCurCue(int i);
    int selCue() const { return m_selCue; }
    void setSelCue(int i);
    QVariantList cueMultiSel() const;
    void setCueMultiSel(const QVariantList &list);
    int cueAnchor() const { return m_cueAnchor; }
    void setCueAnchor(int i);
    int cueRowRev() const { return m_cueRowRev; }
    void setCueRowRev(int rev);
    static int cueNoteMax() { return noteMax; }
    bool tlOrphanWork() const;
    bool cueDirty() const;
    bool selHasMedia() const;
    QVariantList cueTabs() const { return m_cueTabs; }
    void setCueTabs(const QVariantList &tabs);
    QString viewTab() const { return m_viewTab; }
    void setViewTab(const QString &tid);

    // Tests hand in stand-ins for the media services and the clock of identities.
    void setMedia(std::shared_ptr<CueMedia> media) { m_media = std::move(media); }
    void setIdSource(std::function<QString()> source) { m_idSource = std::move(source); }

    // Cue rows and layers.
    Q_INVOKABLE QVariantMap cueRowNew(const QVariant &ov = QVariant());
    Q_INVOKABLE QString newCueId() const;
    Q_INVOKABLE int cueById(const QVariant &id) const;
    Q_INVOKABLE void cueEnsureIds();
    Q_INVOKABLE QVariantMap cueRowFromSaved(const QVariant &pc, int i) const;
    Q_INVOKABLE QVariantMap cueRowToSaved(const QVariant &lc) const;
    Q_INVOKABLE QString snapNormalized(const QVariant &s) const;
    Q_INVOKABLE QVariantMap layerRowObj(const QVariant &s, int j) const;
    Q_INVOKABLE QString snapshotLayers() const;
    Q_INVOKABLE QString snapshotLayersSaved() const;
    Q_INVOKABLE void applyLayersToModel(const QVariant &a, bool keepSel);
    Q_INVOKABLE void loadLayersFromArr(const QVariant &a);
    Q_INVOKABLE void insertLayerObjs(const QVariant &list, int aboveIdx);
    Q_INVOKABLE void insertLayerObjsAt(const QVariant &list, int at);
    Q_INVOKABLE void insertLayerObj(const QVariant &o, int aboveIdx);
    Q_INVOKABLE QVariant selLayerAudio(const QString &field, const QVariant &def) const;
    Q_INVOKABLE void setLayerAudio(const QString &field, const QVariant &v);
    Q_INVOKABLE bool layerHasSrc() const;
    Q_INVOKABLE void toggleAudioLink();
    Q_INVOKABLE bool layerHasMedia(int i) const;

    // Cue tabs and addresses.
    Q_INVOKABLE int cueTabCount() const;
    Q_INVOKABLE QVariant cueTabIdAt(int ti) const;
    Q_INVOKABLE int cueTabIndexOf(const QVariant &tid) const;
    Q_INVOKABLE QString cueTabName(int ti) const;
    Q_INVOKABLE QString cueTabOf(int i) const;
    Q_INVOKABLE int cueTabNumOf(int i) const;
    Q_INVOKABLE QString cueAddr(int i) const;
    Q_INVOKABLE QString cueViewTid() const;
    Q_INVOKABLE bool cueInView(int i) const;
    Q_INVOKABLE QString cueNameAt(int i) const;
    Q_INVOKABLE int cueByAddr(double t, double n) const;
    Q_INVOKABLE int cueByNum(double n) const;
    Q_INVOKABLE int cueByAddrText(const QString &address) const;
    Q_INVOKABLE int cueTabCueCount(int ti) const;
    Q_INVOKABLE bool cueTabTcOn(int ti) const;
    Q_INVOKABLE bool cueTidTcOn(const QVariant &tid) const;
    Q_INVOKABLE QVariantList cueTcIdleTabs() const;
    Q_INVOKABLE int cueTabAdd(const QVariant &name = QVariant());
    Q_INVOKABLE bool cueTabRename(int ti, const QVariant &name);
    Q_INVOKABLE bool cueTabSetTc(int ti, const QVariant &on);
    Q_INVOKABLE bool cueTabMove(int from, int to);
    Q_INVOKABLE bool cueTabRemove(int ti);
    Q_INVOKABLE void cueEnsureTabs();

    // Selection.
    Q_INVOKABLE int tlCue() const { return m_curCue; }
    Q_INVOKABLE bool cueInSel(int i) const { return m_cueMultiSel.contains(i); }
    Q_INVOKABLE int cueSelCount() const { return int(m_cueMultiSel.size()); }
    Q_INVOKABLE QVariantList selCuesOrCtx(int ctxIdx) const;
    Q_INVOKABLE void selectCueClick(int i, int mods);
    Q_INVOKABLE int selectAllCues();
    Q_INVOKABLE void expandSelectedCues(int ctxIdx, bool expand);

    // Rows.
    Q_INVOKABLE void insertLayerCueAt(int at, const QVariant &src);
    Q_INVOKABLE void insertLayerCueAfter(int i, const QVariant &src);
    Q_INVOKABLE void duplicateLayerCue(int i);
    Q_INVOKABLE void duplicateSelectedCues(int ctxIdx);
    Q_INVOKABLE void pasteCueRows(int idx, const QVariant &rows);
    Q_INVOKABLE void pasteCueRowsAt(const QVariant &rows, int at);
    Q_INVOKABLE void moveLayerCueTo(int from, int to);
    Q_INVOKABLE void moveSelectedCuesTo(int grabbed, int target);
    Q_INVOKABLE void removeLayerCue(int i);
    Q_INVOKABLE void removeSelectedCues();
    Q_INVOKABLE void remapNextCueRows(const QJSValue &mapFn);
    Q_INVOKABLE static int adjIdxAfterMove(int idx, int from, int to);

    // Fields.
    Q_INVOKABLE void setCueDur(int i, double v);
    Q_INVOKABLE void setCueField(int i, const QString &field, const QVariant &v);
    Q_INVOKABLE void syncLiveOnEnd(int i);
    Q_INVOKABLE bool setCueNote(int i, const QVariant &s);
    Q_INVOKABLE QVariantList noteFeed(int maxN, const QVariant &pastN = QVariant());

    // Editor and cue.
    Q_INVOKABLE QString cueAutoName() const;
    Q_INVOKABLE void saveLayerCue();
    Q_INVOKABLE void updateLayerCue(int i);
    Q_INVOKABLE QString cueDirtyDetail() const;
    Q_INVOKABLE bool recallLayerCue(int i, bool noAsk = false);
    Q_INVOKABLE void newCue();
    Q_INVOKABLE void newEmptyCue(bool noAsk = false);
    Q_INVOKABLE void toScratch();
    Q_INVOKABLE void goManualAsk(int i);

    // Batch changes of the targets of the batch dialog.
    Q_INVOKABLE QVariantList batchTargets() const;
    Q_INVOKABLE void batchSetCueProp(const QString &field, const QVariant &value);
    Q_INVOKABLE void batchShiftTimecode(double deltaSec);
    Q_INVOKABLE void batchMatchToCue(int refIdx);

    // Thumbnails.
    Q_INVOKABLE QVariant thumbLayerOf(const QVariant &arr) const;
    Q_INVOKABLE bool editorHasNoMedia() const;
    Q_INVOKABLE void autoCueThumb(int i);
    Q_INVOKABLE void captureCueThumb(int i);
    Q_INVOKABLE void cueThumbLand(const QVariant &cidT, int i, const QString &uri);
    Q_INVOKABLE bool cueThumbFromSnap(int i, const QJSValue &cache = QJSValue());
    Q_INVOKABLE void clearCueThumb(int i);
    // Width and height of a thumbnail for the canvas of the show.
    Q_INVOKABLE QSize thumbSize() const;

    // Cues from media.
    Q_INVOKABLE void cueFromFile(const QString &path, const QString &nm);
    Q_INVOKABLE void cueFromEach(const QVariant &list, bool noAsk = false);
    Q_INVOKABLE void cueFromAll(const QVariant &list, bool noAsk = false, bool afterAsk = false);
    Q_INVOKABLE QVariantMap mediaLayersSnap(const QVariant &list);
    Q_INVOKABLE double fillCueFromMedia(int qi, const QVariant &list, bool adjustLen,
                                        bool noAsk = false);
    Q_INVOKABLE bool fromBinAirPrep(const QJSValue &again, bool noAsk);
    Q_INVOKABLE void fromBinToAir(bool toAir, int i);
    Q_INVOKABLE int appendEmptyCue(const QString &nm = QString());

    // Thumbnail of a canvas size (320 wide, the height by the aspect, halves up, at least 1).
    static QSize thumbSizeFor(double compW, double compH);
    // A crew note as stored: runs of line breaks and tabs as one space, trimmed, at most 30.
    static QString cleanNote(const QString &s);

signals:
    void ownersChanged();
    void curCueChanged();
    void selCueChanged();
    void cueMultiSelChanged();
    void cueAnchorChanged();
    void cueRowRevChanged();
    void dragChanged();
    void derivedChanged();
    void cueTabsChanged();
    void viewTabChanged();

private slots:
    void touchDerived();
    void rewire();

private:
    using Continuation = std::function<void()>;

    QObject *history() const;
    QObject *onair() const;
    QObject *tline() const;
    QObject *project() const;
    CueMedia &media();

    int rowCount() const;
    bool isRow(int i) const { return i >= 0 && i < rowCount(); }
    QVariantMap row(int i) const;
    QJsonObject rowJson(int i) const;
    QJsonValue fieldJson(int i, const QString &field) const;
    void setField(int i, const QString &field, const QVariant &value);
    int layerCount() const;
    QJsonArray editorLayers() const;
    QString editorMarkersText() const;
    QJsonArray mediaItems(const QVariant &list, bool sorted) const;

    void pushCueHistory(const QString &key = QString());
    void pushLayerHistory();
    bool suspendHistory(bool on); // answers the previous state
    void schedulePrecache();
    void bumpProgRev();
    void bumpCueRowRev();
    void bumpTl(const char *rev);
    void selectLayerInTl(int i);
    void showEdited();
    void clearHistoryStacks();

    // Rewrites every position held outside the rows and every row's nextCue.
    void remapPositions(const std::function<int(int)> &map, bool includeCurSel);
    void remapNextCue(const std::function<int(int)> &map);
    void insertRowAt(int at, const QVariantMap &src);
    void removeRowNoStep(int i);

    int tabIndexOfText(const QString &tid) const;
    bool orphanWork() const;
    bool inEdit() const;
    bool showLocked() const;
    bool onAirIs(int i) const;
    int airDeck() const;
    bool askOpen() const;
    // Arms the unsaved-work question; the follow-up runs the operation again without asking.
    void tlAskArm(const QString &reason, Continuation followUp);
    QJSValue continuationValue(Continuation followUp);
    void logLine(const QString &line) const;

    QString cueLabel(int i) const;
    QJsonObject freshLayer(int number, const QJsonObject &item, double *dur);
    void autoThumbFromLayers(int i, const QJsonArray &layers, bool editor);
    QString thumbOfLayer(const QJsonObject &layer);
    bool layersHaveMedia(const QJsonArray &layers) const;
    bool isThumbLayer(const QJsonObject &layer) const;
    void setEditorDuration(double dur, bool autoOn);

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_layersModel;
    QPointer<QObject> m_layerCues;
    QPointer<QObject> m_editRules;
    QPointer<QObject> m_mediaModel;

    int m_curCue = -1;
    int m_selCue = -1;
    QList<int> m_cueMultiSel;
    int m_cueAnchor = -1;
    int m_cueRowRev = 0;
    int m_dragCueFrom = -1;
    int m_dragCueTo = -1;
    double m_dragGrabH = 60;
    double m_dragCueSceneX = 0;
    double m_dragCueSceneY = 0;
    QVariantList m_cueTabs;
    QString m_viewTab;

    std::shared_ptr<CueMedia> m_media;
    std::function<QString()> m_idSource;
    QList<QMetaObject::Connection> m_watches;
};
