#include "devices/spoutsenders.h"

#include "platform/spout/spoutapi.h"

QVariantList listSpoutSenders()
{
    std::unique_ptr<SpoutDx> spout = spoutApi()->create();
    QVariantList rows;
    if (!spout)
        return rows;
    const int count = spout->senderCount();
    for (int i = 0; i < count; ++i) {
        QByteArray name;
        if (!spout->sender(i, name))
            continue;
        const QString text = QString::fromLatin1(name.left(256).constData());
        if (text.isEmpty())
            continue;
        rows.append(QVariantMap{{QStringLiteral("name"), text}, {QStringLiteral("id"), QStringLiteral("spout://") + text}});
    }
    return rows;
}
