#include "media/iframesource.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

std::atomic<uint64_t> g_nextSourceId{1};

} // namespace

int sourceRowBytes(int format, int width)
{
    if (width < 1)
        return 0;
    switch (format) {
    case Rgba8:
        return width * 4;
    case Bc1:
        return (width + 3) / 4 * 8;
    case Bc3:
    case Bc3YCoCg:
        return (width + 3) / 4 * 16;
    case Uyvy:
        return (width + 1) / 2 * 4;
    default:
        return 0;
    }
}

int sourceRowCount(int format, int height)
{
    if (height < 1)
        return 0;
    switch (format) {
    case Bc1:
    case Bc3:
    case Bc3YCoCg:
        return (height + 3) / 4;
    default:
        return height;
    }
}

IFrameSource::IFrameSource()
    : sourceId(g_nextSourceId.fetch_add(1, std::memory_order_relaxed))
{
}

IFrameSource::~IFrameSource() = default;

bool IFrameSource::frameInfoAt(double, int &w, int &h, int &seq)
{
    return latestFrameInfo(w, h, seq);
}

bool IFrameSource::copyFrameAt(double, void *dst, int dstPitch, int w, int h)
{
    // A pitch too small for a row would make the copy run over the caller's memory.
    if (!dst || dstPitch < sourceRowBytes(pixelFormat(), w))
        return false;
    copyLatestFrame(dst, dstPitch, w, h);
    return true;
}

bool IFrameSource::readFrameScaled(double t, void *dst, int dstPitch, int srcW, int srcH,
                                   int format, int outW, int outH)
{
    if (format != Rgba8 && format != Uyvy)
        return false;
    int w = 0, h = 0, seq = 0;
    if (!latestFrameInfo(w, h, seq) || w != srcW || h != srcH)
        return false;
    const int rowBytes = sourceRowBytes(format, srcW);
    if (rowBytes <= 0 || srcH <= 0)
        return false;

    // Kept for the thread's life and only ever grown: scaled reads run every frame.
    thread_local std::vector<uint8_t> scratch;
    const size_t needed = size_t(rowBytes) * size_t(srcH);
    if (scratch.size() < needed)
        scratch.resize(needed);
    if (!copyFrameAt(t, scratch.data(), rowBytes, srcW, srcH))
        return false;

    if (!dst || scratch.empty() || srcW <= 0 || srcH <= 0 || outW <= 0)
        return true;
    auto *out = static_cast<uint8_t *>(dst);
    for (int i = 0; i < outH; ++i) {
        const int sy = int(int64_t(i) * srcH / outH);
        const auto *srcRow = reinterpret_cast<const uint32_t *>(scratch.data() + size_t(sy) * rowBytes);
        uint8_t *dstRow = out + size_t(i) * size_t(dstPitch);
        if (format == Rgba8) {
            for (int j = 0; j < outW; ++j) {
                const uint32_t px = srcRow[int64_t(srcW) * j / outW];
                std::memcpy(dstRow + size_t(j) * 4, &px, 4);
            }
        } else {
            const int srcWords = (srcW + 1) / 2;
            const int outWords = (outW + 1) / 2;
            for (int j = 0; j < outWords; ++j) {
                const uint32_t word = srcRow[int64_t(srcWords) * j / outWords];
                std::memcpy(dstRow + size_t(j) * 4, &word, 4);
            }
        }
    }
    return true;
}

int IFrameSource::pickedPixelFormat()
{
    return pixelFormat();
}

bool IFrameSource::hasAlpha()
{
    return false;
}

void IFrameSource::outputSize(int &w, int &h)
{
    int seq = 0;
    if (!latestFrameInfo(w, h, seq)) {
        w = 0;
        h = 0;
    }
}

void IFrameSource::setDecodeSize(int, int) {}

int64_t IFrameSource::lastArrivalTime()
{
    return 0;
}

void IFrameSource::seek(double) {}
void IFrameSource::setPaused(bool) {}
void IFrameSource::setTime(double) {}
void IFrameSource::setLoop(bool) {}
void IFrameSource::setReverse(bool) {}
void IFrameSource::setEndWrap(bool) {}
void IFrameSource::setWarming(bool) {}

bool IFrameSource::isLive()
{
    return false;
}

bool IFrameSource::isFinished()
{
    return false;
}

void IFrameSource::setActive(bool) {}
void IFrameSource::setEnabled(bool) {}

bool IFrameSource::isEnabled()
{
    return true;
}

int IFrameSource::setExposureLock(int)
{
    return 0;
}

QString IFrameSource::modeText()
{
    return {};
}

bool IFrameSource::isReadyAt(double)
{
    return true;
}

double IFrameSource::duration()
{
    return 0.0;
}

double IFrameSource::frameDuration()
{
    return 0.0;
}

bool IFrameSource::hasFrameNear(double t)
{
    return isReadyAt(t);
}

uint64_t sourceInstanceNumber(const IFrameSource *source)
{
    return source ? source->sourceId : 0;
}
