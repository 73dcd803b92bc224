#include "outputs/sliceconfig.h"

#include "outputs/configreading.h"

#include <QColor>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace {

double readNumber(const QVariantMap &map, const char *key, double fallback)
{
    const auto it = map.constFind(QLatin1String(key));
    return it == map.constEnd() ? fallback : it->toDouble();
}

// A non-finite value takes the default: the shader would otherwise spread it over the picture.
float readFloat(const QVariantMap &map, const char *key, float fallback)
{
    const double v = readNumber(map, key, fallback);
    return std::isfinite(v) ? float(v) : fallback;
}

double readDouble(const QVariantMap &map, const char *key, double fallback)
{
    const double v = readNumber(map, key, fallback);
    return std::isfinite(v) ? v : fallback;
}

// Geometry is read raw so that a non-finite value can refuse the whole slice.
float readGeometry(const QVariantMap &map, const char *key, bool *finite)
{
    const double v = readNumber(map, key, 0.0);
    if (!std::isfinite(v) || !std::isfinite(float(v)))
        *finite = false;
    return float(v);
}

int readInt(const QVariantMap &map, const char *key, int fallback)
{
    return readConfigInt(map, key, fallback);
}

bool readBool(const QVariantMap &map, const char *key, bool fallback)
{
    const auto it = map.constFind(QLatin1String(key));
    return it == map.constEnd() ? fallback : it->toBool();
}

QString readText(const QVariantMap &map, const char *key, const QString &fallback = {})
{
    const auto it = map.constFind(QLatin1String(key));
    return it == map.constEnd() ? fallback : it->toString();
}

// A list with any non-finite number is dropped whole: a half-read point list would bend the
// mesh or polygon unpredictably, an empty one falls back to the plain drawing.
std::vector<float> readFloatList(const QVariantMap &map, const char *key)
{
    std::vector<float> out;
    const QVariantList list = map.value(QLatin1String(key)).toList();
    out.reserve(size_t(list.size()));
    for (const QVariant &item : list) {
        const double v = item.toDouble();
        if (!std::isfinite(v) || !std::isfinite(float(v)))
            return {};
        out.push_back(float(v));
    }
    return out;
}

} // namespace

