#pragma once

#include "gpu/compshare.h"
#include "platform/gfx/eglcurrentguard.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "tests/core/coretestapp.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>

#include <algorithm>
#include <atomic>
#include <vector>

// Publishes pictures into output slots from a device of its own, as an output's present thread
// does; the slots are removed again when it goes, so the next test starts from unpublished ones.
class SlotPublisher
{
public:
    ~SlotPublisher()
    {
        if (!m_device)
            return;
        EglCurrentGuard guard;
        m_device->makeCurrent();
        CompShare::instance().releaseProducer(m_device);
        for (const QByteArray &slot : m_slots)
            CompShare::instance().remove(slot);
    }

    bool publish(int output, const QImage &picture)
    {
        const QByteArray slot = "out|" + QByteArray::number(output);
        EglCurrentGuard guard;
        if (!m_device &&
            gfxFailed(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device)))
            return false;
        if (!m_device->makeCurrent())
            return false;
        const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
        GfxContext *ctx = m_device->immediateContext();
        const GfxTexturePtr ring =
            CompShare::instance().beginWrite(slot, m_device, ctx, rgba.width(), rgba.height());
        if (!ring || gfxFailed(ctx->updateSubresource(ring, 0, nullptr, rgba.constBits(),
                                                      int(rgba.bytesPerLine()))))
            return false;
        CompShare::instance().publish(slot, m_device);
        ctx->flush();
        if (!m_slots.contains(slot))
            m_slots.append(slot);
        return true;
    }
    bool publishSolid(int output, int width, int height, QColor colour)
    {
        QImage picture(width, height, QImage::Format_RGBA8888);
        picture.fill(colour);
        return publish(output, picture);
    }

private:
    GfxDevicePtr m_device;
    QList<QByteArray> m_slots;
};

// A steady clock the test moves by hand (milliseconds).
struct ManualMs {
    std::atomic<double> now{1000.0};
    double operator()() const { return now.load(); }
};

// How long each call took on the calling thread, in ms; the median of several calls is the
// figure, so that one call descheduled by a loaded machine does not decide it.
template <typename Fn> double medianCallMs(int calls, Fn fn, double *worstMs = nullptr)
{
    std::vector<double> ms;
    for (int k = 0; k < calls; ++k) {
        QElapsedTimer t;
        t.start();
        fn(k);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    if (worstMs)
        *worstMs = *std::max_element(ms.begin(), ms.end());
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

inline void ensureDeviceTestApp()
{
    ensureCoreTestApp("test_devices");
}
