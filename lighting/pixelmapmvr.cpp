#include "lighting/pixelmap.h"

#include "lighting/mvrimport.h"
#include "lighting/mvrinspection.h"

QVariantMap Pixelmap::mvrInspect(const QString &path) const
{
    return inspectMvrFile(path);
}

QString Pixelmap::mvrImport(const QString &path, const QVariantMap &opts)
{
    setLastImport({});
    const MvrImportResult result = planMvrImport(patch(), path, opts);
    setLastImport(result.summary);
    if (result.placed)
        acceptPatch(result.patch);
    return result.problem;
}
