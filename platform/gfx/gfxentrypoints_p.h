#pragma once

#include "platform/gfx/gfxgl_p.h"

// EGL_CHROMIUM_sync_control, which eglext.h does not declare.
using GfxGetSyncValuesFn = EGLBoolean (*)(EGLDisplay, EGLSurface, EGLuint64KHR *, EGLuint64KHR *,
                                          EGLuint64KHR *);

// Entry points outside core GL 4.5 and EGL 1.5, loaded once with eglGetProcAddress. Any of them
// may be null; callers check the extension (and the pointer) first.
struct GfxEntryPoints {
    PFNEGLQUERYDEVICESEXTPROC eglQueryDevices = nullptr;
    PFNEGLQUERYDISPLAYATTRIBEXTPROC eglQueryDisplayAttrib = nullptr;
    PFNEGLQUERYDEVICESTRINGEXTPROC eglQueryDeviceString = nullptr;
    // GL_EXT_EGL_image_storage, for textures made from EGL images.
    PFNGLEGLIMAGETARGETTEXSTORAGEEXTPROC glEGLImageTargetTexStorage = nullptr;
    // GL_ARB_sparse_texture.
    PFNGLTEXPAGECOMMITMENTARBPROC glTexPageCommitment = nullptr;
    // EGL_CHROMIUM_sync_control, for the display timing of window swaps.
    GfxGetSyncValuesFn eglGetSyncValues = nullptr;
};

const GfxEntryPoints &gfxEntryPoints();

// True when `word` is one of the space-separated names in `list`.
bool gfxHasWord(const char *list, const char *word);
