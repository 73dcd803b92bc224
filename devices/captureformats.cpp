#include "devices/captureformats.h"

#include <QtGlobal>

int CaptureFormats::captureYuvOrder(quint32 subtype)
{
    switch (subtype) {
    case fourcc("UYVY"):
    case fourcc("2vuy"):
    case fourcc("HDYC"):
    case fourcc("UYNV"):
        return 1;
    case fourcc("YUY2"):
    case fourcc("YUYV"):
    case fourcc("YUNV"):
        return 2;
    default:
        return 0;
    }
}

bool CaptureFormats::captureReadableAsIs(quint32 subtype)
{
    return captureYuvOrder(subtype) != 0 || subtype == kRgb24 || subtype == kRgb32 ||
           subtype == kArgb32;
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
