// "--ajatest": the AJA SDI output path without a card: the standard mode chosen for a size and
// rate, the shared RGBA -> UYVY conversion and its inverse, and how AjaOut reports an output
// pointed at a card that is not there.
#include "diagnostics/devicetests.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "devices/ajaout.h"
#include "devices/sdimodetable.h"
#include "media/uyvyconvert.h"
#include "platform/gfx/gfxdisplay.h"

#include <QEventLoop>
#include <QTimer>

#include <array>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

// 8 x 64 pixels, RGBA, stride 32: every row holds two pixels each of the four colours.
std::vector<uint8_t> pairRows(const std::array<std::array<uint8_t, 3>, 4> &colours)
{
    std::vector<uint8_t> out(size_t(32) * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t *p = &out[size_t(y) * 32 + size_t(x) * 4];
            const auto &c = colours[size_t(x / 2)];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    return out;
}

} // namespace

int zmRunAjaTest()
{
    int failures = 0;
    const auto claim = [&failures](bool ok, const char *text) {
        if (!ok) {
            ++failures;
            qInfo("[selftest] AJATEST FAIL: %s", text);
        }
    };

    int format = 0, w = 0, h = 0, rate = 0;
    bool ok = ajaVideoFormatFor(1920, 1080, 25, &format, &w, &h, &rate);
    claim(ok && w == 1920 && h == 1080 && rate == 25, "1920x1080 @ 25 has a standard mode");
    ok = ajaVideoFormatFor(1280, 720, 60, &format, &w, &h, &rate);
    claim(ok && w == 1280 && h == 720 && rate == 60, "1280x720 @ 60 has a standard mode");
    ok = ajaVideoFormatFor(3840, 2160, 50, &format, &w, &h, &rate);
    claim(ok && w == 3840 && h == 2160 && rate == 50, "UHD @ 50 has a standard mode");
    ok = ajaVideoFormatFor(1080, 1920, 25, &format, &w, &h, &rate);
    claim(!ok, "a portrait 1080x1920 wall is REFUSED, not quietly sent as 1920x1080");
    claim(w == 0 && h == 0 && rate == 0,
          "and a refusal reports no size at all, so nobody can use it by accident");
    claim(!ajaVideoFormatFor(2560, 1600, 25, &format, &w, &h, &rate),
          "2560x1600 is refused as well");

    const std::vector<uint8_t> bars =
        pairRows({{{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {255, 0, 0}}});
    std::vector<uint8_t> barsUyvy(1024, 171);
    zmRgbaToUyvy(bars.data(), 32, barsUyvy.data(), 16, 8, 64, false);
    // The middle row: another job than the first converts it when the rows are shared out.
    const uint8_t *row = &barsUyvy[32 * 16];
    claim(row[1] == 16 && row[3] == 16, "black comes out as Y=16 - studio swing, not full range");
    claim(row[5] >= 234 && row[5] <= 236, "white comes out as Y=235 (+/-1 of the integer math)");
    claim(row[8] == 128 && row[10] == 128, "a neutral grey has no colour at all: Cb = Cr = 128");
    claim(row[14] > 128 && row[12] < 128,
          "pure red pushes Cr up and Cb down - the axes are not swapped");
    claim(row[13] >= 17 && row[13] <= 127,
          "and red is much darker than white in luma, as BT.709 says");

    const std::vector<uint8_t> oddRow(20, 255);
    std::vector<uint8_t> oddTarget(10, 171);
    zmRgbaToUyvy(oddRow.data(), 20, oddTarget.data(), 10, 5, 1, false);
    claim(oddTarget[8] == 171 && oddTarget[9] == 171,
          "an odd width leaves the last unpaired pixel untouched instead of inventing a colour for "
          "it");

    const std::vector<uint8_t> ramp =
        pairRows({{{16, 16, 16}, {96, 96, 96}, {160, 160, 160}, {235, 235, 235}}});
    std::vector<uint8_t> rampUyvy(1024, 0);
    std::vector<uint8_t> back(2048, 0);
    zmRgbaToUyvy(ramp.data(), 32, rampUyvy.data(), 16, 8, 64, false);
    zmUyvyToRgba(rampUyvy.data(), 16, back.data(), 32, 8, 64);
    int worst = 0;
    for (size_t k = 0; k < back.size(); ++k)
        if (k % 4 != 3)
            worst = std::max(worst, std::abs(int(ramp[k]) - int(back[k])));
    qInfo("[selftest] AJATEST: RGBA -> UYVY -> RGBA worst channel error = %d", worst);
    claim(worst <= 6,
          "a frame that goes out to SDI and comes back is still itself (both conversions agree)");
    claim(back[0] < back[7 * 4], "and it preserves the ramp: dark stays darker than bright");

    {
        // The software GPU's driver loads with the first display (about half a second on a busy
        // machine): loaded here, the 1200 ms below are the output's own.
        GfxDisplay::instance();
        AjaOut out;
        const QVariantList cards = out.listOutputs();
        qInfo("[selftest] AJATEST: build %s AJA support, %lld card(s) visible",
              out.supported() ? "WITH" : "WITHOUT", static_cast<long long>(cards.size()));
        out.setOut(0, true, 99, 1920, 1080, 25);
        // The worker reports from its own thread through the object's queue.
        QEventLoop loop;
        QTimer::singleShot(1200, &loop, &QEventLoop::quit);
        loop.exec();
        claim(out.problems().contains(QStringLiteral("\"0\"")),
              "an output pointed at a card that is not there REPORTS it (preflight reads this "
              "field)");
        out.setOut(0, false, 0, 0, 0, 0);
        out.stopFrom(0);
    }
    qInfo("[selftest] AJATEST: mode choice + shared UYVY conversion + no-card behaviour -> %s (%d "
          "failed)",
          verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunAjaTest);
