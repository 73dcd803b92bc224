#pragma once

#include "core/qmltypes.h"
#include "qml/onairrules.h"
#include "qml/serviceonairsink.h"
#include "qml/steptimer.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class StepClock;

// The two program decks and what is on air: GO, cuts and transitions, the deck clocks and cue
// ends, timecode chase, prewarming, program mode with the view transport, and the console's
// control of the air layers. Reached by the documents as `cue.onair`. GUI thread only.
class OnAirLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win READ win WRITE setWin NOTIFY neighboursChanged)
    Q_PROPERTY(QObject *cue READ cue WRITE setCue NOTIFY neighboursChanged)
    Q_PROPERTY(QObject *layersModel READ layersModel WRITE setLayersModel NOTIFY neighboursChanged)
    Q_PROPERTY(QObject *layerCues READ layerCues WRITE setLayerCues NOTIFY neighboursChanged)
    Q_PROPERTY(QObject *editRules READ editRules WRITE setEditRules NOTIFY neighboursChanged)
    Q_PROPERTY(QObject *tlineLogic READ tlineLogic WRITE setTlineLogic NOTIFY neighboursChanged)
    Q_PROPERTY(QObject *engine READ engine WRITE setEngine NOTIFY neighboursChanged)

    Q_PROPERTY(QVariantList deck0L READ deck0L WRITE setDeck0L NOTIFY deck0Changed)
    Q_PROPERTY(double deck0Ph READ deck0Ph WRITE setDeck0Ph NOTIFY deck0Changed)
    Q_PROPERTY(double deck0Len READ deck0Len WRITE setDeck0Len NOTIFY deck0Changed)
    Q_PROPERTY(int deck0OnEnd READ deck0OnEnd WRITE setDeck0OnEnd NOTIFY deck0Changed)
    Q_PROPERTY(bool deck0Play READ deck0Play WRITE setDeck0Play NOTIFY deck0Changed)
    Q_PROPERTY(int deck0NextCue READ deck0NextCue WRITE setDeck0NextCue NOTIFY deck0Changed)
    Q_PROPERTY(double deck0Wall READ deck0Wall WRITE setDeck0Wall NOTIFY deck0Changed)
    Q_PROPERTY(int deck0Epoch READ deck0Epoch WRITE setDeck0Epoch NOTIFY deck0Changed)
    Q_PROPERTY(QVariantList deck1L READ deck1L WRITE setDeck1L NOTIFY deck1Changed)
    Q_PROPERTY(double deck1Ph READ deck1Ph WRITE setDeck1Ph NOTIFY deck1Changed)
    Q_PROPERTY(double deck1Len READ deck1Len WRITE setDeck1Len NOTIFY deck1Changed)
    Q_PROPERTY(int deck1OnEnd READ deck1OnEnd WRITE setDeck1OnEnd NOTIFY deck1Changed)
    Q_PROPERTY(bool deck1Play READ deck1Play WRITE setDeck1Play NOTIFY deck1Changed)
    Q_PROPERTY(int deck1NextCue READ deck1NextCue WRITE setDeck1NextCue NOTIFY deck1Changed)
    Q_PROPERTY(double deck1Wall READ deck1Wall WRITE setDeck1Wall NOTIFY deck1Changed)
    Q_PROPERTY(int deck1Epoch READ deck1Epoch WRITE setDeck1Epoch NOTIFY deck1Changed)

    Q_PROPERTY(int live READ live WRITE setLive NOTIFY liveChanged)
    Q_PROPERTY(int incoming READ incoming WRITE setIncoming NOTIFY transitionChanged)
    Q_PROPERTY(
        bool transitioning READ transitioning WRITE setTransitioning NOTIFY transitionChanged)
    Q_PROPERTY(double xfade READ xfade WRITE setXfade NOTIFY transitionChanged)
    Q_PROPERTY(int transKind READ transKind WRITE setTransKind NOTIFY transitionChanged)
    Q_PROPERTY(double transSoft READ transSoft WRITE setTransSoft NOTIFY transitionChanged)
    Q_PROPERTY(int progLayerCue READ progLayerCue WRITE setProgLayerCue NOTIFY progLayerCueChanged)
    Q_PROPERTY(int airGen READ airGen WRITE setAirGen NOTIFY airGenChanged)
    Q_PROPERTY(int progRev READ progRev WRITE setProgRev NOTIFY progRevChanged)
    Q_PROPERTY(bool goAutoNext READ goAutoNext WRITE setGoAutoNext NOTIFY goAutoNextChanged)
    Q_PROPERTY(int progLive READ progLive WRITE setProgLive NOTIFY progLiveChanged)
    Q_PROPERTY(QVariantList precacheCues READ precacheCues NOTIFY precacheCuesChanged)
    Q_PROPERTY(double phView READ phView NOTIFY phViewChanged)

    Q_PROPERTY(QVariantMap progAComp READ progAComp NOTIFY compChanged)
    Q_PROPERTY(QVariantMap progBComp READ progBComp NOTIFY compChanged)
    Q_PROPERTY(QVariantMap editComp READ editComp NOTIFY editCompChanged)
    Q_PROPERTY(QVariantList mkStripModel READ mkStripModel NOTIFY mkStripModelChanged)

    Q_PROPERTY(StepTimer *precacheTimerObj READ precacheTimerObj CONSTANT)
    Q_PROPERTY(StepTimer *xfadeTimer READ xfadeTimer CONSTANT)
    Q_PROPERTY(StepTimer *xfadeDelayTimer READ xfadeDelayTimer CONSTANT)
    Q_PROPERTY(StepTimer *deckTicker READ deckTicker CONSTANT)
    Q_PROPERTY(double xfadeDuration READ xfadeDuration NOTIFY transitionChanged)

