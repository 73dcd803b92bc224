// "--isftest": the ISF shader library without a device or a show: catalogue defaults, the
// compiled-shader cache with the background prewarm, and shaders a show brings along.
#include "diagnostics/isftestsections.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "effects/isflibrary.h"
#include "effects/isfshadercache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtDebug>

#include <cmath>
#include <memory>

namespace
{

void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

QByteArray fixture(const QByteArray &inputs, const QByteArray &body)
{
    return "/*{\"ISFVSN\": \"2\", \"INPUTS\": [" + inputs + "]}*/\n" + body + "\n";
}

QVariantList paramsOf(const QVariantList &catalog, const QString &name)
{
    for (const QVariant &v : catalog) {
        const QVariantMap m = v.toMap();
        if (m.value(QStringLiteral("name")).toString() == name)
            return m.value(QStringLiteral("params")).toList();
    }
    return {};
}

QVariantMap paramAt(const QVariantList &params, int i)
{
    return i < params.size() ? params[i].toMap() : QVariantMap();
}

float floatAt(const QList<float> &values, int i)
{
    return i < values.size() ? values[i] : 0.0f;
}

void writeCatalogueFixtures(const QString &dir)
{
    const QByteArray longInput =
        R"({"NAME": "mode", "TYPE": "long", "LABELS": ["One", "Two", "Four"], "VALUES": [1, 2, 4], "DEFAULT": )";
    writeText(dir + "/a_point.fs",
              fixture(R"({"NAME": "center", "TYPE": "point2D", "DEFAULT": [0.5, 0.5]})",
                      "void main() { gl_FragColor = vec4(center, 0.0, 1.0); }"));
    writeText(dir + "/b_floats.fs",
              fixture(R"({"NAME": "pos_x", "TYPE": "float", "MIN": 0, "MAX": 1, "DEFAULT": 0.25},
                         {"NAME": "pos_y", "TYPE": "float", "MIN": 0, "MAX": 1, "DEFAULT": 0.75},
                         {"NAME": "tail", "TYPE": "float", "MIN": 0, "MAX": 1, "DEFAULT": 0.5})",
                      "void main() { gl_FragColor = vec4(pos_x, pos_y, tail, 1.0); }"));
    writeText(dir + "/c_long.fs",
              fixture(longInput + "1}", "void main() { gl_FragColor = vec4(float(mode)); }"));
    writeText(dir + "/d_color.fs",
              fixture(R"({"NAME": "tint", "TYPE": "color", "DEFAULT": [2.5, -1.0, 0.5, 1.0]})",
                      "void main() { gl_FragColor = tint; }"));
    writeText(dir + "/e_bool.fs",
              fixture(R"({"NAME": "on", "TYPE": "bool", "DEFAULT": true},
                         {"NAME": "legacy", "TYPE": "bool", "DEFAULT": 1.0},
                         {"NAME": "off", "TYPE": "bool", "DEFAULT": false})",
                      "void main() { gl_FragColor = vec4(on ? 1.0 : 0.0, legacy ? 1.0 : 0.0, "
                      "off ? 1.0 : 0.0, 1.0); }"));
    writeText(dir + "/f_longdef.fs",
              fixture(longInput + "4}", "void main() { gl_FragColor = vec4(float(mode)); }"));
}

// Waits for the library's background prewarm, at most 60 s, keeping events flowing.
qint64 waitForPrewarm(const IsfLibrary &library)
{
    QElapsedTimer timer;
    timer.start();
    while (library.prewarmBusy() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone(5);
    }
    return timer.elapsed();
}

