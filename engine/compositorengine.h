#pragma once

#include "engine/deckcommand.h"
#include "engine/deckfxentry.h"
#include "engine/decklayer.h"
#include "engine/effectop.h"
#include "engine/layeraudioslot.h"
#include "engine/routejob.h"
#include "engine/slicetable.h"
#include "engine/xfclip.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <thread>

struct EngineState;

// The values the render thread reads without a lock, written by the invokables.
struct CompositorValues {
    std::atomic<bool> running{false};
    std::atomic<bool> active{true};
    std::atomic<int> fps{50};
    std::atomic<int> width{1920};
    std::atomic<int> height{1080};
    std::atomic<double> alphaA{1.0};
    std::atomic<double> alphaB{0.0};
    std::atomic<bool> topB{true};
    std::atomic<int> mode{0};
    std::atomic<double> prog{0.0};
    std::atomic<double> soft{0.08};
    std::atomic<int> measuredFps{0};
    std::atomic<int> worstTickMs{0};
    std::atomic<double> globalSpeed{1.0};
    std::atomic<double> master{1.0};
};

// Ticks of the render thread lost to overruns, process-wide.
extern std::atomic<quint64> missedTickCount;
// Renders of the reduced program preview, process-wide.
extern std::atomic<quint64> smallPreviewRenders;

