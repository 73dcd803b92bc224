#include "platform/gfx/gfxtypes.h"

const char *gfxResultName(GfxResult r)
{
    switch (r) {
    case GfxOk:
        return "S_OK (0x00000000)";
    case GfxErrorFail:
        return "E_FAIL (0x80004005)";
    case GfxErrorNotImplemented:
        return "E_NOTIMPL (0x80004001)";
    case GfxErrorInvalidArg:
        return "E_INVALIDARG (0x80070057)";
    case GfxErrorOutOfMemory:
        return "E_OUTOFMEMORY (0x8007000e)";
    case GfxErrorInvalidCall:
        return "DXGI_ERROR_INVALID_CALL (0x887a0001)";
    case GfxErrorNotFound:
        return "DXGI_ERROR_NOT_FOUND (0x887a0002)";
    case GfxErrorUnsupported:
        return "DXGI_ERROR_UNSUPPORTED (0x887a0004)";
    case GfxErrorDeviceRemoved:
        return "DXGI_ERROR_DEVICE_REMOVED (0x887a0005)";
    case GfxErrorDeviceHung:
        return "DXGI_ERROR_DEVICE_HUNG (0x887a0006)";
    case GfxErrorDeviceReset:
        return "DXGI_ERROR_DEVICE_RESET (0x887a0007)";
    case GfxErrorWasStillDrawing:
        return "DXGI_ERROR_WAS_STILL_DRAWING (0x887a000a)";
    default:
        return r < 0 ? "an error" : "success";
    }
}