void prewarmAndCache(const ClaimPrinter &claim)
{
    QTemporaryDir cacheDir;
    qputenv("ZOMO_ISF_CACHE", cacheDir.path().toUtf8());
    auto library = std::make_unique<IsfLibrary>();
    library->scan(QCoreApplication::applicationDirPath() + QStringLiteral("/KNOWLEDGE/ISF"));
    const QStringList names = {QStringLiteral("reaction-diffusion"), QStringLiteral("flow-ridges"),
                               QStringLiteral("half-res-bloom")};
    int found = 0;
    for (const QString &n : names)
        found += library->indexOfName(n) >= 0 ? 1 : 0;
    const int countA = isfCompileCount();
    const int taken = library->prewarm(names);
    const qint64 background = waitForPrewarm(*library);
    const int countB = isfCompileCount();

    const QByteArray text =
        library->hlslSource(library->indexOfName(QStringLiteral("reaction-diffusion")));
    QElapsedTimer firstFrame;
    firstFrame.start();
    const QByteArray bytes1 = compileIsfShaderCached(text, QStringLiteral("first-GO"));
    const qint64 firstNs = firstFrame.nsecsElapsed();
    const int countC = isfCompileCount();
    clearIsfShaderCache();
    const QByteArray bytes2 = compileIsfShaderCached(text, QStringLiteral("after-restart"));
    const int countD = isfCompileCount();
    const QByteArray bytes3 =
        compileIsfShaderCached(text + "\n// changed\n", QStringLiteral("changed"));
    const int countE = isfCompileCount();
    qunsetenv("ZOMO_ISF_CACHE");
    const qlonglong files =
        QDir(cacheDir.path()).entryList({QStringLiteral("*.cso")}, QDir::Files).size();
    qInfo("[selftest] isftest ISF prewarm: %d of %lld found, %d taken, %lld ms in the background, "
          "compiles %d; first frame %.2f ms (+%d compiles, %lld B); after restart +%d compiles "
          "same=%d; changed text +%d compiles, files on disk %lld",
          found, qlonglong(names.size()), taken, background, countB - countA, firstNs / 1e6,
          countC - countB, qlonglong(bytes1.size()), countD - countC, bytes2 == bytes1 ? 1 : 0,
          countE - countD, files);
    claim(found == 3 && taken == 3 && countB - countA == 3 && !bytes1.isEmpty(),
          QStringLiteral("setup: three library shaders prewarmed in the background, each compiled "
                         "once"));
    claim(countC == countB && firstNs < 20000000,
          QStringLiteral("after the prewarm the first frame of the effect compiles nothing "
                         "(milliseconds, not seconds of black)"));
    claim(countD == countC && bytes2 == bytes1,
          QStringLiteral("the bytecode survives a restart (disk cache) - the show opens again "
                         "without compiling"));
    claim(countE == countD + 1 && !bytes3.isEmpty(),
          QStringLiteral("a changed shader text compiles again (the key is the text itself - no "
                         "stale shader)"));
}

void showShaders(const ClaimPrinter &claim)
{
    QTemporaryDir libraryDir;
    QTemporaryDir showDir;
    const QByteArray amt = R"({"NAME": "amt", "TYPE": "float", "DEFAULT": 0.5})";
    writeText(showDir.filePath(QStringLiteral("s8_plain.fs")),
              fixture(amt, "void main() { gl_FragColor = vec4(amt); }"));
    writeText(showDir.filePath(QStringLiteral("s8_spin.fs")),
              fixture(amt, "void main() { float a = 0.0; while (a < amt * 1e9) { a += 1.0; } "
                           "gl_FragColor = vec4(a); }"));
    auto library = std::make_unique<IsfLibrary>();
    library->scan(libraryDir.path());
    library->setProjectFolder(showDir.path());
    const int adopted = library->adoptMissing();
    const bool plain = QFile::exists(libraryDir.filePath(QStringLiteral("s8_plain.fs")));
    const bool spin = QFile::exists(libraryDir.filePath(QStringLiteral("s8_spin.fs")));
    const QStringList held = library->heldBack();
    const int shown = library->indexOfName(QStringLiteral("s8_spin"));
    qInfo("[selftest] isftest S8 the show brings 2 shaders: adopted %d; plain in library=%d, "
          "while-loop in library=%d, held back: %s; show still has it=%d",
          adopted, plain ? 1 : 0, spin ? 1 : 0, qUtf8Printable(held.join(QLatin1Char(','))),
          shown >= 0 ? 1 : 0);
    claim(plain, QStringLiteral("an ordinary shader from the show still lands in ZOMO's library "
                                "(decision 19-20.10 kept)"));
    claim(!spin && held.contains(QStringLiteral("s8_spin")),
          QStringLiteral("a shader with a loop the GPU may not finish stays in the show only, and "
                         "is named"));
    claim(shown >= 0, QStringLiteral("and the show still draws it - from its own ISF folder"));
}

} // namespace

