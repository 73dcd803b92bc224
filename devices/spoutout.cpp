#include "devices/spoutout.h"

#include "devices/outputgpu.h"
#include "platform/spout/spoutapi.h"

#include <QDebug>

ZM_QML_TYPE(SpoutOut);

namespace
{

// spoutOutWorker: one Spout sender fed from the output's slot.
void spoutOutWorker(SenderWorker &w, OutputServiceState &state)
{
    const int i = w.index;
    OutputGpu gpu;
    if (!gpu.open()) {
        qWarning() << "[spoutout" << i << "] D3D11CreateDevice FAILED";
        return;
    }
    std::unique_ptr<SpoutDx> spout = spoutApi()->create();
    if (!spout || !spout->openDirectX11(gpu.device().get())) {
        qWarning() << "[spoutout" << i << "] OpenDirectX11 FAILED";
        return;
    }
    spout->setSenderName(w.name);
    qInfo() << "[spoutout" << i << "] RUNNING" << QString::fromUtf8(w.name) << "fps" << w.fps;

    int failedSends = 0;
    OutputSlotLoop loop(i, w.fps, "[spoutout %d] frames/s=%ld %dx%d", &state.counters,
                        state.clock());
    loop.run(w.running, gpu.device(), gpu.context(), [&](const GfxTexturePtr &picture, int, int) {
        if (spout->sendTexture(picture))
            return OutputSlotLoop::Sent::Sent;
        ++failedSends;
        if (failedSends == 1 || failedSends % 500 == 0)
            qWarning(
                "[spout] out %d: SendTexture failed (%d time(s)) - receivers may see an old frame",
                i, failedSends);
        return OutputSlotLoop::Sent::Dropped;
    });
    spout->releaseSender();
    spout->closeDirectX11();
    gpu.close();
    qInfo() << "[spoutout" << i << "] STOPPED";
}

} // namespace

SpoutOut::SpoutOut(QObject *parent)
    : QObject(parent), m_state(std::make_shared<OutputServiceState>()),
      m_workers("spoutout", [state = m_state](SenderWorker &w) { spoutOutWorker(w, *state); })
{
}

SpoutOut::~SpoutOut() = default;

void SpoutOut::setOut(int i, bool on, const QString &name, int fps)
{
    m_workers.setOut(i, on, name, fps);
}

void SpoutOut::stopFrom(int firstIdx)
{
    m_workers.stopFrom(firstIdx);
}
