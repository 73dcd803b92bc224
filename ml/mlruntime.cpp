#include "ml/mlruntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <onnxruntime_c_api.h>

#include <dlfcn.h>

#include <algorithm>

namespace
{

enum class StartState { Untried, Ready, Failed };

struct RuntimeState {
    QMutex mutex;
    StartState state = StartState::Untried;
    QString error;
    void *library = nullptr;
    const OrtApi *api = nullptr;
    OrtEnv *env = nullptr;
    QString version;
    QString folder;      // tests: where the library is looked for (empty: the program's folder)
    QString modelFolder; // tests: where relative model names resolve (empty: <program>/ml)
};

RuntimeState &runtime()
{
    static RuntimeState state;
    return state;
}

using GetApiBaseFn = const OrtApiBase *(*)();

QString libraryFolder(const RuntimeState &s)
{
    return s.folder.isEmpty() ? MlRuntime::programFolder() : s.folder;
}

// The start under the runtime mutex (algorithm of the first call).
void start(RuntimeState &s)
{
    QString error;
    if (mlLoadRuntimeLibraries(error)) {
        auto getBase = reinterpret_cast<GetApiBaseFn>(dlsym(s.library, "OrtGetApiBase"));
        const OrtApiBase *base = getBase ? getBase() : nullptr;
        const OrtApi *api = base ? base->GetApi(mlApiVersion) : nullptr;
        if (!api) {
            const char *version =
                base && base->GetVersionString ? base->GetVersionString() : nullptr;
            error = QStringLiteral("%1 next to zomo is %2, this build needs API %3")
                        .arg(QLatin1String(mlRuntimeLibraryName),
                             version ? QString::fromUtf8(version) : QStringLiteral("unreadable"))
                        .arg(mlApiVersion);
        } else {
            s.api = api;
            s.version =
                base->GetVersionString ? QString::fromUtf8(base->GetVersionString()) : QString();
        }
    }
    if (error.isEmpty()) {
        OrtStatus *status = s.api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "zomo", &s.env);
        if (!status)
            status = s.api->SetLanguageProjection(s.env, OrtLanguageProjection(1));
        if (status) {
            error = QStringLiteral("ONNX Runtime refused to start: %1")
                        .arg(QString::fromUtf8(s.api->GetErrorMessage(status)));
            s.api->ReleaseStatus(status);
            if (s.env)
                s.api->ReleaseEnv(s.env);
            s.env = nullptr;
        }
    }
    if (error.isEmpty()) {
        s.state = StartState::Ready;
        qInfo("[ml] ONNX Runtime %s ready", qUtf8Printable(s.version));
    } else {
        s.state = StartState::Failed;
        s.error = error;
        s.api = nullptr;
        qWarning("[ml] neural networks unavailable: %s", qUtf8Printable(error));
    }
}

} // namespace

bool mlLoadRuntimeLibraries(QString &error)
{
    RuntimeState &s = runtime();
    const QString path = QDir(libraryFolder(s)).filePath(QLatin1String(mlRuntimeLibraryName));
    if (!QFileInfo::exists(path)) {
        error =
            QStringLiteral("%1 is missing next to zomo").arg(QLatin1String(mlRuntimeLibraryName));
        return false;
    }
    // RTLD_LOCAL: the runtime's own symbols stay out of the program's namespace; only
    // OrtGetApiBase is ever looked up.
    s.library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!s.library) {
        const char *why = dlerror();
        error = QStringLiteral("%1 could not be loaded (error %2)")
                    .arg(QLatin1String(mlRuntimeLibraryName),
                         why ? QString::fromLocal8Bit(why) : QStringLiteral("unknown"));
        return false;
    }
    return true;
}

bool mlRuntimeInit(QString *error)
{
    RuntimeState &s = runtime();
    QMutexLocker lock(&s.mutex);
    if (s.state == StartState::Untried)
        start(s);
    if (error)
        *error = s.error;
    return s.state == StartState::Ready;
}

bool mlRuntimeAvailable(QString *error)
{
    return mlRuntimeInit(error);
}

QString mlResolveModelPath(const QString &path)
{
    if (QDir::isAbsolutePath(path))
        return path;
    QString folder;
    {
        RuntimeState &s = runtime();
        QMutexLocker lock(&s.mutex);
        folder = s.modelFolder;
    }
    if (folder.isEmpty())
        folder = MlRuntime::programFolder() + QStringLiteral("/ml");
    return QDir(folder).filePath(path);
}

const OrtApi *MlRuntime::api()
{
    return runtime().api;
}

OrtEnv *MlRuntime::env()
{
    return runtime().env;
}

QString MlRuntime::version()
{
    RuntimeState &s = runtime();
    QMutexLocker lock(&s.mutex);
    return s.version;
}

QString MlRuntime::programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object (or without one): the executable's own folder.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

int MlRuntime::intraOpThreads()
{
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

void MlRuntime::resetForTest(const QString &folder)
{
    RuntimeState &s = runtime();
    QMutexLocker lock(&s.mutex);
    if (s.env && s.api)
        s.api->ReleaseEnv(s.env);
    s.env = nullptr;
    s.api = nullptr;
    // The library stays mapped: a runtime's threads and statics are not made to be unloaded.
    s.library = nullptr;
    s.state = StartState::Untried;
    s.error.clear();
    s.version.clear();
    s.folder = folder;
}

void MlRuntime::setModelFolderForTest(const QString &folder)
{
    RuntimeState &s = runtime();
    QMutexLocker lock(&s.mutex);
    s.modelFolder = folder;
}
