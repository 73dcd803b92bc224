// "--shadertest": every engine shader entry compiles and is made on a device, the compiler has
// nothing to say about any of them, and pictures drawn through psUyvy and five psFx modes
// behave as the effects promise.
#include "platform/gfx/shader.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "engine/fxconstants.h"
#include "engine/layerdraw.h"
#include "engine/particlefx.h"
#include "engine/shadertext.h"
#include "gpu/shadercompiler.h"
#include "outputs/mapperpipeline.h"
#include "media/uyvyconvert.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtimerquery.h"

#include <QImage>
#include <QPainter>
#include <QtDebug>

#include <cstring>
#include <functional>
#include <memory>

namespace
{

struct Entry {
    QByteArray source;
    const char *entry;
    const char *profile;
};

struct Picture {
    QByteArray rgba;
    double msPerFrame = -1;
};

// The device and what every picture shares.
struct Renderer {
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    std::unique_ptr<GfxShader> vs;
    std::unique_ptr<GfxShader> psFx;
    GfxBufferPtr base;
    GfxBufferPtr fx;
    GfxSamplerPtr sampler;

    bool ready() const { return device && vs && psFx && base && fx && sampler; }

    GfxTexturePtr texture(int w, int h, const QByteArray *pixels, GfxBindFlags bind)
    {
        GfxTextureDesc d;
        d.width = w;
        d.height = h;
        d.format = GfxFormat::RGBA8Unorm;
        d.bindFlags = bind;
        GfxSubresourceData data{pixels ? pixels->constData() : nullptr, w * 4, 0};
        GfxTexturePtr t;
        device->createTexture2D(d, pixels ? &data : nullptr, &t);
        return t;
    }

    void writeBlock(const GfxBufferPtr &buffer, const void *data, size_t size)
    {
        GfxMappedSubresource m;
        if (!gfxFailed(context->map(buffer, 0, GfxMapType::WriteDiscard, {}, &m)) && m.data) {
            std::memcpy(m.data, data, size);
            context->unmap(buffer, 0);
        }
    }

