// Any output entry of a show file (a JSON object with its "slices"): the reader never crashes
// and every number it hands the present loop is one the loop can use.
#include "outputs/outputconfig.h"

#include <QJsonDocument>
#include <QVariantMap>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace
{

void finite(std::initializer_list<double> values)
{
    for (double v : values) {
        if (!std::isfinite(v))
            std::abort();
    }
}

void finite(const std::vector<float> &values)
{
    for (float v : values) {
        if (!std::isfinite(v))
            std::abort();
    }
}

void checkSlice(const SliceConfig &s, const OutputConfig &c)
{
    if (!sliceHasArea(s))
        std::abort();
    finite({s.sx, s.sy, s.sw, s.sh, s.ox, s.oy, s.ow, s.oh, s.inRot, s.outRot, s.op});
    for (int i = 0; i < 4; ++i)
        finite({s.wx[i], s.wy[i]});
    finite({s.gR, s.gG, s.gB, s.lR, s.lG, s.lB, s.gam, s.tmp, s.tnt, s.hue, s.sat, s.inB, s.inW,
            s.outB, s.outW, s.rfOp, s.rop, s.beL, s.beT, s.beR, s.beB, s.bePow, s.beLum,
            s.beGamR, s.beGamG, s.beGamB, s.beBlack, s.beBlackPow, s.testSweepSec, s.colR, s.colG,
            s.colB});
    finite(s.meshPts);
    finite(s.maskPts);
    finite(s.polyIn);
    finite(s.polyOut);
    for (const auto &[index, tangents] : s.meshTans)
        finite({tangents[0], tangents[1], tangents[2], tangents[3]});
    if (s.testCellW < 2 || s.testCellH < 2)
        std::abort();
    for (int width : {0, 1920, -5}) {
        const QSize card = sliceTestCardSize(s, width, 1080);
        if (card.width() < 2 || card.height() < 2 || card.width() > maxTestCardSide ||
            card.height() > maxTestCardSide)
            std::abort();
    }
    (void)sliceTestLabel(c, s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!doc.isObject())
        return 0;
    const OutputConfig c = parseOutputConfig(doc.toVariant().toMap());
    finite({c.dispW, c.dispH});
    if (c.gridStep < 1 || c.pixSuper < 1 || c.pixSuper > 8)
        std::abort();
    for (const SliceConfig &s : c.slices)
        checkSlice(s, c);
    const int rotation = actionRotation(c.action);
    if (rotation < 0 || rotation > 359)
        std::abort();
    (void)outputTestLabel(c);
    if (!std::isfinite(gridStepInPixels(c, 1920)) && c.dispW > 0)
        std::abort();
    return 0;
}
