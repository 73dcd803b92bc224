#include "media/solidsource.h"

#include "media/clockoptions.h"
#include "media/drawtarget.h"

SolidSource::SolidSource(const QString &text)
    : m_canvas(size_t(kGeneratedWidth) * kGeneratedHeight * 4)
{
    uint8_t rgb[3] = {128, 128, 128};
    if (text.size() >= 7 && text.startsWith(u'#'))
        scanHexColour(text.mid(1).toUtf8(), rgb);
    DrawTarget target{m_canvas.data(), kGeneratedWidth, kGeneratedHeight, rgb[0], rgb[1], rgb[2]};
    target.fillRect(0, 0, kGeneratedWidth, kGeneratedHeight);
}

bool SolidSource::latestFrameInfo(int &w, int &h, int &seq)
{
    w = kGeneratedWidth;
    h = kGeneratedHeight;
    seq = 1;
    return true;
}

void SolidSource::copyLatestFrame(void *dst, int dstPitch, int w, int h)
{
    copyCanvasRows(m_canvas.data(), dst, dstPitch, w, h);
}

int SolidSource::pixelFormat()
{
    return Rgba8;
}

int SolidSource::frameCounter()
{
    return 1;
}

bool SolidSource::isOffline()
{
    return false;
}
