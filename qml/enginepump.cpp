#include "qml/enginepump.h"

#include "engine/compositorengine.h"
#include "outputs/outputpresenter.h"
#include "qml/jsconvert.h"

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(EnginePump);

EnginePump::EnginePump(QObject *parent) : QObject(parent) {}

EnginePump::~EnginePump() = default;

int EnginePump::frameMsFor(double fps)
{
    // A rate that is not a positive number would give no period at all: treat it as the slowest.
    if (!(fps > 0) || !std::isfinite(fps))
        return 1000;
    return std::max(1, static_cast<int>(std::lround(1000.0 / fps)));
}

int EnginePump::rateFor(double fps)
{
    return std::isfinite(fps) ? static_cast<int>(std::lround(fps)) : 0;
}

double EnginePump::clampFps(double fps)
{
    if (std::isnan(fps))
        return minFps;
    return std::clamp(fps, minFps, maxFps);
}

int EnginePump::compSideFor(double side)
{
    if (!std::isfinite(side))
        return minCompSide;
    return std::max(minCompSide, static_cast<int>(std::lround(side)));
}

int EnginePump::endModeFor(int onEnd)
{
    switch (onEnd) {
    case 1:
        return 0; // Loop
    case 2:
        return 2; // Black
    default:
        return 1; // Still, Next and to a cue hold the last frame in the engine
    }
}

int EnginePump::srcSelFor(int deck, int mirrorDeck)
{
    return mirrorDeck == deck ? 2 : deck;
}

DeckTick EnginePump::deckTickFor(const PumpInputs &in, int deck)
{
    const PumpInputs::Deck &d = in.decks[deck];
    DeckTick t;
    t.key = deck == 0 ? QStringLiteral("progA") : QStringLiteral("progB");
    t.srcSel = srcSelFor(deck, in.mirrorDeck);
    t.ph = d.ph;
    t.play = d.play;
    t.master = in.videoMaster;
    t.len = d.len;
    t.loopEnd = d.onEnd == 1;
    t.epoch = d.epoch;
    t.endMode = endModeFor(d.onEnd);
    return t;
}

PumpMix EnginePump::mixFor(const PumpInputs &in)
{
    PumpMix mix;
    mix.wipe = in.transitioning && in.transKind == 2 ? 1 : 0;
    const auto alpha = [&](int deck) {
        if (in.transitioning)
            return in.incoming == deck ? (mix.wipe ? 1.0 : in.xfade) : 1.0;
        return in.live == deck ? 1.0 : 0.0;
    };
    mix.alphaA = alpha(0);
    mix.alphaB = alpha(1);
    mix.topB = in.transitioning ? in.incoming == 1 : in.live == 1;
    mix.prog = in.xfade;
    mix.soft = in.transSoft;
    return mix;
}

int EnginePump::framesPerTick(double smoothFrameSec, int fpsMs)
{
    const double vsMs = smoothFrameSec > 0 ? smoothFrameSec * 1000.0 : fpsMs;
    const double n = JsConvert::round(fpsMs / vsMs);
    return n >= 1 ? static_cast<int>(std::min(n, 1e6)) : 1;
}

void EnginePump::setSink(PumpSink *sink)
{
    m_testSink = sink;
}

PumpSink &EnginePump::sink()
{
    return m_testSink ? *m_testSink : m_services;
}

QObject *EnginePump::engine() const
{
    return m_engine;
}

void EnginePump::setEngine(QObject *engine)
{
    if (m_engine == engine)
        return;
    m_engine = engine;
    m_services.setEngine(qobject_cast<CompositorEngine *>(engine));
    emit servicesChanged();
}

QObject *EnginePump::presenter() const
{
    return m_presenter;
}

void EnginePump::setPresenter(QObject *presenter)
{
    if (m_presenter == presenter)
        return;
    m_presenter = presenter;
    m_services.setPresenter(qobject_cast<OutputPresenter *>(presenter));
    emit servicesChanged();
}

