#pragma once

#include "media/iframesource.h"

#include <vector>

// "solid://#RRGGBB": a flat opaque colour (grey when the text is no colour).
class SolidSource : public IFrameSource
{
public:
    explicit SolidSource(const QString &text);

    bool latestFrameInfo(int &w, int &h, int &seq) override;
    void copyLatestFrame(void *dst, int dstPitch, int w, int h) override;
    int pixelFormat() override;
    int frameCounter() override;
    bool isOffline() override;

private:
    std::vector<uint8_t> m_canvas; // immutable after construction, so no lock
};
