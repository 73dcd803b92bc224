#include "devices/captureformats.h"

#include "media/capturesample.h"

#include <QtGlobal>

int CaptureFormats::captureYuvOrder(quint32 subtype)
{
    return captureSubtypeKind(subtype);
}

bool CaptureFormats::captureReadableAsIs(quint32 subtype)
{
    return isReadableCaptureSubtype(subtype);
}

bool CaptureFormats::hideWdmTwin(bool isWdmTwin, int nativeDeckLinkInputs, bool showDupes)
{
    return !showDupes && isWdmTwin && nativeDeckLinkInputs > 0;
}

bool CaptureFormats::hideWdmTwin(bool isWdmTwin, int nativeDeckLinkInputs)
{
    static const bool showDupes = qEnvironmentVariableIntValue("ZOMO_SHOW_WDM_DUPES") != 0;
    return hideWdmTwin(isWdmTwin, nativeDeckLinkInputs, showDupes);
}
