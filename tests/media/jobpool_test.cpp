#include "mediatesthelpers.h"
#include "testframesource.h"

#include "media/deferreddelete.h"
#include "media/jobpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

TEST(JobPool, WorkerCountFollowsProcessorCount)
{
    const std::pair<unsigned, int> cases[] = {{0, 4}, {1, 2}, {6, 2}, {7, 3}, {8, 4}, {16, 12}, {24, 20}};
    for (const auto &[processors, workers] : cases)
        EXPECT_EQ(JobPool::workerCountFor(processors), workers) << processors;
}

TEST(JobPool, SingleJobRunsOnTheCallingThread)
{
    JobPool pool(2);
    std::thread::id ranOn;
    pool.runParallelJobs({[&] { ranOn = std::this_thread::get_id(); }});
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(JobPool, OneWorkerRunsABatchInVectorOrder)
{
    JobPool pool(1);
    std::vector<int> order;
    std::vector<JobPool::Job> jobs;
    for (int i = 0; i < 6; ++i)
        jobs.push_back([&order, i] { order.push_back(i); });
    pool.runParallelJobs(jobs);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(JobPool, ThrowingJobIsSwallowedAndTheBatchCompletes)
{
    LogCapture log;
    JobPool pool(3);
    std::atomic<int> ran{0};
    std::vector<JobPool::Job> jobs(8, [&ran] { ran.fetch_add(1); });
    jobs[3] = [] { throw std::runtime_error("bad chunk"); };
    pool.runParallelJobs(jobs);
    EXPECT_EQ(ran.load(), 7);
    EXPECT_EQ(log.count(QStringLiteral("[pool] exception from a job (swallowed)")), 1);
}

TEST(JobPool, InlineJobsContinueAfterAnException)
{
    LogCapture log;
    JobPool pool(0);
    int ran = 0;
    pool.runParallelJobs({[] { throw 1; }, [&] { ++ran; }, JobPool::Job()});
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(log.count(QStringLiteral("[pool] exception from a job (inline)")), 2);
}

TEST(JobPool, ConcurrentBatchesEachWaitForTheirOwnJobs)
{
    JobPool pool(2);
    std::atomic<int> a{0}, b{0};
    std::thread other([&] { pool.runParallelJobs(std::vector<JobPool::Job>(50, [&] { b.fetch_add(1); })); });
    pool.runParallelJobs(std::vector<JobPool::Job>(50, [&] { a.fetch_add(1); }));
    EXPECT_EQ(a.load(), 50);
    other.join();
    EXPECT_EQ(b.load(), 50);
}

TEST(JobPool, SharedPoolIsOneInstance)
{
    EXPECT_EQ(&sharedJobPool(), &sharedJobPool());
    EXPECT_EQ(sharedJobPool().workerCount(), JobPool::workerCountFor(std::thread::hardware_concurrency()));
    std::atomic<int> ran{0};
    runParallelJobs(std::vector<JobPool::Job>(4, [&] { ran.fetch_add(1); }));
    EXPECT_EQ(ran.load(), 4);
}

TEST(DeferredDelete, DestroysOffTheCallersThreadWithoutWaitingForIt)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> destroyed{false};
    std::thread::id destroyedOn;
    auto blocking = std::make_unique<TestFrameSource>(2, 2, Rgba8);
    // Stands for a decode thread stuck in a network read.
    blocking->onDestroy = [&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        destroyedOn = std::this_thread::get_id();
        destroyed = true;
    };
    auto second = std::make_unique<TestFrameSource>(2, 2, Rgba8);
    std::atomic<bool> secondGone{false};
    second->onDestroy = [&] { secondGone = destroyed.load(); }; // true only when it went second

    enqueueDeferredDelete(std::move(blocking));
    enqueueDeferredDelete(std::move(second));
    EXPECT_FALSE(destroyed.load());
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(waitUntil([&] { return secondGone.load(); }));
    EXPECT_NE(destroyedOn, std::this_thread::get_id());
}
