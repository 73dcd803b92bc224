#include "platform/gfx/gfxdisplay.h"

#include "platform/gfx/adapters.h"
#include "platform/gfx/eglcurrentguard.h"
#include "platform/gfx/gfxentrypoints_p.h"

#include <QHash>

#include <new>

namespace
{

// The process display and the displays kept per EGL device. Built in static storage and never
// destroyed: EGL tears itself down at exit before our statics would go, so the displays kept for
// the run must not make EGL calls then.
struct Registry {
    QMutex mutex;
    GfxDisplayPtr process;
    QHash<void *, GfxDisplayPtr> perDevice;
    QHash<void *, int> separateCounts;
    bool failureLogged = false;
};

Registry &registry()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry *const instance = ::new (storage) Registry();
    return *instance;
}

QString eglErrorText(const char *what)
{
    return QStringLiteral("%1 failed (EGL error 0x%2)")
        .arg(QLatin1String(what))
        .arg(eglGetError(), 4, 16, QLatin1Char('0'));
}

QList<EGLint> contextAttributes(bool resetNotification, bool debug)
{
    QList<EGLint> a = {EGL_CONTEXT_MAJOR_VERSION,       4,
                       EGL_CONTEXT_MINOR_VERSION,       5,
                       EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
    if (resetNotification)
        a << EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY << EGL_LOSE_CONTEXT_ON_RESET;
    if (debug)
        a << EGL_CONTEXT_OPENGL_DEBUG << EGL_TRUE;
    a << EGL_NONE;
    return a;
}

void *deviceOfDisplay(EGLDisplay display)
{
    const GfxEntryPoints &e = gfxEntryPoints();
    if (!e.eglQueryDisplayAttrib || !GfxDisplay::hasClientExtension("EGL_EXT_device_query"))
        return nullptr;
    EGLAttrib device = 0;
    if (!e.eglQueryDisplayAttrib(display, EGL_DEVICE_EXT, &device))
        return nullptr;
    return reinterpret_cast<void *>(device);
}

bool displayCanRunConfiglessWithoutSurface(const char *extensions)
{
    return (gfxHasWord(extensions, "EGL_KHR_no_config_context") ||
            gfxHasWord(extensions, "EGL_MESA_configless_context")) &&
           gfxHasWord(extensions, "EGL_KHR_surfaceless_context");
}

} // namespace

GfxDisplayPtr GfxDisplay::instance()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (!r.process) {
        QString error;
        r.process = makeSurfaceless(&error);
        if (!r.process && !r.failureLogged) {
            r.failureLogged = true;
            qCritical("[gfx] no EGL display for the GPU layer: %s", qPrintable(error));
        }
    }
    return r.process;
}

bool GfxDisplay::adoptQtDisplay(void *eglDisplay, void *eglShareContext, QString *error)
{
    QString reason;
    auto refuse = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!eglDisplay || !eglShareContext)
        return refuse(QStringLiteral("no EGL display or share context to adopt"));
    Registry &registered = registry();
    QMutexLocker lock(&registered.mutex);
    if (registered.process)
        return refuse(QStringLiteral("the process display exists already"));
    if (!eglInitialize(eglDisplay, nullptr, nullptr))
        return refuse(eglErrorText("eglInitialize"));
    const char *extensions = eglQueryString(eglDisplay, EGL_EXTENSIONS);
    if (!displayCanRunConfiglessWithoutSurface(extensions))
        return refuse(QStringLiteral("the display offers no configless surfaceless contexts"));

    auto d = std::make_shared<GfxDisplay>(MadeHere());
    d->m_kind = Kind::Adopted;
    d->m_display = eglDisplay;
    d->m_root = eglShareContext;
    d->m_device = deviceOfDisplay(eglDisplay);
    d->m_extensions = extensions;
    // Qt decided the reset strategy of its share group; a context that asks for another one
    // cannot join it, so try ours and keep what the group accepts.
    {
        EglCurrentGuard guard;
        eglBindAPI(EGL_OPENGL_API);
        for (bool reset : {true, false}) {
            const QList<EGLint> attributes = contextAttributes(reset, false);
            EGLContext probe = eglCreateContext(eglDisplay, EGL_NO_CONFIG_KHR, eglShareContext,
                                                attributes.constData());
            if (probe != EGL_NO_CONTEXT) {
                eglDestroyContext(eglDisplay, probe);
                d->m_resetNotification = reset;
                d->m_contexts.insert(eglShareContext);
                registered.process = d;
                return true;
            }
        }
    }
    return refuse(eglErrorText("a GL 4.5 core context sharing Qt's context"));
}

