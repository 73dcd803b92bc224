#pragma once

#include <QList>
#include <QString>

// What a device can do, filled once when it is created. Callers branch on these, never on
// driver names.
struct GfxCapabilities {
    QString renderer; // GL_RENDERER, for logs and reports only
    QString vendor;
    QString version;
    bool computeShaders = false;
    bool s3tc = false;                 // BC1 and BC3
    bool rgtc = false;                 // BC4 and BC5
    bool bptc = false;                 // BC7
    bool sparseTextures = false;       // ARB_sparse_texture (absent on llvmpipe)
    bool tenBitRenderTargets = false;  // RGB10A2 textures are complete render targets
    bool tenBitWindowSurfaces = false; // the display offers 10-bit colour configs for windows
    bool robustness = false;           // GPU resets are reported (glGetGraphicsResetStatus)
    bool debugOutput = false;          // KHR_debug
    bool copyImage = false;            // glCopyImageSubData
    bool memoryObjectFd = false;       // EXT_memory_object_fd
    QList<int> programBinaryFormats;   // empty when program binaries are not offered
    int maxTextureSize = 0;
    int maxSamples = 1;
    int maxTextureUnits = 0;
    int maxImageUnits = 0;
    int max3DTextureSize = 0;
    bool timerQueries = false; // GPU timestamps (GfxTimerQuery)
};