public:
    explicit OnAirLogic(QObject *parent = nullptr);
    ~OnAirLogic() override;

    // Tests hand their own sink and clock; null returns to the services and the steady clock.
    void setSink(OnAirSink *sink);
    void useClock(StepClock *clock);

    QObject *win() const { return m_win; }
    void setWin(QObject *w);
    QObject *cue() const { return m_cue; }
    void setCue(QObject *c);
    QObject *layersModel() const { return m_layersModel; }
    void setLayersModel(QObject *m);
    QObject *layerCues() const { return m_layerCues; }
    void setLayerCues(QObject *m);
    QObject *editRules() const { return m_editRules; }
    void setEditRules(QObject *r);
    QObject *tlineLogic() const { return m_tline; }
    void setTlineLogic(QObject *t);
    QObject *engine() const { return m_engine; }
    void setEngine(QObject *e);

    QVariantList deck0L() const { return m_deck[0].layers; }
    void setDeck0L(const QVariantList &v) { setDeckL(0, v); }
    double deck0Ph() const { return m_deck[0].ph; }
    void setDeck0Ph(double v) { setDeckPh(0, v); }
    double deck0Len() const { return m_deck[0].len; }
    void setDeck0Len(double v) { setDeckLen(0, v); }
    int deck0OnEnd() const { return m_deck[0].onEnd; }
    void setDeck0OnEnd(int v) { setDeckOnEnd(0, v); }
    bool deck0Play() const { return m_deck[0].play; }
    void setDeck0Play(bool v) { setDeckPlay(0, v); }
    int deck0NextCue() const { return m_deck[0].nextCue; }
    void setDeck0NextCue(int v) { setDeckNextCue(0, v); }
    double deck0Wall() const { return m_deck[0].wall; }
    void setDeck0Wall(double v) { setDeckWall(0, v); }
    int deck0Epoch() const { return m_deck[0].epoch; }
    void setDeck0Epoch(int v) { setDeckEpoch(0, v); }
    QVariantList deck1L() const { return m_deck[1].layers; }
    void setDeck1L(const QVariantList &v) { setDeckL(1, v); }
    double deck1Ph() const { return m_deck[1].ph; }
    void setDeck1Ph(double v) { setDeckPh(1, v); }
    double deck1Len() const { return m_deck[1].len; }
    void setDeck1Len(double v) { setDeckLen(1, v); }
    int deck1OnEnd() const { return m_deck[1].onEnd; }
    void setDeck1OnEnd(int v) { setDeckOnEnd(1, v); }
    bool deck1Play() const { return m_deck[1].play; }
    void setDeck1Play(bool v) { setDeckPlay(1, v); }
    int deck1NextCue() const { return m_deck[1].nextCue; }
    void setDeck1NextCue(int v) { setDeckNextCue(1, v); }
    double deck1Wall() const { return m_deck[1].wall; }
    void setDeck1Wall(double v) { setDeckWall(1, v); }
    int deck1Epoch() const { return m_deck[1].epoch; }
    void setDeck1Epoch(int v) { setDeckEpoch(1, v); }

    // The same by deck number (0 or 1; any other number reads deck 0's defaults).
    void setDeckL(int d, const QVariantList &v);
    void setDeckPh(int d, double v);
    void setDeckLen(int d, double v);
    void setDeckOnEnd(int d, int v);
    void setDeckPlay(int d, bool v);
    void setDeckNextCue(int d, int v);
    void setDeckWall(int d, double v);
    void setDeckEpoch(int d, int v);

    int live() const { return m_live; }
    void setLive(int v);
    int incoming() const { return m_incoming; }
    void setIncoming(int v);
    bool transitioning() const { return m_transitioning; }
    void setTransitioning(bool v);
    double xfade() const { return m_xfade; }
    void setXfade(double v);
    int transKind() const { return m_transKind; }
    void setTransKind(int v);
    double transSoft() const { return m_transSoft; }
    void setTransSoft(double v);
    int progLayerCue() const { return m_progLayerCue; }
    void setProgLayerCue(int v);
    int airGen() const { return m_airGen; }
    void setAirGen(int v);
    int progRev() const { return m_progRev; }
    void setProgRev(int v);
    bool goAutoNext() const { return m_goAutoNext; }
    void setGoAutoNext(bool v);
    int progLive() const { return m_progLive; }
    void setProgLive(int v);
    QVariantList precacheCues() const { return {m_precache[0], m_precache[1]}; }
    double phView() const { return m_phView.value; }
    double xfadeDuration() const { return m_xfadeDurationMs; }

    QVariantMap progAComp() const { return deckComp(0); }
    QVariantMap progBComp() const { return deckComp(1); }
    QVariantMap editComp() const;
    QVariantList mkStripModel() const { return viewMarkers(); }

    StepTimer *precacheTimerObj() const { return m_precacheTimer; }
    StepTimer *xfadeTimer() const { return m_xfadeTimer; }
    StepTimer *xfadeDelayTimer() const { return m_xfadeDelayTimer; }
    StepTimer *deckTicker() const { return m_deckTicker; }

    // Queries.
    Q_INVOKABLE int airDeck() const;
    Q_INVOKABLE bool airDeckPlaying() const;
    Q_INVOKABLE int cueNextOn(int from) const;
    Q_INVOKABLE int cuePrevOn(int from) const;
    Q_INVOKABLE int cueGoTarget() const;
    Q_INVOKABLE QVariantList cueTargets(int i) const;
    Q_INVOKABLE double deckAudioGain(int d) const;
    Q_INVOKABLE bool tcTransportLock() const;

    // GO, decks and transitions.
    Q_INVOKABLE void goManual(int i);
    Q_INVOKABLE void goCueLive(int i, const QVariant &startPos = QVariant());
    Q_INVOKABLE void loadDeck(int d, int cueIdx);
    Q_INVOKABLE void stopDeck(int d);
    Q_INVOKABLE void finishTransition();
    Q_INVOKABLE void bumpDeckEpoch(int d);
    Q_INVOKABLE void toggleDeckPause();
    Q_INVOKABLE void advanceDeck(int d);
    Q_INVOKABLE void tcFollow(double clock, bool advancing);
    Q_INVOKABLE bool airReloadFromCue();
    Q_INVOKABLE void cueSetSkip(int i);
    Q_INVOKABLE void cueSetColour(int i, const QVariant &c);
    Q_INVOKABLE void schedulePrecache();
    Q_INVOKABLE void pushGoPrecache();

    // Packing.
    Q_INVOKABLE QVariantMap compositeLayers(const QVariant &layers, double ph,
                                            const QVariant &master = QVariant()) const;
    Q_INVOKABLE QVariantList layersAsArray() const;

    // Program mode and the view transport.
    Q_INVOKABLE bool enterProgram(bool noAsk = false);
    Q_INVOKABLE void enterProgramNow();
    Q_INVOKABLE bool exitProgram();
    Q_INVOKABLE void takeToProgram();
    Q_INVOKABLE void editStashKeep();
    Q_INVOKABLE bool editStashRestore();
    Q_INVOKABLE void loadArrayIntoLayers(const QVariant &arr, bool keepSel);
    Q_INVOKABLE bool viewPlaying() const;
    Q_INVOKABLE void setViewPlaying(bool b);
    Q_INVOKABLE double viewPh() const;
    Q_INVOKABLE void setViewPh(double v);
    Q_INVOKABLE double progViewLen() const;
    Q_INVOKABLE double viewLen() const;
    Q_INVOKABLE void setViewLen(double v);
    Q_INVOKABLE QVariantList viewMarkers() const;
    Q_INVOKABLE void phViewTick(double ft);

    // Console control of the air layers.
    Q_INVOKABLE void airConsoleAct(const QString &act, const QVariant &arg, int type, double val);
    Q_INVOKABLE bool airLayerPatch(int li, const QVariantMap &patch,
                                   const QVariant &fxIdx = QVariant(),
                                   const QVariant &fxKey = QVariant());

