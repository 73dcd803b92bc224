#include "effects/isflibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

const QByteArray kPlain = "/*{\"INPUTS\": [{\"NAME\": \"amt\", \"DEFAULT\": 0.5}]}*/\n"
                          "void main() { gl_FragColor = IMG_THIS_PIXEL(inputImage) * amt; }\n";

QStringList names(const IsfLibrary &lib)
{
    QStringList out;
    for (const QVariant &v : lib.catalog())
        out.append(v.toMap().value("name").toString());
    return out;
}

} // namespace

TEST(IsfLibrary, ScanOrdersFilesAndKeepsFailedEntries)
{
    QTemporaryDir dir;
    write(dir.filePath("glow.fs"), kPlain);
    write(dir.filePath("glow.isf"), kPlain);
    write(dir.filePath("Zoom.fs"), kPlain);
    write(dir.filePath("broken.fs"), "no header");
    write(dir.filePath("notes.txt"), kPlain);
    IsfLibrary lib;
    EXPECT_EQ(IsfLibrary::instance(), &lib);
    const int before = lib.generation();
    EXPECT_EQ(lib.scan(dir.path()), 3);
    EXPECT_EQ(lib.generation(), before + 1);
    EXPECT_EQ(names(lib), (QStringList{"Zoom", "broken", "glow", "glow"}));
    EXPECT_EQ(lib.indexOfName("GLOW"), 2);
    EXPECT_EQ(lib.failedCount(), 1);
    const QVariantMap broken = lib.catalog()[1].toMap();
    EXPECT_EQ(broken.value("error").toString(), "no ISF JSON header");
    EXPECT_EQ(broken.value("type").toString(), "isf:broken");
    EXPECT_TRUE(lib.info(-1).isEmpty());
    EXPECT_TRUE(lib.info(lib.count()).isEmpty());
    EXPECT_EQ(lib.resolveShaderRef("3"), 3);
    EXPECT_EQ(lib.resolveShaderRef("4"), -1);
    EXPECT_EQ(lib.resolveShaderRef("#3"), -1);
    EXPECT_EQ(lib.resolveShaderRef("zoom"), 0);
    EXPECT_EQ(lib.resolveShaderRef(""), -1);
}

TEST(IsfLibrary, ShowShadersReplaceOrJoinAndNameConflicts)
{
    QTemporaryDir lib;
    QTemporaryDir show;
    write(lib.filePath("glow.fs"), kPlain);
    write(lib.filePath("wave.fs"), kPlain);
    write(show.filePath("GLOW.fs"), kPlain);               // same bytes: nothing changes
    write(show.filePath("wave.fs"), kPlain + "// edit\n"); // differs: replaces, a conflict
    write(show.filePath("extra.fs"), kPlain);              // new: appended
    IsfLibrary library;
    library.scan(lib.path());
    int changed = 0;
    QObject::connect(&library, &IsfLibrary::changed, [&changed] { ++changed; });
    library.setProjectFolder(show.path());
    EXPECT_EQ(changed, 1);
    library.setProjectFolder(show.path());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(names(library), (QStringList{"glow", "wave", "extra"}));
    EXPECT_EQ(library.conflicts(), QStringList{"wave"});
    EXPECT_EQ(library.info(0).value("path").toString(), lib.filePath("glow.fs"));
    EXPECT_EQ(library.info(1).value("path").toString(), show.filePath("wave.fs"));
    library.setProjectFolder(QString());
    EXPECT_EQ(names(library), (QStringList{"glow", "wave"}));
}

