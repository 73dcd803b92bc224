#include "platform/gfx/adapters.h"

#include "platform/gfx/eglcurrentguard.h"
#include "platform/gfx/gfxentrypoints_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// GL_EXT_memory_object and GL_NVX_gpu_memory_info values; glcorearb.h carries neither.
constexpr GLenum kGlDeviceUuid = 0x9597;
constexpr int kGlUuidSize = 16;
constexpr GLenum kGlDedicatedVidmemNvx = 0x9047; // in KiB
constexpr quint32 kVendorNvidia = 0x10DE;

using GetStringFn = const GLubyte *(APIENTRYP)(GLenum);
using GetStringiFn = const GLubyte *(APIENTRYP)(GLenum, GLuint);
using GetIntegervFn = void(APIENTRYP)(GLenum, GLint *);
using GetUnsignedBytei_vFn = void(APIENTRYP)(GLenum, GLuint, GLubyte *);

struct EglEntryPoints {
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
    GetStringFn getString = nullptr;
    GetStringiFn getStringi = nullptr;
    GetIntegervFn getIntegerv = nullptr;
    GetUnsignedBytei_vFn getUnsignedBytei = nullptr;
};

const EglEntryPoints &egl()
{
    static const EglEntryPoints e = [] {
        EglEntryPoints p;
        p.getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        p.getString = reinterpret_cast<GetStringFn>(eglGetProcAddress("glGetString"));
        p.getStringi = reinterpret_cast<GetStringiFn>(eglGetProcAddress("glGetStringi"));
        p.getIntegerv = reinterpret_cast<GetIntegervFn>(eglGetProcAddress("glGetIntegerv"));
        p.getUnsignedBytei = reinterpret_cast<GetUnsignedBytei_vFn>(
            eglGetProcAddress("glGetUnsignedBytei_vEXT"));
        return p;
    }();
    return e;
}

// A context made current only to read what the device is; released and destroyed on scope exit.
class ProbeContext
{
public:
    explicit ProbeContext(EGLDisplay display) : m_display(display) {}
    ~ProbeContext()
    {
        if (m_context == EGL_NO_CONTEXT)
            return;
        if (eglGetCurrentContext() == m_context)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_surface != EGL_NO_SURFACE)
            eglDestroySurface(m_display, m_surface);
        eglDestroyContext(m_display, m_context);
    }
    ProbeContext(const ProbeContext &) = delete;
    ProbeContext &operator=(const ProbeContext &) = delete;

    // Tries the attribute lists in order; true when one of them gave a current context.
    bool create(const QList<QList<EGLint>> &attempts, int *usedAttempt)
    {
        const char *ext = eglQueryString(m_display, EGL_EXTENSIONS);
        EGLConfig config = EGL_NO_CONFIG_KHR;
        if (!gfxHasWord(ext, "EGL_KHR_no_config_context") &&
            !gfxHasWord(ext, "EGL_MESA_configless_context")) {
            const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_BIT, EGL_NONE};
            EGLint count = 0;
            if (!eglChooseConfig(m_display, want, &config, 1, &count) || count < 1)
                return false;
        }
        for (int i = 0; i < attempts.size(); ++i) {
            m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT,
                                         attempts[i].constData());
            if (m_context != EGL_NO_CONTEXT) {
                *usedAttempt = i;
                break;
            }
        }
        if (m_context == EGL_NO_CONTEXT)
            return false;
        if (!gfxHasWord(ext, "EGL_KHR_surfaceless_context") && config != EGL_NO_CONFIG_KHR) {
            const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            m_surface = eglCreatePbufferSurface(m_display, config, size);
        }
        return eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE;
    }

private:
    EGLDisplay m_display;
    EGLContext m_context = EGL_NO_CONTEXT;
    EGLSurface m_surface = EGL_NO_SURFACE;
};

// What the context current on this thread says about its device.
struct ContextFacts
{
    QString renderer;
    QString version;
    int major = 0;
    int minor = 0;
    QByteArray uuid;
    quint64 nvxDedicatedBytes = 0;
};

