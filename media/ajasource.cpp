#include "media/ajasource.h"

#include "media/uyvyconvert.h"
#include "platform/aja/ajaapi.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstring>
#include <vector>

AjaSource::AjaSource(int cardIndex)
    : LiveInputSource(QStringLiteral("aja"), QString::number(cardIndex), Rgba8)
    , m_card(cardIndex)
{
    startThread();
}

AjaSource::~AjaSource()
{
    stopThread();
}

int64_t AjaSource::lastArrivalTime()
{
    return usesInstalledDevice() ? LiveInputSource::lastArrivalTime() : 0;
}

void AjaSource::copyLatestFrame(void *dst, int dstPitch, int w, int h)
{
    if (usesInstalledDevice()) {
        LiveInputSource::copyLatestFrame(dst, dstPitch, w, h);
        return;
    }
    int storedW = 0, storedH = 0;
    if (!dst || w <= 0 || h <= 0 || !storedSize(storedW, storedH))
        return;
    if (storedW == w && storedH == h) {
        LiveInputSource::copyLatestFrame(dst, dstPitch, w, h);
        return;
    }
    // Another size: copy the overlap through a frame of the stored size.
    std::vector<uint8_t> whole(size_t(storedW) * 4 * size_t(storedH));
    if (!copyFrameAt(-1.0, whole.data(), storedW * 4, storedW, storedH))
        return;
    const int rows = std::min(h, storedH);
    const size_t bytes = size_t(std::min(w, storedW)) * 4;
    if (dstPitch < int(bytes))
        return;
    for (int y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t *>(dst) + size_t(dstPitch) * y, whole.data() + size_t(storedW) * 4 * y, bytes);
}

void AjaSource::run()
{
    if (runInstalledDevice())
        return;
    const std::shared_ptr<AjaApi> api = ajaApi();
    std::unique_ptr<AjaCard> card = api->open(m_card);
    if (!card) {
        exchangeOffline(true);
        qWarning("[ajasrc] AJA #%d is unavailable - no such card, driver not installed, or another program holds it",
                 m_card + 1);
        return;
    }
    const int64_t pid = QCoreApplication::applicationPid();
    card->acquireStream(kAjaAppSignature, pid);
    int saved = 255;
    if (!card->everyFrameServices(saved))
        saved = 255;
    card->setEveryFrameServices(kAjaTaskModeOem);
    if (card->hasBidirectionalSdi())
        card->setSdiTransmitEnable(1, false);
    card->setUpCapture(1, kAjaFrameBufferYCbCr8);

    int frameNumber = 2;
    int misses = 0;
    int format = 0;
    int width = 0, height = 0, bytes = 0;
    std::vector<uint8_t> dma;
    while (running()) {
        const int detected = card->inputVideoFormat(1);
        if (detected == 0) {
            if (misses++ == 2 && !offlineFlag()) {
                exchangeOffline(true);
                qWarning("[ajasrc] NO INPUT SIGNAL - the layer goes MEDIA OFFLINE");
            }
            sleepMs(50);
            continue;
        }
        misses = 0;
        if (detected != format) {
            format = detected;
            card->setVideoFormat(1, format);
            if (!card->activeSize(format, width, height, bytes))
                width = height = bytes = 0;
            dma.assign(size_t(std::max(bytes, 0)), 0);
            qInfo("[ajasrc] input format is now %dx%d", width, height);
        }
        if (width <= 0 || height <= 0 || bytes <= 0 || bytes < width * height * 2) {
            sleepMs(20);
            continue;
        }
        card->setInputFrame(1, frameNumber);
        if (!card->waitForInputVerticalInterrupt(1) || !card->dmaReadFrame(frameNumber, dma.data(), bytes)) {
            sleepMs(5);
            continue;
        }
        frameNumber = frameNumber == 2 ? 3 : 2;
        m_back.width = width;
        m_back.height = height;
        m_back.format = Rgba8;
        m_back.rowBytes = width * 4;
        m_back.pixels.resize(qsizetype(width) * 4 * height);
        zmUyvyToRgba(dma.data(), width * 2, reinterpret_cast<uint8_t *>(m_back.pixels.data()), width * 4, width,
                          height);
        if (exchangeOffline(false))
            qInfo("[ajasrc] signal is back");
        publishFrame(m_back);
    }
    card->setEveryFrameServices(saved == 255 ? kAjaTaskModeStandard : saved);
    card->releaseStream(kAjaAppSignature, pid);
    card->close();
    qInfo("[ajasrc] stopped");
}
