#include "devices/decklinkoutworker.h"

#include "devices/outputgpu.h"
#include "devices/sdimodetable.h"
#include "devices/sdiworkers.h"
#include "gpu/stagingreadback.h"
#include "media/uyvyconvert.h"
#include "platform/decklink/decklinkapi.h"

#include <QDebug>

namespace
{

constexpr int kFailuresUntilDead = 100;

// The card at `deviceIndex` among the output-capable devices in the iterator's order.
bool findOutputCard(int deviceIndex, std::shared_ptr<DeckLinkDevice> &card,
                    std::shared_ptr<DeckLinkOutput> &output)
{
    std::vector<std::shared_ptr<DeckLinkDevice>> devices;
    if (!deckLinkApi()->devices(devices))
        return false;
    int count = 0;
    for (const std::shared_ptr<DeckLinkDevice> &device : devices) {
        std::shared_ptr<DeckLinkOutput> out = device->output();
        if (!out)
            continue;
        if (count == deviceIndex) {
            card = device;
            output = std::move(out);
            return true;
        }
        ++count;
    }
    return false;
}

} // namespace

void deckLinkOutWorker(SdiWorker &w, OutputServiceState &state)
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
        qWarning() << "[sdiout" << i << "] D3D11CreateDevice FAILED";
        fail(QStringLiteral("could not create the graphics device for the SDI sender"));
        return;
    }
    std::shared_ptr<DeckLinkDevice> card;
    std::shared_ptr<DeckLinkOutput> output;
    if (!findOutputCard(w.deviceIndex, card, output)) {
        qWarning() << "[sdiout" << i << "] no output-capable DeckLink dev" << w.deviceIndex;
        fail(QStringLiteral(
                 "DeckLink #%1 is unavailable — no such card, or another program holds it (Media "
                 "Express, OBS). Close it and open the output again.")
                 .arg(w.deviceIndex));
        return;
    }
    std::shared_ptr<DeckLinkConfiguration> configuration = card->configuration();
    if (configuration)
        configuration->setInt(kDeckVideoOutputConnection, kDeckConnectionSdi);

    uint32_t mode = 0;
    int modeRate = 0;
    if (!deckLinkDisplayModeFor(width, height, fps, &mode, &modeRate)) {
        const QString text =
            QStringLiteral("SDI has no %1×%2 mode — the closest standard is %3×%4. Nothing is "
                           "being sent: set the output size to 1280×720, 1920×1080 or 3840×2160.")
                .arg(width)
                .arg(height)
                .arg(1920)
                .arg(1080);
        qWarning("%s", qUtf8Printable(QStringLiteral("[sdiout %1] %2").arg(i).arg(text)));
        fail(text);
        return;
    }
    if (modeRate != fps)
        w.postProblem(
            QStringLiteral(
                "SDI runs at %1 fps instead of the project's %2 — nearest standard mode. The "
                "receiver at the other end will see duplicated frames.")
                .arg(modeRate)
                .arg(fps));
    uint32_t actualMode = 0;
    bool supported = false;
    if (output->doesSupportVideoMode(kDeckConnectionSdi, mode, kDeckPixelFormat2vuy,
                                     kDeckConversionNone, 0, actualMode, supported) != kDeckOk ||
        !supported) {
        qWarning() << "[sdiout" << i << "] mode unsupported" << width << "x" << height << "@"
                   << fps;
        fail(QStringLiteral("the card does not support %1×%2 @ %3 — SDI not started")
                 .arg(width)
                 .arg(height)
                 .arg(modeRate));
        return;
    }
    if (output->enableVideoOutput(mode, 0) != kDeckOk) {
        qWarning() << "[sdiout" << i << "] EnableVideoOutput FAILED";
        fail(QStringLiteral("could not enable SDI output on the card (connector set to input?)"));
        return;
    }
    std::shared_ptr<DeckLinkOutputFrame> frame;
    if (output->createVideoFrame(width, height, 2 * width, kDeckPixelFormat2vuy, 0, frame) !=
            kDeckOk ||
        !frame) {
        qWarning() << "[sdiout" << i << "] CreateVideoFrame FAILED";
        fail(QStringLiteral("could not create the %1×%2 SDI frame").arg(width).arg(height));
        output->disableVideoOutput();
        return;
    }
    std::shared_ptr<DeckLinkVideoBuffer> buffer = frame->videoBuffer();
    if (!buffer) {
        qWarning() << "[sdiout" << i << "] frame has no IDeckLinkVideoBuffer";
        fail(QStringLiteral(
            "the DeckLink driver gave no frame-buffer access (update Desktop Video)"));
        frame.reset();
        output->disableVideoOutput();
        return;
    }
    qInfo() << "[sdiout" << i << "] RUNNING dev" << w.deviceIndex << width << "x" << height << "@"
            << fps;
    // A problem an earlier worker of this output left goes once one runs at the exact rate; a rate
    // notice stays for as long as the output runs at another rate.
    if (modeRate == fps)
        w.postProblemClear();

    StagingReadback staging(gpu.device().get(), gpu.context(), "decklinkout");
    int failuresInARow = 0;
    OutputSlotLoop loop(i, fps, "[sdiout %d] frames/s=%ld %dx%d", &state.counters, state.clock());
    loop.run(
        w.running, gpu.device(), gpu.context(), [&](const GfxTexturePtr &picture, int pw, int ph) {
            // Nothing is scaled: a picture of another size than the output's is not sent.
            if (pw != width || ph != height)
                return OutputSlotLoop::Sent::Dropped;
            const StagingReadback::Picture mapped = staging.readPicture(picture, pw, ph);
            if (!mapped)
                return OutputSlotLoop::Sent::Dropped;
            if (buffer->startAccess(kDeckBufferAccessWrite) != kDeckOk)
                return OutputSlotLoop::Sent::Dropped;
            void *bytes = nullptr;
            if (buffer->getBytes(&bytes) != kDeckOk || !bytes) {
                buffer->endAccess(kDeckBufferAccessWrite);
                return OutputSlotLoop::Sent::Dropped;
            }
            zmRgbaToUyvy(mapped.data(), mapped.rowPitch(), static_cast<uint8_t *>(bytes), 2 * width,
                         width, height, mapped.isBgra());
            buffer->endAccess(kDeckBufferAccessWrite);
            if (output->displayVideoFrameSync(frame.get()) == kDeckOk) {
                failuresInARow = 0;
                return OutputSlotLoop::Sent::Sent;
            }
            if (++failuresInARow < kFailuresUntilDead)
                return OutputSlotLoop::Sent::Dropped;
            qWarning() << "[sdiout" << i << "] card STOPPED accepting frames — worker down";
            fail(QStringLiteral(
                "the card stopped accepting frames — gone from the system, powered off or taken by "
                "another program. SDI is dead."));
            return OutputSlotLoop::Sent::Stop;
        });
    staging.release();
    buffer.reset();
    frame.reset();
    output->disableVideoOutput();
    gpu.close();
    qInfo() << "[sdiout" << i << "] STOPPED";
}
