// "--isfpasstest": multi-pass ISF shaders on a device: the pass plan, buffers drawn and read in
// the same frame, the straight-alpha contract, frame history per instance, the caller's
// viewport, the wall clock, the dialect text and the pass-buffer budget.
#include "diagnostics/isfrenderfixture.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "effects/isfknowledge.h"
#include "effects/isflibrary.h"
#include "effects/isfruntime.h"
#include "engine/isfbudget.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <QtDebug>

#include <cstdlib>
#include <memory>

namespace
{

constexpr int kSide = 64;

void writeShader(const QString &dir, const char *file, const QByteArray &header,
                 const QByteArray &body)
{
    QFile f(dir + QLatin1Char('/') + QLatin1String(file));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("/*{\"ISFVSN\": \"2\"" + header + "}*/\n" + body + "\n");
}

void writeFixtures(const QString &dir)
{
    writeShader(
        dir, "a_acc.fs",
        ", \"PASSES\": [{\"TARGET\": \"acc\", \"PERSISTENT\": true, \"FLOAT\": true}, {}]",
        "void main() { if (PASSINDEX == 0) gl_FragColor = vec4(IMG_THIS_PIXEL(acc).r + 0.1, "
        "0.0, 0.0, 1.0); else gl_FragColor = IMG_THIS_PIXEL(acc); }");
    writeShader(dir, "b_quarter.fs",
                ", \"PASSES\": [{\"TARGET\": \"small\", \"WIDTH\": \"$WIDTH/4\", \"HEIGHT\": "
                "\"max(1.0, $HEIGHT/4)\"}, {}]",
                "void main() { if (PASSINDEX == 0) gl_FragColor = vec4(RENDERSIZE.x / 255.0, 0.0, "
                "0.0, 1.0); else gl_FragColor = vec4(IMG_SIZE(small).x / 255.0, "
                "IMG_THIS_PIXEL(small).r, 0.0, 1.0); }");
    writeShader(dir, "c_collide.fs",
                ", \"INPUTS\": [{\"NAME\": \"inputImage\", \"TYPE\": \"image\"}], \"PASSES\": "
                "[{\"TARGET\": \"inputImage\"}, {}]",
                "void main() { gl_FragColor = IMG_THIS_PIXEL(inputImage); }");
    writeShader(dir, "d_solid.fs", ", \"PASSES\": [{}]",
                "void main() { gl_FragColor = vec4(0.8, 0.0, 0.0, 1.0); }");
    writeShader(dir, "e_two.fs", ", \"PASSES\": [{\"TARGET\": \"buf\"}, {}]",
                "void main() { if (PASSINDEX == 0) gl_FragColor = vec4(0.8, 0.0, 0.0, 1.0); else "
                "gl_FragColor = vec4(IMG_THIS_PIXEL(buf).r, IMG_SIZE(buf).x / 255.0, 0.0, 1.0); }");
    writeShader(dir, "f_uv.fs", "", "void main() { gl_FragColor = IMG_THIS_PIXEL(inputImage); }");
    writeShader(dir, "g_rgb.fs", "",
                "void main() { gl_FragColor = vec4(IMG_THIS_PIXEL(inputImage).rgb, 1.0); }");
    writeShader(dir, "i_wall.fs", "",
                "void main() { gl_FragColor = vec4(WALL_HOURS24 / 24.0, WALL_MINUTES / 60.0, 0.0, "
                "1.0); }");
    QByteArray greedy = ", \"PASSES\": [";
    for (const char *t : {"pa", "pb", "pc", "pd"})
        greedy += "{\"TARGET\": \"" + QByteArray(t) +
                  "\", \"WIDTH\": \"$WIDTH*32\", \"HEIGHT\": \"$HEIGHT*32\", \"FLOAT\": true}, ";
    greedy += "{}]";
    writeShader(dir, "h_over.fs", greedy,
                "void main() { gl_FragColor = vec4(0.5, 0.0, 0.0, 1.0); }");
}

QByteArray imageOf(int splitA, int splitB, const quint8 a[4], const quint8 b[4], const quint8 c[4])
{
    QByteArray img(kSide * kSide * 4, '\0');
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const quint8 *p = x <= splitA ? a : x <= splitB ? b : c;
            for (int k = 0; k < 4; ++k)
                img[(y * kSide + x) * 4 + k] = char(p[k]);
        }
    }
    return img;
}

struct PassRun {
    IsfRenderFixture fx;
    IsfLibrary *library = nullptr;

