#include "ai/attachmentblocks.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace
{
QJsonObject textBlock(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

QString imageMediaType(const QString &suffix)
{
    if (suffix == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (suffix == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (suffix == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    return {};
}

QJsonObject base64Source(const QString &mediaType, const QByteArray &bytes)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                       {QStringLiteral("media_type"), mediaType},
                       {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
}
} // namespace

QJsonArray attachmentBlocks(const QString &userText, const QStringList &filePaths)
{
    QJsonArray blocks;
    qint64 total = 0;
    int k = 1;
    for (const QString &path : filePaths) {
        const QString name = QFileInfo(path).fileName();
        const qint64 size = QFileInfo(path).size();
        if (k > attachMaxFiles || total + size > attachMaxTotal) {
            blocks.append(textBlock(
                QStringLiteral("(attachment '%1' skipped: more than 10 files or 60 MB in one message)").arg(name)));
            ++k;
            continue;
        }
        total += size;
        ++k;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("[ai] attachment open failed: %s", qUtf8Printable(path));
            blocks.append(textBlock(QStringLiteral("(attachment '%1' could not be read)").arg(name)));
            continue;
        }
        if (file.size() > attachMaxFile) {
            blocks.append(textBlock(QStringLiteral("(attachment '%1' skipped: larger than 30 MB)").arg(name)));
            continue;
        }
        const QByteArray bytes = file.readAll();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
        if (suffix == QLatin1String("pdf")) {
            blocks.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("document")},
                                      {QStringLiteral("source"), base64Source(QStringLiteral("application/pdf"), bytes)},
                                      {QStringLiteral("title"), name}});
        } else if (const QString media = imageMediaType(suffix); !media.isEmpty()) {
            blocks.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                      {QStringLiteral("source"), base64Source(media, bytes)}});
            blocks.append(textBlock(QStringLiteral("(image above: %1)").arg(name)));
        } else {
            QString text = QString::fromUtf8(bytes.left(attachMaxInlineText));
            if (bytes.size() > attachMaxInlineText)
                text += QStringLiteral("\n…(truncated)");
            blocks.append(textBlock(QStringLiteral("── FILE: %1 ──\n%2").arg(name, text)));
        }
    }
    blocks.append(textBlock(userText.isEmpty() ? QStringLiteral("(files attached above)") : userText));
    return blocks;
}