ContextFacts readCurrentContext()
{
    ContextFacts f;
    const EglEntryPoints &e = egl();
    if (!e.getString)
        return f;
    f.renderer = QString::fromUtf8(reinterpret_cast<const char *>(e.getString(GL_RENDERER)));
    f.version = QString::fromUtf8(reinterpret_cast<const char *>(e.getString(GL_VERSION)));
    static const QRegularExpression versionNumber(QStringLiteral("^(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = versionNumber.match(f.version);
    if (m.hasMatch()) {
        f.major = m.captured(1).toInt();
        f.minor = m.captured(2).toInt();
    }

    bool memoryObject = false;
    bool nvxMemory = false;
    if (f.major >= 3 && e.getStringi && e.getIntegerv) {
        GLint count = 0;
        e.getIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const char *name = reinterpret_cast<const char *>(e.getStringi(GL_EXTENSIONS, i));
            if (!name)
                continue;
            memoryObject = memoryObject || std::strcmp(name, "GL_EXT_memory_object") == 0;
            nvxMemory = nvxMemory || std::strcmp(name, "GL_NVX_gpu_memory_info") == 0;
        }
    } else {
        const char *all = reinterpret_cast<const char *>(e.getString(GL_EXTENSIONS));
        memoryObject = gfxHasWord(all, "GL_EXT_memory_object");
        nvxMemory = gfxHasWord(all, "GL_NVX_gpu_memory_info");
    }
    if (memoryObject && e.getUnsignedBytei) {
        GLubyte uuid[kGlUuidSize] = {};
        e.getUnsignedBytei(kGlDeviceUuid, 0, uuid);
        f.uuid = QByteArray(reinterpret_cast<const char *>(uuid), kGlUuidSize);
    }
    if (nvxMemory && e.getIntegerv) {
        GLint kib = 0;
        e.getIntegerv(kGlDedicatedVidmemNvx, &kib);
        if (kib > 0)
            f.nvxDedicatedBytes = quint64(kib) * 1024u;
    }
    return f;
}

QByteArray readSysfs(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().trimmed();
}

quint32 readHexId(const QString &path)
{
    bool ok = false;
    const quint32 v = QString::fromLatin1(readSysfs(path)).toUInt(&ok, 16);
    return ok ? v : 0;
}

// "226:128" in a sysfs "dev" file -> the number stat() gives as st_rdev for that node.
quint64 devNumberFromSysfs(const QString &devFile)
{
    const QList<QByteArray> parts = readSysfs(devFile).split(':');
    if (parts.size() != 2)
        return 0;
    bool okMajor = false;
    bool okMinor = false;
    const uint maj = parts[0].toUInt(&okMajor);
    const uint min = parts[1].toUInt(&okMinor);
    return okMajor && okMinor ? quint64(makedev(maj, min)) : 0;
}

quint64 devNumberOfNode(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISCHR(st.st_mode))
        return 0;
    return quint64(st.st_rdev);
}

QString sysfsDeviceDir(quint64 devNumber)
{
    const dev_t d = dev_t(devNumber);
    return QStringLiteral("/sys/dev/char/%1:%2/device").arg(major(d)).arg(minor(d));
}

// The render node beside a card node, for drivers that only name the card node to EGL.
QString renderNodeOfCard(const QString &cardNode)
{
    const quint64 card = devNumberOfNode(cardNode);
    if (!card)
        return {};
    const QStringList nodes = QDir(sysfsDeviceDir(card) + QStringLiteral("/drm"))
                                  .entryList({QStringLiteral("renderD*")}, QDir::Dirs, QDir::Name);
    return nodes.isEmpty() ? QString() : QStringLiteral("/dev/dri/") + nodes.first();
}

