#include "qml/workspacefile.h"

#include "qml/jsconvert.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace
{

double clampNumber(double v, double lo, double hi)
{
    return std::min(hi, std::max(lo, v));
}

// A coordinate or size as the layout holds it; missing and null stay missing.
QVariant geometryValue(const QJsonObject &entry, const char *name)
{
    const QJsonValue v = entry.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull())
        return QVariant();
    const double n = JsConvert::number(v);
    if (!std::isfinite(n))
        return QVariant();
    // Far beyond any screen; keeps the pixel conversions of the window in range.
    constexpr double limit = 1 << 24;
    return QVariant(clampNumber(n, -limit, limit));
}

} // namespace

std::optional<QJsonObject> WorkspaceFile::parse(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

const QStringList &WorkspaceFile::splitNames()
{
    static const QStringList names{
        QStringLiteral("show"), QStringLiteral("showRight"), QStringLiteral("showProg"),
        QStringLiteral("cueV"), QStringLiteral("cueH"),      QStringLiteral("out"),
        QStringLiteral("outRight"), QStringLiteral("outMap"), QStringLiteral("cvMap")};
    return names;
}

double WorkspaceFile::tlGutterClamp(const QJsonValue &v)
{
    double n = JsConvert::number(v);
    if (std::isnan(n))
        n = 300;
    return clampNumber(JsConvert::round(n), 240, 700);
}

double WorkspaceFile::offDimClamp(const QJsonValue &v)
{
    double n = JsConvert::round(JsConvert::number(v));
    if (std::isnan(n))
        n = 0;
    return clampNumber(n, 0, 100);
}

double WorkspaceFile::sizeClamp(const QJsonValue &v, double lo, double hi)
{
    double n = JsConvert::number(v);
    if (std::isnan(n) || !(n > 0))
        n = 1;
    return clampNumber(n, lo, hi);
}

int WorkspaceFile::opScaleMode(const QJsonValue &v)
{
    double n = JsConvert::number(v);
    if (std::isnan(n))
        n = 0;
    return int(clampNumber(JsConvert::round(n), 0, 3));
}

int WorkspaceFile::opPreviewFps(const QJsonValue &v)
{
    double n = JsConvert::number(v);
    if (std::isnan(n))
        n = 0;
    n = JsConvert::round(n);
    return n == 12 || n == 4 ? int(n) : 0;
}

QList<std::pair<QString, QVariant>> WorkspaceFile::scalars(const QJsonObject &layout)
{
    QList<std::pair<QString, QVariant>> out;
    const auto has = [&](const char *name) { return layout.contains(QLatin1String(name)); };
    const auto at = [&](const char *name) { return layout.value(QLatin1String(name)); };
    if (has("tlGutter"))
        out.append({QStringLiteral("tlGutter"), tlGutterClamp(at("tlGutter"))});
    if (has("ceMap"))
        out.append({QStringLiteral("ceSliceMap"), JsConvert::truthy(at("ceMap"))});
    if (has("offDim"))
        out.append({QStringLiteral("ceOffDim"), int(offDimClamp(at("offDim")))});
    if (has("cueFollow"))
        out.append({QStringLiteral("cueFollowAir"), JsConvert::truthy(at("cueFollow"))});
    if (has("mxTile"))
        out.append({QStringLiteral("mxTileScale"), sizeClamp(at("mxTile"), 0.5, 2.0)});
    if (has("mxOpH"))
        out.append({QStringLiteral("mxOpH"), sizeClamp(at("mxOpH"), 64, 900)});
    if (has("mxCompact"))
        out.append({QStringLiteral("mxCompact"), JsConvert::truthy(at("mxCompact"))});
    if (has("opScale"))
        out.append({QStringLiteral("opScaleMode"), opScaleMode(at("opScale"))});
    if (has("opFps"))
        out.append({QStringLiteral("opPvFps"), opPreviewFps(at("opFps"))});
    if (has("cueRow"))
        out.append({QStringLiteral("cueRowScale"), sizeClamp(at("cueRow"), 0.7, 2.0)});
    if (has("binRow"))
        out.append({QStringLiteral("binRowScale"), sizeClamp(at("binRow"), 0.6, 2.5)});
    return out;
}

QVariantList WorkspaceFile::migrateSizes(const QVariantList &sizes, int paneCount)
{
    if (sizes.size() <= paneCount)
        return sizes;
    QVariantList kept;
    for (const QVariant &size : sizes) {
        if (JsConvert::number(QJsonValue::fromVariant(size)) > 0)
            kept.append(size);
    }
    return kept.size() == paneCount ? kept : sizes;
}

WorkspaceFile::Geometry WorkspaceFile::geometry(const QJsonObject &winEntry)
{
    Geometry g;
    g.max = JsConvert::truthy(winEntry.value(QLatin1String("max")));
    g.x = geometryValue(winEntry, "x");
    g.y = geometryValue(winEntry, "y");
    g.w = geometryValue(winEntry, "w");
    g.h = geometryValue(winEntry, "h");
    return g;
}
