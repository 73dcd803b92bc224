#include "media/tcsource.h"

#include "media/clockoptions.h"
#include "media/drawtarget.h"
#include "media/showtimecode.h"

namespace {

int frameCounterOf(const ShowTimecode &tc)
{
    return tc.on ? int(tc.rate * tc.seconds) : -1;
}

} // namespace

TcSource::TcSource(const QString &text)
    : m_canvas(size_t(kGeneratedWidth) * kGeneratedHeight * 4, 0)
{
    if (text.size() >= 7 && text.startsWith(u'#'))
        scanHexColour(text.mid(1).toUtf8(), m_ink);
}

bool TcSource::latestFrameInfo(int &w, int &h, int &seq)
{
    w = kGeneratedWidth;
    h = kGeneratedHeight;
    seq = frameCounter();
    return true;
}

void TcSource::copyLatestFrame(void *dst, int dstPitch, int w, int h)
{
    std::lock_guard lock(m_canvasMutex);
    // One reading of the show timecode serves both the counter and the picture.
    const ShowTimecode tc = showTimecode();
    const int c = frameCounterOf(tc);
    if (c != m_drawnFor) {
        DrawTarget target{m_canvas.data(), kGeneratedWidth, kGeneratedHeight, m_ink[0], m_ink[1], m_ink[2]};
        target.drawTimecode(c, tc.seconds, tc.rate);
        m_drawnFor = c;
    }
    copyCanvasRows(m_canvas.data(), dst, dstPitch, w, h);
}

int TcSource::pixelFormat()
{
    return Rgba8;
}

bool TcSource::hasAlpha()
{
    return true;
}

int TcSource::frameCounter()
{
    return frameCounterOf(showTimecode());
}

bool TcSource::isOffline()
{
    return false;
}
