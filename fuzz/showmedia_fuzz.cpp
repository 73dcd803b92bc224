// Any show text through the show media scanner: scanning never crashes, and no file that the
// scan found needed for a node is ever in the list of files that node may go without.
#include "bake/showmediascanner.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonObject show =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)))
            .object();
    // Sizes from the path itself, some unknown, some empty, so every branch of a layer is taken.
    const MediaSizeOf sizeOf = [](const QString &path) {
        const size_t h = qHash(path);
        if (h % 5 == 0)
            return QSize();
        if (h % 7 == 0)
            return QSize(0, 10);
        return QSize(int(h % 4000) + 1, int((h / 4000) % 3000) + 1);
    };
    for (const QString &node : showNodeOwners(show)) {
        QHash<QString, QString> offScreen;
        QSet<QString> needed;
        QSet<QString> other;
        const QList<QRectF> rects =
            ownedScreenRects(show, [&node](const QString &owner) { return owner == node; });
        scanShowMedia(show, rects, sizeOf, true, offScreen, needed, &other);
        for (const QString &skipped : zmNodeSkipSrcs(show, node, sizeOf)) {
            if (needed.contains(skipped.toLower()) || other.contains(skipped.toLower()))
                abort();
        }
    }
    (void)zmMasterProxySrcs(show, sizeOf);
    return 0;
}
