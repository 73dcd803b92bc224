#include "effects/isfshadercache.h"

#include "core/version.h"
#include "gpu/shadercompiler.h"
#include "gpu/shaderthreadcontext.h"
#include "platform/gfx/shader.h"
#include "services/userdatadir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QtDebug>

#include <atomic>

namespace
{

struct MemoryCache {
    QMutex mutex;
    QHash<QByteArray, QByteArray> codeByKey;
};

MemoryCache &memoryCache()
{
    static MemoryCache cache;
    return cache;
}

std::atomic<int> g_compiles{0};

} // namespace

QString isfCacheDir()
{
    const QString env = qEnvironmentVariable("ZOMO_ISF_CACHE");
    if (!env.isEmpty())
        return env;
    return userDataDir() + QStringLiteral("/cache/isf");
}

int isfCompileCount()
{
    return g_compiles.load();
}

void clearIsfShaderCache()
{
    MemoryCache &cache = memoryCache();
    const QMutexLocker lock(&cache.mutex);
    cache.codeByKey.clear();
}

QByteArray compileIsfShaderCached(const QByteArray &text, const QString &name)
{
    if (text.isEmpty())
        return {};
    const QByteArray keyText = QByteArray(zmVersionText) + "|ps_5_0|main|" + text;
    const QByteArray key = QCryptographicHash::hash(keyText, QCryptographicHash::Sha1).toHex();
    MemoryCache &cache = memoryCache();
    {
        const QMutexLocker lock(&cache.mutex);
        const auto found = cache.codeByKey.constFind(key);
        if (found != cache.codeByKey.constEnd())
            return *found;
    }

    const QString dir = isfCacheDir();
    const QString file = dir + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".cso");
    QByteArray code;
    {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly))
            code = in.readAll();
        // A damaged or foreign file would give a shader that never draws until a rescan;
        // compiling again replaces it.
        if (!code.isEmpty() && !GfxShader::decodeCode(code))
            code.clear();
    }
    if (code.isEmpty()) {
        const QByteArray shown = name.isEmpty() ? QByteArrayLiteral("isf") : name.toUtf8();
        QElapsedTimer timer;
        timer.start();
        {
            const ShaderThreadContext context;
            code = compileHlslSource(text.constData(), text.size(), "main", "ps_5_0",
                                     shown.constData());
        }
        ++g_compiles;
        if (!code.isEmpty()) {
            qInfo("[isf] %s compiled %lld ms -> cached", shown.constData(), timer.elapsed());
            if (QDir().mkpath(dir)) {
                const QString part = file + QStringLiteral(".part");
                QFile out(part);
                if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    out.write(code) == code.size()) {
                    out.close();
                    QFile::remove(file);
                    QFile::rename(part, file);
                } else {
                    out.close();
                    QFile::remove(part);
                }
            }
        }
    }
    if (!code.isEmpty()) {
        const QMutexLocker lock(&cache.mutex);
        cache.codeByKey.insert(key, code);
    }
    return code;
}
