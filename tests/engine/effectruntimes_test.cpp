// The effect runtimes through the engine's effect executor on a small frame: LUT looks and .cube
// tables against a CPU reference, and particles, lightning and lattice putting ink where expected.
#include "engine/builtinlooks.h"
#include "engine/effectbuffers.h"
#include "engine/effectexecutor.h"
#include "engine/effectruntimeinstaller.h"
#include "engine/lutgpucache.h"
#include "engine/lutlibrary.h"
#include "engine/particlefx.h"
#include "gpu/shadercompiler.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxvalidation.h"
#include "platform/gfx/shader.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{

QMutex logMutex;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;

void collectLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&logMutex);
        logLines << message;
    }
    if (previousHandler && type != QtInfoMsg && type != QtDebugMsg)
        previousHandler(type, context, message);
}

int countLines(const QString &start)
{
    QMutexLocker lock(&logMutex);
    return int(std::count_if(logLines.begin(), logLines.end(),
                             [&](const QString &l) { return l.startsWith(start); }));
}

class EffectRuntimesTest : public ::testing::Test
{
protected:
    static constexpr int kW = 64;
    static constexpr int kH = 64;

    void SetUp() override
    {
        previousHandler = qInstallMessageHandler(collectLog);
        {
            QMutexLocker lock(&logMutex);
            logLines.clear();
        }
        GfxValidation::setEnabled(true);
        ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device), GfxOk);
        m_context = m_device->immediateContext();
        ASSERT_TRUE(m_executor.load(m_device.get()));
        ASSERT_TRUE(m_executor.psFx());
        for (int i = 0; i < 2; ++i) {
            GfxTextureDesc desc;
            desc.width = kW;
            desc.height = kH;
            desc.format = GfxFormat::RGBA8Unorm;
            desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
            ASSERT_EQ(m_device->createTexture2D(desc, nullptr, &m_pair.textures[i]), GfxOk);
            ASSERT_EQ(m_device->createRenderTargetView(m_pair.textures[i], &m_pair.targets[i]),
                      GfxOk);
            ASSERT_EQ(m_device->createShaderResourceView(m_pair.textures[i], &m_pair.views[i]),
                      GfxOk);
        }
        GfxSamplerPtr sampler;
        ASSERT_EQ(m_device->createSampler(GfxSamplerDesc{}, &sampler), GfxOk);
        m_context->setSampler(0, sampler);
        ASSERT_TRUE(m_dir.isValid());
        EffectRuntimeInstaller::install();
        m_library.scan(m_dir.path());
    }

    void TearDown() override
    {
        EffectExecutor::releaseRuntimes();
        EffectRuntimeInstaller::uninstall();
        m_executor.release();
        m_pair.reset();
        qInstallMessageHandler(previousHandler);
    }

    // Puts `picture` (kW x kH RGBA8) into buffer 0, runs the ops, reads the result back.
    QImage run(const QList<EffectOpRecord> &ops, const QImage &picture, int *index = nullptr)
    {
        const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
        const GfxBox box{0, 0, 0, kW, kH, 1};
        EXPECT_EQ(m_context->updateSubresource(m_pair.textures[0], 0, &box, rgba.constBits(),
                                               int(rgba.bytesPerLine())),
                  GfxOk);
        GfxViewport viewport;
        viewport.width = kW;
        viewport.height = kH;
        m_context->setViewport(viewport);
        int i = 0;
        m_executor.runEffectOps(ops, m_pair.targets, m_pair.views, &i, kW, kH, nullptr);
        if (index)
            *index = i;
        QByteArray bytes;
        EXPECT_EQ(m_context->readSubresource(m_pair.textures[i], 0, &bytes), GfxOk);
        QImage out(kW, kH, QImage::Format_RGBA8888);
        std::memcpy(out.bits(), bytes.constData(),
                    size_t(std::min<qsizetype>(bytes.size(), kW * kH * 4)));
        return out;
    }

    static EffectOpRecord op(EffectOpCode code, float a1, float a2, float a3,
                             std::initializer_list<float> cols = {}, quint32 key = 7)
    {
        EffectOpRecord r;
        r.code = code;
        r.a1 = a1;
        r.a2 = a2;
        r.a3 = a3;
        int i = 0;
        for (float c : cols)
            r.cols[i++] = c;
        r.key = key;
        return r;
    }

    // A gradient that visits many colours.
    static QImage gradient()
    {
        QImage image(kW, kH, QImage::Format_RGBA8888);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                image.setPixelColor(x, y, QColor(x * 4, y * 4, (x * 7 + y * 3) % 256, 255));
        return image;
    }

    // A black frame with one key-coloured square.
    static QImage keyedSquare(QColor key, QRect square)
    {
        QImage image(kW, kH, QImage::Format_RGBA8888);
        image.fill(QColor(0, 0, 0, 255));
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                image.setPixelColor(x, y, key);
        return image;
    }

    static int inkAt(const QImage &image, int x, int y)
    {
        const QColor c = image.pixelColor(x, y);
        return c.red() + c.green() + c.blue();
    }

    GfxDevicePtr m_device;
    GfxContext *m_context = nullptr;
    EffectExecutor m_executor;
    EffectPair m_pair;
    QTemporaryDir m_dir;
    LutLibrary m_library;
};