int zmRunIsfTest()
{
    QTemporaryDir catalogueDir;
    if (!catalogueDir.isValid()) {
        qInfo("[selftest] ISFTEST RED: no temporary directory");
        return 1;
    }
    int failures = 0;
    const ClaimPrinter claim = ClaimPrinter::wordFirst("[selftest] isftest %s: %s", failures);
    writeCatalogueFixtures(catalogueDir.path());
    auto library = std::make_unique<IsfLibrary>();
    library->scan(catalogueDir.path());
    const QVariantList catalog = library->catalog();

    claim(catalog.size() == 6, QStringLiteral("six shaders were scanned"));

    const QVariantList boolParams = paramsOf(catalog, QStringLiteral("e_bool"));
    const bool on = paramAt(boolParams, 0).value(QStringLiteral("def")).toBool();
    const bool legacy = paramAt(boolParams, 1).value(QStringLiteral("def")).toBool();
    const bool off = paramAt(boolParams, 2).value(QStringLiteral("def")).toBool();
    const QList<float> boolValues =
        library->defaultParamValues(library->indexOfName(QStringLiteral("e_bool")));
    qInfo("[selftest] isftest L140: catalogue on=%d legacy=%d off=%d, uniforms %.0f %.0f %.0f "
          "(want 1 1 0)",
          on ? 1 : 0, legacy ? 1 : 0, off ? 1 : 0, double(floatAt(boolValues, 0)),
          double(floatAt(boolValues, 4)), double(floatAt(boolValues, 8)));
    claim(on && legacy && !off, QStringLiteral("bool DEFAULT true (and legacy 1.0) is ON in the "
                                               "catalogue, false stays OFF"));
    claim(boolValues.size() == 12 && boolValues[0] == 1.0f && boolValues[4] == 1.0f &&
              boolValues[8] == 0.0f,
          QStringLiteral("and the shader gets the same defaults"));

    const QString longDef = paramAt(paramsOf(catalog, QStringLiteral("f_longdef")), 0)
                                .value(QStringLiteral("def"))
                                .toString();
    const QList<float> longValues =
        library->defaultParamValues(library->indexOfName(QStringLiteral("f_longdef")));
    qInfo("[selftest] isftest L141: catalogue default '%s', shader default %.0f (want 'Four', 4)",
          qUtf8Printable(longDef), double(floatAt(longValues, 0)));
    claim(longDef == QLatin1String("Four") && floatAt(longValues, 0) == 4.0f,
          QStringLiteral("long DEFAULT 4 picks the 'Four' item in the catalogue, the same value "
                         "the shader gets"));

    runIsfTestLutChecks(claim);

    prewarmAndCache(claim);
    showShaders(claim);

    const QVariantList point = paramsOf(catalog, QStringLiteral("a_point"));
    claim(point.size() == 2 &&
              paramAt(point, 0).value(QStringLiteral("pair")).toString() == QLatin1String("x") &&
              paramAt(point, 1).value(QStringLiteral("pair")).toString() == QLatin1String("y"),
          QStringLiteral("point2D gives a pair marked pair=x/y"));
    const QVariantList floats = paramsOf(catalog, QStringLiteral("b_floats"));
    bool unpaired = floats.size() == 3;
    for (const QVariant &p : floats)
        unpaired = unpaired && p.toMap().value(QStringLiteral("pair")).toString().isEmpty();
    claim(unpaired, QStringLiteral("TWO plain floats pos_x/pos_y are NOT treated as a pair (the "
                                   "regression this gate was written for)"));
    claim(floats.size() == 3 &&
              paramAt(floats, 2).value(QStringLiteral("key")).toString() == QLatin1String("tail"),
          QStringLiteral("the third parameter stayed where it was (the slots did not shift)"));
    const QVariantMap mode = paramAt(paramsOf(catalog, QStringLiteral("c_long")), 0);
    const QVariantList modeValues = mode.value(QStringLiteral("values")).toList();
    claim(mode.value(QStringLiteral("type")).toString() == QLatin1String("select") &&
              modeValues.size() == 3 && qFuzzyCompare(1.0 + modeValues[2].toDouble(), 5.0),
          QStringLiteral("long exposes VALUES into the catalogue (third entry = 4, not 2)"));
    const QVariantMap tint = paramAt(paramsOf(catalog, QStringLiteral("d_color")), 0);
    const QString tintDef = tint.value(QStringLiteral("def")).toString();
    claim(tint.value(QStringLiteral("type")).toString() == QLatin1String("color") &&
              tintDef.size() == 7 && tintDef.startsWith(QLatin1Char('#')) &&
              tintDef.mid(1, 2) == QLatin1String("ff") && tintDef.mid(3, 2) == QLatin1String("00"),
          QStringLiteral("a default colour outside 0..1 clamps to a valid #rrggbb (this used to be "
                         "a broken string)"));

    const int result = reportVerdict("[selftest] ISFTEST %s (%d failures)", failures);
    library.reset();
    return result;
}

ZM_SELF_TEST(zmRunIsfTest);
