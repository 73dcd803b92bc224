#include "services/backgroundjobs.h"

#include <QMetaObject>
#include <QThreadPool>

#include <deque>
#include <mutex>

namespace
{

// A task and the application it is meant for (none for jobs).
struct QueuedTask {
    const QObject *application = nullptr;
    BackgroundJobs::Task task;
};

struct TaskQueue {
    std::mutex mutex;
    std::deque<QueuedTask> tasks;
};

// Immortal: a pool thread may still finish a job while the process's statics are destroyed.
TaskQueue &jobs()
{
    static auto *queue = new TaskQueue;
    return *queue;
}

TaskQueue &answers()
{
    static auto *queue = new TaskQueue;
    return *queue;
}

QueuedTask takeOldest(TaskQueue &queue)
{
    std::lock_guard lock(queue.mutex);
    if (queue.tasks.empty())
        return {};
    QueuedTask oldest = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    return oldest;
}

} // namespace

void BackgroundJobs::start(Task task)
{
    {
        std::lock_guard lock(jobs().mutex);
        jobs().tasks.push_back({nullptr, std::move(task)});
    }
    // One wake-up per task; each runs the oldest task still waiting.
    QThreadPool::globalInstance()->start([] {
        if (const QueuedTask oldest = takeOldest(jobs()); oldest.task)
            oldest.task();
    });
}

void BackgroundJobs::answer(QObject *application, Task task)
{
    std::lock_guard lock(answers().mutex);
    answers().tasks.push_back({application, std::move(task)});
    // Posted under the lock, so that the wake-up's own making is ordered before the interface
    // thread takes the queue.
    QMetaObject::invokeMethod(
        application,
        [] {
            // Answers for an application that has ended meanwhile (tests make several) are
            // dropped, as its pending events were.
            for (QueuedTask next = takeOldest(answers()); next.task; next = takeOldest(answers())) {
                if (next.application == QCoreApplication::instance())
                    next.task();
            }
        },
        Qt::QueuedConnection);
}