// The trilinear sample of an N^3 table at colour c, as the LUT pass addresses it.
std::array<float, 3> sampleTable(const QList<float> &t, int n, const float c[3])
{
    float pos[3];
    int i0[3];
    float f[3];
    for (int a = 0; a < 3; ++a) {
        pos[a] = std::clamp(c[a], 0.0f, 1.0f) * float(n - 1);
        i0[a] = std::min(int(pos[a]), n - 2);
        f[a] = pos[a] - float(i0[a]);
    }
    std::array<float, 3> out{};
    for (int corner = 0; corner < 8; ++corner) {
        const int d[3] = {corner & 1, (corner >> 1) & 1, (corner >> 2) & 1};
        float w = 1.0f;
        for (int a = 0; a < 3; ++a)
            w *= d[a] ? f[a] : 1.0f - f[a];
        const qsizetype node = (qsizetype(i0[2] + d[2]) * n + (i0[1] + d[1])) * n + (i0[0] + d[0]);
        for (int ch = 0; ch < 3; ++ch)
            out[size_t(ch)] += w * t[node * 4 + ch];
    }
    return out;
}

} // namespace

TEST_F(EffectRuntimesTest, LutPassMatchesTheCpuReference)
{
    // A .cube file that swaps red and blue and squares green: not separable per channel, so
    // a wrong axis order shows.
    QByteArray cube = "LUT_3D_SIZE 5\n";
    for (int b = 0; b < 5; ++b)
        for (int g = 0; g < 5; ++g)
            for (int r = 0; r < 5; ++r)
                cube += QByteArray::number(b / 4.0) + " " +
                        QByteArray::number((g / 4.0) * (g / 4.0)) + " " +
                        QByteArray::number(r / 4.0) + "\n";
    QFile file(m_dir.filePath(QStringLiteral("Swap.cube")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cube);
    file.close();
    m_library.scan(m_dir.path());

    const QImage source = gradient();
    const struct {
        const char *name;
        float intensity;
    } rows[] = {{"Swap", 1.0f}, {"ZOMO · Thermal", 1.0f}, {"ZOMO · Teal & Orange", 0.5f}};
    for (const auto &row : rows) {
        const int index = m_library.indexOfName(QString::fromUtf8(row.name));
        ASSERT_GE(index, 0) << row.name;
        const LutEntry entry = m_library.loadedEntry(index);
        const QImage out = run({op(EffectOpCode::Lut, row.intensity, 0, float(index))}, source);
        int worst = 0;
        for (int y = 0; y < kH; y += 3) {
            for (int x = 0; x < kW; x += 3) {
                const QColor in = source.pixelColor(x, y);
                const float c[3] = {float(in.redF()), float(in.greenF()), float(in.blueF())};
                const auto looked = sampleTable(entry.data, entry.size, c);
                const QColor got = out.pixelColor(x, y);
                const int gotC[3] = {got.red(), got.green(), got.blue()};
                for (int ch = 0; ch < 3; ++ch) {
                    const float want = std::clamp(
                        c[ch] + (looked[size_t(ch)] - c[ch]) * row.intensity, 0.0f, 1.0f);
                    worst = std::max(worst, std::abs(gotC[ch] - int(std::lround(want * 255.0f))));
                }
                EXPECT_EQ(got.alpha(), 255);
            }
        }
        EXPECT_LE(worst, 2) << row.name;
    }
}

TEST_F(EffectRuntimesTest, FailedCubeLeavesTheLayerAndWarnsOnce)
{
    QFile file(m_dir.filePath(QStringLiteral("Broken.cube")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("LUT_3D_SIZE 3\n0 0 0\n");
    file.close();
    m_library.scan(m_dir.path());
    const int index = m_library.indexOfName(QStringLiteral("Broken"));
    ASSERT_GE(index, 0);
    const QImage source = gradient();
    for (int frame = 0; frame < 3; ++frame) {
        int resultIndex = -1;
        const QImage out = run({op(EffectOpCode::Lut, 1, 0, float(index))}, source, &resultIndex);
        EXPECT_EQ(resultIndex, 0);
        EXPECT_EQ(out.pixelColor(10, 20), source.pixelColor(10, 20));
    }
    EXPECT_EQ(countLines(QStringLiteral("[lut] Broken: truncated: 1 of 27 entries")), 1);
    EXPECT_FALSE(m_library.names().contains(QStringLiteral("Broken")));
}

TEST_F(EffectRuntimesTest, CacheKeepsTexturesUntilTheLibraryIsRescanned)
{
    qint64 now = 1000000;
    LutGpuCache cache([&] { return now; });
    int size = -1;
    const GfxTextureViewPtr first = cache.texture(m_device.get(), 4, &size);
    ASSERT_TRUE(first);
    EXPECT_EQ(size, 33);
    EXPECT_EQ(first->texture()->desc().depth, 33);
    EXPECT_EQ(first->texture()->format(), GfxFormat::RGBA32Float);
    EXPECT_EQ(cache.texture(m_device.get(), 4, &size), first);
    m_library.scan(m_dir.path());
    const GfxTextureViewPtr second = cache.texture(m_device.get(), 4, &size);
    EXPECT_NE(second, first);
    EXPECT_EQ(cache.recordCount(), 1);

    // No device: an empty record until the next scan.
    EXPECT_FALSE(cache.texture(nullptr, 5, &size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(cache.texture(m_device.get(), 5, &size));
    m_library.scan(m_dir.path());
    EXPECT_TRUE(cache.texture(m_device.get(), 5, &size));

    const GfxSamplerPtr sampler = cache.sampler(m_device.get());
    ASSERT_TRUE(sampler);
    EXPECT_EQ(cache.sampler(nullptr), sampler);
    cache.releaseAll();
    EXPECT_EQ(cache.recordCount(), 0);
    EXPECT_TRUE(cache.texture(m_device.get(), 5, &size));
    const GfxSamplerPtr again = cache.sampler(m_device.get());
    EXPECT_TRUE(again);
    EXPECT_NE(again, sampler);
}

TEST_F(EffectRuntimesTest, RefusedTexturesAreRetriedAfterTwoSeconds)
{
    qint64 now = 1000000;
    LutGpuCache cache([&] { return now; });
    GfxDevicePtr lost;
    ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &lost), GfxOk);
    lost->markLostForTest();
    const QString warning =
        QStringLiteral("[lut] ZOMO · Sepia: GPU could not create the 3D texture - retrying");
    const int sepia = m_library.indexOfName(QStringLiteral("ZOMO · Sepia"));
    int size = -1;
    EXPECT_FALSE(cache.texture(lost.get(), sepia, &size));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(countLines(warning), 1);
    now += 1999;
    EXPECT_FALSE(cache.texture(lost.get(), sepia, &size));
    EXPECT_EQ(countLines(warning), 1);
    now += 1;
    EXPECT_FALSE(cache.texture(lost.get(), sepia, &size));
    EXPECT_EQ(countLines(warning), 2);
    // The working device gets the table at the next attempt.
    now += 2000;
    EXPECT_TRUE(cache.texture(m_device.get(), sepia, &size));
    EXPECT_EQ(size, 33);
    m_device->makeCurrent();
}

TEST_F(EffectRuntimesTest, ParticlesAreBornOnTheKeyColour)
{
    m_executor.inputs().dt = 0.1;
    m_executor.inputs().time = 1.0;
    const QRect square(40, 8, 12, 12);
    const QImage source = keyedSquare(QColor(0, 255, 0), square);
    // Key green, tolerance 0.1, 100000/s, life 5 s, size 2, no speed, white, additive, source
    // hidden.
    QList<float> cols(32, 0.0f);
    cols[1] = 1.0f;
    cols[3] = 0.1f;
    cols[4] = 100000;
    cols[5] = 5;
    cols[7] = 2;
    cols[9] = 1;
    cols[19] = cols[20] = cols[21] = 1;
    cols[22] = cols[23] = cols[24] = 1;
    cols[25] = 1;
    cols[27] = 1;
    cols[30] = 2000;
    cols[31] = 0;
    EffectOpRecord particles = op(EffectOpCode::Particles, 0, 0, 0);
    std::copy(cols.begin(), cols.end(), particles.cols);
    const QImage out = run({particles}, source);
    int inside = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool near = square.adjusted(-3, -3, 3, 3).contains(x, y);
            if (!near)
                ASSERT_EQ(inkAt(out, x, y), 0) << x << "," << y;
            else if (square.contains(x, y) && inkAt(out, x, y) > 300)
                ++inside;
        }
    }
    EXPECT_GT(inside, square.width() * square.height() / 2);
    // The source itself is not kept: a pixel of the square far from the birth grid still
    // carries particle white, not green.
    EXPECT_GT(out.pixelColor(square.center()).red(), 100);
}

TEST_F(EffectRuntimesTest, LightningStrikesFromTheTopEdgeToTheCentre)
{
    m_executor.inputs().dt = 0.01;
    m_executor.inputs().time = 0.5;
    QList<float> cols(32, 0.0f);
    cols[4] = 2;     // centre
    cols[5] = 0;     // top
    cols[6] = 1;     // interval
    cols[8] = 1;     // duration
    cols[9] = 1;     // bolts
    cols[10] = 1.5f; // width
    cols[22] = 1;    // reveal all
    cols[23] = 48;
    cols[24] = cols[25] = cols[26] = 1;
    EffectOpRecord bolt = op(EffectOpCode::Lightning, 1, 1, 0);
    std::copy(cols.begin(), cols.end(), bolt.cols);
    QImage black(kW, kH, QImage::Format_RGBA8888);
    black.fill(QColor(0, 0, 0, 255));
    const QImage out = run({bolt}, black);

    // The first strike's seed and its start on the top edge.
    LightningParams p;
    p.target = 2;
    quint32 seed = (1u * 1664525u + 1013904223u) | 1u;
    float start[2], end[2];
    ParticleFx::boltEnds(seed, p, kW, kH, start, end);
    EXPECT_EQ(start[1], 0.0f);
    for (float t : {0.25f, 0.5f, 0.75f}) {
        const int x = int(start[0] + (end[0] - start[0]) * t);
        const int y = int(start[1] + (end[1] - start[1]) * t);
        int best = 0;
        for (int dx = -2; dx <= 2; ++dx)
            best = std::max(best, inkAt(out, std::clamp(x + dx, 0, kW - 1), y));
        EXPECT_GT(best, 150) << t;
    }
    for (int y = kH / 2 + 4; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(inkAt(out, x, y), 0) << x << "," << y;
}

// Colour-key targets: the bolt ends on a pixel of the key colour, or at the centre without one;
// a reveal of one half draws only the first half of the strand.
TEST_F(EffectRuntimesTest, LightningFindsItsKeyAndRevealsFromTheStart)
{
    m_executor.inputs().dt = 0.01;
    m_executor.inputs().time = 0.5;
    auto strike = [&](float target, float reveal, const QImage &layer) {
        QList<float> cols(32, 0.0f);
        cols[0] = 0;
        cols[1] = 0;
        cols[2] = 1; // key blue
        cols[3] = 0.1f;
        cols[4] = target;
        cols[5] = 1; // from the bottom edge
        cols[6] = 1;
        cols[8] = 1;
        cols[9] = 1;
        cols[10] = 1.5f;
        cols[22] = reveal;
        cols[23] = 48;
        cols[24] = cols[25] = cols[26] = 1;
        EffectOpRecord bolt = op(EffectOpCode::Lightning, 1, 1, 0, {}, 11);
        std::copy(cols.begin(), cols.end(), bolt.cols);
        return run({bolt}, layer);
    };
    auto inkIn = [&](const QImage &image, QRect r) {
        int ink = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ink += inkAt(image, x, y);
        return ink;
    };
    // Key pixels only in the top-left corner: the bolt climbs from the bottom edge to them.
    const QRect corner(2, 2, 4, 4);
    const QImage keyed = strike(1, 1, keyedSquare(QColor(0, 0, 255), corner));
    EXPECT_GT(inkIn(keyed, corner.adjusted(-2, -2, 2, 2)), 0);
    EXPECT_EQ(inkIn(keyed, QRect(40, 0, 24, 20)), 0); // nowhere near the top-right
    // No key pixel: the centre.
    const QImage centred = strike(1, 1, keyedSquare(QColor(0, 0, 255), QRect()));
    EXPECT_GT(inkIn(centred, QRect(29, 29, 6, 6)), 0);
    EXPECT_EQ(inkIn(centred, QRect(0, 0, kW, 26)), 0);
    // Half revealed: from the bottom edge up to halfway to the centre only.
    const QImage half = strike(2, 0.5f, keyedSquare(QColor(0, 0, 255), QRect()));
    EXPECT_GT(inkIn(half, QRect(0, 52, kW, 12)), 0);
    EXPECT_EQ(inkIn(half, QRect(0, 0, kW, 44)), 0);
}

TEST_F(EffectRuntimesTest, EveryProgramOfTheParticleTextCompiles)
{
    const QByteArray text = ParticleFx::particleFxShaderSource();
    ASSERT_FALSE(text.isEmpty());
    for (const char *entry : ParticleFx::kEntryPoints) {
        std::unique_ptr<GfxShader> shader;
        if (entry[0] == 'c')
            shader = createComputeShader(m_device.get(), text.constData(), entry);
        else if (entry[0] == 'v')
            shader = createVertexShader(m_device.get(), text.constData(), entry);
        else
            shader = createPixelShader(m_device.get(), text.constData(), entry);
        EXPECT_TRUE(shader) << entry;
    }
}

TEST_F(EffectRuntimesTest, LatticeLinksOnlyTheKeyedPixels)
{
    m_executor.inputs().time = 2.0;
    QList<float> cols(21, 0.0f);
    cols[0] = 1; // key red
    cols[3] = 0.1f;
    cols[4] = 200;  // points
    cols[5] = 12;   // link distance
    cols[6] = 2;    // links
    cols[7] = 1.5f; // dot size
    cols[8] = 1.0f; // line width
    cols[9] = cols[10] = cols[11] = 1;
    cols[17] = 1;
    cols[19] = cols[20] = 1;
    EffectOpRecord lattice = op(EffectOpCode::Lattice, 1, 1, 0);
    std::copy(cols.begin(), cols.end(), lattice.cols);
    const QRect square(6, 30, 16, 16);
    const QImage out = run({lattice}, keyedSquare(QColor(255, 0, 0), square));
    int inked = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!square.adjusted(-3, -3, 3, 3).contains(x, y))
                ASSERT_EQ(inkAt(out, x, y), 0) << x << "," << y;
            else if (inkAt(out, x, y) > 200)
                ++inked;
        }
    EXPECT_GT(inked, 20);

    // Nothing matches: nothing is drawn over the cleared frame.
    const QImage none = run({lattice}, keyedSquare(QColor(0, 0, 255), square));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(inkAt(none, x, y), 0);
}

