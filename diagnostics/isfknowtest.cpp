// "--isfknowtest": what the assistant learns before it writes an ISF shader (the dialect text
// and the shipped patterns), and the gate through which a shader it writes enters the library.
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "effects/isfknowledge.h"
#include "effects/isflibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtDebug>

#include <memory>

namespace
{

bool containsAll(const QString &text, const QStringList &phrases)
{
    for (const QString &p : phrases) {
        if (!text.contains(p))
            return false;
    }
    return true;
}

void specClaims(const ClaimPrinter &claim, const QString &spec)
{
    claim(spec.contains(QStringLiteral("Limits: %1 passes, %2 texture slots").arg(8).arg(8)),
          QStringLiteral("spec() states the REAL pass/slot limits (taken from the same constants "
                         "the loader uses)"));
    claim(spec.contains(QStringLiteral("At most %1 non-image inputs").arg(14)),
          QStringLiteral("spec() states the REAL parameter limit"));
    claim(spec.contains(QStringLiteral("%1 MB of pass buffers").arg(192)),
          QStringLiteral("spec() states the REAL VRAM cap per effect"));
    claim(containsAll(spec, {QStringLiteral("PERSISTENT"), QStringLiteral("PASSINDEX"),
                             QStringLiteral("IMG_NORM_PIXEL")}),
          QStringLiteral("spec() actually describes the multi-pass contract the model has to "
                         "write against"));
    claim(spec.contains(QLatin1String("audio")),
          QStringLiteral("spec() names what is NOT supported, not only what is"));
    claim(containsAll(spec, {QStringLiteral("PREMULTIPLIED"), QStringLiteral("alpha 0"),
                             QStringLiteral("max(src.a")}),
          QStringLiteral("spec() states the alpha contract (premultiplied both ways: keyed-out "
                         "pixels read black, added light must carry alpha)"));
    claim(containsAll(spec, {QStringLiteral("SOURCE COLOUR"), QStringLiteral("eyedropper"),
                             QStringLiteral("Cb/Cr"), QStringLiteral("colour-seeded-trails")}),
          QStringLiteral("spec() tells the model how an effect starts from one colour (colour "
                         "input, eyedropper, Cb/Cr metric) and names the pattern"));
    claim(containsAll(spec, {QStringLiteral("LATER pass reading a buffer that an EARLIER pass "
                                            "wrote THIS FRAME"),
                             QStringLiteral("write that copy in the LAST pass")}),
          QStringLiteral("spec() states the pass ORDER rule for frame history (a later pass sees "
                         "this frame's write, so 'prev' is written last)"));
}

void gateClaims(const ClaimPrinter &claim)
{
    QTemporaryDir dir;
    auto library = std::make_unique<IsfLibrary>();
    library->scan(dir.path());
    const int count0 = library->count();
    const QString origin = QStringLiteral("Generated in ZOMO by test");
    const QString good =
        QStringLiteral("/*{\"ISFVSN\": \"2\", \"INPUTS\": [{\"NAME\": \"amount\", \"TYPE\": "
                       "\"float\", \"MIN\": 0, "
                       "\"MAX\": 1, \"DEFAULT\": 0.5}]}*/\n"
                       "void main() { gl_FragColor = IMG_THIS_PIXEL(inputImage) * amount; }\n");
    const QString broken = QStringLiteral("/*{\"ISFVSN\": \"2\"}*/\n"
                                          "void main() { gl_FragColor = notAFunction(1.0); }\n");
    const QString whileSource = QStringLiteral(
        "/*{\"ISFVSN\": \"2\"}*/\n"
        "void main() { float i=0.0; while(i<9.0){ i+=1.0; } gl_FragColor=vec4(i); }\n");
    const QString openLoop = QStringLiteral(
        "/*{\"ISFVSN\": \"2\", \"INPUTS\": [{\"NAME\": \"steps\", \"TYPE\": \"float\", \"MIN\": 0, "
        "\"MAX\": 999, \"DEFAULT\": 4}]}*/\n"
        "void main() { vec4 c=vec4(0.0); for(int i=0;float(i)<steps;++i) c+=vec4(0.01); "
        "gl_FragColor=c; }\n");

    const QVariantMap saved = library->saveShader(QStringLiteral("gen test"), good, origin, false);
    claim(saved.value(QStringLiteral("ok")).toBool(),
          QStringLiteral("a shader that compiles is written and the library picks it up"));
    claim(library->indexOfName(QStringLiteral("gen test")) >= 0 && library->count() == count0 + 1,
          QStringLiteral("...and it is exactly ONE new entry, addressable by its name"));
    claim(saved.value(QStringLiteral("type")).toString() == QLatin1String("isf:gen test"),
          QStringLiteral("the answer carries the type token the show will store (isf:<name>)"));
    QString written;
    {
        QFile f(saved.value(QStringLiteral("path")).toString());
        if (f.open(QIODevice::ReadOnly))
            written = QString::fromUtf8(f.readAll());
    }
    claim(written.startsWith(QLatin1String("// Generated in ZOMO by test")) &&
              written.contains(QLatin1String("WARNING: generated code")),
          QStringLiteral("the file keeps its provenance and the warning, above the ISF header "
                         "where the compiler ignores them"));

    const int count1 = library->count();
    const QVariantMap b = library->saveShader(QStringLiteral("gen broken"), broken, origin, false);
    claim(!b.value(QStringLiteral("ok")).toBool() &&
              b.value(QStringLiteral("error")).toString().contains(QLatin1String("notAFunction")),
          QStringLiteral("a shader that does NOT compile comes back with the compiler's own words "
                         "(the model repairs from this)"));
    claim(!QFile::exists(dir.filePath(QStringLiteral("gen broken.fs"))) &&
              library->count() == count1,
          QStringLiteral("...and nothing was written: a failed attempt must not leave a file, nor "
                         "rescan the library on air"));
    const QVariantMap w =
        library->saveShader(QStringLiteral("gen while"), whileSource, origin, false);
    claim(!w.value(QStringLiteral("ok")).toBool() &&
              w.value(QStringLiteral("error")).toString().contains(QLatin1String("while")),
          QStringLiteral("a 'while' loop in generated code is refused BY NAME, before it ever "
                         "reaches the compiler"));
    const QVariantMap o =
        library->saveShader(QStringLiteral("gen openloop"), openLoop, origin, false);
    claim(!o.value(QStringLiteral("ok")).toBool() &&
              o.value(QStringLiteral("error")).toString().contains(QLatin1String("steps")),
          QStringLiteral("a loop bounded by an INPUT is refused - the operator drags that slider "
                         "to the end, on air"));
    bool allRefused = true;
    for (const QString &name : {QString(), QStringLiteral("../evil"), QStringLiteral("CON"),
                                QStringLiteral("123"), QStringLiteral("name/with/slash")})
        allRefused =
            allRefused &&
            !library->saveShader(name, good, origin, false).value(QStringLiteral("ok")).toBool();
    claim(allRefused, QStringLiteral("every unsafe file name is refused (empty, traversal, "
                                     "reserved, digits-only, separators)"));
    const QVariantMap again = library->saveShader(QStringLiteral("gen test"), good, origin, false);
    claim(!again.value(QStringLiteral("ok")).toBool() &&
              again.value(QStringLiteral("exists")).toBool(),
          QStringLiteral("an existing name is refused instead of silently replacing the "
                         "operator's file"));
    const QVariantMap replaced =
        library->saveShader(QStringLiteral("gen test"), good, origin, true);
    claim(replaced.value(QStringLiteral("ok")).toBool() && library->count() == count1,
          QStringLiteral("...and overwrite:true replaces it without doubling the entry"));
}

} // namespace

