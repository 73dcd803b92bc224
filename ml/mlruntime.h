#pragma once

#include <QString>

struct OrtApi;
struct OrtEnv;

// The neural-network runtime, started once per process: the runtime library is loaded from the
// program's folder with dlopen, its API table of version 24 is taken through its only entry point
// (OrtGetApiBase) and one environment is made. A failure is final for the process; every load
// then reports the same text. The program builds and runs without the library.

// The API table version this build uses.
inline constexpr unsigned mlApiVersion = 24;
// The runtime library's file name (its soname) beside the executable.
inline constexpr const char *mlRuntimeLibraryName = "libonnxruntime.so.1";

// Starts the runtime if it was not tried yet; true when it is ready. `error` (may be null)
// receives the start error text (empty when ready).
bool mlRuntimeInit(QString *error);
// The same operation.
bool mlRuntimeAvailable(QString *error);
// A relative path resolved against "ml/" in the program's folder; an absolute path unchanged.
QString mlResolveModelPath(const QString &path);
// Step 1 of the start: loads the library from the runtime folder. False with the text in `error`.
bool mlLoadRuntimeLibraries(QString &error);

class MlRuntime
{
public:
    // The API table and the environment of a started runtime; null before a successful start.
    static const OrtApi *api();
    static OrtEnv *env();
    // The runtime's version string ("" before a start).
    static QString version();
    // The program's folder, where the library and "ml/" sit.
    static QString programFolder();
    // The intra-op threads a session may use: at most half the processors (at least one, at most
    // four), so that the render thread and the rasteriser keep theirs.
    static int intraOpThreads();

    // Tests: forgets the start (releasing the environment, unloading the library) and looks for
    // the library in `folder` from now on (empty: the program's folder again). Sessions made
    // before must be gone.
    static void resetForTest(const QString &folder);
    // Tests: relative model names resolve in `folder` (empty: "ml/" in the program's folder).
    static void setModelFolderForTest(const QString &folder);
};