TEST_F(EffectRuntimesTest, IdlePoolsAreFreedAfterThirtySeconds)
{
    double now = 100.0;
    ParticleFx fx([&] { return now; });
    GfxTexturePtr texture;
    GfxTextureDesc desc;
    desc.width = desc.height = 16;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
    ASSERT_EQ(m_device->createTexture2D(desc, nullptr, &texture), GfxOk);
    GfxTextureViewPtr srv, rtv;
    ASSERT_EQ(m_device->createShaderResourceView(texture, &srv), GfxOk);
    GfxTexturePtr targetTexture;
    ASSERT_EQ(m_device->createTexture2D(desc, nullptr, &targetTexture), GfxOk);
    ASSERT_EQ(m_device->createRenderTargetView(targetTexture, &rtv), GfxOk);
    ParticleParams p;
    p.amount = 500;
    ASSERT_TRUE(fx.drawParticles(m_device.get(), m_context, 1, srv, rtv, 16, 16, 0.02f, 0, p));
    EXPECT_EQ(fx.particlePoolCapacity(1), 1024);
    p.amount = 60000;
    ASSERT_TRUE(fx.drawParticles(m_device.get(), m_context, 2, srv, rtv, 16, 16, 0.02f, 0, p));
    EXPECT_EQ(fx.particlePoolCapacity(2), 60032);
    now += 20;
    ASSERT_TRUE(fx.drawParticles(m_device.get(), m_context, 2, srv, rtv, 16, 16, 0.02f, 0, p));
    now += 11; // key 1 idle for 31 s, key 2 for 11 s
    fx.collectIdlePools();
    EXPECT_EQ(fx.particlePoolCapacity(1), 0);
    EXPECT_EQ(fx.particlePoolCapacity(2), 60032);
    EXPECT_EQ(countLines(QStringLiteral("[fxgc] freed 1 idle pool(s), 1 left")), 1);
    now += 1; // within 2 s of the last collection: nothing happens
    now += 30;
    fx.collectIdlePools();
    EXPECT_EQ(fx.poolCount(), 0);
    EXPECT_FALSE(fx.drawParticles(m_device.get(), m_context, 1, srv, rtv, 0, 16, 0.02f, 0, p));
    fx.releaseAll();
    EXPECT_FALSE(fx.hasResources());
}

