#pragma once

#include "platform/gfx/shader.h"

#include <QByteArray>
#include <QString>

#include <memory>

class GfxDevice;

// The program's shader compiler. Every shader is GLSL 4.50 text held in the program (or
// translated at run time, as ISF effects are); the function names are those the rest of the
// program knows the compiler by. Entry point and profile select what to compile: the profile's
// prefix names the stage ("vs_5_0" vertex, "ps_5_0" pixel, "cs_5_0" compute) and the entry
// point becomes the GLSL "main" (see platform/gfx/shader.h for the lines that are inserted).
//
// Compiling needs a GL context: the one current on the calling thread (a device is current on
// its owning thread). Compiled code ("blobs") is GfxShader code bytes: the driver's program
// binary with the text beside it, so it makes a shader on any context, and on a context of the
// same driver without compiling again.
//
// Compiled code is kept in a per-process cache keyed by entry + "|" + profile + "|" + the
// decimal 64-bit FNV-1a hash of the text: each distinct text, entry point and profile is
// compiled once per run and logged once with its duration. One mutex guards the cache and is
// held while compiling, so concurrent callers of one key wait for the first one's result.
// A driver with its own shader cache (Mesa's, on disk) may skip compiling a text it compiled in
// an earlier run and then reports no warnings for it: warnings show in the run that compiled the
// text; errors show every time.
// Every function may be called from any thread.

// The cached code for the key, compiled first when absent. The cache owns it for the life of
// the process: the caller may keep the pointer. Null on a failed compile (not cached: the next
// call compiles and logs again) or when an argument is missing. `source` is zero-terminated.
const QByteArray *compileHlsl(const char *source, const char *entry, const char *profile);
// Null when any argument is missing, else compileHlsl.
const QByteArray *compileHlslChecked(const char *source, const char *entry, const char *profile);

// One uncached compile of `length` bytes of `source`; the result belongs to the caller, empty on
// failure. Logs the driver's messages as "compiled WITH WARNINGS" or "compile FAILED" under
// `displayName` (the entry when empty or null).
QByteArray compileHlslBlob(const char *source, qsizetype length, const char *entry,
                           const char *profile, const char *displayName);
// Empty when source, entry or profile is missing or the length is negative; a length of 0 means
// the text up to its terminating zero; then compileHlslBlob. For callers that keep compiled code
// on disk: the code names the driver it was compiled by, so it stays usable after a driver
// change (the shader is then compiled from the kept text).
QByteArray compileHlslSource(const char *source, qsizetype length, const char *entry,
                             const char *profile, const char *displayName);

// A shader of the entry compiled for "cs_5_0", "ps_5_0" or "vs_5_0" through the cache and made
// on the GL context current on the calling thread, which must be `device`'s own. Null when an
// argument is missing (without compiling) or when compiling or making the shader fails; a failure
// to make it is not logged. The shader belongs to the caller.
std::unique_ptr<GfxShader> createComputeShader(GfxDevice *device, const char *source,
                                               const char *entry);
std::unique_ptr<GfxShader> createPixelShader(GfxDevice *device, const char *source,
                                             const char *entry);
std::unique_ptr<GfxShader> createVertexShader(GfxDevice *device, const char *source,
                                              const char *entry);

// Shaders here are judged by the GL driver of the process alone; no second compiler library
// exists to be loaded, so this is false for every path and changes nothing.
bool loadD3DCompiler(const QString &path);

// The driver's messages for one uncached compile of the entry on the current context (nothing is
// logged); empty when it said nothing or an argument is missing. Without a current context, the
// text says so. Unlike the cached compile, this one is never answered from the driver's own
// shader cache, which would drop the warnings of a text the driver has compiled before.
QString compileHlslDiagnostics(const char *source, const char *entry, const char *profile);

// The compiler in use: "<GL_RENDERER> <GL_VERSION>" of the current context, else of the context
// of the last compile; "GL driver (not loaded)" when neither exists.
QString d3dCompilerVersion();
