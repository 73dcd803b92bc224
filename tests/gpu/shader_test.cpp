#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "gpu/shadercompiler.h"
#include "platform/gfx/shader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// The process's surfaceless EGL display and the root context every test context shares with,
// as devices share the process root context.
struct TestEgl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext root = EGL_NO_CONTEXT;
};

EGLContext createContext(EGLDisplay display, EGLContext share)
{
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    eglBindAPI(EGL_OPENGL_API);
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, share, attributes);
}

const TestEgl &testEgl()
{
    static const TestEgl egl = [] {
        TestEgl made;
        const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay)
            return made;
        made.display =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (made.display == EGL_NO_DISPLAY || !eglInitialize(made.display, &major, &minor))
            return made;
        made.root = createContext(made.display, EGL_NO_CONTEXT);
        return made;
    }();
    return egl;
}

// A 4.5 core context in the root's share group, current on the constructing thread while it
// lives (a device on its owning thread, in miniature).
class TestContext
{
public:
    TestContext() : m_context(createContext(testEgl().display, testEgl().root))
    {
        if (m_context != EGL_NO_CONTEXT)
            m_current =
                eglMakeCurrent(testEgl().display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context);
        if (m_current)
            glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    }
    ~TestContext()
    {
        if (m_current)
            eglMakeCurrent(testEgl().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(testEgl().display, m_context);
    }
    TestContext(const TestContext &) = delete;
    TestContext &operator=(const TestContext &) = delete;
    bool ok() const { return m_current; }

private:
    EGLContext m_context;
    bool m_current = false;
};

// The compiler only checks that a device was given; the shader is made on the context current
// on the calling thread.
GfxDevice *deviceStandIn()
{
    static char standIn;
    return reinterpret_cast<GfxDevice *>(&standIn);
}

// Collects the "[shader]" lines logged from any thread while it lives.
class ShaderLog
{
public:
    ShaderLog() : m_previous(qInstallMessageHandler(&ShaderLog::handle))
    {
        const std::lock_guard lock(mutex());
        lines().clear();
    }
    ~ShaderLog() { qInstallMessageHandler(m_previous); }
    ShaderLog(const ShaderLog &) = delete;
    ShaderLog &operator=(const ShaderLog &) = delete;

    QStringList all() const
    {
        const std::lock_guard lock(mutex());
        return lines();
    }
    QStringList starting(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : all())
            if (line.startsWith(prefix))
                found << line;
        return found;
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (!message.startsWith(QLatin1String("[shader]")))
            return;
        const std::lock_guard lock(mutex());
        lines() << message;
    }

    QtMessageHandler m_previous;
};

// Mesa's shader cache answers a text it has compiled before without compiling it, and without
// its warnings. A fresh cache folder for this test process, set before any driver starts, keeps
// the tests independent of earlier runs and leaves the user's cache alone.
const bool kFreshMesaCache = [] {
    static const QTemporaryDir folder;
    if (folder.isValid())
        qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(folder.path()));
    return folder.isValid();
}();

// Texts are made distinct per test by a trailing comment, since the compile cache lives as long
// as the test process.
QByteArray uniqueText(const char *text, const char *salt = "")
{
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    return QByteArray(text) + "\n// " + info->test_suite_name() + "." + info->name() + salt + "\n";
}

constexpr char kQuadText[] = R"(#version 450 core
#ifdef ZM_VERTEX
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 uv;
void vsmain()
{
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    uv = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef ZM_PIXEL
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
layout(location = 0) uniform float blue;
void psmain()
{
    colour = vec4(uv, blue, 1.0);
}
#endif
)";

constexpr char kComputeText[] = R"(#version 450 core
layout(local_size_x = 8, local_size_y = 8) in;
layout(rgba8, binding = 0) writeonly uniform image2D target;
void csmain()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    imageStore(target, p, vec4(float(p.x) / 255.0, float(p.y) / 255.0, 0.5, 1.0));
}
)";

constexpr int kSize = 16;
constexpr float kBlue = 0.25f;

