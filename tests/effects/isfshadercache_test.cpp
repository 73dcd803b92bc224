#include "effects/isfshadercache.h"
#include "platform/gfx/shader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The cache folder of one test; the variable is put back afterwards.
struct CacheFolder {
    QTemporaryDir dir;
    CacheFolder() { qputenv("ZOMO_ISF_CACHE", dir.path().toUtf8()); }
    ~CacheFolder() { qunsetenv("ZOMO_ISF_CACHE"); }
    qsizetype files() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("*.cso")}, QDir::Files).size();
    }
};

QByteArray shaderText(const char *colour)
{
    return QByteArray("#version 450 core\nlayout(location = 0) out vec4 c;\nvoid main() { c = ") +
           colour + "; }\n";
}

} // namespace

TEST(IsfShaderCache, CompilesOnceThenAnswersFromMemoryAndDisk)
{
    CacheFolder cache;
    const QByteArray text = shaderText("vec4(1.0)");
    const int before = isfCompileCount();
    const QByteArray first = compileIsfShaderCached(text, QStringLiteral("isf:1"));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(compileIsfShaderCached(text, QStringLiteral("isf:1")), first);
    EXPECT_EQ(isfCompileCount(), before + 1);
    EXPECT_EQ(cache.files(), 1);

    clearIsfShaderCache();
    EXPECT_EQ(compileIsfShaderCached(text, QString()), first);
    EXPECT_EQ(isfCompileCount(), before + 1);

    EXPECT_FALSE(compileIsfShaderCached(text + "// changed\n", QString()).isEmpty());
    EXPECT_EQ(isfCompileCount(), before + 2);
    EXPECT_EQ(cache.files(), 2);
}

TEST(IsfShaderCache, FailuresAreNeitherKeptNorWritten)
{
    CacheFolder cache;
    const QByteArray broken = shaderText("nope()");
    const int before = isfCompileCount();
    EXPECT_TRUE(compileIsfShaderCached(broken, QStringLiteral("isf:9")).isEmpty());
    EXPECT_TRUE(compileIsfShaderCached(broken, QStringLiteral("isf:9")).isEmpty());
    EXPECT_EQ(isfCompileCount(), before + 2);
    EXPECT_EQ(cache.files(), 0);
    EXPECT_TRUE(compileIsfShaderCached(QByteArray(), QString()).isEmpty());
    EXPECT_EQ(isfCompileCount(), before + 2);
}

TEST(IsfShaderCache, DamagedFileIsCompiledAgain)
{
    CacheFolder cache;
    const QByteArray text = shaderText("vec4(0.25)");
    ASSERT_FALSE(compileIsfShaderCached(text, QString()).isEmpty());
    ASSERT_EQ(cache.files(), 1);
    const QString file =
        cache.dir.filePath(QDir(cache.dir.path()).entryList({QStringLiteral("*.cso")}).first());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not code");
    }
    clearIsfShaderCache();
    const int before = isfCompileCount();
    const QByteArray again = compileIsfShaderCached(text, QString());
    EXPECT_TRUE(GfxShader::decodeCode(again).has_value());
    EXPECT_EQ(isfCompileCount(), before + 1);
    QFile rewritten(file);
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    EXPECT_EQ(rewritten.readAll(), again);
}

TEST(IsfShaderCache, EmptyVariableMeansTheDataFolder)
{
    qputenv("ZOMO_ISF_CACHE", "");
    EXPECT_TRUE(isfCacheDir().endsWith(QLatin1String("/cache/isf")));
    qunsetenv("ZOMO_ISF_CACHE");
}