TEST(ParticleRules, CapacitiesBirthsAndStrikes)
{
    const struct {
        int amount, particles, segments;
    } sizes[] = {{500, 1024, 512},
                 {60000, 60032, 60032},
                 {0, 1024, 64},
                 {2000000, 1000000, 400000},
                 {65, 1024, 128}};
    for (const auto &s : sizes) {
        EXPECT_EQ(ParticleFx::particleCapacityFor(s.amount), s.particles) << s.amount;
        EXPECT_EQ(ParticleFx::segmentCapacityFor(s.amount), s.segments) << s.amount;
    }

    // 600/s at 1/60 s: 10 a frame; 30/s: one every second frame; a long frame counts 0.1 s.
    float carry = 0;
    EXPECT_EQ(ParticleFx::birthCount(1.0f / 60, 600, &carry, 1024), 10);
    carry = 0;
    int born = 0;
    for (int frame = 0; frame < 4; ++frame)
        born += ParticleFx::birthCount(1.0f / 60, 30, &carry, 1024);
    EXPECT_EQ(born, 2);
    carry = 0;
    EXPECT_EQ(ParticleFx::birthCount(0.5f, 1000, &carry, 4096), 100);
    carry = 0;
    EXPECT_EQ(ParticleFx::birthCount(0.1f, 100000, &carry, 1024), 256); // a quarter of the pool
    carry = 0;
    EXPECT_EQ(ParticleFx::birthCount(0.1f, -5, &carry, 1024), 0);

    const struct {
        int segments, bolts, branches, outSegments, outBolts, outBranches;
    } limits[] = {
        {0, 0, -1, 48, 1, 0}, {7, 100, 20, 48, 64, 16}, {200, 3, 2, 128, 3, 2}, {8, 1, 0, 8, 1, 0}};
    for (const auto &l : limits) {
        LightningParams p;
        p.segments = l.segments;
        p.bolts = l.bolts;
        p.branches = l.branches;
        int s = 0, b = 0, br = 0;
        ParticleFx::lightningLimits(p, &s, &b, &br);
        EXPECT_EQ(s, l.outSegments);
        EXPECT_EQ(b, l.outBolts);
        EXPECT_EQ(br, l.outBranches);
    }
    const struct {
        int points, links, outPoints, outLinks;
    } lattice[] = {{10, 0, 900, 1}, {5000, 9, 4000, 8}, {64, 3, 64, 3}};
    for (const auto &l : lattice) {
        LatticeParams p;
        p.points = l.points;
        p.links = l.links;
        int points = 0, links = 0;
        ParticleFx::latticeLimits(p, &points, &links);
        EXPECT_EQ(points, l.outPoints);
        EXPECT_EQ(links, l.outLinks);
    }
}