// An RGBA8 texture of kSize x kSize with a framebuffer, a vertex array and a program pipeline,
// all of the current context.
class RenderTarget
{
public:
    RenderTarget()
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &m_texture);
        glTextureStorage2D(m_texture, 1, GL_RGBA8, kSize, kSize);
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_texture, 0);
        glCreateVertexArrays(1, &m_vertexArray);
        glCreateProgramPipelines(1, &m_pipeline);
    }
    ~RenderTarget()
    {
        glDeleteProgramPipelines(1, &m_pipeline);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteTextures(1, &m_texture);
    }
    RenderTarget(const RenderTarget &) = delete;
    RenderTarget &operator=(const RenderTarget &) = delete;

    std::vector<quint8> drawQuad(const GfxShader &vertex, const GfxShader &pixel)
    {
        vertex.useIn(m_pipeline);
        pixel.useIn(m_pipeline);
        glProgramUniform1f(pixel.program(), 0, kBlue);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, kSize, kSize);
        glBindVertexArray(m_vertexArray);
        glBindProgramPipeline(m_pipeline);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindProgramPipeline(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return pixels();
    }

    std::vector<quint8> dispatch(const GfxShader &compute)
    {
        compute.useIn(m_pipeline);
        glBindImageTexture(0, m_texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
        glBindProgramPipeline(m_pipeline);
        glDispatchCompute(kSize / 8, kSize / 8, 1);
        glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
        glBindProgramPipeline(0);
        return pixels();
    }

private:
    std::vector<quint8> pixels()
    {
        std::vector<quint8> bytes(size_t(kSize * kSize * 4), 0);
        glGetTextureImage(m_texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bytes.size()),
                          bytes.data());
        return bytes;
    }

    GLuint m_texture = 0, m_framebuffer = 0, m_vertexArray = 0, m_pipeline = 0;
};

// Counts the texels further than 1/255 from the quad's colour: u across, v = 1 at row 0 (upper
// left origin), kBlue.
int quadMismatches(const std::vector<quint8> &pixels)
{
    int bad = 0;
    for (int row = 0; row < kSize; ++row)
        for (int column = 0; column < kSize; ++column) {
            const float u = (column + 0.5f) / kSize, v = 1.0f - (row + 0.5f) / kSize;
            const std::array<float, 4> expected = {u, v, kBlue, 1.0f};
            for (int c = 0; c < 4; ++c) {
                const float got = pixels[size_t((row * kSize + column) * 4 + c)] / 255.0f;
                if (std::fabs(got - expected[size_t(c)]) > 1.01f / 255.0f)
                    ++bad;
            }
        }
    return bad;
}

// Counts the texels other than (x, y, 128, 255) at column x, row y.
int computeMismatches(const std::vector<quint8> &pixels)
{
    int bad = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const quint8 *p = &pixels[size_t((y * kSize + x) * 4)];
            if (p[0] != x || p[1] != y || std::abs(p[2] - 128) > 1 || p[3] != 255)
                ++bad;
        }
    return bad;
}

class ShaderTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_context.ok()) << "no EGL 4.5 core context"; }

    TestContext m_context;
    ShaderLog m_log;
};

