// A byte stream as the receiving server reads it: frames off the front (the first one under the
// small limit), HELO's show name and every manifest or FILE entry checked as the receiver checks
// them. Never crashes; a show folder name and every path admitted stay inside their folder.
#include "net/transferframes.h"

#include <QByteArray>
#include <QDir>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace
{

const QString base = QStringLiteral("/recv/base");

void checkRel(const QString &folder, const QString &rel)
{
    if (!isSafeRelativePath(rel))
        return;
    const QString target = QDir::cleanPath(folder + QLatin1Char('/') + rel);
    if (target != folder && !target.startsWith(folder + QLatin1Char('/')))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray stream(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray tag;
    QByteArray payload;
    qint64 limit = transferFirstFrameMax;
    QString folder = base + QStringLiteral("/Show");
    for (;;) {
        const FrameTake took = takeTransferFrame(stream, tag, payload, limit);
        if (took != FrameTake::Frame)
            break;
        limit = transferFrameMax;
        const QJsonObject object = payloadObject(payload);
        if (tag == "HELO") {
            const QString name =
                sanitizeShowName(object.value(QStringLiteral("project")).toString());
            if (name.isEmpty() || name.size() > 80 || name == QStringLiteral(".") ||
                name == QStringLiteral("..") || name.contains(QLatin1Char('/')))
                abort();
            folder = QDir::cleanPath(base + QLatin1Char('/') + name);
            if (!folder.startsWith(base + QLatin1Char('/')))
                abort();
        } else if (tag == "MANI") {
            for (const TransferManifestEntry &entry : readManifestEntries(object))
                checkRel(folder, entry.rel);
        } else if (tag == "FILE") {
            checkRel(folder, object.value(QStringLiteral("rel")).toString());
            (void)transferWholeNumber(object.value(QStringLiteral("size")));
        }
    }
    return 0;
}
