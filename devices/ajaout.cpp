#include "devices/ajaout.h"

#include "devices/outputgpu.h"
#include "devices/sdimodetable.h"
#include "gpu/stagingreadback.h"
#include "media/uyvyconvert.h"
#include "platform/aja/ajaapi.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <vector>

ZM_QML_TYPE(AjaOut);

namespace
{

constexpr int kFailuresUntilDead = 100;

// The card whose id listOutputs gives as `id`: the id-th card that can play out, in the scanner's
// order, so the list and the worker always agree, also when a card that cannot play out comes
// first. Null when there is none (or it does not open).
std::unique_ptr<AjaCard> openOutputCard(AjaApi &api, int id)
{
    if (id < 0)
        return nullptr;
    const int n = api.deviceCount();
    int count = 0;
    for (int k = 0; k < n; ++k) {
        std::unique_ptr<AjaCard> card = api.open(k);
        if (!card || !card->isOpen())
            continue;
        if (!card->canPlayOut()) {
            card->close();
            continue;
        }
        if (count++ == id)
            return card;
        card->close();
    }
    return nullptr;
}

// ajaOutWorker: plays one output on an AJA card's SDI output 1. Start-up failures post their
// problem without a log line.
void ajaOutWorker(SdiWorker &w, OutputServiceState &state)
{
    const int i = w.index;
    const int width = w.width;
    const int height = w.height;
    const int fps = w.fps;
    const auto fail = [&w](const QString &problem) {
        w.postProblem(problem);
        w.failed.store(true);
    };
    OutputGpu gpu;
    if (!gpu.open()) {
        fail(QStringLiteral("could not create the graphics device for the AJA sender"));
        return;
    }
    int format = 0, modeWidth = 0, modeHeight = 0, modeRate = 0;
    if (!ajaVideoFormatFor(width, height, fps, &format, &modeWidth, &modeHeight, &modeRate)) {
        fail(QStringLiteral("AJA has no standard mode for %1x%2 @ %3 fps — SDI not started (ZOMO "
                            "will not quietly "
                            "send a different size)")
                 .arg(width)
                 .arg(height)
                 .arg(fps));
        return;
    }
    const std::shared_ptr<AjaApi> api = ajaApi();
    std::unique_ptr<AjaCard> card = openOutputCard(*api, w.deviceIndex);
    if (!card) {
        fail(QStringLiteral("AJA #%1 is unavailable — no such card, driver not installed, or "
                            "another program holds it")
                 .arg(w.deviceIndex + 1));
        return;
    }
    if (!card->supportsVideoFormat(format)) {
        fail(QStringLiteral("this AJA card does not support %1x%2 @ %3 — SDI not started")
                 .arg(modeWidth)
                 .arg(modeHeight)
                 .arg(modeRate));
        card->close();
        return;
    }
    if (modeRate != fps)
        w.postProblem(
            QStringLiteral("SDI runs at %1 fps instead of the project's %2 — nearest standard mode")
                .arg(modeRate)
                .arg(fps));

    const int64_t pid = QCoreApplication::applicationPid();
    card->acquireStream(kAjaAppSignature, pid);
    int savedTaskMode = kAjaTaskModeUnread;
    if (!card->everyFrameServices(savedTaskMode))
        savedTaskMode = kAjaTaskModeUnread;
    card->setEveryFrameServices(kAjaTaskModeOem);
    card->enableChannel(kAjaChannel1);
    card->setOutputMode(kAjaChannel1);
    card->setVideoFormat(kAjaChannel1, format);
    card->setFrameBufferFormat(kAjaChannel1, kAjaFrameBufferYCbCr8);
    if (card->hasBidirectionalSdi())
        card->setSdiTransmitEnable(kAjaChannel1, true);
    card->connect(kAjaXptSdiOut1Input, kAjaXptFrameBuffer1Yuv);
    card->setOutputFrame(kAjaChannel1, 0);

    const int bytes = width * height * 2;
    std::vector<uint8_t> buffer(size_t(bytes), 0);
    int currentFrame = 0;
    qInfo("[ajaout %d] RUNNING %dx%d @ %d on AJA #%d", i, modeWidth, modeHeight, modeRate,
          w.deviceIndex + 1);

    StagingReadback staging(gpu.device().get(), gpu.context(), "ajaout");
    int failuresInARow = 0;
    OutputSlotLoop loop(i, fps, "[ajaout %d] frames/s=%ld %dx%d", &state.counters, state.clock());
    loop.run(w.running, gpu.device(), gpu.context(),
             [&](const GfxTexturePtr &picture, int pw, int ph) {
                 if (pw != width || ph != height)
                     return OutputSlotLoop::Sent::Dropped;
                 {
                     const StagingReadback::Picture mapped = staging.readPicture(picture, pw, ph);
                     if (!mapped)
                         return OutputSlotLoop::Sent::Dropped;
                     zmRgbaToUyvy(mapped.data(), mapped.rowPitch(), buffer.data(), 2 * width, width,
                                  height, mapped.isBgra());
                 }
                 const int target = currentFrame == 0 ? 1 : 0;
                 OutputSlotLoop::Sent result = OutputSlotLoop::Sent::Dropped;
                 if (card->dmaWriteFrame(target, buffer.data(), bytes)) {
                     card->setOutputFrame(kAjaChannel1, target);
                     currentFrame = target;
                     failuresInARow = 0;
                     result = OutputSlotLoop::Sent::Sent;
                 } else if (++failuresInARow >= kFailuresUntilDead) {
                     qWarning("[ajaout %d] card STOPPED accepting frames - worker down", i);
                     fail(QStringLiteral("the AJA card stopped accepting frames — gone from the "
                                         "system, powered off or taken by "
                                         "another program. SDI is dead."));
                     return OutputSlotLoop::Sent::Stop;
                 }
                 card->waitForOutputVerticalInterrupt(kAjaChannel1);
                 return result;
             });
    staging.release();
    card->setEveryFrameServices(savedTaskMode == kAjaTaskModeUnread ? kAjaTaskModeStandard
                                                                    : savedTaskMode);
    card->releaseStream(kAjaAppSignature, pid);
    card->close();
    gpu.close();
    qInfo("[ajaout %d] STOPPED", i);
}

} // namespace

