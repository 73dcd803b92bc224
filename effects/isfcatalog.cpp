#include "effects/isfcatalog.h"

#include <algorithm>
#include <cmath>

namespace
{

QString channelHex(float v)
{
    const double c = std::isnan(v) ? 0.0 : std::clamp(double(v), 0.0, 1.0);
    return QStringLiteral("%1").arg(int(c * 255.0 + 0.5), 2, 16, QLatin1Char('0'));
}

QString longDefault(const IsfInput &in)
{
    qsizetype at = 0;
    if (!in.values.isEmpty()) {
        at = in.values.indexOf(QVariant(in.defaultValue));
        if (at < 0)
            at = 0;
    } else if (in.defaultValue >= 0.0 && in.defaultValue < double(in.labels.size())) {
        at = qsizetype(in.defaultValue);
    }
    return at < in.labels.size() ? in.labels[at] : QString();
}

} // namespace

QString isfCatalogType(const QString &name)
{
    const bool digitsOnly = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return QStringLiteral("isf:%1%2").arg(digitsOnly ? QStringLiteral("#") : QString(), name);
}

QVariantList isfCatalogParams(const IsfShaderEntry &entry)
{
    QVariantList params;
    for (const IsfInput &in : entry.inputs) {
        if (in.type == QLatin1String("point2D")) {
            for (int axis = 0; axis < 2; ++axis) {
                const bool x = axis == 0;
                params.append(QVariantMap{
                    {QStringLiteral("key"),
                     in.name + (x ? QStringLiteral("_x") : QStringLiteral("_y"))},
                    {QStringLiteral("label"),
                     in.label + (x ? QStringLiteral(" X") : QStringLiteral(" Y"))},
                    {QStringLiteral("pair"), x ? QStringLiteral("x") : QStringLiteral("y")},
                    {QStringLiteral("def"), double(in.vec[size_t(axis)]) * 100.0},
                    {QStringLiteral("min"), 0},
                    {QStringLiteral("max"), 100},
                    {QStringLiteral("unit"), QStringLiteral("%")},
                });
            }
            continue;
        }
        QVariantMap p{{QStringLiteral("key"), in.name}, {QStringLiteral("label"), in.label}};
        if (in.type == QLatin1String("color")) {
            p.insert(QStringLiteral("type"), QStringLiteral("color"));
            p.insert(QStringLiteral("def"), QStringLiteral("#") + channelHex(in.vec[0]) +
                                                channelHex(in.vec[1]) + channelHex(in.vec[2]));
        } else if (in.type == QLatin1String("bool")) {
            p.insert(QStringLiteral("type"), QStringLiteral("bool"));
            p.insert(QStringLiteral("def"), in.defaultValue != 0.0);
        } else if (in.type == QLatin1String("long")) {
            p.insert(QStringLiteral("type"), QStringLiteral("select"));
            p.insert(QStringLiteral("options"), in.labels);
            p.insert(QStringLiteral("values"), in.values);
            p.insert(QStringLiteral("def"), longDefault(in));
        } else {
            p.insert(QStringLiteral("min"), in.min);
            p.insert(QStringLiteral("max"), in.max);
            p.insert(QStringLiteral("def"), in.defaultValue);
            p.insert(QStringLiteral("unit"), QString());
        }
        params.append(p);
    }
    return params;
}

QVariantMap isfCatalogEntry(const IsfShaderEntry &entry)
{
    return {
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("type"), isfCatalogType(entry.name)},
        {QStringLiteral("name"), entry.name},
        {QStringLiteral("credit"), entry.credit},
        {QStringLiteral("error"), entry.error},
        {QStringLiteral("params"), isfCatalogParams(entry)},
    };
}
