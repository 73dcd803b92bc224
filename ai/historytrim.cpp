#include "ai/historytrim.h"

namespace
{
bool isFileBlock(const QJsonObject &block)
{
    const QString type = block.value(QStringLiteral("type")).toString();
    return type == QLatin1String("image") || type == QLatin1String("document");
}

bool holdsFile(const QJsonObject &message)
{
    const QJsonValue content = message.value(QStringLiteral("content"));
    if (!content.isArray())
        return false;
    for (const QJsonValue &b : content.toArray())
        if (isFileBlock(b.toObject()))
            return true;
    return false;
}

QJsonObject textBlock(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}
} // namespace

bool isToolResultsOnly(const QJsonObject &message)
{
    const QJsonValue content = message.value(QStringLiteral("content"));
    if (!content.isArray() || content.toArray().isEmpty())
        return false;
    for (const QJsonValue &b : content.toArray())
        if (b.toObject().value(QStringLiteral("type")).toString() != QLatin1String("tool_result"))
            return false;
    return true;
}

QJsonArray trimHistory(const QJsonArray &messages, bool *cut)
{
    if (cut)
        *cut = false;
    QJsonArray out = messages;
    const qsizetype n = out.size();
    qsizetype newestWithFile = -1;
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (holdsFile(out.at(i).toObject())) {
            newestWithFile = i;
            break;
        }
    }
    for (qsizetype i = 0; i < n - 4; ++i) {
        if (i == newestWithFile)
            continue;
        QJsonObject message = out.at(i).toObject();
        const QJsonValue content = message.value(QStringLiteral("content"));
        if (!content.isArray())
            continue;
        QJsonArray blocks = content.toArray();
        bool replaced = false;
        for (qsizetype b = 0; b < blocks.size(); ++b) {
            const QJsonObject block = blocks.at(b).toObject();
            if (!isFileBlock(block))
                continue;
            const QString title = block.value(QStringLiteral("title")).toString();
            blocks[b] = textBlock(
                title.isEmpty()
                    ? QStringLiteral("(an attachment shown earlier is no longer in the history - if you "
                                     "need it, ask the operator to attach it again)")
                    : QStringLiteral("(attachment '%1' shown earlier is no longer in the history - if you "
                                     "need it, ask the operator to attach it again)")
                          .arg(title));
            replaced = true;
        }
        if (replaced) {
            message.insert(QStringLiteral("content"), blocks);
            out[i] = message;
        }
    }
    if (out.size() <= historyKeepMessages)
        return out;
    for (qsizetype j = n - historyKeepMessages; j < n; ++j) {
        const QJsonObject message = out.at(j).toObject();
        if (message.value(QStringLiteral("role")).toString() == QLatin1String("user") &&
            !isToolResultsOnly(message)) {
            if (j > 0) {
                QJsonArray kept;
                for (qsizetype k = j; k < n; ++k)
                    kept.append(out.at(k));
                if (cut)
                    *cut = true;
                return kept;
            }
            break;
        }
    }
    return out;
}
