#include "media/jobpool.h"

#include "platform/crash/crashhandlers.h"

#include <QtGlobal>

namespace {

// Runs one job; true when it finished without an exception.
bool runGuarded(const JobPool::Job &job)
{
    try {
        if (!job)
            throw std::bad_function_call();
        job();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

JobPool::JobPool(int workers)
{
    const int count = workers < 0 ? workerCountFor(std::thread::hardware_concurrency()) : workers;
    m_workers.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_workers.emplace_back([this] { jobWorkerLoop(); });
}

JobPool::~JobPool()
{
    {
        std::lock_guard lock(m_queueMutex);
        m_running = false;
    }
    m_work.notify_all();
    // Workers finish what is queued before they end.
    for (std::thread &worker : m_workers)
        worker.join();
}

int JobPool::workerCountFor(unsigned processors)
{
    if (processors == 0)
        return 4;
    if (processors <= 6)
        return 2;
    return int(processors) - 4;
}

void JobPool::runParallelJobs(const std::vector<Job> &jobs)
{
    if (jobs.empty())
        return;
    if (jobs.size() > 1 && !m_workers.empty()) {
        std::atomic<int> remaining{int(jobs.size())};
        {
            std::lock_guard lock(m_queueMutex);
            for (const Job &job : jobs)
                m_queue.push_back({&job, &remaining});
        }
        m_work.notify_all();
        std::unique_lock lock(m_doneMutex);
        m_done.wait(lock, [&] { return remaining.load() == 0; });
        return;
    }
    for (const Job &job : jobs) {
        if (!runGuarded(job))
            qWarning("[pool] exception from a job (inline)");
    }
}

void JobPool::jobWorkerLoop()
{
    armCrashStackForThisThread();
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(m_queueMutex);
            m_work.wait(lock, [this] { return !m_running || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            entry = m_queue.front();
            m_queue.pop_front();
        }
        if (!runGuarded(*entry.job))
            qWarning("[pool] exception from a job (swallowed)");
        if (entry.remaining->fetch_sub(1) == 1) {
            // The waiter rechecks its counter under this mutex, so the wake-up cannot be lost.
            std::lock_guard lock(m_doneMutex);
            m_done.notify_all();
        }
    }
}

JobPool &sharedJobPool()
{
    static JobPool pool;
    return pool;
}

void runParallelJobs(const std::vector<JobPool::Job> &jobs)
{
    sharedJobPool().runParallelJobs(jobs);
}
