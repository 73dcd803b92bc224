#include "media/deferreddelete.h"

#include "media/iframesource.h"
#include "media/nodestructor.h"
#include "platform/crash/crashhandlers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct DeferredDeleteQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<IFrameSource>> queue;
    bool threadStarted = false;
};

// Lives until the process ends: the detached thread may still be waiting on it at exit.
NoDestructor<DeferredDeleteQueue> g_queue;

[[noreturn]] void deferredDeleteLoop()
{
    armCrashStackForThisThread();
    DeferredDeleteQueue &q = *g_queue;
    for (;;) {
        std::unique_ptr<IFrameSource> source;
        {
            std::unique_lock lock(q.mutex);
            q.wake.wait(lock, [&] { return !q.queue.empty(); });
            source = std::move(q.queue.front());
            q.queue.pop_front();
        }
        source.reset();
    }
}

} // namespace

void enqueueDeferredDelete(std::unique_ptr<IFrameSource> source)
{
    if (!source)
        return;
    DeferredDeleteQueue &q = *g_queue;
    {
        std::lock_guard lock(q.mutex);
        if (!q.threadStarted) {
            // Throws std::system_error to this caller when the thread cannot start.
            std::thread(deferredDeleteLoop).detach();
            q.threadStarted = true;
        }
        q.queue.push_back(std::move(source));
    }
    q.wake.notify_one();
}
