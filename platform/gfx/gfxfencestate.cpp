#include "platform/gfx/gfxfencestate_p.h"

#include "platform/gfx/gfxdisplay.h"

#include <QElapsedTimer>

namespace
{
std::atomic<quint64> nextFenceId{1};
}

GfxFenceState::GfxFenceState(const GfxDisplayPtr &d, quint64 initialValue, bool isShared)
    : display(d), id(nextFenceId.fetch_add(1)), shared(isShared), m_completed(initialValue),
      m_lastSignaled(initialValue)
{
}

GfxFenceState::~GfxFenceState()
{
    for (const auto &[value, sync] : m_pending)
        display->releaseGlObject(GfxDisplay::GlObject::Sync, reinterpret_cast<quintptr>(sync));
}

GfxResult GfxFenceState::signal(quint64 value)
{
    QMutexLocker lock(&m_mutex);
    if (value <= m_lastSignaled.load())
        return GfxErrorInvalidArg;
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!sync)
        return GfxErrorFail;
    // Another context may wait for this sync at once; it must have reached the driver's queue.
    glFlush();
    m_pending.emplace(value, sync);
    m_lastSignaled.store(value);
    return GfxOk;
}

GfxResult GfxFenceState::gpuWait(quint64 value, quint64 *waitedFor)
{
    QMutexLocker lock(&m_mutex);
    const quint64 done = pollLocked();
    if (value <= done) {
        *waitedFor = done;
        return GfxOk;
    }
    const auto it = m_pending.lower_bound(value);
    if (it == m_pending.end())
        return GfxErrorInvalidArg;
    glWaitSync(it->second, 0, GL_TIMEOUT_IGNORED);
    *waitedFor = it->first;
    return GfxOk;
}

quint64 GfxFenceState::poll()
{
    if (!display->isGroupContextCurrent())
        return m_completed.load();
    QMutexLocker lock(&m_mutex);
    return pollLocked();
}

quint64 GfxFenceState::pollLocked()
{
    // Values complete in signal order, so the first pending one that is not done ends the walk.
    while (!m_pending.empty()) {
        const auto it = m_pending.begin();
        const GLenum status = glClientWaitSync(it->second, 0, 0);
        if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED)
            break;
        m_completed.store(qMax(m_completed.load(), it->first));
        glDeleteSync(it->second);
        m_pending.erase(it);
    }
    return m_completed.load();
}

bool GfxFenceState::cpuWait(quint64 value, int timeoutMs)
{
    if (!display->isGroupContextCurrent())
        return m_completed.load() >= value;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        GLsync sync = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            if (pollLocked() >= value)
                return true;
            const auto it = m_pending.lower_bound(value);
            if (it == m_pending.end())
                return false; // never signalled: nothing to wait for
            sync = m_pending.begin()->second;
            const qint64 leftMs = qMax<qint64>(0, timeoutMs - timer.elapsed());
            // Waits on the oldest pending sync outside the poll loop; the lock keeps it alive.
            const GLenum status = glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT,
                                                   GLuint64(qMin<qint64>(leftMs, 5)) * 1000000);
            if (status == GL_WAIT_FAILED)
                return false;
        }
        if (timer.elapsed() >= timeoutMs) {
            QMutexLocker lock(&m_mutex);
            return pollLocked() >= value;
        }
    }
}