    bool draw(IsfRuntime &runtime, quint64 key, const char *shader, double time = 0.0)
    {
        return runtime.draw(fx.device.get(), fx.device->immediateContext(), key,
                            library->indexOfName(QLatin1String(shader)), fx.inputView,
                            fx.outputTarget, fx.vertexShader.get(), fx.constants, fx.sampler, kSide,
                            kSide, time, 1.0 / 60.0, nullptr, 0);
    }
    int byteAt(int x, int y, int channel)
    {
        const QByteArray px = fx.readOutput();
        const qsizetype at = (qsizetype(y) * kSide + x) * 4 + channel;
        return at < px.size() ? int(quint8(px[at])) : -1;
    }
};

QString joined(const QList<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts.append(QString::number(v));
    return parts.join(QLatin1Char(','));
}

void budgetChecks(const ClaimPrinter &claim, PassRun &run)
{
    IsfLibrary &library = *run.library;
    const int g = library.indexOfName(QStringLiteral("h_over"));
    claim(g >= 0 && library.info(g).value(QStringLiteral("error")).toString().isEmpty(),
          QStringLiteral("OVER-BUDGET SETUP: the greedy shader itself compiles - what follows is "
                         "about VRAM, not about GLSL"));
    clearIsfBudgetRefusal(g);
    claim(!isfBudgetReport().contains(QString::number(g)),
          QStringLiteral("OVER-BUDGET SETUP: the report starts empty for this shader (a stale "
                         "entry would pass the next check for free)"));
    const int g0 = isfBudgetGeneration();
    auto budget = std::make_unique<IsfRuntime>();
    claim(!run.draw(*budget, 90, "h_over"),
          QStringLiteral("a shader that does not fit the VRAM cap is refused, not drawn"));
    const QVariantMap entry = isfBudgetReport().value(QString::number(g)).toMap();
    claim(!entry.isEmpty(), QStringLiteral("and the refusal reaches the report the effect CARD "
                                           "reads - not only zomo.log"));
    claim(entry.value(QStringLiteral("needMb")).toInt() == 256,
          QStringLiteral("the report carries what the shader ASKED for (256 MB), so the operator "
                         "can judge the size"));
    claim(entry.value(QStringLiteral("capMb")).toInt() == 192,
          QStringLiteral("and the cap it was judged against, from the one constant (no second "
                         "copy of the limit)"));
    claim(isfBudgetGeneration() != g0,
          QStringLiteral("the generation moved, so the UI knows to re-read"));
    const int g1 = isfBudgetGeneration();
    run.draw(*budget, 90, "h_over");
    claim(isfBudgetGeneration() == g1, QStringLiteral("a repeated refusal with the same numbers "
                                                      "does NOT churn the generation"));
    run.draw(*budget, 91, "d_solid");
    claim(!isfBudgetReport().contains(
              QString::number(library.indexOfName(QStringLiteral("d_solid")))),
          QStringLiteral("a shader that FITS leaves no refusal behind"));
    budget->evict(90);
    budget->evict(91);
    clearIsfBudgetRefusal(g);
    budget->releaseAll();
}

} // namespace