TEST(IsfLibrary, SaveTryAndDeleteGoThroughTheRules)
{
    QTemporaryDir dir;
    QTemporaryDir show;
    IsfLibrary lib;
    lib.scan(dir.path());
    EXPECT_EQ(lib.tryCompile("  \n").value("error").toString(), "empty source");
    EXPECT_EQ(lib.tryCompile("void main() {}").value("error").toString(), "no ISF JSON header");
    const QVariantMap bad = lib.tryCompile("/*{}*/ void main() { gl_FragColor = nope(1.0); }");
    EXPECT_FALSE(bad.value("ok").toBool());
    EXPECT_TRUE(bad.value("error").toString().contains("nope"))
        << bad.value("error").toString().toStdString();

    const QVariantMap saved =
        lib.saveShader("Soft Glow", QString::fromUtf8(kPlain), "line one\nline two", false);
    ASSERT_TRUE(saved.value("ok").toBool()) << saved.value("error").toString().toStdString();
    EXPECT_EQ(saved.value("type").toString(), "isf:Soft Glow");
    EXPECT_FALSE(saved.contains("projectPath"));
    QFile f(dir.filePath("Soft Glow.fs"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("// line one\n// line two\n// WARNING: generated code."));
    const QVariantMap again = lib.saveShader("soft glow", QString::fromUtf8(kPlain), "", false);
    EXPECT_TRUE(again.value("exists").toBool());
    EXPECT_FALSE(lib.saveShader("1234", QString::fromUtf8(kPlain), "", false).value("ok").toBool());

    EXPECT_EQ(lib.shaderSource("soft glow").value("generated").toBool(), false);
    lib.setProjectFolder(show.path());
    const QVariantMap gen =
        lib.saveShader("gen", QString::fromUtf8(kPlain), "Generated in ZOMO by test", false);
    EXPECT_EQ(gen.value("projectPath").toString(), show.filePath("gen.fs"));
    EXPECT_TRUE(lib.shaderSource("gen").value("generated").toBool());

    const QVariantMap removed = lib.deleteShader("GEN");
    EXPECT_TRUE(removed.value("ok").toBool());
    EXPECT_EQ(removed.value("removed").toStringList().size(), 2);
    EXPECT_EQ(lib.indexOfName("gen"), -1);
    EXPECT_EQ(lib.deleteShader("gen").value("error").toString(),
              "no shader named 'gen' in the library");
    QFile::remove(dir.filePath("Soft Glow.fs"));
    EXPECT_TRUE(lib.deleteShader("Soft Glow")
                    .value("error")
                    .toString()
                    .endsWith("is not in the shader library folder - not deleted"));
}

TEST(IsfLibrary, AdoptionHoldsBackUnboundedLoops)
{
    QTemporaryDir lib;
    QTemporaryDir show;
    IsfLibrary library;
    library.scan(lib.path());
    EXPECT_EQ(library.adoptMissing(), 0);
    write(show.filePath("plain.fs"), kPlain);
    write(show.filePath("spin.fs"),
          "/*{}*/ void main() { float a = 0.0; while (a < 1e9) a += 1.0; }");
    write(show.filePath("x.isf"), kPlain);
    write(lib.filePath("x.fs"), kPlain);
    library.setProjectFolder(show.path());
    EXPECT_EQ(library.adoptMissing(), 2);
    EXPECT_EQ(library.heldBack(), QStringList{"spin"});
    EXPECT_FALSE(QFile::exists(lib.filePath("spin.fs")));
    EXPECT_GE(library.indexOfName("spin"), 0);
    EXPECT_TRUE(library.adoptFromProject("x"));
    EXPECT_TRUE(QFile::exists(lib.filePath("x.fs")));
    EXPECT_TRUE(QFile::exists(lib.filePath("x.isf")));
    EXPECT_FALSE(library.adoptFromProject("nothing"));
    // plain already lies in the show folder; x's library file x.fs does not.
    EXPECT_EQ(library.collectToProject({"plain", "x", "unknown"}), 1);
    EXPECT_TRUE(QFile::exists(show.filePath("x.fs")));
    EXPECT_EQ(library.prewarm({"nope"}), 0);
    EXPECT_FALSE(library.prewarmBusy());
}
