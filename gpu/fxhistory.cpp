#include "gpu/fxhistory.h"

#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <cmath>

namespace
{

GfxTexturePtr textureOf(const GfxTextureViewPtr &view)
{
    return view ? view->texture() : GfxTexturePtr();
}

// A shader-readable texture of the source's size and format, booked under this file's tag.
bool makeLike(GfxDevice *device, const GfxTexture &source, GfxTexturePtr *texture,
              GfxTextureViewPtr *view)
{
    GfxTextureDesc desc;
    desc.width = source.width();
    desc.height = source.height();
    desc.format = source.format();
    desc.bindFlags = GfxBindShaderResource;
    GfxTexturePtr t;
    if (gfxFailed(createTrackedTexture(__FILE__, __LINE__, device, &desc, nullptr, &t)) || !t)
        return false;
    GfxTextureViewPtr v;
    if (gfxFailed(device->createShaderResourceView(t, &v)) || !v)
        return false;
    *texture = std::move(t);
    *view = std::move(v);
    return true;
}

// Mip 0 of the source into the copy (the copy has one level whatever the source has).
void copyInto(GfxContext *context, const GfxTexturePtr &dst, const GfxTexturePtr &src)
{
    context->copySubresourceRegion(dst, 0, 0, 0, src, 0);
}

} // namespace

size_t FxHistory::KeyHash::operator()(quint64 key) const
{
    quint64 h = 1469598103934665603ull;
    for (int i = 0; i < 8; ++i) {
        h ^= (key >> (8 * i)) & 0xff;
        h *= 1099511628211ull;
    }
    return size_t(h);
}

FxHistory::FxHistory()
{
    m_copies.max_load_factor(1.0f);
    m_rings.max_load_factor(1.0f);
}

FxHistory::~FxHistory()
{
    clear();
}

void FxHistory::setCapsForTest(qint64 ringBytes, qint64 totalBytes)
{
    m_ringCap = ringBytes;
    m_totalCap = totalBytes;
}

qint64 FxHistory::frameBytes(int width, int height, GfxFormat format)
{
    int perPixel = 4;
    if (format == GfxFormat::RGBA16Float || format == GfxFormat::RGBA16Unorm)
        perPixel = 8;
    else if (format == GfxFormat::RGBA32Float)
        perPixel = 16;
    return qint64(width) * height * perPixel;
}

qint64 FxHistory::totalRingBytes() const
{
    qint64 total = 0;
    for (const auto &[key, ring] : m_rings)
        total += qint64(ring.frames.size()) * frameBytes(ring.width, ring.height, ring.format);
    return total;
}

int FxHistory::ringFrames(quint64 key) const
{
    const auto it = m_rings.find(key);
    return it == m_rings.end() ? 0 : int(it->second.frames.size());
}

bool FxHistory::continues(bool used, int lastFrame, float lastTime, float time) const
{
    if (!used)
        return false;
    const quint32 behind = quint32(m_frameCounter) - quint32(lastFrame);
    if (behind > 1)
        return false;
    return time >= lastTime - 1e-4f && time <= lastTime + 1.0f;
}

void FxHistory::record(GfxDevice *device, GfxContext *context, quint64 key,
                       const GfxTextureViewPtr &source, float time, float window)
{
    const GfxTexturePtr src = textureOf(source);
    if (!device || !context || !src)
        return;
    Ring &ring = m_rings[key];
    if (ring.width != src->width() || ring.height != src->height() ||
        ring.format != src->format()) {
        ring = Ring();
        ring.width = src->width();
        ring.height = src->height();
        ring.format = src->format();
    }

    if (!continues(ring.used, ring.lastFrame, ring.lastTime, time)) {
        for (Frame &f : ring.frames)
            f.valid = false;
    } else {
        const float oldest = time - window - 0.001f;
        for (Frame &f : ring.frames) {
            if (f.time < oldest)
                f.valid = false;
        }
    }

    Frame *slot = nullptr;
    for (Frame &f : ring.frames) {
        if (f.valid && std::fabs(f.time - time) < 1e-5f)
            slot = &f;
    }
    if (!slot) {
        for (Frame &f : ring.frames) {
            if (!f.valid) {
                slot = &f;
                break;
            }
        }
    }
    if (!slot) {
        const qint64 bytes = frameBytes(ring.width, ring.height, ring.format);
        const bool allowed = bytes * qint64(ring.frames.size() + 1) <= m_ringCap &&
                             bytes + totalRingBytes() <= m_totalCap;
        Frame fresh;
        if (allowed && makeLike(device, *src, &fresh.texture, &fresh.view)) {
            ring.frames.push_back(std::move(fresh));
            slot = &ring.frames.back();
        } else {
            if (!ring.warned && window > 0 && !ring.frames.empty()) {
                ring.warned = true;
                const int frames = int(ring.frames.size());
                if (m_warning) {
                    m_warning(unsigned(ring.width), unsigned(ring.height), frames, window);
                } else {
                    qWarning("[echo] the echo history on a %ux%u canvas holds %d frames - shorter "
                             "than the %.2f s the effect asks for (VRAM cap); the far echoes are "
                             "skipped",
                             unsigned(ring.width), unsigned(ring.height), frames, double(window));
                }
            }
            for (Frame &f : ring.frames) {
                if (!slot || f.time < slot->time)
                    slot = &f;
            }
        }
    }
    if (slot) {
        copyInto(context, slot->texture, src);
        slot->time = time;
        slot->valid = true;
    }
    ring.lastTime = time;
    ring.lastFrame = m_frameCounter;
    ring.used = true;
}

