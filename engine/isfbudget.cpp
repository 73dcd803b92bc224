#include "engine/isfbudget.h"

#include <QDateTime>
#include <QMutex>

#include <atomic>
#include <map>

namespace
{

struct IsfBudgetRefusal {
    quint64 need = 0;
    quint64 cap = 0;
    qint64 stampMs = 0;
};

struct Report {
    QMutex mutex;
    std::map<int, IsfBudgetRefusal> refusals;
    std::atomic<int> generation{0};
};

Report &report()
{
    static Report r;
    return r;
}

std::atomic<qint64 (*)()> g_testClock{nullptr};

qint64 nowMs()
{
    if (const auto clock = g_testClock.load())
        return clock();
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

int isfBudgetGeneration()
{
    return report().generation.load();
}

QVariantMap isfBudgetReport()
{
    Report &r = report();
    const QMutexLocker lock(&r.mutex);
    QVariantMap out;
    for (const auto &[id, refusal] : r.refusals)
        out.insert(QString::number(id),
                   QVariantMap{{QStringLiteral("needMb"), qlonglong(refusal.need >> 20)},
                               {QStringLiteral("capMb"), qlonglong(refusal.cap >> 20)}});
    return out;
}

void clearIsfBudgetRefusal(int shaderId)
{
    Report &r = report();
    const QMutexLocker lock(&r.mutex);
    const auto it = r.refusals.find(shaderId);
    if (it == r.refusals.end() || nowMs() - it->second.stampMs < 500)
        return;
    r.refusals.erase(it);
    ++r.generation;
}

void recordIsfBudgetRefusal(int shaderId, quint64 needBytes, quint64 capBytes)
{
    if (needBytes == 0) {
        clearIsfBudgetRefusal(shaderId);
        return;
    }
    Report &r = report();
    const QMutexLocker lock(&r.mutex);
    const auto it = r.refusals.find(shaderId);
    if (it != r.refusals.end() && it->second.need == needBytes && it->second.cap == capBytes) {
        it->second.stampMs = nowMs();
        return;
    }
    r.refusals[shaderId] = {needBytes, capBytes, nowMs()};
    ++r.generation;
}

void pruneIsfBudgetRefusals(IsfBudgetPrune which)
{
    Report &r = report();
    const QMutexLocker lock(&r.mutex);
    const qint64 now = nowMs();
    bool removed = false;
    for (auto it = r.refusals.begin(); it != r.refusals.end();) {
        if (which == IsfBudgetPrune::All || now - it->second.stampMs > 2000) {
            it = r.refusals.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        ++r.generation;
}

void setIsfBudgetClockForTest(qint64 (*nowMsFn)())
{
    g_testClock.store(nowMsFn);
}
