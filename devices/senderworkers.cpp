#include "devices/senderworkers.h"

#include "devices/workerthreads.h"

#include <QtGlobal>

#include <exception>

SenderWorkers::SenderWorkers(const char *tag, Body body) : m_tag(tag), m_body(std::move(body)) {}

SenderWorkers::~SenderWorkers()
{
    std::lock_guard lock(m_mutex);
    for (auto &[index, worker] : m_workers)
        stopSenderWorker(std::move(worker));
    m_workers.clear();
}

void SenderWorkers::setOut(int i, bool on, const QString &name, int fps)
{
    const QByteArray utf8 = name.toUtf8();
    std::lock_guard lock(m_mutex);
    const auto it = m_workers.find(i);
    if (!on) {
        if (it != m_workers.end()) {
            stopSenderWorkerDetached(std::move(it->second));
            m_workers.erase(it);
        }
        return;
    }
    if (fps <= 0)
        fps = 25;
    if (it != m_workers.end()) {
        const SenderWorker &w = *it->second;
        if (w.name == utf8 && w.fps == fps && !w.ended.load())
            return;
        stopSenderWorker(std::move(it->second));
        m_workers.erase(it);
    }
    auto worker = std::make_unique<SenderWorker>();
    worker->index = i;
    worker->name = utf8;
    worker->fps = fps;
    start(std::move(worker));
}

void SenderWorkers::start(std::unique_ptr<SenderWorker> worker)
{
    SenderWorker *w = worker.get();
    const char *tag = m_tag;
    Body body = m_body;
    QString error;
    const bool started = startWorkerThread(
        w->thread,
        [w, tag, body] {
            try {
                body(*w);
            } catch (const std::exception &e) {
                qWarning("[%s %d] worker ended by an exception: %s", tag, w->index, e.what());
            } catch (...) {
                qWarning("[%s %d] worker ended by an exception", tag, w->index);
            }
            w->ended.store(true);
        },
        &error);
    if (!started) {
        // Not registered: the next setOut that asks for this output starts it again.
        qWarning(
            "[%s %d] worker thread could not start (%s) - retried on the next change of outputs",
            tag, w->index, qUtf8Printable(error));
        return;
    }
    m_workers[w->index] = std::move(worker);
}

void SenderWorkers::stopFrom(int firstIdx)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_workers.lower_bound(firstIdx); it != m_workers.end();) {
        stopSenderWorkerDetached(std::move(it->second));
        it = m_workers.erase(it);
    }
}

std::map<int, bool> SenderWorkers::workers()
{
    std::lock_guard lock(m_mutex);
    std::map<int, bool> out;
    for (const auto &[index, worker] : m_workers)
        out[index] = worker->ended.load();
    return out;
}

void SenderWorkers::stopSenderWorker(std::unique_ptr<SenderWorker> worker)
{
    worker->running.store(false);
    if (worker->thread.joinable())
        worker->thread.join();
}

void SenderWorkers::stopSenderWorkerDetached(std::unique_ptr<SenderWorker> worker)
{
    worker->running.store(false);
    std::shared_ptr<SenderWorker> owned(std::move(worker));
    std::thread stopper;
    QString error;
    if (startWorkerThread(
            stopper,
            [owned] {
                if (owned->thread.joinable())
                    owned->thread.join();
            },
            &error)) {
        stopper.detach();
        return;
    }
    // Without a stopper thread the worker is joined here: the caller waits, but nothing leaks.
    qWarning("[%s %d] stopper thread could not start (%s) - stopping on the calling thread", m_tag,
             owned->index, qUtf8Printable(error));
    if (owned->thread.joinable())
        owned->thread.join();
}