void EnginePump::setProjectFpsRaw(double fps)
{
    if (fps == m_projectFps)
        return;
    m_projectFps = fps;
    emit projectFpsChanged();
    if (m_engineThread)
        sink().setFps(rateFor(m_projectFps));
}

void EnginePump::setProjectFps(double fps)
{
    setProjectFpsRaw(clampFps(fps));
}

void EnginePump::setCompW(int w)
{
    if (w == m_compW)
        return;
    m_compW = w;
    emit compSizeChanged();
    if (m_engineThread)
        sink().setSize(m_compW, m_compH);
}

void EnginePump::setCompH(int h)
{
    if (h == m_compH)
        return;
    m_compH = h;
    emit compSizeChanged();
    if (m_engineThread)
        sink().setSize(m_compW, m_compH);
}

void EnginePump::setCompSize(double w, double h)
{
    const int nw = compSideFor(w);
    const int nh = compSideFor(h);
    if (nw == m_compW && nh == m_compH)
        return;
    m_compW = nw;
    m_compH = nh;
    emit compSizeChanged();
    if (m_engineThread)
        sink().setSize(m_compW, m_compH);
}

void EnginePump::setEngineThread(bool on)
{
    if (on == m_engineThread)
        return;
    m_engineThread = on;
    if (on) {
        sink().start(rateFor(m_projectFps), m_compW, m_compH);
        emit engineThreadChanged();
        return;
    }
    sink().stop();
    // The window closes its open outputs on this signal: nothing is left for them to present.
    emit engineThreadChanged();
    qInfo("[engine] OFF - native outputs closed (no source left for present)");
}

void EnginePump::setAudioXfMix(bool on)
{
    if (on == m_audioXfMix)
        return;
    m_audioXfMix = on;
    emit audioXfMixChanged();
    sink().setAudioXfMix(on);
}

void EnginePump::setLoading(bool on)
{
    if (on == m_loading)
        return;
    m_loading = on;
    emit loadingChanged();
    updatePresenterBusy();
}

void EnginePump::setLoadPendingOpen(const QVariant &v)
{
    const QVariant next = JsConvert::isNone(v) ? QVariant() : v;
    if (JsConvert::isNone(next) && JsConvert::isNone(m_loadPendingOpen))
        return;
    m_loadPendingOpen = next;
    emit loadPendingOpenChanged();
    updatePresenterBusy();
}

QVariant EnginePump::takeLoadPendingOpen()
{
    const QVariant taken = m_loadPendingOpen;
    setLoadPendingOpen(QVariant());
    return taken;
}

void EnginePump::updatePresenterBusy()
{
    const bool busy = m_loading || !JsConvert::isNone(m_loadPendingOpen);
    if (busy == m_presenterBusy)
        return;
    m_presenterBusy = busy;
    emit presenterBusyChanged();
    sink().setPresenterBusy(busy);
}

void EnginePump::tick(const QVariantMap &state)
{
    tick(PumpInputs::fromMap(state));
}

void EnginePump::tick(const PumpInputs &in)
{
    if (!m_engineThread)
        return;
    const int rate = rateFor(m_projectFps);
    PumpSink &s = sink();
    s.start(rate, m_compW, m_compH);
    s.setActive(in.active);
    s.tickDeck(deckTickFor(in, 0));
    s.tickDeck(deckTickFor(in, 1));
    s.setMix(mixFor(in));
    s.setShowTc(in.showClock, in.clockOn, rate);
    s.setPresenterFps(rate);
}

void EnginePump::frame(double smoothFrameSec)
{
    if (m_loading)
        return;
    m_pumpTickFast += 1;
    const int n = framesPerTick(smoothFrameSec, fpsMs());
    m_pumpVs += 1;
    const bool step = m_pumpVs >= n;
    if (step) {
        m_pumpVs = 0;
        m_pumpTick += 1;
    }
    emit pumpTickFastChanged();
    if (step)
        emit pumpTickChanged();
}