int zmRunIsfKnowTest()
{
    int failures = 0;
    const ClaimPrinter claim = ClaimPrinter::wordFirst("[selftest] isfknow %s: %s", failures);
    auto knowledge = std::make_unique<IsfKnowledge>();
    const int patterns = knowledge->scan();
    claim(patterns >= 7, QStringLiteral("the shipped pattern library is there (at least seven "
                                        "patterns)"));

    const QVariantList catalog = knowledge->catalog();
    QStringList broken;
    QStringList untitled;
    for (const QVariant &v : catalog) {
        const QVariantMap m = v.toMap();
        if (!m.value(QStringLiteral("error")).toString().isEmpty())
            broken.append(m.value(QStringLiteral("name")).toString());
        if (m.value(QStringLiteral("title")).toString().isEmpty())
            untitled.append(m.value(QStringLiteral("name")).toString());
    }
    claim(broken.isEmpty(), QStringLiteral("every pattern has a readable ISF header"));
    claim(untitled.isEmpty(),
          QStringLiteral("every pattern says in one line what it teaches (DESCRIPTION)"));

    auto library = std::make_unique<IsfLibrary>();
    library->scan(knowledge->shippedFolder());
    QStringList problems;
    for (const QVariant &v : catalog) {
        const QVariantMap m = v.toMap();
        if (m.value(QStringLiteral("user")).toBool())
            continue;
        const QString name = m.value(QStringLiteral("name")).toString();
        const int id = library->indexOfName(name);
        if (id < 0) {
            problems.append(name + QStringLiteral(" (not loaded)"));
            continue;
        }
        const QString error = library->info(id).value(QStringLiteral("error")).toString();
        if (!error.isEmpty()) {
            problems.append(name + QStringLiteral(" (") + error + QLatin1Char(')'));
        } else if (library->hlslSource(id).isEmpty()) {
            const QString after = library->info(id).value(QStringLiteral("error")).toString();
            problems.append(name + QStringLiteral(" (bake: ") +
                            (after.isEmpty() ? QStringLiteral("empty HLSL") : after) +
                            QLatin1Char(')'));
        }
    }
    if (!problems.isEmpty())
        qInfo("[selftest] isfknow: %s", qUtf8Printable(problems.join(QStringLiteral(" \u00b7 "))));
    claim(problems.isEmpty(), QStringLiteral("EVERY shipped pattern loads and compiles - a broken "
                                             "example teaches the model to write broken shaders"));

    specClaims(claim, knowledge->spec());

    const QString seeded = knowledge->patternSource(QStringLiteral("colour-seeded-trails"));
    claim(!seeded.isEmpty() && seeded.contains(QLatin1String("\"TYPE\": \"color\"")) &&
              seeded.contains(QLatin1String("\"TYPE\": \"bool\"")) &&
              seeded.contains(QLatin1String("chromaDist")),
          QStringLiteral("the colour-seeded-trails pattern ships: a color input, an any-colour "
                         "bool and the Cb/Cr gate the model is told to copy"));
    const QString index = knowledge->index();
    claim(index.contains(QLatin1String("feedback-trails")) &&
              index.contains(QLatin1String("reaction-diffusion")),
          QStringLiteral("the index the model sees lists the patterns by name"));
    claim(!knowledge->patternSource(QStringLiteral("feedback-trails")).isEmpty(),
          QStringLiteral("a pattern can be fetched in full by name"));
    claim(knowledge->patternSource(QStringLiteral("no-such-pattern")).isEmpty(),
          QStringLiteral("an unknown name comes back empty, not as some other pattern"));

    const QString userFolder = knowledge->userFolder();
    QDir().mkpath(userFolder);
    const QString override = userFolder + QStringLiteral("/feedback-trails.fs");
    if (!QFile::exists(override)) {
        QFile f(override);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("/*{\"ISFVSN\":\"2\",\"DESCRIPTION\":\"MINE-OVERRIDE\",\"CATEGORIES\":"
                    "[\"pattern\"]}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n");
            f.close();
            knowledge->scan();
            QVariantMap last;
            for (const QVariant &v : knowledge->catalog()) {
                if (v.toMap().value(QStringLiteral("name")).toString() ==
                    QLatin1String("feedback-trails"))
                    last = v.toMap();
            }
            claim(last.value(QStringLiteral("user")).toBool() &&
                      last.value(QStringLiteral("title")).toString() ==
                          QLatin1String("MINE-OVERRIDE"),
                  QStringLiteral("a pattern of the same name in the user's folder replaces ours "
                                 "(and does not double it)"));
            QFile::remove(override);
            knowledge->scan();
        }
    }

    gateClaims(claim);

    qInfo("[selftest] ISFKNOWTEST %s (%d failures, %d patterns)", verdictWord(failures), failures,
          patterns);
    library.reset();
    knowledge.reset();
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunIsfKnowTest);
