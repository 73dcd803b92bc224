// Any workspace file text: the reader never crashes and every value it hands on lies within the
// range its setting allows.
#include "qml/jsontree.h"
#include "qml/workspacefile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

void within(const QVariant &value, double lo, double hi)
{
    const double v = value.toDouble();
    if (!(v >= lo && v <= hi))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto layout = WorkspaceFile::parse(text);
    if (!layout)
        return 0;
    for (const auto &[property, value] : WorkspaceFile::scalars(*layout)) {
        if (property == QLatin1String("tlGutter"))
            within(value, 240, 700);
        else if (property == QLatin1String("ceOffDim"))
            within(value, 0, 100);
        else if (property == QLatin1String("mxTileScale"))
            within(value, 0.5, 2.0);
        else if (property == QLatin1String("mxOpH"))
            within(value, 64, 900);
        else if (property == QLatin1String("opScaleMode"))
            within(value, 0, 3);
        else if (property == QLatin1String("opPvFps") && value.toInt() != 0 && value.toInt() != 4 &&
                 value.toInt() != 12)
            std::abort();
        else if (property == QLatin1String("cueRowScale"))
            within(value, 0.7, 2.0);
        else if (property == QLatin1String("binRowScale"))
            within(value, 0.6, 2.5);
    }
    const QJsonObject splits = layout->value(QStringLiteral("splits")).toObject();
    for (const QString &member : WorkspaceFile::splitNames()) {
        const QVariantList sizes = splits.value(member).toArray().toVariantList();
        for (int panes = 0; panes < 6; ++panes) {
            const QVariantList fitted = WorkspaceFile::migrateSizes(sizes, panes);
            if (fitted != sizes && fitted.size() != panes)
                std::abort();
        }
    }
    const WorkspaceFile::Geometry g =
        WorkspaceFile::geometry(layout->value(QStringLiteral("win")).toObject());
    for (const QVariant &v : {g.x, g.y, g.w, g.h})
        if (v.isValid() && !(std::abs(v.toDouble()) <= double(1 << 24)))
            std::abort();
    JsonTree tree = JsonTree::object();
    for (auto it = layout->begin(); it != layout->end(); ++it)
        tree.add(it.key(), JsonTree(it.value()));
    if (!WorkspaceFile::parse(QString::fromUtf8(tree.text())))
        std::abort();
    return 0;
}