int zmRunIsfPassTest()
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        qInfo("[selftest] ISFPASSTEST RED: no temporary directory");
        return 1;
    }
    int failures = 0;
    const ClaimPrinter claim = ClaimPrinter::wordFirst("[selftest] isfpass %s: %s", failures);
    writeFixtures(dir.path());
    auto library = std::make_unique<IsfLibrary>();
    library->scan(dir.path());
    PassRun run;
    run.library = library.get();

    const int acc = library->indexOfName(QStringLiteral("a_acc"));
    claim(acc >= 0 && library->info(acc).value(QStringLiteral("error")).toString().isEmpty(),
          QStringLiteral("a multi-pass ISF loads at all (this used to be refused: 'multi-pass ISF "
                         "not supported yet')"));
    const int collide = library->indexOfName(QStringLiteral("c_collide"));
    claim(collide >= 0 && library->info(collide)
                              .value(QStringLiteral("error"))
                              .toString()
                              .contains(QLatin1String("collides")),
          QStringLiteral("a TARGET that shadows an image input is refused by name, not by a "
                         "broken GLSL later"));
    const QList<IsfPassStep> quarter =
        library->passPlan(library->indexOfName(QStringLiteral("b_quarter")), 640, 480, nullptr, 0);
    claim(quarter.size() == 2 && quarter[0].target == 0 && quarter[1].target < 0,
          QStringLiteral("the plan has two passes and only the last one draws into the effect's "
                         "output"));
    claim(quarter.size() == 2 && quarter[0].width == 160 && quarter[0].height == 120,
          QStringLiteral("WIDTH \"$WIDTH/4\" and HEIGHT \"max(1.0, $HEIGHT/4)\" are evaluated "
                         "into pixels (160x120 of 640x480)"));
    const QList<IsfPassStep> accPlan = library->passPlan(acc, kSide, kSide, nullptr, 0);
    claim(accPlan.size() == 2 && accPlan[0].persistent && accPlan[0].isFloat,
          QStringLiteral("PERSISTENT/FLOAT reach the plan (without them there is no frame "
                         "history)"));

    if (!run.fx.createDevice()) {
        qInfo("[selftest] ISFPASSTEST RED: no D3D11 device");
        return 1;
    }
    GfxContext *context = run.fx.device->immediateContext();
    auto runtime = std::make_unique<IsfRuntime>();
    if (!run.fx.createResources(kSide)) {
        qInfo("[selftest] ISFPASSTEST RED: D3D resources did not come up");
        failures = 1;
    } else {
        GfxViewport chain;
        chain.width = 999;
        chain.height = 777;
        context->setViewport(chain);

        const quint8 black[4] = {0, 0, 0, 255};
        const quint8 light[4] = {240, 240, 240, 255};
        run.fx.upload(imageOf(31, 31, black, light, light));
        run.draw(*runtime, 20, "f_uv");
        const int left = run.byteAt(2, 32, 0);
        const int right = run.byteAt(61, 32, 0);
        claim(left >= 0 && left <= 8 && right >= 232 && right <= 248,
              QStringLiteral("the pixel coordinate is alive: a shader that just passes the input "
                             "through keeps left dark and right light"));
        qInfo("[selftest] isfpass values: passthrough left=%d right=%d (want ~0 / ~240)", left,
              right);

        const quint8 opaque[4] = {240, 240, 240, 255};
        const quint8 half[4] = {200, 200, 200, 128};
        const quint8 keyed[4] = {240, 240, 240, 0};
        run.fx.upload(imageOf(20, 41, opaque, half, keyed));
        run.draw(*runtime, 21, "g_rgb");
        const int ghost = run.byteAt(61, 32, 0);
        const int opaqueRed = run.byteAt(2, 32, 0);
        claim(
            ghost >= 0 && ghost <= 8,
            QStringLiteral("a shader that reads .rgb and ignores alpha sees BLACK where a keyer "
                           "above made the frame transparent (it used to see the whole picture)"));
        claim(opaqueRed >= 232 && opaqueRed <= 248,
              QStringLiteral("and the opaque part of the frame is untouched by that"));
        run.draw(*runtime, 20, "f_uv");
        const QByteArray px = run.fx.readOutput();
        const auto at = [&](int x, int c) {
            const qsizetype i = (qsizetype(32) * kSide + x) * 4 + c;
            return i < px.size() ? int(quint8(px[i])) : -1;
        };
        const int mid = at(32, 0);
        const int midA = at(32, 3);
        const int opaqueA = at(2, 3);
        const int ghostA = at(61, 3);
        qInfo("[selftest] isfpass values: alpha-blind ghost=%d opaque=%d (want ~0 / ~240) \u00b7 "
              "passthrough mid=%d/a%d opaqueA=%d ghostA=%d (want ~200/a128 \u00b7 255 \u00b7 0)",
              ghost, opaqueRed, mid, midA, opaqueA, ghostA);
        claim(mid >= 194 && mid <= 206 && midA >= 125 && midA <= 131,
              QStringLiteral("a half-transparent pixel survives the premultiply/unpremultiply "
                             "round trip (200/a128 -> ~200/a128): a passthrough ISF changes "
                             "nothing in the straight-alpha chain"));
        claim(opaqueA == 255 && ghostA >= 0 && ghostA <= 2,
              QStringLiteral("alpha itself passes through untouched (255 stays 255, 0 stays 0)"));
        runtime->evict(20);
        runtime->evict(21);

        run.draw(*runtime, 10, "d_solid");
        const int solid = run.byteAt(0, 0, 0);
        claim(solid >= 200 && solid <= 208,
              QStringLiteral("a single explicit pass reaches the effect's output (0.8 -> ~204)"));
        run.draw(*runtime, 11, "e_two");
        const int two = run.byteAt(0, 0, 0);
        const int bufSize = run.byteAt(0, 0, 1);
        claim(two >= 200 && two <= 208, QStringLiteral("a pass writes a buffer and the NEXT pass "
                                                       "reads it back in the same frame"));
        claim(bufSize >= 62 && bufSize <= 66,
              QStringLiteral("and that buffer is really bound to the shader (IMG_SIZE reports 64, "
                             "not 0)"));
        const int eTwo = library->indexOfName(QStringLiteral("e_two"));
        qInfo("[selftest] isfpass values: solid=%d two=%d bufSize=%d (want 204 / 204 / 64) img=%d "
              "tgt=%d reg=[%s]",
              solid, two, bufSize, library->imageInputCount(eTwo), library->bufferCount(eTwo),
              qUtf8Printable(joined(library->textureSlots(eTwo))));

        bool allDrew = true;
        for (int f = 0; f < 5; ++f)
            allDrew = run.draw(*runtime, 1, "a_acc", f / 60.0) && allDrew;
        claim(allDrew, QStringLiteral("all five frames of a two-pass shader actually drew"));
        const int acc5 = run.byteAt(0, 0, 0);
        const QByteArray accText = library->hlslSource(acc);
        qInfo("[selftest] isfpass values: acc5=%d (want ~128) samplerReg(acc)=[%s] hlslBytes=%lld",
              acc5, qUtf8Printable(joined(library->textureSlots(acc))), qlonglong(accText.size()));
        if (qEnvironmentVariableIsSet("ZOMO_ISF_DUMP")) {
            QDir().mkpath(QStringLiteral("LOG"));
            QFile dump(QStringLiteral("LOG/isf-acc.hlsl"));
            if (dump.open(QIODevice::WriteOnly | QIODevice::Truncate))
                dump.write(accText);
        }
        claim(acc5 >= 125 && acc5 <= 131,
              QStringLiteral("a PERSISTENT buffer ACCUMULATES across frames (5 x 0.1 -> ~128; a "
                             "fresh buffer each frame would give ~26)"));
        run.draw(*runtime, 2, "a_acc", 0.1);
        const int other = run.byteAt(0, 0, 0);
        claim(other >= 23 && other <= 29,
              QStringLiteral("a second instance (another uid) starts its own history at zero, it "
                             "does not inherit the first one's"));
        const GfxViewport after = context->viewport();
        claim(int(after.width) == 999 && int(after.height) == 777,
              QStringLiteral("the viewport the FX chain had set is restored after the effect (a "
                             "smaller pass must not leak out)"));
        run.draw(*runtime, 3, "b_quarter");
        const int quarterSize = run.byteAt(0, 0, 0);
        const int quarterPixel = run.byteAt(0, 0, 1);
        qInfo("[selftest] isfpass values: other=%d (want ~26) quarterSize=%d quarterPixel=%d (want "
              "~16 both)",
              other, quarterSize, quarterPixel);
        claim(quarterSize >= 14 && quarterSize <= 18,
              QStringLiteral("inside the shader IMG_SIZE() reports the BUFFER's own size (16 of "
                             "64), not RENDERSIZE"));
        claim(quarterPixel >= 14 && quarterPixel <= 18,
              QStringLiteral("and the buffer really was rendered at that size (its own pass saw "
                             "RENDERSIZE.x = 16)"));
        claim(runtime->passBufferCount() > 0, QStringLiteral("the pool holds the pass buffers"));
        for (quint64 key : {1, 2, 3, 10, 11})
            runtime->evict(key);
        claim(runtime->passBufferCount() == 0, QStringLiteral("forget() gives the VRAM back"));

        const int wall = library->indexOfName(QStringLiteral("i_wall"));
        claim(wall >= 0 && library->info(wall).value(QStringLiteral("error")).toString().isEmpty(),
              QStringLiteral("a shader that uses WALLCLOCK compiles (the macro exists in the "
                             "dialect we generate)"));
        if (wall >= 0) {
            auto clockRuntime = std::make_unique<IsfRuntime>();
            run.draw(*clockRuntime, 95, "i_wall");
            const int r = run.byteAt(0, 0, 0);
            const int gr = run.byteAt(0, 0, 1);
            const int hour = int(r / 255.0 * 24 + 0.5);
            const int minute = int(gr / 255.0 * 60 + 0.5);
            const QTime now = QTime::currentTime();
            qInfo("[selftest] isfpass wallclock: shader says %02d:%02d, machine says %02d:%02d",
                  hour, minute, now.hour(), now.minute());
            claim(hour == now.hour(),
                  QStringLiteral("and the HOUR the shader drew is the machine's hour"));
            claim(std::abs(minute - now.minute()) <= 1,
                  QStringLiteral("and the MINUTE too (within the tick that passed since)"));
            clockRuntime->evict(95);
            clockRuntime->releaseAll();
        }
        {
            IsfKnowledge knowledge;
            knowledge.scan();
            const QString spec = knowledge.spec();
            claim(spec.contains(QLatin1String("WALLCLOCK")),
                  QStringLiteral("isf_spec TELLS the model that WALLCLOCK exists"));
            claim(spec.contains(QLatin1String("EXTENSION")),
                  QStringLiteral("and warns that it is ours, not standard ISF - a shader using it "
                                 "will not compile elsewhere"));
        }
        budgetChecks(claim, run);
    }
    if (failures > 0) {
        const QStringList said = run.fx.deviceMessages();
        for (qsizetype i = 0; i < said.size() && i < 24; ++i)
            qInfo("[selftest] isfpass d3d: %s", qUtf8Printable(said[i]));
    }
    runtime->releaseAll();
    runtime.reset();
    const int result = reportVerdict("[selftest] ISFPASSTEST %s (%d failures)", failures);
    library.reset();
    return result;
}

ZM_SELF_TEST(zmRunIsfPassTest);
