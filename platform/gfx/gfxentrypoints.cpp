#include "platform/gfx/gfxentrypoints_p.h"

#include <cstring>

const GfxEntryPoints &gfxEntryPoints()
{
    static const GfxEntryPoints points = [] {
        GfxEntryPoints p;
        p.eglQueryDevices =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        p.eglQueryDisplayAttrib = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(
            eglGetProcAddress("eglQueryDisplayAttribEXT"));
        p.eglQueryDeviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
            eglGetProcAddress("eglQueryDeviceStringEXT"));
        p.glEGLImageTargetTexStorage = reinterpret_cast<PFNGLEGLIMAGETARGETTEXSTORAGEEXTPROC>(
            eglGetProcAddress("glEGLImageTargetTexStorageEXT"));
        p.glTexPageCommitment = reinterpret_cast<PFNGLTEXPAGECOMMITMENTARBPROC>(
            eglGetProcAddress("glTexPageCommitmentARB"));
        p.eglGetSyncValues =
            reinterpret_cast<GfxGetSyncValuesFn>(eglGetProcAddress("eglGetSyncValuesCHROMIUM"));
        return p;
    }();
    return points;
}

bool gfxHasWord(const char *list, const char *word)
{
    if (!list || !word || !*word)
        return false;
    const size_t n = std::strlen(word);
    for (const char *p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[n] == '\0' || p[n] == ' ';
        if (startOk && endOk)
            return true;
    }
    return false;
}