AjaOut::AjaOut(QObject *parent)
    : QObject(parent), m_state(std::make_shared<OutputServiceState>()),
      m_problems(this, [this] { emit problemsChanged(); }),
      m_workers({"ajaout", kHoldMs, false, true}, &m_problems,
                [state = m_state](SdiWorker &w) { ajaOutWorker(w, *state); })
{
}

AjaOut::~AjaOut() = default;

void AjaOut::setOut(int i, bool on, int dev, int w, int h, int fps)
{
    m_workers.setOut(i, on, dev, w, h, fps);
}

void AjaOut::stopFrom(int firstIdx)
{
    m_workers.stopFrom(firstIdx);
}

void AjaOut::setClocksForTest(SdiWorkers::WallClock wall, OutputSlotLoop::Clock steady)
{
    m_workers.setClockForTest(std::move(wall));
    m_state->setClock(std::move(steady));
}

QVariantList AjaOut::listOutputs()
{
    QVariantList list;
    const std::shared_ptr<AjaApi> api = ajaApi();
    const int n = api->deviceCount();
    for (int k = 0; k < n; ++k) {
        std::unique_ptr<AjaCard> card = api->open(k);
        if (!card)
            continue;
        if (card->isOpen() && card->canPlayOut())
            list.append(QVariantMap{{QStringLiteral("name"), card->displayName()},
                                    {QStringLiteral("id"), int(list.size())}});
        card->close();
    }
    return list;
}
