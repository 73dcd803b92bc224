// Any display, slice or screen group list of a show file or output map: reading it never
// crashes, and a record read and saved once reads and saves back as itself.
#include "qml/outputrecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    int n = 0;
    const OutputRecords::IdMaker fresh = [&n] { return QStringLiteral("S") + QString::number(++n); };

    const QJsonObject o = doc.object();
    const QString disp = OutputRecords::text(
        OutputRecords::dispToSaved(OutputRecords::object(OutputRecords::dispFromSaved(o))));
    const QJsonObject dispBack = QJsonDocument::fromJson(disp.toUtf8()).object();
    if (OutputRecords::text(OutputRecords::dispToSaved(
            OutputRecords::object(OutputRecords::dispFromSaved(dispBack)))) != disp)
        abort();
    const QString slice = OutputRecords::text(OutputRecords::sliceToSaved(
        OutputRecords::object(OutputRecords::sliceFromSaved(o, fresh)), o));
    const QJsonObject sliceBack = QJsonDocument::fromJson(slice.toUtf8()).object();
    if (OutputRecords::text(OutputRecords::sliceToSaved(
            OutputRecords::object(OutputRecords::sliceFromSaved(sliceBack, fresh)))) != slice)
        abort();

    const QJsonArray list = doc.array();
    const QJsonArray groups = OutputRecords::screenGroupsFromSaved(list);
    if (OutputRecords::screenGroupsFromSaved(groups) != groups)
        abort();
    (void)OutputRecords::screenGroupMissing(groups, {QStringLiteral("S1")});
    (void)OutputRecords::nodeOutWarnings(list, list);
    QList<QJsonObject> rows;
    for (const QJsonValue &v : list)
        rows << v.toObject();
    OutputRecords::sliceIdsUnique(rows, fresh);
    QSet<QString> ids;
    for (const QJsonObject &r : rows) {
        const QJsonValue sid = r.value(QStringLiteral("sid"));
        if (sid.isString() && !ids.contains(sid.toString()))
            ids.insert(sid.toString());
        else if (sid.isString())
            abort();
    }
    return 0;
}
