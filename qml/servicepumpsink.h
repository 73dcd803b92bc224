#pragma once

#include "engine/compositorengine.h"
#include "outputs/outputpresenter.h"
#include "qml/pumpsink.h"

#include <QPointer>

// The pump's calls into the running services; a missing service takes no calls.
class ServicePumpSink : public PumpSink
{
public:
    void setEngine(CompositorEngine *engine) { m_engine = engine; }
    void setPresenter(OutputPresenter *presenter) { m_presenter = presenter; }

    void start(int fps, int w, int h) override;
    void stop() override;
    void setFps(int fps) override;
    void setSize(int w, int h) override;
    void setAudioXfMix(bool on) override;
    void setActive(bool active) override;
    void tickDeck(const DeckTick &deck) override;
    void setMix(const PumpMix &mix) override;
    void setShowTc(double sec, bool on, int fps) override;
    void setPresenterFps(int fps) override;
    void setPresenterBusy(bool busy) override;

private:
    QPointer<CompositorEngine> m_engine;
    QPointer<OutputPresenter> m_presenter;
};