TEST_F(ShaderTest, VertexAndPixelShadersFromOneTextDrawAQuad)
{
    const QByteArray text = uniqueText(kQuadText);
    const auto vertex = createVertexShader(deviceStandIn(), text.constData(), "vsmain");
    const auto pixel = createPixelShader(deviceStandIn(), text.constData(), "psmain");
    ASSERT_TRUE(vertex && pixel) << m_log.all().join('\n').toStdString();
    EXPECT_EQ(vertex->stage(), GfxShaderStage::Vertex);
    EXPECT_EQ(pixel->stage(), GfxShaderStage::Pixel);

    RenderTarget target;
    EXPECT_EQ(quadMismatches(target.drawQuad(*vertex, *pixel)), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderTest, ComputeShaderWritesAnImage)
{
    const QByteArray text = uniqueText(kComputeText);
    const auto compute = createComputeShader(deviceStandIn(), text.constData(), "csmain");
    ASSERT_TRUE(compute) << m_log.all().join('\n').toStdString();

    RenderTarget target;
    EXPECT_EQ(computeMismatches(target.dispatch(*compute)), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderTest, EachKeyCompilesOnceAndIsLoggedOnceWithItsDuration)
{
    constexpr char twoEntries[] = R"(#version 450 core
layout(location = 0) out vec4 colour;
void psmain() { colour = vec4(1.0); }
void psalt() { colour = vec4(0.5); }
#ifdef ZM_PIXEL
#define USED_AS_PIXEL 1
#endif
)";
    const QByteArray text = uniqueText(twoEntries);
    struct Key {
        const char *entry;
        const char *profile;
    };
    const Key keys[] = {{"psmain", "ps_5_0"}, {"psmain", "ps_4_0"}, {"psalt", "ps_5_0"}};

    std::vector<const QByteArray *> first;
    for (const Key &key : keys)
        first.push_back(compileHlsl(text.constData(), key.entry, key.profile));
    for (size_t i = 0; i < std::size(keys); ++i) {
        ASSERT_NE(first[i], nullptr) << keys[i].entry << " " << keys[i].profile;
        EXPECT_EQ(compileHlsl(text.constData(), keys[i].entry, keys[i].profile), first[i]);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(first[i], first[j]);
    }

    const QStringList compiled = m_log.starting("[shader] compiled ");
    ASSERT_EQ(compiled.size(), qsizetype(std::size(keys))) << compiled.join('\n').toStdString();
    for (size_t i = 0; i < std::size(keys); ++i) {
        const QRegularExpression line(QString("^\\[shader\\] compiled %1 \\(%2\\) \\d+ ms "
                                              "\\(cached per process\\)$")
                                          .arg(keys[i].entry, keys[i].profile));
        EXPECT_TRUE(compiled[qsizetype(i)].contains(line)) << compiled[qsizetype(i)].toStdString();
    }
}

TEST_F(ShaderTest, BrokenShaderNamesItsLineAndIsCompiledAgainNextTime)
{
    // The fault is on line 5 of the text; the inserted lines must not shift it.
    constexpr char broken[] = R"(#version 450 core
layout(location = 0) out vec4 colour;
void psmain()
{
    colour = vec4(undeclaredThing, 0.0, 0.0, 1.0);
}
)";
    const QByteArray text = uniqueText(broken);
    EXPECT_EQ(compileHlsl(text.constData(), "psmain", "ps_5_0"), nullptr);
    EXPECT_EQ(createPixelShader(deviceStandIn(), text.constData(), "psmain"), nullptr);

    const QStringList failed = m_log.starting("[shader] psmain (ps_5_0) compile FAILED: ");
    ASSERT_EQ(failed.size(), 2) << m_log.all().join('\n').toStdString();
    EXPECT_TRUE(failed[0].contains(QRegularExpression(R"(\b0:5\(\d+\): error)")))
        << failed[0].toStdString();
    EXPECT_TRUE(m_log.starting("[shader] compiled ").isEmpty());

    EXPECT_TRUE(compileHlslDiagnostics(text.constData(), "psmain", "ps_5_0")
                    .contains(QRegularExpression(R"(\b0:5\(\d+\): error)")));
    EXPECT_EQ(m_log.all().size(), 2) << "diagnostics are not logged";
}

TEST_F(ShaderTest, DiagnosticsNameTheTextsOwnLines)
{
    struct Case {
        const char *text;
        int faultLine;
    };
    const Case cases[] = {
        {"#version 450 core\nout vec4 colour;\nvoid main() { colour = vec4(nothing); }\n", 3},
        // Comments may come before "#version"; GLSL 1.50 counts "#line" differently.
        {"// header\n/* two\n   lines */\n#version 150 core\nout vec4 colour;\n\n"
         "void main() { colour = vec4(nothing); }\n",
         7},
        // Without "#version" the text is taken as GLSL 4.50.
        {"\nout vec4 colour;\nvoid main() { colour = vec4(nothing); }\n", 3},
    };
    for (const Case &c : cases) {
        const QString diagnostics = compileHlslDiagnostics(c.text, "main", "ps_5_0");
        EXPECT_TRUE(diagnostics.contains(
            QRegularExpression(QString(R"(^0:%1\(\d+\): error)").arg(c.faultLine))))
            << c.text << "\n"
            << diagnostics.toStdString();
    }
}