GfxDisplayPtr GfxDisplay::openSeparate(void *eglDevice, QString *error)
{
    if (!eglDevice) {
        const GfxDisplayPtr process = instance();
        eglDevice = process ? process->eglDevice() : nullptr;
        if (!eglDevice) {
            if (error)
                *error = QStringLiteral("the process display does not name its EGL device");
            return {};
        }
    }
    int ordinal = 0;
    {
        QMutexLocker lock(&registry().mutex);
        ordinal = ++registry().separateCounts[eglDevice];
    }
    return makeOnDevice(eglDevice, ordinal, error);
}

GfxDisplayPtr GfxDisplay::forEglDevice(void *eglDevice, QString *error)
{
    const GfxDisplayPtr process = instance();
    if (process && (!eglDevice || process->eglDevice() == eglDevice))
        return process;
    Registry &r = registry();
    {
        QMutexLocker lock(&r.mutex);
        if (GfxDisplayPtr known = r.perDevice.value(eglDevice))
            return known;
    }
    GfxDisplayPtr made = makeOnDevice(eglDevice, 0, error);
    if (!made)
        return {};
    QMutexLocker lock(&r.mutex);
    // Two threads may have raced here; the first one stored wins and the other display goes.
    GfxDisplayPtr &slot = r.perDevice[eglDevice];
    if (!slot)
        slot = made;
    return slot;
}

GfxDisplayPtr GfxDisplay::makeSurfaceless(QString *error)
{
    EGLDisplay display = EGL_NO_DISPLAY;
    if (hasClientExtension("EGL_MESA_platform_surfaceless"))
        display =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        // Without Mesa's surfaceless platform, the first EGL device serves.
        const GfxEntryPoints &e = gfxEntryPoints();
        EGLDeviceEXT device = nullptr;
        EGLint count = 0;
        if (e.eglQueryDevices && e.eglQueryDevices(1, &device, &count) && count > 0)
            return makeOnDevice(device, 0, error);
        if (error)
            *error = QStringLiteral("neither the surfaceless platform nor an EGL device exists");
        return {};
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        if (error)
            *error = eglErrorText("eglInitialize");
        return {};
    }
    auto d = std::make_shared<GfxDisplay>(MadeHere());
    d->m_kind = Kind::Surfaceless;
    d->m_display = display;
    d->m_device = deviceOfDisplay(display);
    d->m_extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!d->makeRoot(error))
        return {};
    return d;
}

GfxDisplayPtr GfxDisplay::makeOnDevice(void *eglDevice, int ordinal, QString *error)
{
    if (!eglDevice || !hasClientExtension("EGL_EXT_platform_device")) {
        if (error)
            *error = QStringLiteral("no EGL device, or EGL_EXT_platform_device is missing");
        return {};
    }
    // EGL keeps one display per device for the process; it is left initialised (terminating it
    // would pull the contexts of every other user of the device), and each GfxDisplay on it is a
    // share group of its own with its own root.
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, eglDevice, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        if (error)
            *error = eglErrorText("eglGetPlatformDisplay/eglInitialize on the EGL device");
        return {};
    }
    auto d = std::make_shared<GfxDisplay>(MadeHere());
    d->m_kind = Kind::EglDevice;
    d->m_display = display;
    d->m_device = eglDevice;
    d->m_ordinal = ordinal;
    d->m_extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!d->makeRoot(error))
        return {};
    return d;
}

bool GfxDisplay::makeRoot(QString *error)
{
    if (!displayCanRunConfiglessWithoutSurface(m_extensions.constData())) {
        if (error)
            *error = QStringLiteral("the display offers no configless surfaceless contexts");
        return false;
    }
    EglCurrentGuard guard;
    eglBindAPI(EGL_OPENGL_API);
    const bool robust = hasExtension("EGL_EXT_create_context_robustness");
    for (bool reset : {robust, false}) {
        const QList<EGLint> attributes = contextAttributes(reset, false);
        m_root =
            eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes.constData());
        if (m_root != EGL_NO_CONTEXT) {
            m_resetNotification = reset;
            m_contexts.insert(m_root);
            return true;
        }
        if (!reset)
            break;
    }
    m_root = nullptr;
    if (error)
        *error = eglErrorText("eglCreateContext (GL 4.5 core)");
    return false;
}

