#pragma once

#include "core/qmltypes.h"
#include "devices/outputslotloop.h"
#include "devices/senderworkers.h"

#include <QObject>
#include <QString>

// Shares outputs of the show with other programs on this machine as Spout senders, one per output
// whose device is "spout", named as the interface passes it ("ZOMO · " and the output's name).
// Each output has a worker thread with a device of its own that hands the output's picture
// "out|N" to the Spout SDK at the output's rate, texture to texture, without a CPU copy. setOut
// and stopFrom run on the GUI thread and never wait for a device to close; failures are reported
// in the run log only.
class SpoutOut : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SpoutOut(QObject *parent = nullptr);
    ~SpoutOut() override;

    Q_INVOKABLE void setOut(int i, bool on, const QString &name, int fps);
    Q_INVOKABLE void stopFrom(int firstIdx);

    // Tests: the pacing clock of workers started from now on (steady milliseconds), the counts
    // of pictures seen and sent, and the registered workers (index -> ended).
    void setClockForTest(OutputSlotLoop::Clock clock) { m_state->setClock(std::move(clock)); }
    const OutputCounters &counters() const { return m_state->counters; }
    std::map<int, bool> workers() { return m_workers.workers(); }

private:
    std::shared_ptr<OutputServiceState> m_state;
    SenderWorkers m_workers;
};
