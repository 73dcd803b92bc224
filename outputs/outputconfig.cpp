#include "outputs/outputconfig.h"

#include "outputs/configreading.h"

#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace {

float readDesignSize(const QVariantMap &map, const char *key, float fallback)
{
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.constEnd())
        return fallback;
    const double v = it->toDouble();
    return std::isfinite(v) && std::isfinite(float(v)) ? float(v) : fallback;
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

} // namespace

OutputConfig parseOutputConfig(const QVariantMap &m)
{
    OutputConfig c;
    c.dispW = readDesignSize(m, "dispW", 1920);
    c.dispH = readDesignSize(m, "dispH", 1080);
    c.test = readBool(m, "test", false);
    c.showFps = readBool(m, "showFps", true);
    c.name = m.value(QStringLiteral("name")).toString();
    c.route = m.value(QStringLiteral("route")).toString();
    c.fit = readInt(m, "fit", 0);
    const QVariantList slices = m.value(QStringLiteral("slices")).toList();
    c.slices.reserve(size_t(slices.size()));
    for (const QVariant &entry : slices) {
        SliceConfig s = parseSliceConfig(entry.toMap());
        if (sliceHasArea(s))
            c.slices.push_back(std::move(s));
    }
    c.action = m.value(QStringLiteral("action")).toMap();
    c.actionOn = !c.action.isEmpty();
    c.grid = readBool(m, "grid", false);
    c.gridStep = std::max(1, readInt(m, "gridStep", 64));
    c.guides = readBool(m, "guides", false);
    c.blank = readBool(m, "blank", false);
    c.pixSuper = std::clamp(readInt(m, "pixSuper", 1), 1, 8);
    c.testImg = m.value(QStringLiteral("testImg")).toString();
    c.mon = readInt(m, "mon", 0);
    return c;
}

QString outputTestLabel(const OutputConfig &config)
{
    return config.name + QStringLiteral(" · Mon %1").arg(qint64(config.mon) + 1);
}

QString sliceTestLabel(const OutputConfig &config, const SliceConfig &slice)
{
    return outputTestLabel(config) + QStringLiteral(" · ") + slice.name;
}

int actionRotation(const QVariantMap &action)
{
    const int rot = readConfigInt(action, "rot", 0);
    return ((rot % 360) + 360) % 360;
}

double gridStepInPixels(const OutputConfig &config, int outputWidth)
{
    const double scale = config.dispW > 0 ? double(outputWidth) / double(config.dispW) : 1.0;
    return double(config.gridStep) * scale;
}
