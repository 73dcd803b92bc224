#include "gpu/shadercompiler.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtDebug>

#include <cstring>
#include <map>
#include <mutex>

namespace
{

quint64 fnv1a64(const char *text)
{
    quint64 hash = 0xcbf29ce484222325ull;
    for (const char *p = text; *p; ++p) {
        hash ^= quint8(*p);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

struct CompileCache {
    std::mutex mutex;
    // std::map keeps its values in place, so handed-out pointers stay valid.
    std::map<QByteArray, QByteArray> codeByKey;
};

CompileCache &compileCache()
{
    static CompileCache cache;
    return cache;
}

// The driver that compiled last, for d3dCompilerVersion() on a thread without a context.
struct LastDriver {
    std::mutex mutex;
    QByteArray identity;
};

LastDriver &lastDriver()
{
    static LastDriver last;
    return last;
}

void rememberDriver()
{
    const QByteArray identity = GfxShader::driverIdentity();
    if (identity.isEmpty())
        return;
    LastDriver &last = lastDriver();
    const std::lock_guard lock(last.mutex);
    last.identity = identity;
}

QByteArray noStageMessage(const char *profile)
{
    return "the profile '" + QByteArray(profile) + "' names no shader stage here";
}

std::unique_ptr<GfxShader> createShader(GfxDevice *device, const char *source, const char *entry,
                                        const char *profile, GfxShaderStage stage)
{
    if (!device || !source || !entry)
        return nullptr;
    const QByteArray *code = compileHlsl(source, entry, profile);
    if (!code)
        return nullptr;
    return GfxShader::create(*code, stage);
}

} // namespace

const QByteArray *compileHlsl(const char *source, const char *entry, const char *profile)
{
    if (!source || !entry || !profile)
        return nullptr;
    const QByteArray key =
        QByteArray(entry) + '|' + profile + '|' + QByteArray::number(fnv1a64(source));

    CompileCache &cache = compileCache();
    const std::lock_guard lock(cache.mutex);
    if (const auto found = cache.codeByKey.find(key); found != cache.codeByKey.end())
        return &found->second;

    QElapsedTimer timer;
    timer.start();
    QByteArray code =
        compileHlslBlob(source, qsizetype(std::strlen(source)), entry, profile, entry);
    if (code.isEmpty())
        return nullptr;
    qInfo("[shader] compiled %s (%s) %lld ms (cached per process)", entry, profile,
          timer.elapsed());
    return &cache.codeByKey.emplace(key, std::move(code)).first->second;
}

const QByteArray *compileHlslChecked(const char *source, const char *entry, const char *profile)
{
    if (!source || !entry || !profile)
        return nullptr;
    return compileHlsl(source, entry, profile);
}

QByteArray compileHlslBlob(const char *source, qsizetype length, const char *entry,
                           const char *profile, const char *displayName)
{
    if (!source || !entry || !profile || length < 0)
        return {};
    const char *name = displayName && *displayName ? displayName : entry;

    GfxShader::CompileResult result;
    if (const auto stage = GfxShader::stageForProfile(profile))
        result = GfxShader::compile(QByteArrayView(source, length), entry, *stage);
    else
        result.log = noStageMessage(profile);
    rememberDriver();

    const bool ok = !result.code.isEmpty();
    if (!result.log.isEmpty())
        qWarning("[shader] %s (%s) %s: %s", name, profile,
                 ok ? "compiled WITH WARNINGS" : "compile FAILED", result.log.constData());
    else if (!ok)
        qWarning("[shader] %s (%s) compile FAILED (the compiler said nothing)", name, profile);
    return result.code;
}

QByteArray compileHlslSource(const char *source, qsizetype length, const char *entry,
                             const char *profile, const char *displayName)
{
    if (!source || !entry || !profile || length < 0)
        return {};
    if (length == 0)
        length = qsizetype(std::strlen(source));
    return compileHlslBlob(source, length, entry, profile, displayName);
}

std::unique_ptr<GfxShader> createComputeShader(GfxDevice *device, const char *source,
                                               const char *entry)
{
    return createShader(device, source, entry, "cs_5_0", GfxShaderStage::Compute);
}

std::unique_ptr<GfxShader> createPixelShader(GfxDevice *device, const char *source,
                                             const char *entry)
{
    return createShader(device, source, entry, "ps_5_0", GfxShaderStage::Pixel);
}

std::unique_ptr<GfxShader> createVertexShader(GfxDevice *device, const char *source,
                                              const char *entry)
{
    return createShader(device, source, entry, "vs_5_0", GfxShaderStage::Vertex);
}

bool loadD3DCompiler(const QString &path)
{
    Q_UNUSED(path);
    return false;
}

QString compileHlslDiagnostics(const char *source, const char *entry, const char *profile)
{
    if (!source || !entry || !profile)
        return {};
    const auto stage = GfxShader::stageForProfile(profile);
    if (!stage)
        return QString::fromUtf8(noStageMessage(profile));
    // A driver with a shader cache (Mesa's) skips compiling a text it has seen and then says
    // nothing about it; a comment no earlier compile can have had makes it compile for real.
    const QByteArray text = QByteArray(source) + "\n// diagnostics " +
                            QByteArray::number(QRandomGenerator::global()->generate64(), 16) + '\n';
    const GfxShader::CompileResult result = GfxShader::compile(text, entry, *stage);
    rememberDriver();
    return QString::fromUtf8(result.log);
}

QString d3dCompilerVersion()
{
    QByteArray identity = GfxShader::driverIdentity();
    if (identity.isEmpty()) {
        LastDriver &last = lastDriver();
        const std::lock_guard lock(last.mutex);
        identity = last.identity;
    }
    return identity.isEmpty() ? QStringLiteral("GL driver (not loaded)")
                              : QString::fromUtf8(identity);
}
