#include "diagnostics/selftest.h"
#include "media/uyvydownscale.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

// Fills every pixel pair (U, Y0, V, Y1) of a w x h frame from fill(row, leftColumn).
template <typename Fill> std::vector<uint8_t> uyvyFrame(int w, int h, Fill fill)
{
    std::vector<uint8_t> frame(size_t(w) * size_t(h) * 2, 0);
    for (int i = 0; i < h; ++i) {
        uint8_t *row = frame.data() + size_t(i) * size_t(w) * 2;
        for (int j = 0; j < w; j += 2)
            fill(i, j, row + size_t(j) * 2);
    }
    return frame;
}

double lumaMean(const std::vector<uint8_t> &frame)
{
    double sum = 0;
    for (size_t i = 1; i < frame.size(); i += 2)
        sum += frame[i];
    return frame.empty() ? 0 : sum / double(frame.size() / 2);
}

} // namespace

int zmRunUyvyScaleTest()
{
    QStringList failures;
    std::vector<uint8_t> out;

    {
        const auto src = uyvyFrame(3840, 2160, [](int, int, uint8_t *p) {
            p[0] = 90, p[1] = 170, p[2] = 200, p[3] = 170;
        });
        downscaleUyvy(src.data(), 3840, 2160, out, 1920, 1080);
        bool same = out.size() == 4147200;
        for (size_t i = 0; same && i < out.size(); i += 4)
            same = out[i] == 90 && out[i + 1] == 170 && out[i + 2] == 200 && out[i + 3] == 170;
        if (!same)
            failures << QStringLiteral("solid colour changed");
    }
    {
        const auto src = uyvyFrame(3840, 2160, [](int i, int, uint8_t *p) {
            p[0] = p[2] = 128;
            p[1] = i % 2 == 0 ? 16 : 235;
            p[3] = i % 2 == 0 ? 235 : 16;
        });
        downscaleUyvy(src.data(), 3840, 2160, out, 1920, 1080);
        int lo = 255, hi = 0;
        for (size_t i = 1; i < out.size(); i += 2) {
            lo = std::min<int>(lo, out[i]);
            hi = std::max<int>(hi, out[i]);
        }
        if (out.empty() || lo < 125 || hi > 126)
            failures << QStringLiteral("checker average %1..%2, expected 125..126").arg(lo).arg(hi);
    }
    {
        const auto src = uyvyFrame(1920, 1080, [](int i, int, uint8_t *p) {
            p[0] = p[2] = 128;
            p[1] = p[3] = uint8_t(16 + i * 219 / 1079);
        });
        downscaleUyvy(src.data(), 1920, 1080, out, 1280, 720);
        const double before = lumaMean(src);
        const double after = lumaMean(out);
        if (std::abs(before - after) > 0.6)
            failures << QStringLiteral("1080->720 changed mean brightness %1 -> %2")
                            .arg(before, 0, 'f', 2)
                            .arg(after, 0, 'f', 2);
    }
    {
        const auto src = uyvyFrame(3840, 2160, [](int, int j, uint8_t *p) {
            p[0] = j < 1920 ? 40 : 200;
            p[1] = p[3] = 100;
            p[2] = 128;
        });
        downscaleUyvy(src.data(), 3840, 2160, out, 1280, 720);
        const int left = out.size() > 1280 ? out[1276] : -1;
        const int right = out.size() > 1280 ? out[1280] : -1;
        if (left != 40 || right != 200)
            failures << QStringLiteral("colour edge moved (%1 | %2)").arg(left).arg(right);
    }
    {
        const bool table =
            inputDownscaleHeight(0, 2160) == 0 && inputDownscaleHeight(1, 2160) == 0 &&
            inputDownscaleHeight(1, 4320) == 2160 && inputDownscaleHeight(2, 2160) == 1080 &&
            inputDownscaleHeight(2, 1080) == 0 && inputDownscaleHeight(3, 1080) == 720 &&
            scaledEvenWidth(3840, 2160, 1080) == 1920 && scaledEvenWidth(3840, 2160, 720) == 1280;
        if (!table)
            failures << QStringLiteral("mode table wrong");
    }

    const auto src = uyvyFrame(3840, 2160, [](int i, int j, uint8_t *p) {
        p[0] = uint8_t(j % 256);
        p[1] = uint8_t((j + i) % 256);
        p[2] = uint8_t(i % 256);
        p[3] = uint8_t((j - i) & 0xff);
    });
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < 5; ++k)
        downscaleUyvy(src.data(), 3840, 2160, out, 1920, 1080);
    const double msPerFrame = double(timer.nsecsElapsed()) / 1e6 / 5;

    const QString failed =
        failures.isEmpty() ? QString()
                           : QStringLiteral(" \u00b7 ") + failures.join(QStringLiteral(" \u00b7 "));
    qInfo("[selftest] UYVYSCALETEST: solid/checker/gradient/edge/modes checked, 4K->1080 %.1f ms "
          "per frame%s -> %s",
          msPerFrame, failed.toLocal8Bit().constData(), failures.isEmpty() ? "GREEN" : "RED");
    return failures.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunUyvyScaleTest);
