#pragma once

#include "media/iframesource.h"

#include <climits>
#include <mutex>
#include <vector>

// "tc://#RRGGBB": the show timecode as seven-segment digits on a transparent canvas, redrawn
// when a copy finds that the show frame has moved.
class TcSource : public IFrameSource
{
public:
    explicit TcSource(const QString &text);

    bool latestFrameInfo(int &w, int &h, int &seq) override;
    void copyLatestFrame(void *dst, int dstPitch, int w, int h) override;
    int pixelFormat() override;
    // The canvas is transparent around the digits, so the layers under it show.
    bool hasAlpha() override;
    // The show frame number, -1 while the show timecode is off.
    int frameCounter() override;
    bool isOffline() override;

private:
    uint8_t m_ink[3] = {255, 255, 255};
    std::mutex m_canvasMutex;
    std::vector<uint8_t> m_canvas;
    int m_drawnFor = INT_MIN;
};