GfxTextureViewPtr FxHistory::find(quint64 key, float time) const
{
    const auto it = m_rings.find(key);
    if (it == m_rings.end())
        return {};
    const Frame *best = nullptr;
    for (const Frame &f : it->second.frames) {
        if (f.valid && f.time <= time + 1e-4f && (!best || f.time > best->time))
            best = &f;
    }
    if (!best || time - best->time > 0.25f)
        return {};
    return best->view;
}

FxHistory::Copy *FxHistory::copyFor(GfxDevice *device, quint64 key, const GfxTexturePtr &source)
{
    Copy &copy = m_copies[key];
    if (!copy.texture || copy.width != source->width() || copy.height != source->height() ||
        copy.format != source->format()) {
        copy.reset();
        if (!makeLike(device, *source, &copy.texture, &copy.view)) {
            copy.reset();
            return nullptr;
        }
        copy.width = source->width();
        copy.height = source->height();
        copy.format = source->format();
    }
    return &copy;
}

GfxTextureViewPtr FxHistory::held(GfxDevice *device, GfxContext *context, quint64 key,
                                  const GfxTextureViewPtr &source, float time, double rate,
                                  bool *holding)
{
    if (holding)
        *holding = false;
    const GfxTexturePtr src = textureOf(source);
    if (!device || !context || !src || !(rate > 0))
        return {};
    Copy *copy = copyFor(device, key, src);
    if (!copy)
        return {};
    const double step = std::floor(double(time) * rate + 1e-4);
    if (continues(copy->used, copy->lastFrame, copy->lastTime, time) && step == copy->step &&
        std::fabs(time - copy->lastTime) > 1e-6f) {
        if (holding)
            *holding = true;
    } else {
        copyInto(context, copy->texture, src);
        copy->step = step;
    }
    copy->lastTime = time;
    copy->lastFrame = m_frameCounter;
    copy->used = true;
    return copy->view;
}

GfxTextureViewPtr FxHistory::previous(GfxDevice *device, quint64 key,
                                      const GfxTextureViewPtr &source, float time, bool *fresh)
{
    if (fresh)
        *fresh = true;
    const GfxTexturePtr src = textureOf(source);
    if (!device || !src)
        return {};
    Copy *copy = copyFor(device, key, src);
    if (!copy)
        return {};
    if (fresh)
        *fresh = !continues(copy->used, copy->lastFrame, copy->lastTime, time);
    return copy->view;
}

void FxHistory::storePrevious(GfxContext *context, quint64 key, const GfxTextureViewPtr &source,
                              float time)
{
    const GfxTexturePtr src = textureOf(source);
    if (!context || !src)
        return;
    const auto it = m_copies.find(key);
    if (it == m_copies.end() || !it->second.texture)
        return;
    Copy &copy = it->second;
    copyInto(context, copy.texture, src);
    copy.lastTime = time;
    copy.lastFrame = m_frameCounter;
    copy.used = true;
}

void FxHistory::endFrame()
{
    m_frameCounter = int(quint32(m_frameCounter) + 1u);
    const auto idle = [this](int lastFrame) {
        return quint32(m_frameCounter) - quint32(lastFrame) > quint32(kIdleFrames);
    };
    for (auto it = m_copies.begin(); it != m_copies.end();)
        it = idle(it->second.lastFrame) ? m_copies.erase(it) : std::next(it);
    for (auto it = m_rings.begin(); it != m_rings.end();)
        it = idle(it->second.lastFrame) ? m_rings.erase(it) : std::next(it);
}

void FxHistory::clear()
{
    m_copies.clear();
    m_rings.clear();
}