TEST(ParticleRules, StrikeClock)
{
    LightningParams p;
    p.interval = 1.2f;
    p.duration = 0.5f;
    p.opacity = 1.0f;
    BoltClock clock;
    // The first draw starts a strike at once, at full intensity for its first 6 %.
    EXPECT_EQ(ParticleFx::advanceStrike(clock, 0.0f, p), 1.0f);
    EXPECT_EQ(clock.age, 0.0f);
    EXPECT_NEAR(clock.timer, 1.2f, 1e-6);
    // A dt of 1 s moves the clock by 0.25 s.
    ParticleFx::advanceStrike(clock, 1.0f, p);
    EXPECT_FLOAT_EQ(clock.age, 0.25f);
    // After the duration nothing is drawn until the next strike, 1.2 s of drawn time after the
    // first.
    EXPECT_EQ(ParticleFx::advanceStrike(clock, 0.25f, p), 0.0f); // 0.5 s: the strike has faded
    const quint32 seed = clock.seed;
    for (float dt : {0.25f, 0.25f, 0.19f}) // 1.19 s
        EXPECT_EQ(ParticleFx::advanceStrike(clock, dt, p), 0.0f);
    EXPECT_EQ(clock.seed, seed);
    EXPECT_GT(ParticleFx::advanceStrike(clock, 0.02f, p), 0.0f); // 1.21 s: a new strike
    EXPECT_NE(clock.seed, seed);
    EXPECT_EQ(clock.age, 0.0f);

    // Intervals below 0.02 s strike every 0.02 s.
    LightningParams fast = p;
    fast.interval = 0.001f;
    BoltClock c2;
    ParticleFx::advanceStrike(c2, 0.0f, fast);
    EXPECT_NEAR(c2.timer, 0.02f, 1e-6);

    // Origins and targets.
    LightningParams ends;
    float start[2], end[2];
    for (int origin : {0, 1, 2, 3, 4}) {
        ends.origin = origin;
        ends.target = 2;
        for (quint32 s : {1u, 0x12345679u, 0xfffffff1u}) {
            ParticleFx::boltEnds(s, ends, 200, 100, start, end);
            EXPECT_EQ(end[0], 100.0f);
            EXPECT_EQ(end[1], 50.0f);
            const bool onEdge =
                start[0] == 0 || start[0] == 200 || start[1] == 0 || start[1] == 100;
            EXPECT_TRUE(onEdge) << origin;
            if (origin == 0) {
                EXPECT_EQ(start[1], 0.0f);
            } else if (origin == 1) {
                EXPECT_EQ(start[1], 100.0f);
            } else if (origin == 2) {
                EXPECT_EQ(start[0], 0.0f);
            } else if (origin == 3) {
                EXPECT_EQ(start[0], 200.0f);
            }
        }
    }
}
