#pragma once

#include "core/qmltypes.h"
#include "devices/outputslotloop.h"
#include "devices/sdiproblems.h"
#include "devices/sdiworkers.h"

#include <QObject>
#include <QString>
#include <QVariantList>

// Sends outputs of the show to SDI output 1 of AJA cards, the twin of DeckLinkOut: a worker
// thread per output whose device is "aja" converts the picture "out|N" to UYVY and writes it by
// DMA into two card frames in turn, paced by the card's vertical interrupt. No default size; a
// failed worker is kept for 3 s; setOut and stopFrom clear an output's problem.
class AjaOut : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString problems READ problems NOTIFY problemsChanged)
    Q_PROPERTY(bool supported READ supported CONSTANT)

public:
    static constexpr qint64 kHoldMs = 3000;

    explicit AjaOut(QObject *parent = nullptr);
    ~AjaOut() override;

    Q_INVOKABLE void setOut(int i, bool on, int dev, int w, int h, int fps);
    Q_INVOKABLE void stopFrom(int firstIdx);
    // The cards that can play out: {"name": display name, "id": their count before it}.
    Q_INVOKABLE QVariantList listOutputs();
    QString problems() const { return m_problems.text(); }
    bool supported() const { return true; }

    // Tests: as DeckLinkOut.
    void setClocksForTest(SdiWorkers::WallClock wall, OutputSlotLoop::Clock steady);
    const OutputCounters &counters() const { return m_state->counters; }
    std::map<int, bool> workers() { return m_workers.workers(); }

signals:
    void problemsChanged();

private:
    std::shared_ptr<OutputServiceState> m_state;
    SdiProblems m_problems;
    SdiWorkers m_workers;
};
