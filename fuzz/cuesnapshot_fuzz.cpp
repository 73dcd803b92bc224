// Any layer snapshot or cue row of a show file: reading it never crashes, and the canonical
// text it gives reads back as itself.
#include "qml/cueschema.h"
#include "qml/cuesnapshot.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString snap = CueSchema::snapNormalized(text);
    if (snap != text && CueSchema::snapNormalized(snap) != snap)
        abort();
    (void)CueSchema::stripReloadMarks(text);
    (void)CueSnapshot::dirtyDetail(text, snap);

    // The same bytes as a stored cue row, and as a live-change map over the snapshot.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject row = CueSchema::cueRowFromSaved(doc.object(), 3);
    (void)CueSchema::text(CueSchema::cueRowToSaved(row));
    if (doc.isObject())
        (void)CueSnapshot::takeBackLive(snap, doc.object());
    return 0;
}