// The offscreen compositor as the interface drives it: a render thread that composes the two
// program decks, mixes them and publishes "prog" and "prog|pv" once per frame period.
class CompositorEngine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit CompositorEngine(QObject *parent = nullptr);
    ~CompositorEngine() override;

    Q_INVOKABLE void start(int fps, int w, int h);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void setFps(int fps);
    Q_INVOKABLE void setSize(int w, int h);
    Q_INVOKABLE void setActive(bool a);
    Q_INVOKABLE void setGlobalSpeed(double s);
    Q_INVOKABLE double globalSpeed() const;
    Q_INVOKABLE void setDiagLog(bool on);
    Q_INVOKABLE void setShowTc(double sec, bool on, int fps);

    Q_INVOKABLE void setDeck(const QString &key, const QList<double> &packed,
                             const QStringList &srcs, const QVariantList &fx, double playhead,
                             bool playing, double deckLen = 0, bool loopEnd = false,
                             int cmdEpoch = 0, int endMode = 0);
    Q_INVOKABLE void setMix(double alphaA, double alphaB, bool topB, int mode = 0, double prog = 0,
                            double soft = 0.08);
    Q_INVOKABLE void setDeckStartAt(const QString &key, double atMs);
    Q_INVOKABLE void setDeckFollow(const QString &key, bool on, double pos, double atMs);
    Q_INVOKABLE double deckPos(const QString &key) const;
    Q_INVOKABLE int deckEpoch(const QString &key) const;
    Q_INVOKABLE QVariantList deckPosStamped(const QString &key) const;
    Q_INVOKABLE QVariantMap deckFollowInfo(const QString &key) const;
    Q_INVOKABLE void setPrewarm(int slot, const QString &deckKey, const QList<double> &packed,
                                const QStringList &srcs);
    Q_INVOKABLE void setDeckLayers(int which, const QVariantList &layers);
    Q_INVOKABLE void tickDeck(const QString &dkey, int srcSel, double ph, bool play, double master,
                              double len, bool loopEnd, int epoch, int endMode);
    Q_INVOKABLE void setEditorModel(QObject *rowModel);
    Q_INVOKABLE void editorTouched();

    // Pure computations the interface asks of the compositor.
    Q_INVOKABLE QVariantMap composeDebug(int srcSel, double ph, double master);
    // The operations of an effect chain (JSON text) at ph, as the composer would build them for
    // a layer: off entries and text and countdown entries are left out. Empty until the effect
    // compiler is installed.
    Q_INVOKABLE QVariantList buildFxOps(const QString &fxJson, double ph);
    // The title records of an effect chain at ph: texts and countdowns (counting their
    // "duration" alone). Empty until the title records are installed.
    Q_INVOKABLE QVariantList buildFxTexts(const QString &fxJson, double ph);
    // As buildFxTexts, with countdowns over the given clip and the lyrics lines shown at ph
    // against the editor's layers.
    Q_INVOKABLE QVariantList buildClipTexts(const QString &fxJson, double ph, double clipStart,
                                            double clipLen);
    // The lyric line model of a lyrics effect's words text. Until it is installed: no lines, no
    // words, the words text unchanged and one empty style per new token.
    Q_INVOKABLE QVariantList lyricsLines(const QString &wordsJson) const;
    Q_INVOKABLE QVariantList lyricsWordList(const QString &wordsJson) const;
    Q_INVOKABLE QString lyricsSetStyles(const QString &wordsJson, const QVariantList &styles) const;
    Q_INVOKABLE QVariantList lyricsCarryStyles(const QStringList &oldTok, const QVariantList &oldSt,
                                               const QStringList &newTok) const;
    // The text-animation presets by name, and one preset's parameters and keys for a text card.
    Q_INVOKABLE QStringList textAnimPresetNames() const;
    Q_INVOKABLE QVariantList textAnimPresetParams(const QString &name) const;
    Q_INVOKABLE QVariantList composeAudioList(int srcSel, double ph, double gain);
    Q_INVOKABLE QVariantMap clipXfFrame(const QVariantList &clips, double ph);
    Q_INVOKABLE QVariantList clipXfOpacity(double opA, double opB, double k);
    Q_INVOKABLE QVariantMap clipXfLimits(const QVariantList &clips, int q);
    Q_INVOKABLE void setAudioXfMix(bool on);

    Q_INVOKABLE void setRoutes(const QStringList &srcs);
    Q_INVOKABLE void setRouteJobs(const QVariantList &jobs);
    Q_INVOKABLE void setSliceRects(const QVariantList &rects);
    Q_INVOKABLE void setScreenGroups(const QVariantList &groups);
    Q_INVOKABLE QVariantMap routeClipTimes() const;
    Q_INVOKABLE void setCullRegions(const QVariantList &regions);
    Q_INVOKABLE void setCullRole(int role);
    Q_INVOKABLE void setProxyRegions(const QVariantList &regions);
    Q_INVOKABLE void setSourceAlias(const QVariantMap &map);
    // ISF effects refused for their pass-buffer memory: the report and its change counter.
    Q_INVOKABLE int isfBudgetGen() const;
    Q_INVOKABLE QVariantMap isfBudgetReport() const;
    // The newest running person matte of an owner role (1 on air, 3 the editor's view): "active"
    // and "count", with "found", "lag", "stepMs", "inferMs", "w", "h" and "exact" when active.
    Q_INVOKABLE QVariantMap personMatteStatus(int role) const;

    Q_INVOKABLE int measuredFps() const;
    Q_INVOKABLE int takeWorstTickMs();
    Q_INVOKABLE int layersMinFps() const;
    Q_INVOKABLE int layersMaxFps() const;
    Q_INVOKABLE int layersHealthPct() const;
    Q_INVOKABLE int worstGapMs() const;
    Q_INVOKABLE int uploadMsPerSec() const;
    Q_INVOKABLE QVariantMap snapshotOutput(int index, int maxW, bool jpeg, int quality,
                                           bool stillOk = false);

    // Native side (render thread, tests, self-tests).
    CompositorValues &values() { return m_values; }
    // The typed form of setDeck: the deck's block and transport as records. The follow and
    // start-at parts of the deck's command stay as they are.
    void setDeckCommand(const QString &key, DeckCommand command);

    // The conversions between the interface's lists and maps and the engine's records, made
    // once, at the call.
    static EffectOp effectOpFromMap(const QVariantMap &map);
    static QVariantMap effectOpMap(const EffectOp &op);
    static DeckFxEntry deckFxEntryFromMap(const QVariantMap &map);
    static QVariantMap deckFxEntryMap(const DeckFxEntry &entry);
    // One entry per element; an element that is not a map reads as an empty entry.
    static QList<DeckFxEntry> deckFxEntriesFromMaps(const QVariantList &fx);
    // Regions from maps "x", "y", "w", "h" (missing keys 0), kept when w and h as single
    // precision are above 0.
    static QList<QRectF> cullRectsFromMaps(const QVariantList &regions);
    static QList<RouteJob> routeJobsFromMaps(const QVariantList &jobs);
    // One layer map read leniently: missing keys take the records' defaults, wrong types read
    // as 0, false or empty; "keys", "fx" and "clips" are JSON texts.
    static DeckLayer deckLayerFromMap(const QVariantMap &map);
    // Clip rows ("start", "len", "sourceIn", "speed" in percent, "loop", "xfL", "xfR", "xfNat").
    static QList<XfClip> xfClipsFromMaps(const QVariantList &clips);
    // Slices from maps "sid", "name", "x", "y", "w", "h" (what is no number reads as 0).
    static QList<SliceRect> sliceRectsFromMaps(const QVariantList &rects);
    // Screen groups from maps "gid", "members".
    static QList<ScreenGroup> screenGroupsFromMaps(const QVariantList &groups);
    static QVariantMap audioSlotMap(const LayerAudioSlot &slot);
    // Null before the first start.
    EngineState *state() const { return m_state.get(); }
    // True while a render thread exists that has not been joined.
    bool hasThread() const { return m_thread.joinable(); }

private:
    void joinThread();

    CompositorValues m_values;
    std::unique_ptr<EngineState> m_state;
    std::thread m_thread;
};
