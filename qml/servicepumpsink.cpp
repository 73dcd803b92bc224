#include "qml/servicepumpsink.h"

void ServicePumpSink::start(int fps, int w, int h)
{
    if (m_engine)
        m_engine->start(fps, w, h);
}

void ServicePumpSink::stop()
{
    if (m_engine)
        m_engine->stop();
}

void ServicePumpSink::setFps(int fps)
{
    if (m_engine)
        m_engine->setFps(fps);
}

void ServicePumpSink::setSize(int w, int h)
{
    if (m_engine)
        m_engine->setSize(w, h);
}

void ServicePumpSink::setAudioXfMix(bool on)
{
    if (m_engine)
        m_engine->setAudioXfMix(on);
}

void ServicePumpSink::setActive(bool active)
{
    if (m_engine)
        m_engine->setActive(active);
}

void ServicePumpSink::tickDeck(const DeckTick &d)
{
    if (m_engine)
        m_engine->tickDeck(d.key, d.srcSel, d.ph, d.play, d.master, d.len, d.loopEnd, d.epoch,
                           d.endMode);
}

void ServicePumpSink::setMix(const PumpMix &mix)
{
    if (m_engine)
        m_engine->setMix(mix.alphaA, mix.alphaB, mix.topB, mix.wipe, mix.prog, mix.soft);
}

void ServicePumpSink::setShowTc(double sec, bool on, int fps)
{
    if (m_engine)
        m_engine->setShowTc(sec, on, fps);
}

void ServicePumpSink::setPresenterFps(int fps)
{
    if (m_presenter)
        m_presenter->setFps(fps);
}

void ServicePumpSink::setPresenterBusy(bool busy)
{
    if (m_presenter)
        m_presenter->setBusy(busy);
}
