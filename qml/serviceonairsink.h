#pragma once

#include "engine/compositorengine.h"
#include "qml/onairsink.h"

#include <QPointer>

// The on-air logic's calls into the running compositor; without one, positions and epochs read
// as "not started" and commands go nowhere.
class ServiceOnAirSink : public OnAirSink
{
public:
    void setEngine(CompositorEngine *engine) { m_engine = engine; }
    CompositorEngine *engine() const { return m_engine; }

    void setDeckLayers(int which, const QVariantList &layers) override;
    void setDeckStartAt(const QString &key, double atMs) override;
    double deckPos(const QString &key) const override;
    int deckEpoch(const QString &key) const override;
    void setPrewarm(int slot, const QString &deckKey, const QList<double> &packed,
                    const QStringList &srcs) override;
    void editorTouched() override;
    double steadyNowMs() const override;

private:
    QPointer<CompositorEngine> m_engine;
};
