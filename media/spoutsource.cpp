#include "media/spoutsource.h"

SpoutSource::SpoutSource(const QString &senderName)
    : LiveInputSource(QStringLiteral("spout"), senderName, Rgba8)
{
}

void SpoutSource::setActive(bool active)
{
    storeActive(active);
}

void SpoutSource::setEnabled(bool enabled)
{
    storeEnabled(enabled);
}

bool SpoutSource::isEnabled()
{
    return enabledFlag();
}

QString SpoutSource::modeText()
{
    return deviceModeText();
}

