#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs short jobs in parallel on a fixed set of worker threads and lets the caller wait for its
// batch (HAP chunks, calibrator and DeckLink output work). A job must not run a batch on the
// same pool and wait for it: with every worker waiting, that batch would never finish.
class JobPool
{
public:
    using Job = std::function<void()>;

    // workers < 0 takes the count for this machine's processors.
    explicit JobPool(int workers = -1);
    ~JobPool();
    JobPool(const JobPool &) = delete;
    JobPool &operator=(const JobPool &) = delete;

    // 0 processors (unknown) give 4 workers, 1 to 6 give 2, more give n - 4.
    static int workerCountFor(unsigned processors);

    int workerCount() const { return int(m_workers.size()); }
    // Runs every job and returns when all have finished; a single job runs on the calling thread.
    void runParallelJobs(const std::vector<Job> &jobs);

private:
    struct Entry {
        const Job *job;
        std::atomic<int> *remaining;
    };

    void jobWorkerLoop();

    std::mutex m_queueMutex;
    std::condition_variable m_work;
    std::deque<Entry> m_queue;
    std::mutex m_doneMutex;
    std::condition_variable m_done;
    std::vector<std::thread> m_workers;
    bool m_running = true;
};

// The process-wide pool, made with its workers on the first call.
JobPool &sharedJobPool();
void runParallelJobs(const std::vector<JobPool::Job> &jobs);