QString driverNameOfDevice(const QString &deviceDir)
{
    const QString target = QFileInfo(deviceDir + QStringLiteral("/driver")).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

GfxAdapterInfo describeDevice(EGLDeviceEXT device, int index)
{
    const EglEntryPoints &e = egl();
    const GfxEntryPoints &points = gfxEntryPoints();
    GfxAdapterInfo a;
    a.eglDevice = device;

    const char *devExt = points.eglQueryDeviceString(device, EGL_EXTENSIONS);
    a.software = gfxHasWord(devExt, "EGL_MESA_device_software");
    if (gfxHasWord(devExt, "EGL_EXT_device_drm"))
        a.drmDeviceFile =
            QString::fromUtf8(points.eglQueryDeviceString(device, EGL_DRM_DEVICE_FILE_EXT));
    if (gfxHasWord(devExt, "EGL_EXT_device_drm_render_node"))
        a.drmRenderNode =
            QString::fromUtf8(points.eglQueryDeviceString(device, EGL_DRM_RENDER_NODE_FILE_EXT));
    if (a.drmRenderNode.isEmpty() && !a.drmDeviceFile.isEmpty())
        a.drmRenderNode = renderNodeOfCard(a.drmDeviceFile);

    QString kernelDriver;
    if (a.software) {
        a.luid = kGfxSoftwareAdapterLuid;
    } else {
        a.luid = devNumberOfNode(a.drmRenderNode);
        if (!a.luid)
            a.luid = devNumberOfNode(a.drmDeviceFile);
        if (a.luid) {
            const QString dir = sysfsDeviceDir(a.luid);
            a.vendorId = readHexId(dir + QStringLiteral("/vendor"));
            a.deviceId = readHexId(dir + QStringLiteral("/device"));
            bool ok = false;
            const quint64 vram =
                readSysfs(dir + QStringLiteral("/mem_info_vram_total")).toULongLong(&ok);
            if (ok)
                a.dedicatedMemoryBytes = vram;
            kernelDriver = driverNameOfDevice(dir);
        }
    }

    const EGLDisplay display =
        e.getPlatformDisplay ? e.getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr)
                             : EGL_NO_DISPLAY;
    // The display is left initialised: EGL keeps one display per device for the whole process,
    // and terminating it would pull the contexts of any device layer using it from under them.
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr) &&
        eglBindAPI(EGL_OPENGL_API)) {
        const QList<QList<EGLint>> attempts = {
            {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE},
            {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE},
            {EGL_NONE},
        };
        ProbeContext context(display);
        int used = -1;
        if (context.create(attempts, &used)) {
            const ContextFacts f = readCurrentContext();
            a.name = f.renderer;
            a.driverVersion = gfxDriverVersionFromGlVersion(f.version);
            a.glMajor = f.major;
            a.glMinor = f.minor;
            a.glCore = used < 2;
            a.deviceUuid = f.uuid;
            if (!a.software && !a.dedicatedMemoryBytes && a.vendorId == kVendorNvidia)
                a.dedicatedMemoryBytes = f.nvxDedicatedBytes;
        }
        if (a.name.isEmpty() &&
            gfxHasWord(eglQueryString(display, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
            auto driverName = reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(
                eglGetProcAddress("eglGetDisplayDriverName"));
            if (const char *n = driverName ? driverName(display) : nullptr)
                kernelDriver = QString::fromUtf8(n);
        }
    }

    if (a.name.isEmpty()) {
        QStringList parts;
        if (!kernelDriver.isEmpty())
            parts << kernelDriver;
        if (a.vendorId || a.deviceId)
            parts << QStringLiteral("%1:%2")
                         .arg(a.vendorId, 4, 16, QLatin1Char('0'))
                         .arg(a.deviceId, 4, 16, QLatin1Char('0'));
        a.name = parts.isEmpty() ? QStringLiteral("EGL device %1").arg(index)
                                 : parts.join(QLatin1Char(' '));
    }
    return a;
}

} // namespace

