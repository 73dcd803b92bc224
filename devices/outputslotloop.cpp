#include "devices/outputslotloop.h"

#include "gpu/compshare.h"
#include "gpu/outputpacer.h"
#include "platform/gfx/gfxtextureview.h"

#include <chrono>
#include <thread>

namespace
{

std::atomic<const std::atomic<bool> *> g_verbose{nullptr};

bool verboseOn()
{
    const std::atomic<bool> *flag = g_verbose.load();
    return flag && flag->load();
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double steadyMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void OutputServiceState::setClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

OutputServiceState::Clock OutputServiceState::clock() const
{
    std::lock_guard lock(m_mutex);
    return m_clock ? m_clock : Clock(&steadyMs);
}

OutputSlotLoop::OutputSlotLoop(int index, int fps, const char *statsFormat,
                               OutputCounters *counters, Clock clock)
    : m_index(index), m_fps(fps), m_statsFormat(statsFormat), m_counters(counters),
      m_clock(std::move(clock))
{
}

void OutputSlotLoop::setVerboseSwitch(const std::atomic<bool> *flag)
{
    g_verbose.store(flag);
}

void OutputSlotLoop::run(const std::atomic<bool> &running, const GfxDevicePtr &device,
                         GfxContext *context, const Send &send)
{
    const QByteArray slot = "out|" + QByteArray::number(m_index);
    CompShare &share = CompShare::instance();
    const double startMs = m_clock();
    OutputPacer pacer(m_fps);
    quint64 lastSeen = 0;
    long sent = 0;
    long sentAtLine = 0;
    double lineMs = 0.0;
    while (running.load()) {
        const quint64 count = share.publishCount(slot);
        if (count == lastSeen) {
            sleepMs(2);
            continue;
        }
        // Seen from here on, whether it is sent or skipped; counted once its time is read.
        lastSeen = count;
        const double now = m_clock() - startMs;
        m_counters->picturesSeen.fetch_add(1);
        if (!pacer.admit(now))
            continue;
        int width = 0;
        int height = 0;
        GfxTextureViewPtr view = share.openShared(slot, device, context, &width, &height);
        if (!view) {
            sleepMs(5);
            continue;
        }
        GfxTexturePtr picture = view->texture();
        if (!picture)
            continue;
        const Sent result = send(picture, width, height);
        picture.reset();
        view.reset();
        if (result == Sent::Stop)
            return;
        if (result == Sent::Sent) {
            ++sent;
            m_counters->framesSent.fetch_add(1);
        }
        if (verboseOn() && now - lineMs >= 1000.0) {
            qInfo(m_statsFormat, m_index, sent - sentAtLine, width, height);
            sentAtLine = sent;
            lineMs = now;
        }
    }
}
