#pragma once

#include <QCoreApplication>
#include <QPointer>

#include <functional>
#include <utility>

// Work for the process's job pool (Qt's global pool, which the application waits for when it
// ends) and answers for the interface thread. Both wait in queues under a lock of our own, and
// Qt's pool and event loop carry only the wake-ups: Qt's own locks are invisible to
// ThreadSanitizer (Qt is not built with it), ours are not, so a checked run sees every
// hand-over between the threads.
class BackgroundJobs
{
public:
    using Task = std::function<void()>;

    // Runs task on one of the pool's threads.
    static void start(Task task);
    // Runs task on the thread of the application object, after the answers given before it.
    static void answer(QObject *application, Task task);
};

// Runs work() on the pool and hands its result to answer(receiver, result) on the interface
// thread, only if receiver still exists then. The receiver is never looked at on the pool's
// thread: its guard is read on the thread that destroys it. Without an application nobody is
// answered.
template <typename Receiver, typename Work, typename Answer>
void startBackgroundJob(Receiver *receiver, Work work, Answer answer)
{
    QObject *const application = QCoreApplication::instance();
    BackgroundJobs::start([application, guard = QPointer<Receiver>(receiver),
                           work = std::move(work), answer = std::move(answer)]() mutable {
        auto result = work();
        if (!application)
            return;
        BackgroundJobs::answer(application, [guard = std::move(guard), answer = std::move(answer),
                                             result = std::move(result)] {
            if (guard)
                answer(guard.data(), result);
        });
    });
}
