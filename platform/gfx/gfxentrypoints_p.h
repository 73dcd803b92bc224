#pragma once

#include "platform/gfx/gfxgl_p.h"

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
};

const GfxEntryPoints &gfxEntryPoints();

// True when `word` is one of the space-separated names in `list`.
bool gfxHasWord(const char *list, const char *word);