GfxDisplay::~GfxDisplay()
{
    if (m_kind == Kind::Adopted) {
        if (!m_garbage.isEmpty())
            qWarning("[gfx] %lld GL objects of Qt's share group were not deleted",
                     qlonglong(m_garbage.size()));
        return;
    }
    if (!m_root)
        return;
    drainWithRoot();
    eglDestroyContext(m_display, m_root);
}

void GfxDisplay::drainWithRoot()
{
    QList<std::pair<GlObject, quintptr>> garbage;
    {
        QMutexLocker lock(&m_mutex);
        garbage.swap(m_garbage);
    }
    if (garbage.isEmpty())
        return;
    EglCurrentGuard guard;
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_root)) {
        qWarning("[gfx] %lld GL objects could not be deleted: the root context is busy",
                 qlonglong(garbage.size()));
        return;
    }
    for (const auto &[kind, name] : garbage)
        deleteNow(kind, name);
    glFlush();
}

quint64 GfxDisplay::luid() const
{
    QMutexLocker lock(&m_luidMutex);
    if (!m_luidKnown) {
        m_luidKnown = true;
        for (const GfxAdapterInfo &adapter : gfxListAdapters()) {
            if (adapter.eglDevice && adapter.eglDevice == m_device) {
                m_luid = adapter.luid;
                break;
            }
        }
        if (m_luid != 0 && m_ordinal > 0)
            m_luid |= quint64(m_ordinal & 0xFF) << 56;
    }
    return m_luid;
}

bool GfxDisplay::hasExtension(const char *name) const
{
    return gfxHasWord(m_extensions.constData(), name);
}

bool GfxDisplay::hasClientExtension(const char *name)
{
    return gfxHasWord(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), name);
}

QString GfxDisplay::eglVendor() const
{
    return QString::fromLatin1(eglQueryString(m_display, EGL_VENDOR));
}

QString GfxDisplay::eglVersion() const
{
    return QString::fromLatin1(eglQueryString(m_display, EGL_VERSION));
}

void *GfxDisplay::createContext(bool debug, QString *error)
{
    eglBindAPI(EGL_OPENGL_API);
    const QList<EGLint> attributes = contextAttributes(m_resetNotification, debug);
    EGLContext context =
        eglCreateContext(m_display, EGL_NO_CONFIG_KHR, m_root, attributes.constData());
    if (context == EGL_NO_CONTEXT) {
        if (error)
            *error = eglErrorText("eglCreateContext (GL 4.5 core, shared)");
        return nullptr;
    }
    QMutexLocker lock(&m_mutex);
    m_contexts.insert(context);
    return context;
}

void GfxDisplay::destroyContext(void *context)
{
    if (!context)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_contexts.remove(context);
    }
    if (eglGetCurrentContext() == context)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, context);
}

bool GfxDisplay::isGroupContextCurrent() const
{
    EGLContext current = eglGetCurrentContext();
    if (current == EGL_NO_CONTEXT)
        return false;
    QMutexLocker lock(&m_mutex);
    return m_contexts.contains(current);
}

int GfxDisplay::pendingGarbage() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_garbage.size());
}

void GfxDisplay::releaseGlObject(GlObject kind, quintptr name)
{
    if (name == 0)
        return;
    if (isGroupContextCurrent()) {
        deleteNow(kind, name);
        return;
    }
    QMutexLocker lock(&m_mutex);
    m_garbage.append({kind, name});
}

void GfxDisplay::collectGarbage()
{
    if (!isGroupContextCurrent())
        return;
    QList<std::pair<GlObject, quintptr>> garbage;
    {
        QMutexLocker lock(&m_mutex);
        if (m_garbage.isEmpty())
            return;
        garbage.swap(m_garbage);
    }
    for (const auto &[kind, name] : garbage)
        deleteNow(kind, name);
}

void GfxDisplay::deleteNow(GlObject kind, quintptr name)
{
    const GLuint id = GLuint(name);
    switch (kind) {
    case GlObject::Texture:
        glDeleteTextures(1, &id);
        break;
    case GlObject::Buffer:
        glDeleteBuffers(1, &id);
        break;
    case GlObject::Sampler:
        glDeleteSamplers(1, &id);
        break;
    case GlObject::Program:
        glDeleteProgram(id);
        break;
    case GlObject::Shader:
        glDeleteShader(id);
        break;
    case GlObject::Sync:
        glDeleteSync(reinterpret_cast<GLsync>(name));
        break;
    }
}
