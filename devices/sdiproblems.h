#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// The problem table of an SDI output service: one short operator sentence per output index,
// published as the compact JSON object `problems` ("{}" when all is well). It lives on the
// service's thread (the GUI thread): workers reach it only through queued calls (postProblem),
// so only that thread changes it.
class SdiProblems
{
public:
    // `owner` is the service: posts run on its thread and are dropped once it is gone.
    // `changed` runs after `text` changed.
    SdiProblems(QObject *owner, std::function<void()> changed);

    QString text() const { return m_text; }

    // From any thread: the worker numbered `serial` of output `index` has this problem, or none
    // any more. Posts of a worker that was retired before they arrive are dropped.
    void postProblem(int index, quint64 serial, const QString &text);
    void postProblemClear(int index, quint64 serial);
    // From the owner's thread, queued behind what is already posted: the output has no problem.
    void postClear(int index);

    // On the owner's thread.
    void set(int index, const QString &text);
    void clear(int index);
    void removeFrom(int firstIndex);
    // The workers of `index` up to `serial` speak no more: what they still post is dropped.
    void retire(int index, quint64 serial);
    void publishProblems();

private:
    bool retired(int index, quint64 serial) const;

    QObject *m_owner;
    std::function<void()> m_changed;
    QHash<int, QString> m_table;
    QHash<int, quint64> m_retired;
    QString m_text = QStringLiteral("{}");
};