SliceConfig parseSliceConfig(const QVariantMap &m)
{
    SliceConfig s;
    bool finite = true;
    s.sx = readGeometry(m, "sx", &finite);
    s.sy = readGeometry(m, "sy", &finite);
    s.sw = readGeometry(m, "sw", &finite);
    s.sh = readGeometry(m, "sh", &finite);
    s.ox = readGeometry(m, "ox", &finite);
    s.oy = readGeometry(m, "oy", &finite);
    s.ow = readGeometry(m, "ow", &finite);
    s.oh = readGeometry(m, "oh", &finite);
    s.mh = readBool(m, "mh", false);
    s.mv = readBool(m, "mv", false);
    s.inRot = readGeometry(m, "inRot", &finite);
    s.outRot = readGeometry(m, "outRot", &finite);
    s.op = readFloat(m, "op", 1);
    static const char *const wxKeys[4] = {"wx0", "wx1", "wx2", "wx3"};
    static const char *const wyKeys[4] = {"wy0", "wy1", "wy2", "wy3"};
    for (int i = 0; i < 4; ++i) {
        s.wx[i] = readGeometry(m, wxKeys[i], &finite);
        s.wy[i] = readGeometry(m, wyKeys[i], &finite);
    }
    s.gR = readFloat(m, "gR", 1);
    s.gG = readFloat(m, "gG", 1);
    s.gB = readFloat(m, "gB", 1);
    s.lR = readFloat(m, "lR", 0);
    s.lG = readFloat(m, "lG", 0);
    s.lB = readFloat(m, "lB", 0);
    s.gam = readFloat(m, "gam", 1);
    s.tmp = readFloat(m, "tmp", 0);
    s.tnt = readFloat(m, "tnt", 0);
    s.hue = readFloat(m, "hue", 0);
    s.sat = readFloat(m, "sat", 1);
    s.inB = readFloat(m, "inB", 0);
    s.inW = readFloat(m, "inW", 1);
    s.outB = readFloat(m, "outB", 0);
    s.outW = readFloat(m, "outW", 1);
    s.route = readText(m, "route");
    s.routeFrom = readText(m, "routeFrom");
    s.rfOp = readFloat(m, "rfOp", 1);
    s.rop = readFloat(m, "rop", 1);
    s.rblend = readInt(m, "rblend", 0);
    s.rfBlend = readInt(m, "rfBlend", 0);
    s.fadeInMs = readInt(m, "fadeInMs", 0);
    s.fadeOutMs = readInt(m, "fadeOutMs", 0);
    s.beOn = readBool(m, "beOn", false);
    s.beL = readFloat(m, "beL", 0) * 0.01f;
    s.beT = readFloat(m, "beT", 0) * 0.01f;
    s.beR = readFloat(m, "beR", 0) * 0.01f;
    s.beB = readFloat(m, "beB", 0) * 0.01f;
    s.bePow = readDouble(m, "bePow", 1.0);
    s.beLum = readDouble(m, "beLum", 0.5);
    s.beGamR = readDouble(m, "beGamR", 2.2);
    s.beGamG = readDouble(m, "beGamG", 2.2);
    s.beGamB = readDouble(m, "beGamB", 2.2);
    s.beBlack = readFloat(m, "beBlack", 0);
    s.beBlackPow = readFloat(m, "beBlackPow", 2);
    s.beGuide = readBool(m, "beGuide", false);
    s.test = readBool(m, "test", false);
    s.name = readText(m, "name");
    s.testImg = readText(m, "testImg");
    s.testPattern = readInt(m, "testPattern", 0);
    s.testCellW = std::max(2, readInt(m, "testCellW", 100));
    s.testCellH = std::max(2, readInt(m, "testCellH", 100));
    s.testSweep = readInt(m, "testSweep", 0);
    s.testSweepSec = readDouble(m, "testSweepSec", 3.0);
    s.testColA = readText(m, "testColA", QStringLiteral("#1f4fd8"));
    s.testColB = readText(m, "testColB", QStringLiteral("#f0a020"));
    if (m.contains(QStringLiteral("col"))) {
        const QColor c = QColor::fromString(readText(m, "col"));
        if (c.isValid()) {
            s.colR = float(c.redF());
            s.colG = float(c.greenF());
            s.colB = float(c.blueF());
        }
    }
    s.sel = readBool(m, "sel", false);
    s.meshOn = readBool(m, "meshOn", false);
    s.meshC = readInt(m, "meshC", 0);
    s.meshR = readInt(m, "meshR", 0);
    s.meshSmooth = readBool(m, "meshSmooth", true);
    s.meshPts = readFloatList(m, "meshPts");
    {
        const QVariantList tans = m.value(QStringLiteral("meshTans")).toList();
        for (qsizetype i = 0; i + 5 <= tans.size(); i += 5) {
            std::array<float, 4> t{};
            bool ok = true;
            for (int k = 0; k < 4; ++k) {
                const double v = tans[i + 1 + k].toDouble();
                ok = ok && std::isfinite(v) && std::isfinite(float(v));
                t[size_t(k)] = float(v);
            }
            const double index = tans[i].toDouble();
            ok = ok && std::isfinite(index) && std::abs(index) < 1e9;
            // A handle with a non-finite number is left out; the point keeps its own tangents.
            if (ok)
                s.meshTans[readConfigInt(tans[i], 0)] = t;
        }
    }
    s.meshEdit = readBool(m, "meshEdit", false);
    s.maskType = readInt(m, "maskType", 0);
    if (s.maskType >= 1)
        s.maskPts = readFloatList(m, "maskPts");
    s.polyOn = readBool(m, "polyOn", false);
    if (s.polyOn) {
        s.polyN = readInt(m, "polyN", 0);
        s.polyIn = readFloatList(m, "polyIn");
        s.polyOut = readFloatList(m, "polyOut");
    }
    if (!finite)
        s.sw = 0; // refused: the caller drops slices without area
    return s;
}

bool sliceHasArea(const SliceConfig &s)
{
    return s.sw > 0 && s.sh > 0 && s.ow > 0 && s.oh > 0;
}

QSize sliceTestCardSize(const SliceConfig &slice, int outputWidth, int outputHeight)
{
    auto side = [](float value, int fallback) {
        const double v = (value > 0 && std::isfinite(value)) ? double(value) : double(fallback);
        // Truncated; a huge value would ask the painter for an image nobody can allocate.
        const double t = std::trunc(std::clamp(v, 2.0, double(maxTestCardSide)));
        return int(t);
    };
    return QSize(side(slice.ow, outputWidth), side(slice.oh, outputHeight));
}
