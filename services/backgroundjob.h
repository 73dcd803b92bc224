#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <utility>

// Runs work on the process's job pool (Qt's global pool, which the application waits for
// when it ends) and hands its result to answer(receiver, result) on the interface thread,
// only if receiver still exists then. The receiver is never looked at on the pool's thread:
// the answer travels through the application object, which outlives every job, and the
// guard is read where the receiver is destroyed. Without an application nobody is answered.
template <typename Receiver, typename Work, typename Answer>
void startBackgroundJob(Receiver *receiver, Work work, Answer answer)
{
    QObject *const context = QCoreApplication::instance();
    QThreadPool::globalInstance()->start(
        [context, guard = QPointer<Receiver>(receiver), work = std::move(work),
         answer = std::move(answer)]() mutable {
            auto result = work();
            if (!context)
                return;
            QMetaObject::invokeMethod(
                context,
                [guard = std::move(guard), answer = std::move(answer),
                 result = std::move(result)] {
                    if (guard)
                        answer(guard.data(), result);
                },
                Qt::QueuedConnection);
        });
}
