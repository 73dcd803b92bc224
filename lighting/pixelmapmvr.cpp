#include "lighting/pixelmap.h"

// The MVR reader is not in this build yet: inspection reports it, import refuses and changes
// nothing.
namespace {

QString missingReader()
{
    return QStringLiteral("MVR import is not in this build");
}

} // namespace

QVariantMap Pixelmap::mvrInspect(const QString &) const
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("why"), missingReader()}};
}

QString Pixelmap::mvrImport(const QString &, const QVariantMap &)
{
    return missingReader();
}
