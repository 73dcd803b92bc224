#pragma once

#include "core/qmltypes.h"
#include "qml/decktick.h"
#include "qml/pumpinputs.h"
#include "qml/pumpmix.h"
#include "qml/servicepumpsink.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

// The main window's engine pump: the project rate and composition size, the tick that feeds
// the compositor once per frame period, the two repaint clocks of the engine views, the loading
// state that quiets outputs, and the choice between the offscreen engine and the interface as
// the producer of the program. GUI thread only.
class EnginePump : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *engine READ engine WRITE setEngine NOTIFY servicesChanged)
    Q_PROPERTY(QObject *presenter READ presenter WRITE setPresenter NOTIFY servicesChanged)
    Q_PROPERTY(double projectFps READ projectFps WRITE setProjectFpsRaw NOTIFY projectFpsChanged)
    Q_PROPERTY(int fpsMs READ fpsMs NOTIFY projectFpsChanged)
    Q_PROPERTY(double fpsDt READ fpsDt NOTIFY projectFpsChanged)
    Q_PROPERTY(int compW READ compW WRITE setCompW NOTIFY compSizeChanged)
    Q_PROPERTY(int compH READ compH WRITE setCompH NOTIFY compSizeChanged)
    Q_PROPERTY(bool engineThread READ engineThread WRITE setEngineThread NOTIFY engineThreadChanged)
    Q_PROPERTY(bool audioXfMix READ audioXfMix WRITE setAudioXfMix NOTIFY audioXfMixChanged)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(QVariant loadPendingOpen READ loadPendingOpen WRITE setLoadPendingOpen NOTIFY
                   loadPendingOpenChanged)
    Q_PROPERTY(bool presenterBusy READ presenterBusy NOTIFY presenterBusyChanged)
    Q_PROPERTY(double pumpTick READ pumpTick NOTIFY pumpTickChanged)
    Q_PROPERTY(double pumpTickFast READ pumpTickFast NOTIFY pumpTickFastChanged)
    Q_PROPERTY(int pumpVs READ pumpVs NOTIFY pumpTickFastChanged)

public:
    static constexpr double minFps = 1.0;
    static constexpr double maxFps = 240.0;
    static constexpr int minCompSide = 16;

    explicit EnginePump(QObject *parent = nullptr);
    ~EnginePump() override;

    // The rules, as plain functions.
    static int frameMsFor(double fps);
    static int rateFor(double fps);
    static double clampFps(double fps);
    static int compSideFor(double side);
    // Compositor end mode of a deck's end action: Loop 0, Black 2, everything else holds (1).
    static int endModeFor(int onEnd);
    static int srcSelFor(int deck, int mirrorDeck);
    static DeckTick deckTickFor(const PumpInputs &in, int deck);
    static PumpMix mixFor(const PumpInputs &in);
    // Displayed frames per pumpTick step: display rate over project rate, nearest whole, >= 1.
    static int framesPerTick(double smoothFrameSec, int fpsMs);

    // Tests hand their own sink; null returns to the services.
    void setSink(PumpSink *sink);

    QObject *engine() const;
    void setEngine(QObject *engine);
    QObject *presenter() const;
    void setPresenter(QObject *presenter);

    double projectFps() const { return m_projectFps; }
    void setProjectFpsRaw(double fps);
    int fpsMs() const { return frameMsFor(m_projectFps); }
    double fpsDt() const { return 1.0 / (m_projectFps > 0 ? m_projectFps : minFps); }
    int compW() const { return m_compW; }
    void setCompW(int w);
    int compH() const { return m_compH; }
    void setCompH(int h);
    bool engineThread() const { return m_engineThread; }
    void setEngineThread(bool on);
    bool audioXfMix() const { return m_audioXfMix; }
    void setAudioXfMix(bool on);
    bool loading() const { return m_loading; }
    void setLoading(bool on);
    QVariant loadPendingOpen() const { return m_loadPendingOpen; }
    void setLoadPendingOpen(const QVariant &v);
    bool presenterBusy() const { return m_presenterBusy; }
    double pumpTick() const { return m_pumpTick; }
    double pumpTickFast() const { return m_pumpTickFast; }
    int pumpVs() const { return m_pumpVs; }

    Q_INVOKABLE void setProjectFps(double fps);
    Q_INVOKABLE void setCompSize(double w, double h);
    // One engine pump tick with the show's state (keys of PumpInputs). Does nothing in
    // interface-producer mode.
    Q_INVOKABLE void tick(const QVariantMap &state);
    void tick(const PumpInputs &in);
    // One displayed frame: advances the repaint clocks unless a show is loading.
    Q_INVOKABLE void frame(double smoothFrameSec);
    // Takes the pending reopen flags and clears them (the presenter is then told it is free).
    Q_INVOKABLE QVariant takeLoadPendingOpen();

signals:
    void servicesChanged();
    void projectFpsChanged();
    void compSizeChanged();
    void engineThreadChanged();
    void audioXfMixChanged();
    void loadingChanged();
    void loadPendingOpenChanged();
    void presenterBusyChanged();
    void pumpTickChanged();
    void pumpTickFastChanged();

private:
    PumpSink &sink();
    void updatePresenterBusy();

    ServicePumpSink m_services;
    PumpSink *m_testSink = nullptr;
    QPointer<QObject> m_engine;
    QPointer<QObject> m_presenter;
    double m_projectFps = 25.0;
    int m_compW = 1920;
    int m_compH = 1080;
    bool m_engineThread = true;
    bool m_audioXfMix = true;
    bool m_loading = false;
    QVariant m_loadPendingOpen;
    bool m_presenterBusy = false;
    double m_pumpTick = 0;
    double m_pumpTickFast = 0;
    int m_pumpVs = 0;
};
