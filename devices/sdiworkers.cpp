#include "devices/sdiworkers.h"

#include "devices/workerthreads.h"

#include <QDateTime>

#include <exception>

SdiWorkers::SdiWorkers(SdiRules rules, SdiProblems *problems, Body body)
    : m_rules(rules), m_problems(problems), m_body(std::move(body)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

SdiWorkers::~SdiWorkers()
{
    std::lock_guard lock(m_mutex);
    for (auto &[index, worker] : m_workers)
        stopSdiWorker(std::move(worker));
    m_workers.clear();
}

void SdiWorkers::setClockForTest(WallClock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock =
        clock ? std::move(clock) : WallClock([] { return QDateTime::currentMSecsSinceEpoch(); });
}

void SdiWorkers::stopSdiWorker(std::unique_ptr<SdiWorker> worker)
{
    worker->running.store(false);
    if (worker->thread.joinable())
        worker->thread.join();
}

void SdiWorkers::stopAndRemove(std::map<int, std::unique_ptr<SdiWorker>>::iterator it)
{
    const int index = it->first;
    const quint64 serial = it->second->serial;
    if (m_rules.clearOnCalls)
        m_problems->postClear(index);
    stopSdiWorker(std::move(it->second));
    m_workers.erase(it);
    // What the stopped worker posted on its way out is not the output's problem any more.
    if (m_rules.clearOnCalls)
        m_problems->retire(index, serial);
}

void SdiWorkers::setOut(int i, bool on, int dev, int w, int h, int fps)
{
    if (m_rules.defaultSize && (w <= 0 || h <= 0)) {
        w = 1920;
        h = 1080;
    }
    std::lock_guard lock(m_mutex);
    auto it = m_workers.find(i);
    if (!on) {
        if (it != m_workers.end())
            stopAndRemove(it);
        return;
    }
    if (fps <= 0)
        fps = 25;
    const qint64 now = m_clock();
    if (it != m_workers.end()) {
        const SdiWorker &old = *it->second;
        if (old.deviceIndex == dev && old.width == w && old.height == h && old.fps == fps &&
            (!old.failed.load() || now - old.startMs < m_rules.holdMs))
            return;
        stopAndRemove(it);
    }
    auto worker = std::make_unique<SdiWorker>();
    worker->index = i;
    worker->deviceIndex = dev;
    worker->width = w;
    worker->height = h;
    worker->fps = fps;
    worker->startMs = now;
    worker->serial = ++m_serial;
    worker->problems = m_problems;
    if (m_rules.clearOnCalls)
        m_problems->postClear(i);
    SdiWorker *record = worker.get();
    const char *tag = m_rules.tag;
    Body body = m_body;
    QString error;
    const bool started = startWorkerThread(
        record->thread,
        [record, tag, body] {
            try {
                body(*record);
            } catch (const std::exception &e) {
                qWarning("[%s %d] worker ended by an exception: %s", tag, record->index, e.what());
                record->failed.store(true);
            } catch (...) {
                qWarning("[%s %d] worker ended by an exception", tag, record->index);
                record->failed.store(true);
            }
        },
        &error);
    if (!started) {
        // Not registered: the next setOut that asks for this output starts it again.
        qWarning(
            "[%s %d] worker thread could not start (%s) - retried on the next change of outputs",
            tag, i, qUtf8Printable(error));
        return;
    }
    m_workers[i] = std::move(worker);
}

void SdiWorkers::stopFrom(int firstIdx)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_workers.lower_bound(firstIdx); it != m_workers.end();
         it = m_workers.lower_bound(firstIdx)) {
        const int index = it->first;
        const quint64 serial = it->second->serial;
        stopAndRemove(it);
        if (!m_rules.clearOnCalls)
            m_problems->retire(index, serial);
    }
    if (!m_rules.clearOnCalls)
        m_problems->removeFrom(firstIdx);
}

std::map<int, bool> SdiWorkers::workers()
{
    std::lock_guard lock(m_mutex);
    std::map<int, bool> out;
    for (const auto &[index, worker] : m_workers)
        out[index] = worker->failed.load();
    return out;
}