TEST_F(ShaderTest, WarningsAreLoggedOnceAndTheShaderStillCompiles)
{
    constexpr char warns[] = R"(#version 450 core
layout(location = 0) out vec4 colour;
void main()
{
    float never;
    colour = vec4(never);
}
)";
    const QByteArray text = uniqueText(warns);
    const QByteArray *code = compileHlsl(text.constData(), "main", "ps_5_0");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(compileHlsl(text.constData(), "main", "ps_5_0"), code);
    const QStringList warned = m_log.starting("[shader] main (ps_5_0) compiled WITH WARNINGS: ");
    ASSERT_EQ(warned.size(), 1) << m_log.all().join('\n').toStdString();
    EXPECT_TRUE(warned[0].contains("0:6(")) << warned[0].toStdString();
    EXPECT_EQ(m_log.starting("[shader] compiled main (ps_5_0)").size(), 1);
    EXPECT_FALSE(compileHlslDiagnostics(text.constData(), "main", "ps_5_0").isEmpty());
}

TEST_F(ShaderTest, MissingArgumentsCompileNothing)
{
    const QByteArray text = uniqueText(kQuadText);
    const char *source = text.constData();
    struct Case {
        const char *source;
        const char *entry;
        const char *profile;
    };
    const Case cases[] = {
        {nullptr, "psmain", "ps_5_0"}, {source, nullptr, "ps_5_0"}, {source, "psmain", nullptr}};
    for (const Case &c : cases) {
        EXPECT_EQ(compileHlslChecked(c.source, c.entry, c.profile), nullptr);
        EXPECT_EQ(compileHlsl(c.source, c.entry, c.profile), nullptr);
        EXPECT_TRUE(compileHlslSource(c.source, 0, c.entry, c.profile, "name").isEmpty());
        EXPECT_TRUE(compileHlslDiagnostics(c.source, c.entry, c.profile).isEmpty());
    }
    EXPECT_EQ(createPixelShader(nullptr, source, "psmain"), nullptr);
    EXPECT_EQ(createVertexShader(deviceStandIn(), nullptr, "vsmain"), nullptr);
    EXPECT_EQ(createComputeShader(deviceStandIn(), source, nullptr), nullptr);
    EXPECT_TRUE(compileHlslSource(source, -1, "psmain", "ps_5_0", "name").isEmpty());
    EXPECT_TRUE(m_log.all().isEmpty()) << m_log.all().join('\n').toStdString();
}

