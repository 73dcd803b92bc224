#pragma once

#include "gfxtestsupport.h"

#include "gpu/compshare.h"

#include <atomic>

// Puts the share registry on a clock the test moves by hand while it lives. One clock for every
// test: the registry is process-wide, so its time must never run backwards between tests.
class CompShareTestClock
{
public:
    CompShareTestClock() { CompShare::setClockForTest(&now); }
    ~CompShareTestClock() { CompShare::setClockForTest(nullptr); }
    CompShareTestClock(const CompShareTestClock &) = delete;
    CompShareTestClock &operator=(const CompShareTestClock &) = delete;
    void advance(qint64 ms) { s_now += ms; }

private:
    static qint64 now() { return s_now.load(); }
    static inline std::atomic<qint64> s_now{1'000'000};
};

// The texture behind an opened view read back on `device`, or nothing.
inline QByteArray readView(const GfxDevicePtr &device, const GfxTextureViewPtr &view)
{
    QByteArray pixels;
    if (!view || device->immediateContext()->readSubresource(view->texture(), 0, &pixels) != GfxOk)
        return {};
    return pixels;
}
