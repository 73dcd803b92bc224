#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QtGlobal>

#include <functional>
#include <unordered_map>
#include <vector>

// A renderer's store of earlier frames for time effects (echo, time displacement, frame-rate
// hold, trails, held matte layers), as GPU textures keyed by a 64-bit number the caller picks.
// One per renderer; every call on that renderer's thread. Textures copy the source's size and
// format and are booked under "fxhistory".
class FxHistory
{
public:
    static constexpr qint64 kRingCapBytes = 536870912;   // one key
    static constexpr qint64 kTotalCapBytes = 1073741824; // all keys together
    static constexpr int kIdleFrames = 300;

    // Called once per ring when the caps keep it from growing: texture width, height, frames
    // held, the window asked for.
    using ShortWarning = std::function<void(unsigned, unsigned, int, double)>;

    FxHistory();
    ~FxHistory();
    FxHistory(const FxHistory &) = delete;
    FxHistory &operator=(const FxHistory &) = delete;

    // Keeps the source frame in the key's ring; frames older than time - window are dropped.
    void record(GfxDevice *device, GfxContext *context, quint64 key,
                const GfxTextureViewPtr &source, float time, float window);
    // The newest kept frame not later than time (+1e-4) and at most 0.25 s older; else null.
    GfxTextureViewPtr find(quint64 key, float time) const;
    // The key's held copy, refreshed once per step of floor(time x rate); *holding is set when the
    // copy was kept (it then replaces the source). Null for rate <= 0.
    GfxTextureViewPtr held(GfxDevice *device, GfxContext *context, quint64 key,
                           const GfxTextureViewPtr &source, float time, double rate, bool *holding);
    // The key's previous-frame copy; *fresh unless the current frame continues the last store.
    GfxTextureViewPtr previous(GfxDevice *device, quint64 key, const GfxTextureViewPtr &source,
                               float time, bool *fresh);
    void storePrevious(GfxContext *context, quint64 key, const GfxTextureViewPtr &source,
                       float time);
    // Once per rendered frame: advances the counter, frees entries idle for more than 300 frames.
    void endFrame();
    // Releases every texture; the frame counter stays.
    void clear();

    void setShortWarning(ShortWarning warning) { m_warning = std::move(warning); }
    // Tests: other byte caps than the real ones.
    void setCapsForTest(qint64 ringBytes, qint64 totalBytes);

    int frameCounter() const { return m_frameCounter; }
    int ringFrames(quint64 key) const;
    bool hasCopy(quint64 key) const { return m_copies.count(key) != 0; }
    bool hasRing(quint64 key) const { return m_rings.count(key) != 0; }
    qint64 totalRingBytes() const;

private:
    struct Copy {
        GfxTexturePtr texture;
        GfxTextureViewPtr view;
        int width = 0;
        int height = 0;
        GfxFormat format = GfxFormat::Unknown;
        float lastTime = -1e9f;
        int lastFrame = 0;
        bool used = false;
        double step = -1e18;
        void reset() { *this = Copy(); }
    };
    struct Frame {
        GfxTexturePtr texture;
        GfxTextureViewPtr view;
        float time = 0;
        bool valid = false;
    };
    struct Ring {
        std::vector<Frame> frames;
        int width = 0;
        int height = 0;
        GfxFormat format = GfxFormat::Unknown;
        float lastTime = -1e9f;
        int lastFrame = 0;
        bool used = false;
        bool warned = false;
    };
    struct KeyHash {
        size_t operator()(quint64 key) const;
    };

    bool continues(bool used, int lastFrame, float lastTime, float time) const;
    Copy *copyFor(GfxDevice *device, quint64 key, const GfxTexturePtr &source);
    static qint64 frameBytes(int width, int height, GfxFormat format);

    std::unordered_map<quint64, Copy, KeyHash> m_copies;
    std::unordered_map<quint64, Ring, KeyHash> m_rings;
    int m_frameCounter = 0;
    qint64 m_ringCap = kRingCapBytes;
    qint64 m_totalCap = kTotalCapBytes;
    ShortWarning m_warning;
};
