#include "outputs/outputwatchdog.h"

#include "gpu/compshare.h"
#include "outputs/outputpresenter.h"
#include "outputs/outputstate.h"
#include "outputs/outputwindow.h"

#include <QMetaObject>

#include <chrono>
#include <thread>

namespace
{

// Guards the report target against the presenter's destruction while a post is on its way.
std::mutex &reportMutex()
{
    static std::mutex m;
    return m;
}
OutputPresenter *g_reportTarget = nullptr;

QByteArray slotName(int index)
{
    return "out|" + QByteArray::number(index);
}

QByteArray previewSlotName(int index)
{
    return "out|" + QByteArray::number(index) + "|pv";
}

} // namespace

void setReportTarget(OutputPresenter *presenter)
{
    std::lock_guard lock(reportMutex());
    g_reportTarget = presenter;
}

namespace
{

void finishStopped(std::unique_ptr<OutputState> record)
{
    if (record->thread.joinable())
        record->thread.join();
    record->window.reset();
    record.reset();
}

} // namespace

// No consumer may read a frame of a closed output (a snapshot, a device output), even while its
// thread is still finishing or stuck; slots of a newer output on the index are left alone.
void removeOutputSlots(OutputState &record)
{
    // The lock is held until our reference is gone, so the last reference to the device always
    // stays with the present thread, which must be the one to destroy it.
    std::lock_guard lock(record.producerMutex);
    if (GfxDevicePtr producer = record.producer.lock()) {
        CompShare::instance().removeIfProducer(slotName(record.index), producer);
        CompShare::instance().removeIfProducer(previewSlotName(record.index), producer);
    }
}

void detachStuck(OutputPresenter *presenter, std::unique_ptr<OutputState> record)
{
    qWarning("[output %d] present thread still inside Present() after 500 ms — output DETACHED "
             "(window hidden, UI kept alive); it will be reclaimed when the driver returns",
             record->index);
    removeOutputSlots(*record);
    if (record->thread.joinable())
        record->thread.detach();
    std::lock_guard lock(presenter->m_mutex);
    presenter->m_detached.push_back(std::move(record));
}

void stopOutput(OutputPresenter *presenter, std::unique_ptr<OutputState> record, StopWait wait)
{
    if (!record)
        return;
    record->running.store(false);
    if (record->window)
        record->window->hide();
    removeOutputSlots(*record);
    if (record->exited.load()) {
        finishStopped(std::move(record));
        return;
    }
    if (wait == StopWait::Blocking) {
        bool exited = false;
        for (int i = 0; i < 50 && !exited; ++i) {
            std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                          std::chrono::milliseconds(10));
            exited = record->exited.load();
        }
        if (exited)
            finishStopped(std::move(record));
        else
            detachStuck(presenter, std::move(record));
        return;
    }
    {
        std::lock_guard lock(presenter->m_mutex);
        presenter->m_stopping.push_back(
            {std::move(record), std::chrono::steady_clock::now() + std::chrono::milliseconds(500)});
    }
    presenter->startWatchdog();
}

bool watchStoppingOutputs(OutputPresenter *presenter)
{
    std::vector<std::unique_ptr<OutputState>> finished;
    std::vector<std::unique_ptr<OutputState>> overdue;
    bool waiting = false;
    {
        std::lock_guard lock(presenter->m_mutex);
        const auto now = std::chrono::steady_clock::now();
        auto &list = presenter->m_stopping;
        for (auto it = list.begin(); it != list.end();) {
            if (it->record->exited.load()) {
                finished.push_back(std::move(it->record));
                it = list.erase(it);
            } else if (now >= it->deadline) {
                overdue.push_back(std::move(it->record));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        waiting = !list.empty();
    }
    for (auto &r : finished)
        finishStopped(std::move(r));
    for (auto &r : overdue)
        detachStuck(presenter, std::move(r));
    reapDetached(presenter);
    // Detached records are reclaimed as soon as their thread returns, not only at the next close.
    std::lock_guard lock(presenter->m_mutex);
    return waiting || !presenter->m_detached.empty();
}

void reapDetached(OutputPresenter *presenter)
{
    std::vector<std::unique_ptr<OutputState>> done;
    {
        std::lock_guard lock(presenter->m_mutex);
        auto &list = presenter->m_detached;
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->exited.load()) {
                done.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &record : done) {
        record->window.reset();
        qInfo("[output %d] detached present thread finished — window and resources released",
              record->index);
        record.reset();
    }
}

void postDeviceLostReport(OutputPresenter *presenter, int index, const OutputState *record)
{
    std::lock_guard lock(reportMutex());
    if (!presenter || presenter != g_reportTarget)
        return;
    const quint64 serial = record ? record->serial : 0;
    QMetaObject::invokeMethod(
        presenter, [presenter, index, serial] { presenter->onDeviceLostReport(index, serial); },
        Qt::QueuedConnection);
}

void postStallReport(OutputPresenter *presenter, int index, int ms, const OutputState *record)
{
    std::lock_guard lock(reportMutex());
    if (!presenter || presenter != g_reportTarget)
        return;
    const quint64 serial = record ? record->serial : 0;
    QMetaObject::invokeMethod(
        presenter, [presenter, index, ms, serial] { presenter->onStallReport(index, ms, serial); },
        Qt::QueuedConnection);
}
