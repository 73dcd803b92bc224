#pragma once

// Raw GL and EGL for the layer's own sources. Never include this next to Qt's GL headers: they
// clash with glcorearb.h. Core GL 4.5 functions come straight from libOpenGL; extension entry
// points are loaded through eglGetProcAddress (GfxDisplay::entryPoints).
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
