#include "gpu/copybridge.h"

#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"

#include <algorithm>
#include <cstring>

namespace
{

// The bridge's textures are booked with the registry's.
constexpr const char *ledgerSource = "compshare.cpp";

} // namespace

void CopyBridge::copyForCpuReaders(GfxDevice *device, GfxContext *context,
                                   const GfxTexturePtr &ringTexture, quint64 fenceValue)
{
    if (!device || !context || !ringTexture || ringTexture->width() < 1 ||
        ringTexture->height() < 1)
        return;

    readBackOldestFinished(context);

    if (!m_staging[0]) {
        GfxTextureDesc desc;
        desc.width = ringTexture->width();
        desc.height = ringTexture->height();
        desc.format = GfxFormat::RGBA8Unorm;
        desc.usage = GfxUsage::Staging;
        desc.cpuAccessFlags = GfxCpuAccessRead;
        for (int i = 0; i < stagingCount; ++i) {
            if (gfxFailed(createTrackedTexture(ledgerSource, __LINE__, device, &desc, nullptr,
                                               &m_staging[size_t(i)])) ||
                !m_staging[size_t(i)]) {
                m_staging = {};
                m_pending = {};
                return;
            }
        }
    }

    int target = -1;
    for (int i = 0; i < stagingCount && target < 0; ++i) {
        if (m_pending[size_t(i)] == 0)
            target = i;
    }
    if (target < 0)
        target = int(std::min_element(m_pending.begin(), m_pending.end()) - m_pending.begin());
    if (gfxFailed(context->copyResource(m_staging[size_t(target)], ringTexture))) {
        m_pending[size_t(target)] = 0;
        return;
    }
    context->flush();
    m_pending[size_t(target)] = fenceValue;
}

void CopyBridge::readBackOldestFinished(GfxContext *context)
{
    // Oldest (smallest value) first; three entries, so a plain insertion is enough.
    std::array<int, stagingCount> order{};
    int count = 0;
    for (int i = 0; i < stagingCount; ++i) {
        if (m_pending[size_t(i)] == 0 || !m_staging[size_t(i)])
            continue;
        int at = count++;
        while (at > 0 && m_pending[size_t(order[size_t(at - 1)])] > m_pending[size_t(i)]) {
            order[size_t(at)] = order[size_t(at - 1)];
            --at;
        }
        order[size_t(at)] = i;
    }

    for (int n = 0; n < count; ++n) {
        const int i = order[size_t(n)];
        const GfxTexturePtr &staging = m_staging[size_t(i)];
        GfxMappedSubresource mapped;
        const GfxResult r = context->map(staging, 0, GfxMapType::Read, GfxMapDoNotWait, &mapped);
        if (r == GfxErrorWasStillDrawing)
            continue;
        if (gfxFailed(r) || !mapped.data) {
            m_pending[size_t(i)] = 0;
            continue;
        }
        const int width = staging->width();
        const int height = staging->height();
        const size_t rowBytes = size_t(width) * 4;
        const size_t bytes = rowBytes * size_t(height);

        std::shared_ptr<std::vector<uchar>> buffer;
        {
            QMutexLocker lock(&m_cpuMutex);
            if (m_spare && m_spare.use_count() == 1 && m_spare->size() == bytes)
                buffer = std::move(m_spare);
            m_spare.reset();
        }
        if (!buffer)
            buffer = std::make_shared<std::vector<uchar>>(bytes);
        const auto *src = static_cast<const uchar *>(mapped.data);
        if (size_t(mapped.rowPitch) == rowBytes) {
            std::memcpy(buffer->data(), src, bytes);
        } else {
            for (int y = 0; y < height; ++y)
                std::memcpy(buffer->data() + size_t(y) * rowBytes,
                            src + size_t(y) * size_t(mapped.rowPitch), rowBytes);
        }
        context->unmap(staging, 0);

        const quint64 readValue = m_pending[size_t(i)];
        for (quint64 &pending : m_pending) {
            if (pending != 0 && pending <= readValue)
                pending = 0;
        }
        {
            QMutexLocker lock(&m_cpuMutex);
            m_spare = std::move(m_current);
            m_current = std::move(buffer);
            m_cpuWidth = width;
            m_cpuHeight = height;
            m_cpuFrameValue = readValue;
        }
        m_sequence.fetch_add(1);
        return;
    }
}

void CopyBridge::releaseProducer()
{
    m_staging = {};
    m_pending = {};
    QMutexLocker lock(&m_cpuMutex);
    m_current.reset();
    m_spare.reset();
    m_cpuWidth = 0;
    m_cpuHeight = 0;
    m_cpuFrameValue = 0;
}

CopyBridge::CpuFrame CopyBridge::currentFrame() const
{
    CpuFrame frame;
    QMutexLocker lock(&m_cpuMutex);
    frame.pixels = m_current;
    frame.width = m_cpuWidth;
    frame.height = m_cpuHeight;
    frame.sequence = m_sequence.load();
    frame.frameValue = m_cpuFrameValue;
    return frame;
}

bool CopyBridge::upload(GfxContext *context, const GfxTexturePtr &upload, const CpuFrame &frame)
{
    if (!context || !upload || !frame.pixels || frame.width < 1 || frame.height < 1 ||
        upload->width() != frame.width || upload->height() != frame.height ||
        frame.pixels->size() < size_t(frame.width) * size_t(frame.height) * 4)
        return false;
    // One upload straight from the CPU frame: a mapped dynamic texture would cost a second copy
    // of the whole frame and a fresh buffer each time.
    return gfxSucceeded(
        context->updateSubresource(upload, 0, nullptr, frame.pixels->data(), frame.width * 4));
}
