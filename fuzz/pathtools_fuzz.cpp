// Any media reference and folder (first line the reference, the rest the folder): the path
// helpers never crash, a reload tag is only ever cut as a whole tag at the end, and a path
// found under a folder really lies under it.
#include "media/reloadgeneration.h"
#include "services/pathtools.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype line = text.indexOf(u'\n');
    const QString path = line < 0 ? text : text.left(line);
    const QString dir = line < 0 ? QString() : text.mid(line + 1);

    const QString file = stripReloadGeneration(path);
    if (file != path) {
        static const QRegularExpression tag(QStringLiteral("^#g[0-9]+$"));
        const QString cut = path.mid(file.size());
        if (!path.startsWith(file) || !tag.match(cut).hasMatch())
            std::abort();
    }

    (void)localPathOf(path);
    const QString clean = cleanLocalPath(path);
    if (clean.contains(u'\\'))
        std::abort();
    const QString relative = relativeUnder(path, dir);
    if (!relative.isEmpty()) {
        const QString cleanDir = cleanLocalPath(dir);
        if (!clean.endsWith(relative) || relative.startsWith(u'/'))
            std::abort();
        // Strictly under the folder: no step climbs out of it.
        const QStringList steps = relative.split(u'/');
        if (steps.contains(QStringLiteral("..")) || steps.contains(QStringLiteral(".")))
            std::abort();
        if (!clean.startsWith(cleanDir, Qt::CaseInsensitive))
            std::abort();
    }
    const QString ext = syncExtRelPath(path);
    if (!ext.startsWith(QLatin1String("ext/")) || ext.size() < 13 || ext.at(12) != u'/')
        std::abort();
    return 0;
}