signals:
    void neighboursChanged();
    void deck0Changed();
    void deck1Changed();
    void liveChanged();
    void transitionChanged();
    void progLayerCueChanged();
    void airGenChanged();
    void progRevChanged();
    void goAutoNextChanged();
    void progLiveChanged();
    void precacheCuesChanged();
    void phViewChanged();
    void compChanged();
    void editCompChanged();
    void mkStripModelChanged();

private:
    struct Deck {
        QVariantList layers;
        double ph = 0;
        double len = 30;
        int onEnd = 1;
        bool play = false;
        int nextCue = -1;
        double wall = 0;
        int epoch = 0;
    };

    OnAirSink &sink() const;
    double nowMs() const;
    void deckChanged(int d);
    void updateTicker();
    void startXfade();
    void xfadeTick();
    void stopAtEnd(int d, bool still);
    void ledsDirty() const;
    void pushAirNow() const;
    void bumpProgRev() { setProgRev(m_progRev + 1); }
    void watchNeighbours();

private slots:
    void onLayRev();
    void onCompInputs();
    void onEditCompInputs();
    void onMarkerInputs();
    void onNeighbourSwap();

private:
    // Neighbours.
    QObject *cuelist() const;
    QObject *tline() const;
    QObject *winObj(const char *name) const;
    bool engineThread() const;
    double fpsDt() const;
    double showSpeed() const;
    double videoMaster() const;
    bool editMode() const;
    void logShow(const QString &what, const QString &detail) const;
    QString cueLabel(int i) const;
    bool isRow(int i) const;
    int rowCount() const;
    QVariantMap cueRow(int i) const;
    QString tabOf(int i) const;
    QVariantList editorLayers() const;
    QVariantMap deckComp(int d) const;
    QVariant tcs(const char *name) const;
    void refuse(const QString &why) const;

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_layersModel;
    QPointer<QObject> m_layerCues;
    QPointer<QObject> m_editRules;
    QPointer<QObject> m_tline;
    QPointer<QObject> m_engine;
    QList<QMetaObject::Connection> m_watch;

    // Found on first use: the engine singleton exists once the documents have an engine.
    mutable ServiceOnAirSink m_services;
    OnAirSink *m_testSink = nullptr;
    QPointer<StepClock> m_clock;

    Deck m_deck[2];
    int m_live = 0;
    int m_incoming = 0;
    bool m_transitioning = false;
    double m_xfade = 0;
    int m_transKind = 1;
    double m_transSoft = 0.08;
    int m_progLayerCue = -1;
    int m_airGen = 0;
    int m_progRev = 0;
    bool m_goAutoNext = false;
    int m_progLive = -1;
    int m_precache[2] = {-1, -1};
    OnAirRules::PhView m_phView;
    double m_xfadeDurationMs = 1000;
    double m_xfadeLastMs = 0;
    int m_chaseLastTarget = -2;
    bool m_chaseLastInWin = false;
    bool m_chasePrevAdv = false;

    StepTimer *m_precacheTimer;
    StepTimer *m_xfadeTimer;
    StepTimer *m_xfadeDelayTimer;
    StepTimer *m_deckTicker;
};
