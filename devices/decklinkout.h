#pragma once

#include "core/qmltypes.h"
#include "devices/outputslotloop.h"
#include "devices/sdiproblems.h"
#include "devices/sdiworkers.h"

#include <QObject>
#include <QString>
#include <QVariantList>

// Sends outputs of the show to the SDI connectors of DeckLink cards. Each output whose device is
// "sdi" has a worker thread with a device of its own that converts the output's picture "out|N"
// to UYVY and hands it to the card in the standard mode nearest its size and rate. A failed
// worker is kept for 5 s before identical calls start it again; trouble is reported per output
// in `problems` (compact JSON, output index -> sentence). setOut and stopFrom stop workers
// synchronously, on the GUI thread.
class DeckLinkOut : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString problems READ problems NOTIFY problemsChanged)

public:
    static constexpr qint64 kHoldMs = 5000;

    explicit DeckLinkOut(QObject *parent = nullptr);
    ~DeckLinkOut() override;

    Q_INVOKABLE void setOut(int i, bool on, int dev, int w, int h, int fps);
    Q_INVOKABLE void stopFrom(int firstIdx);
    // The output-capable cards: {"name": display name + " [SDI]", "id": their count before it}.
    Q_INVOKABLE QVariantList listOutputs();
    QString problems() const { return m_problems.text(); }

    // Tests: the clocks of the hold time (wall ms) and of the workers' pacing (steady ms), the
    // counts of pictures seen and sent, and the registered workers (index -> failed).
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
