#include "media/capturesource.h"

CaptureSource::CaptureSource(const QString &deviceIdentity)
    : LiveInputSource(QStringLiteral("capture"), deviceIdentity, Rgba8)
{
}

void CaptureSource::setActive(bool active)
{
    storeActive(active);
}

void CaptureSource::setEnabled(bool enabled)
{
    storeEnabled(enabled);
}

bool CaptureSource::isEnabled()
{
    return enabledFlag();
}

int64_t CaptureSource::lastArrivalTime()
{
    return arrivalNs();
}

int CaptureSource::setExposureLock(int command)
{
    return requestExposureLock(command);
}

