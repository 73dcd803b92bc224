#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <utility>

// The workspace layout object: the clamps its values are read with, the split-view size
// migration and the window geometry entry. The object is written compactly, keys in the order
// tab, splits, order, dock, the scalars, win. Pure: no files, no items.
class WorkspaceFile
{
public:
    // The window geometry of a layout's "win" entry; an invalid QVariant is a missing value.
    struct Geometry {
        bool max = false;
        QVariant x, y, w, h;
    };

    // The layout object; nothing when the text is empty, not JSON or not a JSON object.
    static std::optional<QJsonObject> parse(const QString &text);

    // The members of "splits", in the order they are applied.
    static const QStringList &splitNames();

    static double tlGutterClamp(const QJsonValue &v);
    static double offDimClamp(const QJsonValue &v);
    static double sizeClamp(const QJsonValue &v, double lo, double hi);
    static int opScaleMode(const QJsonValue &v);
    static int opPreviewFps(const QJsonValue &v);

    // The scalar members present in a layout, converted, as (settings property, value) in the
    // order they are applied.
    static QList<std::pair<QString, QVariant>> scalars(const QJsonObject &layout);

    // Sizes saved when a split view had more panes fit again once the panes saved with size
    // 0 are dropped; anything that cannot be matched so comes back unchanged.
    static QVariantList migrateSizes(const QVariantList &sizes, int paneCount);

    static Geometry geometry(const QJsonObject &winEntry);
};
