#include "services/fileio.h"

#include "core/version.h"
#include "services/gdtfcueexport.h"
#include "services/hogcueexport.h"
#include "services/pathtools.h"

namespace
{

CueExportList entriesOf(const QVariantList &cues, bool withThumbs)
{
    CueExportList entries;
    entries.reserve(cues.size());
    for (const QVariant &cue : cues) {
        const QVariantMap m = cue.toMap();
        CueExportEntry e;
        e.name = m.value(QStringLiteral("name")).toString();
        e.cid = m.value(QStringLiteral("cid")).toString();
        if (withThumbs)
            e.thumb = m.value(QStringLiteral("thumb")).toString();
        entries.append(e);
    }
    return entries;
}

} // namespace

QString FileIO::exportGdtf(const QString &path, const QString &fixtureName, const QString &showName,
                           const QVariantList &cues)
{
    const CueExportList entries = entriesOf(cues, true);
    const QString local = localPathOf(path);
    const QString problem = exportCuesGdtf(local, fixtureName, showName, entries);
    if (problem.isEmpty()) {
        qInfo("[gdtf] exported %d cue(s) as fixture '%s' -> %s", int(entries.size()),
              qUtf8Printable(fixtureName), qUtf8Printable(local));
    } else {
        qWarning("[gdtf] export FAILED: %s", qUtf8Printable(problem));
    }
    return problem;
}

QString FileIO::exportHog(const QString &path, const QString &typeName, const QString &showName,
                          const QVariantList &cues)
{
    const CueExportList entries = entriesOf(cues, false);
    const QString local = localPathOf(path);
    const QString problem =
        exportCuesHog(local, typeName, showName, entries, QString::fromLatin1(zmVersionText));
    if (problem.isEmpty()) {
        qInfo("[hog] exported %d cue(s) as fixture type '%s' -> %s", int(entries.size()),
              qUtf8Printable(typeName), qUtf8Printable(local));
    } else {
        qWarning("[hog] export FAILED: %s", qUtf8Printable(problem));
    }
    return problem;
}
