#pragma once

#include "media/iframesource.h"

#include <cstring>
#include <functional>
#include <vector>

// A source holding one fixed frame; tells when and where it is destroyed.
class TestFrameSource : public IFrameSource
{
public:
    TestFrameSource(int w, int h, int format)
        : m_w(w), m_h(h), m_format(format),
          m_pixels(size_t(sourceRowBytes(format, w)) * size_t(sourceRowCount(format, h)))
    {
        for (size_t i = 0; i < m_pixels.size(); ++i)
            m_pixels[i] = uint8_t(i * 7 + 3);
    }
    ~TestFrameSource() override
    {
        if (onDestroy)
            onDestroy();
    }

    bool latestFrameInfo(int &w, int &h, int &seq) override
    {
        if (m_w <= 0)
            return false;
        w = m_w;
        h = m_h;
        seq = 1;
        return true;
    }
    void copyLatestFrame(void *dst, int dstPitch, int w, int h) override
    {
        ++copies;
        const int rowBytes = sourceRowBytes(m_format, std::min(w, m_w));
        for (int y = 0; y < std::min(sourceRowCount(m_format, h), sourceRowCount(m_format, m_h)); ++y)
            std::memcpy(static_cast<uint8_t *>(dst) + size_t(y) * dstPitch,
                        m_pixels.data() + size_t(y) * sourceRowBytes(m_format, m_w), size_t(rowBytes));
    }
    int pixelFormat() override { return m_format; }
    int frameCounter() override { return 1; }
    bool isOffline() override { return false; }
    void setActive(bool active) override { activeCalls.push_back(active); }
    void setEnabled(bool enabled) override { enabledCalls.push_back(enabled); }

    const uint8_t *pixel(int x, int y) const
    {
        return m_pixels.data() + size_t(y) * sourceRowBytes(m_format, m_w) + size_t(x) * 4;
    }

    std::function<void()> onDestroy;
    std::vector<bool> activeCalls;
    std::vector<bool> enabledCalls;
    int copies = 0;

private:
    int m_w, m_h, m_format;
    std::vector<uint8_t> m_pixels;
};