QList<GfxAdapterInfo> gfxEnumerateAdapters()
{
    QList<GfxAdapterInfo> out;
    const GfxEntryPoints &e = gfxEntryPoints();
    if (!e.eglQueryDevices || !e.eglQueryDeviceString)
        return out;
    EGLint count = 0;
    if (!e.eglQueryDevices(0, nullptr, &count) || count <= 0)
        return out;
    QList<EGLDeviceEXT> devices(count);
    if (!e.eglQueryDevices(count, devices.data(), &count))
        return out;
    devices.resize(count);

    const EglCurrentGuard guard;
    for (int i = 0; i < devices.size(); ++i)
        out.append(describeDevice(devices[i], i));
    return out;
}

QList<GfxAdapterInfo> gfxListAdapters()
{
    static const QList<GfxAdapterInfo> adapters = gfxEnumerateAdapters();
    return adapters;
}

const GfxAdapterInfo *gfxFindAdapter(const QList<GfxAdapterInfo> &adapters, quint64 luid)
{
    if (luid == 0)
        return nullptr;
    for (const GfxAdapterInfo &a : adapters)
        if (a.luid == luid)
            return &a;
    return nullptr;
}

quint64 gfxAdapterLuidOfCurrentContext()
{
    if (eglGetCurrentContext() == EGL_NO_CONTEXT)
        return 0;
    // Read before enumerating: the first enumeration switches contexts on this thread.
    const ContextFacts f = readCurrentContext();
    const QList<GfxAdapterInfo> adapters = gfxListAdapters();

    auto unique = [&](auto matches) -> quint64 {
        quint64 found = 0;
        int hits = 0;
        for (const GfxAdapterInfo &a : adapters)
            if (a.luid && matches(a)) {
                found = a.luid;
                ++hits;
            }
        return hits == 1 ? found : 0;
    };
    if (!f.uuid.isEmpty())
        if (const quint64 byUuid =
                unique([&](const GfxAdapterInfo &a) { return a.deviceUuid == f.uuid; }))
            return byUuid;
    if (f.renderer.isEmpty())
        return 0;
    return unique([&](const GfxAdapterInfo &a) { return a.name == f.renderer; });
}

QList<GfxOutputInfo> gfxListOutputs()
{
    struct Connector
    {
        int card;
        int id;
        QString name;
        quint64 luid;
    };
    QList<Connector> found;
    const QDir drm(QStringLiteral("/sys/class/drm"));
    static const QRegularExpression connectorName(QStringLiteral("^card(\\d+)-(.+)$"));
    for (const QString &entry : drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QRegularExpressionMatch m = connectorName.match(entry);
        if (!m.hasMatch())
            continue;
        const QString base = drm.filePath(entry);
        if (readSysfs(base + QStringLiteral("/status")) != "connected")
            continue;
        const QString card = drm.filePath(QStringLiteral("card") + m.captured(1));
        const QStringList renderNodes =
            QDir(card + QStringLiteral("/device/drm"))
                .entryList({QStringLiteral("renderD*")}, QDir::Dirs, QDir::Name);
        quint64 luid = renderNodes.isEmpty()
                           ? 0
                           : devNumberFromSysfs(card + QStringLiteral("/device/drm/") +
                                                renderNodes.first() + QStringLiteral("/dev"));
        if (!luid)
            luid = devNumberFromSysfs(card + QStringLiteral("/dev"));
        bool idOk = false;
        const int id = readSysfs(base + QStringLiteral("/connector_id")).toInt(&idOk);
        found.append({m.captured(1).toInt(), idOk ? id : INT_MAX, m.captured(2), luid});
    }
    std::stable_sort(found.begin(), found.end(), [](const Connector &a, const Connector &b) {
        return a.card != b.card ? a.card < b.card : a.id < b.id;
    });
    QList<GfxOutputInfo> out;
    for (const Connector &c : found)
        out.append({c.name, c.luid});
    return out;
}

QString gfxDriverVersionFromGlVersion(const QString &glVersion)
{
    static const QRegularExpression prefix(
        QStringLiteral("^\\s*\\d+(\\.\\d+)*(\\s*\\([^)]*\\))*\\s*"));
    QString rest = glVersion;
    rest.remove(prefix);
    return rest.trimmed();
}
