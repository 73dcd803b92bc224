#include "platform/gfx/adapters.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace {

// A headless 4.5 core context on Mesa's surfaceless display, current on this thread while alive.
class SurfacelessContext
{
public:
    SurfacelessContext()
    {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                       nullptr);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr) ||
            !eglBindAPI(EGL_OPENGL_API))
            return;
        const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
        if (m_context != EGL_NO_CONTEXT)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context);
    }
    ~SurfacelessContext()
    {
        if (m_context == EGL_NO_CONTEXT)
            return;
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    EGLContext context() const { return m_context; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

// EGL's current context is per thread: a fresh thread starts without one, whatever other tests
// left current on the main thread.
template<typename F>
void onFreshThread(F body)
{
    std::thread t(body);
    t.join();
}

} // namespace

TEST(Adapters, ThisMachineListsTheSoftwareDeviceUnderItsFixedLuid)
{
    const QList<GfxAdapterInfo> adapters = gfxListAdapters();
    const GfxAdapterInfo *soft = gfxFindAdapter(adapters, kGfxSoftwareAdapterLuid);
    ASSERT_NE(soft, nullptr);
    EXPECT_TRUE(soft->software);
    EXPECT_NE(soft->eglDevice, nullptr);
    EXPECT_TRUE(soft->drmRenderNode.isEmpty());
    EXPECT_TRUE(QString(soft->name).startsWith(QLatin1String("llvmpipe")))
        << qPrintable(soft->name);
    EXPECT_TRUE(soft->driverVersion.startsWith(QLatin1String("Mesa "))) << qPrintable(soft->driverVersion);
    EXPECT_EQ(soft->dedicatedMemoryBytes, 0u);
    EXPECT_EQ(soft->vendorId, 0u);
    // What every engine device asks for.
    EXPECT_GE(soft->glMajor * 10 + soft->glMinor, 45);
    EXPECT_TRUE(soft->glCore);

    // Identity rules hold for whatever else the machine has.
    QSet<quint64> seen;
    for (const GfxAdapterInfo &a : adapters) {
        if (a.luid == 0)
            continue;
        EXPECT_FALSE(seen.contains(a.luid)) << "duplicate LUID " << a.luid;
        seen.insert(a.luid);
        if (!a.software && !a.drmRenderNode.isEmpty()) {
            struct stat st {};
            ASSERT_EQ(::stat(qPrintable(a.drmRenderNode), &st), 0);
            EXPECT_EQ(a.luid, quint64(st.st_rdev));
        }
    }
    if (!QDir(QStringLiteral("/dev/dri")).exists()) {
        EXPECT_EQ(adapters.size(), 1);
    }
}

TEST(Adapters, ListingIsCachedAndLuidZeroFindsNothing)
{
    const QList<GfxAdapterInfo> first = gfxListAdapters();
    const QList<GfxAdapterInfo> second = gfxListAdapters();
    ASSERT_EQ(first.size(), second.size());
    for (int i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].eglDevice, second[i].eglDevice);
    EXPECT_EQ(gfxFindAdapter(first, 0), nullptr);
    EXPECT_EQ(gfxFindAdapter({}, kGfxSoftwareAdapterLuid), nullptr);
}

TEST(Adapters, EnumeratingKeepsTheCallersContextCurrent)
{
    onFreshThread([] {
        const SurfacelessContext ours;
        ASSERT_NE(ours.context(), EGL_NO_CONTEXT);
        const QList<GfxAdapterInfo> adapters = gfxEnumerateAdapters();
        EXPECT_FALSE(adapters.isEmpty());
        EXPECT_EQ(eglGetCurrentContext(), ours.context());
        EXPECT_EQ(eglQueryAPI(), EGLenum(EGL_OPENGL_API));
    });
}

TEST(Adapters, EnumeratingWithoutContextLeavesNoneCurrent)
{
    onFreshThread([] {
        gfxEnumerateAdapters();
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    });
}

TEST(Adapters, CurrentContextIsTracedToItsCard)
{
    onFreshThread([] {
        EXPECT_EQ(gfxAdapterLuidOfCurrentContext(), 0u) << "no context current";
        const SurfacelessContext ctx;
        ASSERT_NE(ctx.context(), EGL_NO_CONTEXT);
        const quint64 luid = gfxAdapterLuidOfCurrentContext();
        const GfxAdapterInfo *card = gfxFindAdapter(gfxListAdapters(), luid);
        ASSERT_NE(card, nullptr);
        if (!QDir(QStringLiteral("/dev/dri")).exists()) {
            EXPECT_EQ(luid, kGfxSoftwareAdapterLuid);
        }
        EXPECT_EQ(eglGetCurrentContext(), ctx.context());
    });
}

TEST(Adapters, OutputsNeedTheKernelsDrm)
{
    const QList<GfxOutputInfo> outputs = gfxListOutputs();
    if (!QDir(QStringLiteral("/sys/class/drm")).exists()) {
        EXPECT_TRUE(outputs.isEmpty());
    }
    for (const GfxOutputInfo &o : outputs) {
        EXPECT_FALSE(o.name.isEmpty());
        EXPECT_FALSE(o.name.startsWith(QLatin1String("card")));
    }
}

TEST(Adapters, DriverVersionFromGlVersion)
{
    const struct
    {
        const char *glVersion;
        const char *driver;
    } cases[] = {
        {"4.5 (Core Profile) Mesa 22.3.6", "Mesa 22.3.6"},
        {"4.6 (Compatibility Profile) Mesa 23.2.1-1ubuntu3.1", "Mesa 23.2.1-1ubuntu3.1"},
        {"4.6.0 NVIDIA 535.54.03", "NVIDIA 535.54.03"},
        {"3.0 Mesa 22.3.6", "Mesa 22.3.6"},
        {"4.5", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gfxDriverVersionFromGlVersion(QString::fromLatin1(c.glVersion)),
                  QString::fromLatin1(c.driver))
            << c.glVersion;
}
