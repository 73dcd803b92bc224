#include "qml/serviceonairsink.h"

#include <chrono>

void ServiceOnAirSink::setDeckLayers(int which, const QVariantList &layers)
{
    if (m_engine)
        m_engine->setDeckLayers(which, layers);
}

void ServiceOnAirSink::setDeckStartAt(const QString &key, double atMs)
{
    if (m_engine)
        m_engine->setDeckStartAt(key, atMs);
}

double ServiceOnAirSink::deckPos(const QString &key) const
{
    return m_engine ? m_engine->deckPos(key) : -1.0;
}

int ServiceOnAirSink::deckEpoch(const QString &key) const
{
    return m_engine ? m_engine->deckEpoch(key) : -1;
}

void ServiceOnAirSink::setPrewarm(int slot, const QString &deckKey, const QList<double> &packed,
                                  const QStringList &srcs)
{
    if (m_engine)
        m_engine->setPrewarm(slot, deckKey, packed, srcs);
}

void ServiceOnAirSink::editorTouched()
{
    if (m_engine)
        m_engine->editorTouched();
}

double ServiceOnAirSink::steadyNowMs() const
{
    // The clock the compositor compares deck start times with.
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
