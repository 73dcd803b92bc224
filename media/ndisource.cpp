#include "media/ndisource.h"

NdiSource::NdiSource(const QString &sourceName)
    : LiveInputSource(QStringLiteral("ndi"), sourceName, Rgba8)
{
}

void NdiSource::setActive(bool active)
{
    storeActive(active);
}

void NdiSource::setEnabled(bool enabled)
{
    storeEnabled(enabled);
}

bool NdiSource::isEnabled()
{
    return enabledFlag();
}

QString NdiSource::modeText()
{
    return deviceModeText();
}