    // Draws `ps` over `source` into a w x h target `repetitions` times; empty when not read.
    Picture draw(const GfxShader *ps, const QByteArray &source, int srcW, int srcH, int w, int h,
                 const FxConstants &fxc, int repetitions)
    {
        Picture pic;
        GfxTexturePtr in = texture(srcW, srcH, &source, GfxBindShaderResource);
        GfxTexturePtr out = texture(w, h, nullptr, GfxBindShaderResource | GfxBindRenderTarget);
        GfxTextureViewPtr inView;
        GfxTextureViewPtr target;
        if (!in || !out || gfxFailed(device->createShaderResourceView(in, &inView)) ||
            gfxFailed(device->createRenderTargetView(out, &target)) || !ps)
            return pic;
        const BaseConstants b{};
        writeBlock(base, &b, sizeof b);
        writeBlock(fx, &fxc, sizeof fxc);
        context->setRenderTarget(target);
        context->setBlendState(GfxBlendDesc{});
        context->setPrimitiveTopology(GfxTopology::TriangleStrip);
        context->setInputLayout({});
        context->setVertexShader(vs->program());
        context->setPixelShader(ps->program());
        context->setConstantBuffer(0, base);
        context->setConstantBuffer(1, fx);
        context->setShaderResource(0, inView);
        context->setSampler(0, sampler);
        context->draw(4, 0);
        // The GPU's own clock: what the shader costs, not the CPU's submission.
        GfxTimerQueryPtr timer;
        if (repetitions > 1 && !gfxFailed(device->createTimerQuery(&timer)) && timer) {
            context->beginTimer(timer);
            // Submitted on its own, the first timestamp cannot be taken by a software
            // rasteriser in the same batch as the timed draws (where it marks the last tile).
            context->flush();
            for (int i = 0; i < repetitions; ++i)
                context->draw(4, 0);
            context->endTimer(timer);
            quint64 ns = 0;
            if (!gfxFailed(timer->elapsedNs(true, &ns)) && ns > 0)
                pic.msPerFrame = double(ns) / 1e6 / repetitions;
        }
        context->setShaderResource(0, nullptr);
        context->setRenderTarget(nullptr);
        if (gfxFailed(context->readSubresource(out, 0, &pic.rgba)))
            pic.rgba.clear();
        return pic;
    }
};

FxConstants effectConstants(float mode, int w, int h, float time, float speed, float phase,
                            float blend)
{
    FxConstants c;
    const float a[4] = {mode, 4.0f, 45.0f, 100.0f};
    const float b[4] = {1.0f / w, 1.0f / h, time, float(w) / float(h)};
    std::memcpy(c.fxA, a, sizeof a);
    std::memcpy(c.fxB, b, sizeof b);
    c.cols[0] = 0.0f;
    c.cols[1] = speed;
    c.cols[2] = phase;
    c.cols[3] = blend;
    return c;
}

bool samePicture(const QByteArray &a, const QByteArray &b)
{
    if (a.isEmpty() || a.size() != b.size())
        return false;
    qsizetype differing = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differing += std::abs(int(quint8(a[i])) - int(quint8(b[i]))) > 2 ? 1 : 0;
    return differing <= a.size() / 2000;
}

double litShare(const QByteArray &rgba)
{
    qsizetype lit = 0;
    for (qsizetype i = 3; i < rgba.size(); i += 4)
        lit += quint8(rgba[i]) > 8 ? 1 : 0;
    return lit * 100.0 / 230400.0;
}

QByteArray solid(int w, int h, const std::function<void(int x, int y, quint8 *p)> &fill)
{
    QByteArray img(w * h * 4, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            fill(x, y, reinterpret_cast<quint8 *>(img.data()) + (y * w + x) * 4);
    return img;
}

int byteOf(const QByteArray &rgba, int w, int x, int y, int c)
{
    const qsizetype i = (qsizetype(y) * w + x) * 4 + c;
    return i < rgba.size() ? int(quint8(rgba[i])) : -1;
}

void dumpPicture(const QByteArray &rgba, int w, int h, const QString &path)
{
    QImage back(w, h, QImage::Format_RGB32);
    back.fill(Qt::black);
    if (rgba.size() == w * h * 4) {
        QPainter p(&back);
        p.drawImage(0, 0,
                    QImage(reinterpret_cast<const uchar *>(rgba.constData()), w, h,
                           QImage::Format_RGBA8888));
    }
    back.save(path);
}

} // namespace

int zmRunShaderTest(const QStringList &args)
{
    const qsizetype compilerAt = args.indexOf(QStringLiteral("--compiler"));
    if (compilerAt >= 0) {
        const QString path = compilerAt + 1 < args.size() ? args[compilerAt + 1] : QString();
        if (path.isEmpty() || !loadD3DCompiler(path)) {
            qInfo("[selftest] SHADERTEST: --compiler '%s' could not be loaded -> RED",
                  qUtf8Printable(path));
            return 1;
        }
    }
    // The timed pictures are 3840 x 2160 unless "--timing-size WxH" asks for others: a software
    // rasteriser under load needs minutes for the full size.
    int timingW = 3840, timingH = 2160;
    if (args.contains(QStringLiteral("--timing-size"))) {
        const QStringList size =
            selfTestWordArgument(args, QStringLiteral("--timing-size")).split(QLatin1Char('x'));
        bool okW = false, okH = false;
        timingW = size.size() == 2 ? size[0].toInt(&okW) : 0;
        timingH = size.size() == 2 ? size[1].toInt(&okH) : 0;
        if (!okW || !okH || timingW < 16 || timingH < 16 || timingW > 16384 || timingH > 16384) {
            qInfo("[selftest] SHADERTEST: --timing-size wants WIDTHxHEIGHT, each 16 to 16384 -> "
                  "RED");
            return 1;
        }
    }
    Renderer r;
    const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    if (!GfxDisplay::instance() ||
        gfxFailed(GfxDevice::create(GfxDisplay::instance(), {}, levels, 2, &r.device)) ||
        !r.device) {
        qInfo("[selftest] SHADERTEST: no D3D11 device -> RED");
        return 1;
    }
    r.context = r.device->immediateContext();

    const QByteArray layer = baseShaderText();
    const QByteArray effect = effectShaderText();
    const QByteArray presenter = MapperPipeline::shaderSource();
    const QByteArray particle = ParticleFx::particleFxShaderSource();
    const Entry entries[] = {
        {layer, "vsmain", "vs_5_0"},    {layer, "psmain", "ps_5_0"},
        {layer, "psmainPM", "ps_5_0"},  {layer, "psUyvy", "ps_5_0"},
        {layer, "psInCc", "ps_5_0"},    {effect, "psFx", "ps_5_0"},
        {effect, "psBlur", "ps_5_0"},   {presenter, "vs", "vs_5_0"},
        {presenter, "ps", "ps_5_0"},    {particle, "csScan", "cs_5_0"},
        {particle, "csEmit", "cs_5_0"}, {particle, "csSim", "cs_5_0"},
        {particle, "csBolt", "cs_5_0"}, {particle, "csPlex", "cs_5_0"},
        {particle, "vsPart", "vs_5_0"}, {particle, "psPart", "ps_5_0"},
        {particle, "vsSeg", "vs_5_0"},  {particle, "psSeg", "ps_5_0"},
    };
    constexpr int kEntries = int(std::size(entries));
    QStringList complaints;
    for (const Entry &e : entries) {
        std::unique_ptr<GfxShader> shader;
        if (!e.source.isEmpty()) {
            shader = e.profile[0] == 'v'
                         ? createVertexShader(r.device.get(), e.source.constData(), e.entry)
                     : e.profile[0] == 'c'
                         ? createComputeShader(r.device.get(), e.source.constData(), e.entry)
                         : createPixelShader(r.device.get(), e.source.constData(), e.entry);
        }
        if (!shader)
            complaints.append(QLatin1String(e.entry));
    }
    int read = 0;
    for (const Entry &e : entries) {
        if (e.source.isEmpty()) {
            complaints.append(QLatin1String(e.entry) +
                              QStringLiteral(" (source is empty - this step would prove nothing)"));
            continue;
        }
        ++read;
        QString said = compileHlslDiagnostics(e.source.constData(), e.entry, e.profile);
        if (said.isEmpty())
            continue;
        qInfo("[selftest] shadertest diagnostics for %s: %s", e.entry,
              qUtf8Printable(said.simplified()));
        if (said.size() > 180)
            said = said.left(180) + QStringLiteral("\u2026");
        complaints.append(QLatin1String(e.entry) + QStringLiteral(" says: ") + said);
    }
    if (read != kEntries)
        complaints.append(QStringLiteral("only %1 of %2 entries were read for diagnostics")
                              .arg(read)
                              .arg(kEntries));

    r.vs = createVertexShader(r.device.get(), layer.constData(), "vsmain");
    r.psFx = createPixelShader(r.device.get(), effect.constData(), "psFx");
    GfxBufferDesc bd;
    bd.usage = GfxUsage::Dynamic;
    bd.bindFlags = GfxBindConstantBuffer;
    bd.cpuAccessFlags = GfxCpuAccessWrite;
    bd.byteWidth = sizeof(BaseConstants);
    r.device->createBuffer(bd, nullptr, &r.base);
    bd.byteWidth = sizeof(FxConstants);
    r.device->createBuffer(bd, nullptr, &r.fx);
    r.device->createSampler(GfxSamplerDesc{}, &r.sampler);

    // UYVY against the processor's converter.
    {
        const QByteArray uyvy = solid(32, 4, [](int k, int, quint8 *p) {
            p[0] = quint8(28 * (k / 4) + 16);
            p[1] = quint8(6 * k + 16);
            p[2] = quint8(240 - 28 * (k / 4));
            p[3] = quint8(6 * k + 23);
        });
        const std::unique_ptr<GfxShader> psUyvy =
            createPixelShader(r.device.get(), layer.constData(), "psUyvy");
        int worst = -1;
        int worstX = -1;
        if (r.vs && psUyvy && r.base && r.fx && r.sampler) {
            const Picture pic = r.draw(psUyvy.get(), uyvy, 32, 4, 64, 4, FxConstants{}, 1);
            QByteArray cpu(64 * 4 * 4, '\0');
            zmUyvyToRgba(reinterpret_cast<const quint8 *>(uyvy.constData()), 128,
                         reinterpret_cast<quint8 *>(cpu.data()), 256, 64, 4);
            if (pic.rgba.size() == cpu.size()) {
                worst = 0;
                for (int i = 0; i < 256; ++i)
                    for (int c = 0; c < 3; ++c) {
                        const int d = std::abs(int(quint8(pic.rgba[i * 4 + c])) -
                                               int(quint8(cpu[i * 4 + c])));
                        if (d > worst) {
                            worst = d;
                            worstX = i % 64;
                        }
                    }
            }
        }
        const bool ok = worst >= 0 && worst <= 2;
        qInfo("[selftest] shadertest UYVY: worst channel difference from zmUyvyToRgba = %d "
              "(allowed 2)%s -> %s",
              worst, ok ? "" : qUtf8Printable(QStringLiteral(" at x=%1").arg(worstX)),
              ok ? "OK" : "FAIL");
        if (!ok)
            complaints.append(
                QStringLiteral("psUyvy (the shader and zmUyvyToRgba disagree on colour)"));
    }

    const auto modeConstants = [](float mode, float a1, float a2, float a3, const float d[4],
                                  float aspect, int w, int h) {
        FxConstants c;
        const float fa[4] = {mode, a1, a2, a3};
        const float fb[4] = {1.0f / w, 1.0f / h, 0.0f, aspect};
        std::memcpy(c.fxA, fa, sizeof fa);
        std::memcpy(c.fxB, fb, sizeof fb);
        std::memcpy(c.cols, d, 16);
        return c;
    };
    // Chroma key by colour.
    {
        const QByteArray img = solid(48, 4, [](int x, int, quint8 *p) {
            const quint8 arena[3] = {26, 51, 128}, shadow[3] = {13, 26, 64},
                         skin[3] = {230, 179, 153};
            const quint8 *c = x < 16 ? arena : x < 32 ? shadow : skin;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        });
        const float key[4] = {0.1f, 0.2f, 0.5f, 0.0f};
        const Picture pic = r.ready() ? r.draw(r.psFx.get(), img, 48, 4, 48, 4,
                                               modeConstants(13, 0.3f, 0.2f, 0, key, 12, 48, 4), 1)
                                      : Picture{};
        const int arena = byteOf(pic.rgba, 48, 8, 2, 3);
        const int shadow = byteOf(pic.rgba, 48, 24, 2, 3);
        const int skin = byteOf(pic.rgba, 48, 40, 2, 3);
        const bool ok = arena >= 0 && arena <= 4 && shadow >= 0 && shadow <= 4 && skin == 255;
        qInfo("[selftest] shadertest chroma key by colour: arena a=%d shadow a=%d skin a=%d (want "
              "~0 / ~0 / 255) -> %s",
              arena, shadow, skin, ok ? "OK" : "FAIL");
        if (!ok)
            complaints.append(
                QStringLiteral("psFx mode 13 (chroma key keeps/cuts the wrong pixels)"));
    }
    // Leave colour, by hue and by RGB distance.
    {
        const QByteArray img = solid(48, 4, [](int x, int, quint8 *p) {
            const quint8 red[3] = {217, 26, 26}, dark[3] = {102, 13, 13}, blue[3] = {26, 51, 204};
            const quint8 *c = x < 16 ? red : x < 32 ? dark : blue;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        });
        int spread[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
        for (int pass = 0; pass < 2; ++pass) {
            const float d[4] = {1, 0, 0, pass == 0 ? 1.0f : 0.0f};
            const Picture pic = r.ready()
                                    ? r.draw(r.psFx.get(), img, 48, 4, 48, 4,
                                             modeConstants(57, 1, 0.15f, 0.1f, d, 12, 48, 4), 1)
                                    : Picture{};
            for (int k = 0; k < 3; ++k) {
                const int x = 8 + 16 * k;
                const int c0 = byteOf(pic.rgba, 48, x, 2, 0), c1 = byteOf(pic.rgba, 48, x, 2, 1),
                          c2 = byteOf(pic.rgba, 48, x, 2, 2);
                if (c0 >= 0)
                    spread[pass][k] = std::max({c0, c1, c2}) - std::min({c0, c1, c2});
            }
        }
        const bool ok = spread[0][0] > 120 && spread[0][1] > 50 && spread[0][2] >= 0 &&
                        spread[0][2] <= 3 && spread[1][0] > 120 && spread[1][1] >= 0 &&
                        spread[1][1] <= 3 && spread[1][2] >= 0 && spread[1][2] <= 3;
        qInfo("[selftest] shadertest leave color: Hue red=%d darkred=%d blue=%d | RGB red=%d "
              "darkred=%d blue=%d (colour spread; want Hue >120 >50 ~0 | RGB >120 ~0 ~0) -> %s",
              spread[0][0], spread[0][1], spread[0][2], spread[1][0], spread[1][1], spread[1][2],
              ok ? "OK" : "FAIL");
        if (!ok)
            complaints.append(
                QStringLiteral("psFx mode 57 (Leave Color keeps/decolours the wrong pixels)"));
    }
    // Fire quality.
    if (r.ready()) {
        const QByteArray img = solid(64, 32, [](int, int y, quint8 *p) {
            const bool floor = y >= 27;
            p[0] = floor ? 26 : 10;
            p[1] = floor ? 52 : 10;
            p[2] = floor ? 255 : 10;
            p[3] = 255;
        });
        const auto fireSum = [&](float quality) {
            FxConstants c;
            const float a[4] = {19, 0.28f, 0.45f, 1.0f};
            const float b[4] = {1.0f / 64, 1.0f / 32, 1.5f, 2.0f};
            const float d[8] = {0.1f, 0.2f, 1.0f, 0.55f, quality, 0, 0, 0};
            std::memcpy(c.fxA, a, sizeof a);
            std::memcpy(c.fxB, b, sizeof b);
            std::memcpy(c.cols, d, sizeof d);
            const Picture pic = r.draw(r.psFx.get(), img, 64, 32, 64, 32, c, 1);
            quint64 sum = 0;
            for (const char byte : pic.rgba)
                sum += quint8(byte);
            return sum;
        };
        const quint64 full = fireSum(1), legacy = fireSum(0), low = fireSum(0.25f);
        qInfo("[selftest] shadertest fire quality: full=%llu legacy(0)=%llu low(2/8)=%llu",
              static_cast<unsigned long long>(full), static_cast<unsigned long long>(legacy),
              static_cast<unsigned long long>(low));
        if (full == 0)
            complaints.append(
                QStringLiteral("psFx mode 19 (fire drew nothing - the test itself is blind)"));
        if (full != legacy)
            complaints.append(QStringLiteral("fire quality: an OLD project (no quality field) no "
                                             "longer looks like full quality"));
        if (full == low)
            complaints.append(QStringLiteral(
                "fire quality: lowering it changes nothing - the knob is decorative"));
    }
    const QByteArray white = QByteArray(640 * 360 * 4, char(255));
    const QByteArray whiteTimed = QByteArray(qsizetype(timingW) * timingH * 4, char(255));
    const auto render = [&](float mode, int w, int h, float time, float speed, float phase,
                            float blend, int reps,
                            const std::function<void(std::span<float>)> &adjust = {}) {
        if (!r.ready())
            return Picture{};
        FxConstants c = effectConstants(mode, w, h, time, speed, phase, blend);
        if (adjust)
            adjust(std::span<float>(reinterpret_cast<float *>(&c), sizeof c / sizeof(float)));
        return r.draw(r.psFx.get(),
                      w == 640 && h == 360           ? white
                      : w == timingW && h == timingH ? whiteTimed
                                                     : QByteArray(w * h * 4, char(255)),
                      w, h, w, h, c, reps);
    };
    // Star field.
    {
        const Picture r0 = render(69, 640, 360, 0, 1, 0, 0, 1);
        const Picture r1 = render(69, 640, 360, 2, 1, 0, 0, 1);
        const Picture r2 = render(69, 640, 360, 0.5f, 1, 0, 0, 1);
        const Picture r3 = render(69, 640, 360, 0, 1, 360, 0, 1);
        const Picture r4 = render(69, 640, 360, 0, 0, 0, 0, 1);
        const Picture r5 = render(69, 640, 360, 1.3f, 0, 0, 0, 1);
        const Picture r6 = render(69, 640, 360, 0, 1, 0, 1, 1);
        bool blend = !r6.rgba.isEmpty();
        for (const char b : r6.rgba)
            blend = blend && quint8(b) > 253;
        const double lit = litShare(r0.rgba);
        const double t69 = render(69, timingW, timingH, 0.7f, 1, 0, 0, 20).msPerFrame;
        const double t13 = render(13, timingW, timingH, 0.7f, 1, 0, 0, 20).msPerFrame;
        const double t19 = render(19, timingW, timingH, 0.7f, 1, 0, 0, 20).msPerFrame;
        qInfo("[selftest] shadertest star field: lit %.2f%% of pixels \u00b7 loop 2 s=%d \u00b7 "
              "phase 360=%d \u00b7 moves in 0.5 s=%d \u00b7 speed 0 still=%d \u00b7 blend "
              "100%%=%d \u00b7 %dx%d %.2f ms/frame (a simple one-pass effect: %.2f, FIRE "
              "full: %.2f)",
              lit, samePicture(r1.rgba, r0.rgba), samePicture(r3.rgba, r0.rgba),
              !samePicture(r2.rgba, r0.rgba), samePicture(r5.rgba, r4.rgba), blend, timingW,
              timingH, t69, t13, t19);
        if (r0.rgba.isEmpty()) {
            complaints.append(QStringLiteral(
                "psFx mode 69 (star field drew nothing - the test itself is blind)"));
        } else if (lit < 0.2 || lit > 40) {
            complaints.append(
                QStringLiteral(
                    "star field: %1% of pixels lit - want sparse stars, not empty and not a fill")
                    .arg(lit, 0, 'f', 2));
        }
        if (!samePicture(r1.rgba, r0.rgba))
            complaints.append(
                QStringLiteral("star field: Speed 1 does not repeat after 2 s (no seamless loop)"));
        if (!samePicture(r3.rgba, r0.rgba))
            complaints.append(QStringLiteral("star field: Phase 360 is not the same frame"));
        if (samePicture(r2.rgba, r0.rgba))
            complaints.append(QStringLiteral("star field: the stars do not move at Speed 1"));
        if (!samePicture(r5.rgba, r4.rgba))
            complaints.append(QStringLiteral("star field: Speed 0 still moves the stars"));
        if (!blend)
            complaints.append(
                QStringLiteral("star field: Blend w. Original 100% does not give the layer back"));
        const QString png = qEnvironmentVariable("ZOMO_STARFIELD_PNG");
        if (!png.isEmpty())
            dumpPicture(render(69, 1920, 1080, 0, 1, 0, 0, 1).rgba, 1920, 1080, png);
    }
    // Aurora.
    {
        const auto aurora = [&](float time, float opacity, float speed, int w, int h, int reps) {
            return render(70, w, h, time, speed, 0, 0, reps, shaderConstantFiller(opacity, speed));
        };
        const Picture a0 = aurora(0, 1, 1, 640, 360, 1);
        const Picture a1 = aurora(1, 1, 1, 640, 360, 1);
        const Picture a2 = aurora(0, 1, 0, 640, 360, 1);
        const Picture a3 = aurora(1.3f, 1, 0, 640, 360, 1);
        const Picture a4 = aurora(0, 0, 1, 640, 360, 1);
        bool empty4 = true;
        for (qsizetype i = 3; i < a4.rgba.size(); i += 4)
            empty4 = empty4 && quint8(a4.rgba[i]) <= 2;
        const double lit = litShare(a0.rgba);
        const double t = aurora(0.7f, 1, 1, timingW, timingH, 20).msPerFrame;
        qInfo("[selftest] shadertest aurora: lit %.1f%% of pixels \u00b7 moves at Speed 1=%d "
              "\u00b7 Speed 0 still=%d \u00b7 Opacity 0 empty=%d \u00b7 %dx%d %.2f ms/frame",
              lit, !samePicture(a1.rgba, a0.rgba), samePicture(a3.rgba, a2.rgba), empty4, timingW,
              timingH, t);
        if (a0.rgba.isEmpty()) {
            complaints.append(
                QStringLiteral("psFx mode 70 (aurora drew nothing - the test itself is blind)"));
        } else if (lit < 3 || lit > 85) {
            complaints.append(
                QStringLiteral(
                    "aurora: %1% of pixels lit - want a band of light, not empty and not a fill")
                    .arg(lit, 0, 'f', 1));
        }
        if (samePicture(a1.rgba, a0.rgba))
            complaints.append(QStringLiteral("aurora: the curtains do not move at Speed 1"));
        if (!samePicture(a3.rgba, a2.rgba))
            complaints.append(QStringLiteral("aurora: Speed 0 still moves the curtains"));
        if (!empty4)
            complaints.append(QStringLiteral("aurora: Opacity 0 still draws"));
        const QString png = qEnvironmentVariable("ZOMO_AURORA_PNG");
        if (!png.isEmpty())
            dumpPicture(aurora(2, 1, 1, 1920, 1080, 1).rgba, 1920, 1080, png);
    }

    const QString compiler = d3dCompilerVersion();
    r.vs.reset();
    r.psFx.reset();
    r.base.reset();
    r.fx.reset();
    r.sampler.reset();
    r.device.reset();
    qInfo(
        "[selftest] SHADERTEST: %d entries, %lld with something to say%s \u00b7 judged by %s -> %s",
        kEntries, qlonglong(complaints.size()),
        complaints.isEmpty() ? ""
                             : qUtf8Printable(QStringLiteral(" \u00b7 ") +
                                              complaints.join(QStringLiteral(" \u00b7 "))),
        qUtf8Printable(compiler), complaints.isEmpty() ? "GREEN" : "RED");
    return complaints.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunShaderTest);
