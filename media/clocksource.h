#pragma once

#include "media/clockoptions.h"
#include "media/iframesource.h"

#include <QImage>

#include <climits>
#include <functional>
#include <mutex>
#include <vector>

// "clock://...": an analogue or digital wall clock on a transparent canvas, redrawn when a copy
// finds that the shown second (or fiftieth, for a sweeping hand) has moved.
class ClockSource : public IFrameSource
{
public:
    // Milliseconds since 1970.
    using WallClock = std::function<int64_t()>;

    explicit ClockSource(const QString &text);

    bool latestFrameInfo(int &w, int &h, int &seq) override;
    void copyLatestFrame(void *dst, int dstPitch, int w, int h) override;
    int pixelFormat() override;
    // The canvas is transparent wherever the clock draws nothing, so the layers under it show.
    bool hasAlpha() override;
    int frameCounter() override;
    bool isOffline() override;

    const ClockOptions &options() const { return m_options; }
    bool hasDialImage() const { return !m_dial.isNull(); }
    // Replaces the system clock (tests drive the picture with it).
    void setWallClock(WallClock clock);

private:
    int counterFor(int64_t msSinceEpoch) const;
    void redraw(int64_t msSinceEpoch);

    const ClockOptions m_options;
    QImage m_dial;
    std::mutex m_canvasMutex; // guards the canvas, the last drawn counter and the clock
    std::vector<uint8_t> m_canvas;
    int m_drawnFor = INT_MIN;
    WallClock m_clock;
};