TEST_F(ShaderTest, UnusableEntryOrProfileFailsWithAReason)
{
    const QByteArray text = uniqueText(kQuadText);
    struct Case {
        const char *entry;
        const char *profile;
        const char *expected;
    };
    const Case cases[] = {
        {"psmain main\n#error injected", "ps_5_0", "is not a GLSL identifier"},
        {"", "ps_5_0", "is not a GLSL identifier"},
        {"psmain", "gs_5_0", "names no shader stage here"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(compileHlsl(text.constData(), c.entry, c.profile), nullptr);
        EXPECT_TRUE(
            compileHlslDiagnostics(text.constData(), c.entry, c.profile).contains(c.expected));
    }
    const QStringList failed = m_log.all();
    ASSERT_EQ(failed.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(failed[qsizetype(i)].contains(cases[i].expected))
            << failed[qsizetype(i)].toStdString();
}

TEST_F(ShaderTest, CompileSourceTakesALengthAndNamesTheShader)
{
    const QByteArray text = uniqueText(kComputeText);
    // The length cuts off a trailing line that would not compile.
    const QByteArray withJunk = text + "this is not GLSL";
    const QByteArray code =
        compileHlslSource(withJunk.constData(), text.size(), "csmain", "cs_5_0", "effect Sparkle");
    ASSERT_FALSE(code.isEmpty()) << m_log.all().join('\n').toStdString();
    EXPECT_FALSE(GfxShader::create(code, GfxShaderStage::Compute) == nullptr);

    EXPECT_TRUE(
        compileHlslSource(withJunk.constData(), 0, "csmain", "cs_5_0", "effect Sparkle").isEmpty());
    EXPECT_EQ(m_log.starting("[shader] effect Sparkle (cs_5_0) compile FAILED: ").size(), 1)
        << m_log.all().join('\n').toStdString();
    EXPECT_TRUE(m_log.starting("[shader] compiled ").isEmpty()) << "uncached compiles are quiet";
}

TEST_F(ShaderTest, CodeOfAnotherDriverOrStageIsNotLoadedAsBinary)
{
    const QByteArray text = uniqueText(kQuadText);
    const QByteArray *vertexCode = compileHlsl(text.constData(), "vsmain", "vs_5_0");
    const QByteArray *pixelCode = compileHlsl(text.constData(), "psmain", "ps_5_0");
    ASSERT_TRUE(vertexCode && pixelCode);

    auto foreign = GfxShader::decodeCode(*pixelCode);
    ASSERT_TRUE(foreign.has_value());
    foreign->driver = "Another GPU 4.6.0 NVIDIA 550.1";
    const auto pixel = GfxShader::create(GfxShader::encodeCode(*foreign), GfxShaderStage::Pixel);
    const auto vertex = GfxShader::create(*vertexCode, GfxShaderStage::Vertex);
    ASSERT_TRUE(pixel && vertex);
    EXPECT_FALSE(pixel->fromBinary());
    RenderTarget target;
    EXPECT_EQ(quadMismatches(target.drawQuad(*vertex, *pixel)), 0);

    EXPECT_EQ(GfxShader::create(*pixelCode, GfxShaderStage::Vertex), nullptr);
    EXPECT_EQ(GfxShader::create(*pixelCode, GfxShaderStage::Compute), nullptr);
}

TEST(ShaderCode, DecodesOnlyWholeWellFormedCode)
{
    const GfxShader::Code code{GfxShaderStage::Compute, "llvmpipe 4.5", 0x875f, "binary bytes",
                               "#version 450 core\nvoid main() {}\n"};
    const QByteArray bytes = GfxShader::encodeCode(code);
    const auto decoded = GfxShader::decodeCode(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->stage, code.stage);
    EXPECT_EQ(decoded->driver, code.driver);
    EXPECT_EQ(decoded->binaryFormat, code.binaryFormat);
    EXPECT_EQ(decoded->binary, code.binary);
    EXPECT_EQ(decoded->text, code.text);

    for (qsizetype length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(GfxShader::decodeCode(bytes.first(length))) << "cut at " << length;
    EXPECT_FALSE(GfxShader::decodeCode(bytes + '\0'));

    struct Corruption {
        qsizetype offset;
        char value;
        const char *what;
    };
    const Corruption corruptions[] = {{0, 'X', "magic"},
                                      {4, 2, "version"},
                                      {8, 3, "stage"},
                                      {16, char(0xff), "driver length"},
                                      {19, char(0x7f), "driver length, high byte"}};
    for (const Corruption &c : corruptions) {
        QByteArray bad = bytes;
        bad[c.offset] = c.value;
        EXPECT_FALSE(GfxShader::decodeCode(bad)) << c.what;
    }
}

TEST_F(ShaderTest, NoSecondCompilerLoadsAndTheDriverJudges)
{
    const QString before = d3dCompilerVersion();
    for (const char *path :
         {"", "/nonexistent/libd3dcompiler_47.so", "/usr/lib/x86_64-linux-gnu/libEGL.so.1"})
        EXPECT_FALSE(loadD3DCompiler(QString::fromUtf8(path))) << path;
    EXPECT_EQ(d3dCompilerVersion(), before);

    const QString renderer =
        QString::fromUtf8(reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    const QString version =
        QString::fromUtf8(reinterpret_cast<const char *>(glGetString(GL_VERSION)));
    EXPECT_EQ(before, renderer + ' ' + version);
}

TEST(ShaderWithoutContext, CompileFailsWithAReasonAndNamesTheLastDriver)
{
    QString lastDriver;
    {
        TestContext context;
        ASSERT_TRUE(context.ok());
        const QByteArray text = uniqueText(kComputeText);
        ASSERT_NE(compileHlsl(text.constData(), "csmain", "cs_5_0"), nullptr);
        lastDriver = d3dCompilerVersion();
    }
    ShaderLog log;
    const QByteArray text = uniqueText(kComputeText, " without context");
    const QByteArray *code = nullptr;
    QString version;
    std::thread([&] {
        code = compileHlsl(text.constData(), "csmain", "cs_5_0");
        version = d3dCompilerVersion();
    }).join();
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(log.all(), QStringList{"[shader] csmain (cs_5_0) compile FAILED: no GL context is "
                                     "current on this thread"});
    EXPECT_EQ(version, lastDriver);
}

TEST(ShaderConcurrency, FourDevicesOnFourThreadsShareOneCompilePerKey)
{
    ASSERT_NE(testEgl().root, EGL_NO_CONTEXT);
    ShaderLog log;
    const QByteArray quad = uniqueText(kQuadText);
    const QByteArray compute = uniqueText(kComputeText);
    constexpr int kThreads = 4;

    struct Outcome {
        bool context = false;
        std::array<const QByteArray *, 3> code{};
        int quadBad = -1;
        int computeBad = -1;
    };
    std::array<Outcome, kThreads> outcomes;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            TestContext context;
            Outcome &out = outcomes[size_t(t)];
            out.context = context.ok();
            start.arrive_and_wait();
            if (!out.context)
                return;
            out.code = {compileHlsl(quad.constData(), "vsmain", "vs_5_0"),
                        compileHlsl(quad.constData(), "psmain", "ps_5_0"),
                        compileHlsl(compute.constData(), "csmain", "cs_5_0")};
            const auto vertex = createVertexShader(deviceStandIn(), quad.constData(), "vsmain");
            const auto pixel = createPixelShader(deviceStandIn(), quad.constData(), "psmain");
            const auto cs = createComputeShader(deviceStandIn(), compute.constData(), "csmain");
            if (!vertex || !pixel || !cs)
                return;
            RenderTarget target;
            out.quadBad = quadMismatches(target.drawQuad(*vertex, *pixel));
            out.computeBad = computeMismatches(target.dispatch(*cs));
        });
    for (std::thread &thread : threads)
        thread.join();

    for (const Outcome &out : outcomes) {
        ASSERT_TRUE(out.context);
        EXPECT_EQ(out.code, outcomes[0].code);
        EXPECT_EQ(out.quadBad, 0);
        EXPECT_EQ(out.computeBad, 0);
    }
    EXPECT_EQ(log.starting("[shader] compiled vsmain (vs_5_0)").size(), 1);
    EXPECT_EQ(log.starting("[shader] compiled psmain (ps_5_0)").size(), 1);
    EXPECT_EQ(log.starting("[shader] compiled csmain (cs_5_0)").size(), 1);
    EXPECT_EQ(log.all().size(), 3) << log.all().join('\n').toStdString();
}

// Runs only as a child of the tests below, which choose Mesa's shader cache setting before
// the driver starts: compiles the quad (after a first compile has warmed the driver up), makes
// its shaders from the code, draws, and prints what happened and how long each step took.
TEST(ShaderChild, CompilesLoadsAndDraws)
{
    if (qEnvironmentVariableIsEmpty("ZM_SHADER_TEST_CHILD"))
        GTEST_SKIP() << "runs in a child process of the ShaderCacheModes tests";
    const QString unloaded = d3dCompilerVersion();

    TestContext context;
    ASSERT_TRUE(context.ok());
    ASSERT_NE(compileHlsl(kComputeText, "csmain", "cs_5_0"), nullptr);
    QElapsedTimer timer;
    timer.start();
    const QByteArray *vertexCode = compileHlsl(kQuadText, "vsmain", "vs_5_0");
    const QByteArray *pixelCode = compileHlsl(kQuadText, "psmain", "ps_5_0");
    const double compileMs = timer.nsecsElapsed() / 1e6;
    ASSERT_TRUE(vertexCode && pixelCode);
    const auto code = GfxShader::decodeCode(*pixelCode);
    ASSERT_TRUE(code.has_value());

    timer.restart();
    const auto vertex = createVertexShader(deviceStandIn(), kQuadText, "vsmain");
    const auto pixel = createPixelShader(deviceStandIn(), kQuadText, "psmain");
    const double createMs = timer.nsecsElapsed() / 1e6;
    ASSERT_TRUE(vertex && pixel);
    RenderTarget target;
    timer.restart();
    const int bad = quadMismatches(target.drawQuad(*vertex, *pixel));
    const double drawMs = timer.nsecsElapsed() / 1e6;

    std::cout << "child: unloaded='" << unloaded.toStdString() << "' binary=" << code->binary.size()
              << " fromBinary=" << (vertex->fromBinary() && pixel->fromBinary())
              << " mismatches=" << bad << " compileMs=" << compileMs << " createMs=" << createMs
              << " firstDrawMs=" << drawMs << std::endl;
}

struct ChildRun {
    int exitCode = -1;
    QString output;
    QRegularExpressionMatch report;
};

ChildRun runChild(const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Through /proc/self/exe, so a rebuild that replaces the test binary meanwhile cannot matter.
    child.start("/proc/self/exe", {"--gtest_filter=ShaderChild.CompilesLoadsAndDraws"});
    ChildRun run;
    if (!child.waitForFinished(30000)) {
        run.output = child.errorString();
        return run;
    }
    run.exitCode = child.exitCode();
    run.output = QString::fromUtf8(child.readAll());
    run.report = QRegularExpression(
                     R"(child: unloaded='([^']*)' binary=(\d+) fromBinary=(\d) mismatches=(\d+) )"
                     R"(compileMs=([\d.]+) createMs=([\d.]+) firstDrawMs=([\d.]+))")
                     .match(run.output);
    return run;
}

TEST(ShaderCacheModes, WithoutDriverBinariesShadersAreMadeFromTheText)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZM_SHADER_TEST_CHILD", "1");
    environment.insert("MESA_SHADER_CACHE_DISABLE", "true");
    const ChildRun run = runChild(environment);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    ASSERT_TRUE(run.report.hasMatch()) << run.output.toStdString();
    EXPECT_EQ(run.report.captured(1), "GL driver (not loaded)");
    EXPECT_EQ(run.report.captured(2), "0") << "Mesa gave a binary with its cache off";
    EXPECT_EQ(run.report.captured(3), "0");
    EXPECT_EQ(run.report.captured(4), "0");
    std::cout << "cache off: compile vs+ps " << run.report.captured(5).toStdString()
              << " ms, make both from the text " << run.report.captured(6).toStdString()
              << " ms, first draw " << run.report.captured(7).toStdString() << " ms" << std::endl;
}

TEST(ShaderCacheModes, WithDriverBinariesShadersAreLoadedFromTheBinary)
{
    const QTemporaryDir mesaCache;
    ASSERT_TRUE(mesaCache.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZM_SHADER_TEST_CHILD", "1");
    environment.remove("MESA_SHADER_CACHE_DISABLE");
    environment.insert("MESA_SHADER_CACHE_DIR", mesaCache.path());
    const ChildRun run = runChild(environment);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    ASSERT_TRUE(run.report.hasMatch()) << run.output.toStdString();
    EXPECT_NE(run.report.captured(2), "0");
    EXPECT_EQ(run.report.captured(3), "1");
    EXPECT_EQ(run.report.captured(4), "0");
    const double compileMs = run.report.captured(5).toDouble();
    const double loadMs = run.report.captured(6).toDouble();
    std::cout << "cache on: compile vs+ps " << compileMs << " ms, load both binaries " << loadMs
              << " ms, first draw " << run.report.captured(7).toStdString() << " ms" << std::endl;
}

} // namespace
