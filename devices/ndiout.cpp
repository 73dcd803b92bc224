#include "devices/ndiout.h"

#include "devices/outputgpu.h"
#include "gpu/stagingreadback.h"
#include "platform/ndi/ndiapi.h"

#include <QDebug>

ZM_QML_TYPE(NdiOut);

namespace
{

// ndiOutWorker: one NDI sender fed from the output's slot.
void ndiOutWorker(SenderWorker &w, OutputServiceState &state)
{
    // The first NDI worker starts the runtime; a runtime that cannot start shows as a failing
    // sender creation.
    initNdiOnce();
    const int i = w.index;
    OutputGpu gpu;
    if (!gpu.open()) {
        qWarning() << "[ndiout" << i << "] D3D11CreateDevice FAILED";
        return;
    }
    std::unique_ptr<NdiSender> sender = ndiApi()->createSender(w.name, false, false);
    if (!sender) {
        qWarning() << "[ndiout" << i << "] send_create FAILED";
        return;
    }
    qInfo() << "[ndiout" << i << "] sender RUNNING" << QString::fromUtf8(w.name) << "fps" << w.fps;

    StagingReadback staging(gpu.device().get(), gpu.context(), "ndiout");
    const int fps = w.fps;
    OutputSlotLoop loop(i, fps, "[ndiout %d] frames/s=%ld %dx%d", &state.counters, state.clock());
    loop.run(w.running, gpu.device(), gpu.context(),
             [&](const GfxTexturePtr &picture, int width, int height) {
                 const StagingReadback::Picture mapped =
                     staging.readPicture(picture, width, height);
                 if (!mapped)
                     return OutputSlotLoop::Sent::Dropped;
                 NdiVideoFrame frame;
                 frame.width = width;
                 frame.height = height;
                 frame.fourCC = mapped.isBgra() ? kNdiFourccBgra : kNdiFourccRgba;
                 frame.frameRateN = fps;
                 frame.frameRateD = 1;
                 frame.data = mapped.data();
                 frame.lineStride = mapped.rowPitch();
                 sender->sendVideo(frame);
                 return OutputSlotLoop::Sent::Sent;
             });
    staging.release();
    sender.reset();
    gpu.close();
    qInfo() << "[ndiout" << i << "] sender STOPPED";
}

} // namespace

NdiOut::NdiOut(QObject *parent)
    : QObject(parent), m_state(std::make_shared<OutputServiceState>()),
      m_workers("ndiout", [state = m_state](SenderWorker &w) { ndiOutWorker(w, *state); })
{
}

NdiOut::~NdiOut() = default;

void NdiOut::setOut(int i, bool on, const QString &name, int fps)
{
    m_workers.setOut(i, on, name, fps);
}

void NdiOut::stopFrom(int firstIdx)
{
    m_workers.stopFrom(firstIdx);
}
