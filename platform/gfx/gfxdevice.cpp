#include "platform/gfx/gfxdevice.h"

#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdeviceobjects_p.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxentrypoints_p.h"
#include "platform/gfx/gfxfence.h"
#include "platform/gfx/gfxfencestate_p.h"
#include "platform/gfx/gfxformat.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/gfxswapchain.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtexturestorage_p.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxtimerquery.h"
#include "platform/gfx/gfxvalidation.h"

#include <QSet>

#include <algorithm>

namespace
{

std::atomic<quint64> nextDeviceId{1};
// The device last made current on this thread: the raw pointer for a cheap comparison, the weak
// one so that a device destroyed elsewhere is never handed out.
thread_local GfxDevice *currentDevice = nullptr;
thread_local std::weak_ptr<GfxDevice> currentDeviceRef;

void noteCurrent(GfxDevice *device)
{
    // The address alone could be a new device where a destroyed one lived.
    if (currentDevice == device && (!device || !currentDeviceRef.expired()))
        return;
    currentDevice = device;
    currentDeviceRef = device ? device->weak_from_this() : std::weak_ptr<GfxDevice>();
}

// GL_EXT_texture_filter_anisotropic; core only from GL 4.6.
constexpr GLenum glTextureMaxAnisotropy = 0x84FE;

constexpr GfxFeatureLevel defaultFeatureLevels[] = {
    GfxFeatureLevel::Level11_0, GfxFeatureLevel::Level10_1, GfxFeatureLevel::Level10_0,
    GfxFeatureLevel::Level9_3,  GfxFeatureLevel::Level9_2,  GfxFeatureLevel::Level9_1};

void APIENTRY debugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length,
                           const GLchar *message, const void *user)
{
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION)
        return;
    const auto id = reinterpret_cast<quintptr>(user);
    const QByteArray text(message, length >= 0 ? length : qsizetype(qstrlen(message)));
    if (type == GL_DEBUG_TYPE_ERROR)
        qWarning("[gfx] device #%llu GL error: %s", qulonglong(id), text.constData());
    else
        qInfo("[gfx] device #%llu GL: %s", qulonglong(id), text.constData());
}

GfxResult resetStatusResult(GLenum status)
{
    switch (status) {
    case GL_NO_ERROR:
        return GfxOk;
    case GL_GUILTY_CONTEXT_RESET:
        return GfxErrorDeviceHung;
    case GL_INNOCENT_CONTEXT_RESET:
        return GfxErrorDeviceReset;
    default:
        return GfxErrorDeviceRemoved;
    }
}

GLenum wrapMode(GfxAddressMode mode)
{
    switch (mode) {
    case GfxAddressMode::Wrap:
        return GL_REPEAT;
    case GfxAddressMode::Mirror:
        return GL_MIRRORED_REPEAT;
    case GfxAddressMode::Border:
        return GL_CLAMP_TO_BORDER;
    case GfxAddressMode::Clamp:
        break;
    }
    return GL_CLAMP_TO_EDGE;
}

GLenum minFilter(const GfxSamplerDesc &d)
{
    if (d.minFilter == GfxFilter::Anisotropic)
        return GL_LINEAR_MIPMAP_LINEAR;
    const bool linear = d.minFilter == GfxFilter::Linear;
    const bool mipLinear = d.mipFilter != GfxFilter::Point;
    if (linear)
        return mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    return mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

GfxResult refuse(const char *what, const QString &why, GfxResult code = GfxErrorInvalidArg)
{
    qWarning("[gfx] %s refused: %s", what, qPrintable(why));
    return code;
}

GfxResult glResult()
{
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return GfxOk;
    return error == GL_OUT_OF_MEMORY ? GfxErrorOutOfMemory : GfxErrorFail;
}

} // namespace

GfxDevice::GfxDevice(MadeHere) {}

GfxResult GfxDevice::create(const GfxDisplayPtr &display, GfxDeviceFlags flags,
                            const GfxFeatureLevel *featureLevels, int featureLevelCount,
                            GfxDevicePtr *outDevice, GfxFeatureLevel *outFeatureLevel)
{
    if (outDevice)
        outDevice->reset();
    if (!outDevice || !display || featureLevelCount < 0 ||
        (!featureLevels && featureLevelCount > 0))
        return GfxErrorInvalidArg;
    if (!featureLevels) {
        featureLevels = defaultFeatureLevels;
        featureLevelCount = int(std::size(defaultFeatureLevels));
    }
    // GL 4.5 core does everything Direct3D 11.1 asks of a device.
    const GfxFeatureLevel *reached = nullptr;
    for (int i = 0; i < featureLevelCount && !reached; ++i) {
        if (featureLevels[i] <= GfxFeatureLevel::Level11_1)
            reached = &featureLevels[i];
    }
    if (!reached)
        return GfxErrorUnsupported;

    auto device = std::make_shared<GfxDevice>(MadeHere());
    device->m_display = display;
    device->m_flags = flags;
    device->m_featureLevel = *reached;
    device->m_id = nextDeviceId.fetch_add(1);
    QString error;
    if (!device->initialise(&error)) {
        qWarning("[gfx] no GL device on the display: %s", qPrintable(error));
        return GfxErrorFail;
    }
    *outDevice = std::move(device);
    if (outFeatureLevel)
        *outFeatureLevel = *reached;
    return GfxOk;
}

bool GfxDevice::initialise(QString *error)
{
    m_eglContext = m_display->createContext(m_flags & GfxDeviceDebug, error);
    if (!m_eglContext)
        return false;
    if (!eglMakeCurrent(m_display->eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext)) {
        *error = QStringLiteral("eglMakeCurrent failed (EGL error 0x%1)")
                     .arg(eglGetError(), 4, 16, QLatin1Char('0'));
        m_display->destroyContext(m_eglContext);
        m_eglContext = nullptr;
        return false;
    }
    m_owner.store(std::this_thread::get_id());
    noteCurrent(this);

    // Direct3D's conventions: normalised y = +1 is memory row 0, depth runs 0..1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // sRGB render targets encode on write, as Direct3D's sRGB views do.
    glEnable(GL_FRAMEBUFFER_SRGB);
    if (m_flags & GfxDeviceDebug) {
        glEnable(GL_DEBUG_OUTPUT);
        glDebugMessageCallback(debugMessage, reinterpret_cast<const void *>(quintptr(m_id)));
    }
    m_objects = std::make_unique<GfxDeviceObjects>();
    fillCapabilities();
    m_context = std::make_unique<GfxContext>(this);
    return true;
}

void GfxDevice::fillCapabilities()
{
    GfxCapabilities &c = m_caps;
    c.renderer = QString::fromLatin1(reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    c.vendor = QString::fromLatin1(reinterpret_cast<const char *>(glGetString(GL_VENDOR)));
    c.version = QString::fromLatin1(reinterpret_cast<const char *>(glGetString(GL_VERSION)));
    QSet<QByteArray> extensions;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        extensions.insert(reinterpret_cast<const char *>(glGetStringi(GL_EXTENSIONS, GLuint(i))));

    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const bool gl43 = major > 4 || (major == 4 && minor >= 3);
    c.computeShaders = gl43 || extensions.contains("GL_ARB_compute_shader");
    c.copyImage = gl43 || extensions.contains("GL_ARB_copy_image");
    c.debugOutput = gl43 || extensions.contains("GL_KHR_debug");
    c.s3tc = extensions.contains("GL_EXT_texture_compression_s3tc");
    c.rgtc = true; // core since GL 3.0
    c.bptc = major > 4 || (major == 4 && minor >= 2) ||
             extensions.contains("GL_ARB_texture_compression_bptc");
    c.sparseTextures = extensions.contains("GL_ARB_sparse_texture") &&
                       gfxEntryPoints().glTexPageCommitment != nullptr;
    c.memoryObjectFd = extensions.contains("GL_EXT_memory_object_fd");

    GLint strategy = 0;
    glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
    c.robustness =
        m_display->resetNotification() && strategy == GL_LOSE_CONTEXT_ON_RESET &&
        (extensions.contains("GL_KHR_robustness") || extensions.contains("GL_ARB_robustness") ||
         major >= 5 || (major == 4 && minor >= 5));

    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    if (formats > 0) {
        QList<GLint> list(formats);
        glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, list.data());
        for (GLint f : list)
            c.programBinaryFormats.append(f);
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &c.maxTextureSize);
    glGetIntegerv(GL_MAX_SAMPLES, &c.maxSamples);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &c.maxTextureUnits);
    glGetIntegerv(GL_MAX_IMAGE_UNITS, &c.maxImageUnits);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &c.max3DTextureSize);
    GLint timerBits = 0;
    glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &timerBits);
    c.timerQueries = timerBits > 0;

    // A 10-bit target counts when the driver completes a framebuffer on it.
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGB10_A2, 4, 4);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    c.tenBitRenderTargets =
        glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);

    const EGLint tenBits[] = {EGL_RED_SIZE,
                              10,
                              EGL_GREEN_SIZE,
                              10,
                              EGL_BLUE_SIZE,
                              10,
                              EGL_SURFACE_TYPE,
                              EGL_WINDOW_BIT,
                              EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_BIT,
                              EGL_NONE};
    EGLint configs = 0;
    c.tenBitWindowSurfaces =
        eglChooseConfig(m_display->eglDisplay(), tenBits, nullptr, 0, &configs) && configs > 0;
    while (glGetError() != GL_NO_ERROR) {
    }
}

GfxDevice::~GfxDevice()
{
    const std::thread::id owner = m_owner.load();
    bool current = false;
    if (owner == std::this_thread::get_id() || owner == std::thread::id()) {
        eglBindAPI(EGL_OPENGL_API);
        current =
            eglMakeCurrent(m_display->eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext);
    } else {
        GfxValidation::fail(QStringLiteral("device #%1 destroyed on a thread that does not own it; "
                                           "its context goes when its owner releases it")
                                .arg(m_id));
    }
    // Bound resources are released first, while the context can still delete them.
    dropDeferred();
    m_context.reset();
    if (!current && m_objects)
        m_objects->abandon();
    m_objects.reset();
    if (current)
        m_display->collectGarbage();
    m_display->destroyContext(m_eglContext);
    if (currentDevice == this)
        noteCurrent(nullptr);
}

quint64 GfxDevice::adapterLuid() const
{
    return m_display->luid();
}

bool GfxDevice::isOwnedByCurrentThread() const
{
    return m_owner.load() == std::this_thread::get_id();
}

GfxDevicePtr GfxDevice::currentOnThisThread()
{
    return currentDeviceRef.lock();
}

GfxResult GfxDevice::begin(const char *what)
{
    if (!isOwnedByCurrentThread()) {
        GfxValidation::fail(QStringLiteral("device #%1: %2 called on a thread that does not own it")
                                .arg(m_id)
                                .arg(QLatin1String(what)));
        return GfxErrorInvalidCall;
    }
    if (m_hasDeferred.load(std::memory_order_acquire))
        dropDeferred();
    if (const GfxResult lost = m_lostReason.load(); lost != GfxOk)
        return lost;
    if (eglGetCurrentContext() != m_eglContext) {
        eglBindAPI(EGL_OPENGL_API);
        if (!eglMakeCurrent(m_display->eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext))
            return noteLost(GfxErrorDeviceRemoved);
    }
    noteCurrent(this);
    return GfxOk;
}

bool GfxDevice::makeCurrent()
{
    const GfxResult r = begin("makeCurrent");
    return r == GfxOk || (r != GfxErrorInvalidCall && eglGetCurrentContext() == m_eglContext);
}

void GfxDevice::detachFromThread()
{
    if (!isOwnedByCurrentThread()) {
        GfxValidation::fail(
            QStringLiteral("device #%1: detached from a thread that does not own it").arg(m_id));
        return;
    }
    if (eglGetCurrentContext() == m_eglContext) {
        glFlush();
        eglMakeCurrent(m_display->eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (currentDevice == this)
        noteCurrent(nullptr);
    m_owner.store(std::thread::id());
}

bool GfxDevice::attachToCurrentThread()
{
    std::thread::id expected;
    if (!m_owner.compare_exchange_strong(expected, std::this_thread::get_id()) &&
        expected != std::this_thread::get_id()) {
        GfxValidation::fail(
            QStringLiteral("device #%1: attached while another thread owns it").arg(m_id));
        return false;
    }
    return makeCurrent();
}

GfxResult GfxDevice::noteLost(GfxResult reason)
{
    GfxResult expected = GfxOk;
    if (m_lostReason.compare_exchange_strong(expected, reason))
        qWarning("[gfx] device #%llu was lost: %s", qulonglong(m_id), gfxResultName(reason));
    return m_lostReason.load();
}

void GfxDevice::deferRelease(std::shared_ptr<void> objects)
{
    QMutexLocker lock(&m_deferredMutex);
    m_deferred.push_back(std::move(objects));
    m_hasDeferred.store(true, std::memory_order_release);
}

void GfxDevice::dropDeferred()
{
    std::vector<std::shared_ptr<void>> objects;
    {
        QMutexLocker lock(&m_deferredMutex);
        objects.swap(m_deferred);
        m_hasDeferred.store(false, std::memory_order_relaxed);
    }
    // Released here, outside the lock; each makes its own context current as it needs.
    objects.clear();
}

GfxResult GfxDevice::removedReason()
{
    if (const GfxResult lost = m_lostReason.load(); lost != GfxOk)
        return lost;
    if (!m_caps.robustness || begin("removedReason") != GfxOk)
        return m_lostReason.load();
    const GfxResult status = resetStatusResult(glGetGraphicsResetStatus());
    return status == GfxOk ? GfxOk : noteLost(status);
}

void GfxDevice::markLostForTest(GfxResult reason)
{
    noteLost(gfxFailed(reason) ? reason : GfxErrorDeviceRemoved);
}

GfxResult GfxDevice::createTexture2D(const GfxTextureDesc &desc,
                                     const GfxSubresourceData *initialData,
                                     GfxTexturePtr *outTexture)
{
    if (outTexture)
        outTexture->reset();
    if (!outTexture)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("createTexture2D"); r != GfxOk)
        return r;
    if (const QString problem = gfxTextureDescProblem(desc); !problem.isEmpty())
        return refuse("createTexture2D", problem);
    if (desc.depth != 1)
        return refuse("createTexture2D",
                      QStringLiteral("depth %1: a 2D texture has depth 1").arg(desc.depth));
    if ((desc.miscFlags & GfxMiscTiled) && !m_caps.sparseTextures)
        return refuse("createTexture2D",
                      QStringLiteral("tiled textures need sparse textures, which this device "
                                     "does not offer"),
                      GfxErrorUnsupported);
    if ((desc.miscFlags & GfxMiscTiled) &&
        (desc.usage != GfxUsage::Default || initialData || desc.sampleDesc.count > 1 ||
         (desc.miscFlags & (GfxMiscShared | GfxMiscSharedNtHandle))))
        return refuse("createTexture2D",
                      QStringLiteral("a tiled texture has default usage, one sample, no contents "
                                     "and no sharing"));
    const GfxFormatInfo *info = gfxFormatInfo(desc.format);
    if (desc.width > m_caps.maxTextureSize || desc.height > m_caps.maxTextureSize)
        return refuse("createTexture2D", QStringLiteral("%1x%2 is above this device's %3")
                                             .arg(desc.width)
                                             .arg(desc.height)
                                             .arg(m_caps.maxTextureSize));
    if (desc.sampleDesc.count > m_caps.maxSamples)
        return refuse("createTexture2D",
                      QStringLiteral("%1 samples (at most %2)")
                          .arg(desc.sampleDesc.count)
                          .arg(m_caps.maxSamples),
                      GfxErrorUnsupported);
    const GfxFormat f = desc.format;
    const bool bc13 = f == GfxFormat::BC1Unorm || f == GfxFormat::BC1UnormSrgb ||
                      f == GfxFormat::BC3Unorm || f == GfxFormat::BC3UnormSrgb;
    const bool bc45 = f == GfxFormat::BC4Unorm || f == GfxFormat::BC5Unorm;
    if ((bc13 && !m_caps.s3tc) || (bc45 && !m_caps.rgtc) ||
        (f == GfxFormat::BC7Unorm && !m_caps.bptc))
        return refuse("createTexture2D",
                      QStringLiteral("%1 is not offered by this device").arg(info->name),
                      GfxErrorUnsupported);
    if (desc.usage == GfxUsage::Immutable && !initialData)
        return refuse("createTexture2D", QStringLiteral("an immutable texture needs its contents"));
    if (initialData && desc.sampleDesc.count > 1)
        return refuse("createTexture2D",
                      QStringLiteral("a multisampled texture cannot start with contents"));

    GfxTextureDesc resolved = desc;
    resolved.mipLevels = gfxResolvedMipLevels(desc);
    std::shared_ptr<GfxTextureStorage> storage;
    const GfxResult r = GfxTextureStorage::create(m_display, resolved, initialData, &storage);
    if (gfxFailed(r))
        return r;
    *outTexture = std::make_shared<GfxTexture>(std::move(storage), shared_from_this(), false);
    return GfxOk;
}

GfxResult GfxDevice::createTexture3D(const GfxTextureDesc &desc,
                                     const GfxSubresourceData *initialData,
                                     GfxTexturePtr *outTexture)
{
    if (outTexture)
        outTexture->reset();
    if (!outTexture)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("createTexture3D"); r != GfxOk)
        return r;
    if (const QString problem = gfxTextureDescProblem(desc); !problem.isEmpty())
        return refuse("createTexture3D", problem);
    const GfxFormatInfo *info = gfxFormatInfo(desc.format);
    const int largest = std::max({desc.width, desc.height, desc.depth});
    if (largest > m_caps.max3DTextureSize)
        return refuse("createTexture3D", QStringLiteral("%1x%2x%3 is above this device's %4")
                                             .arg(desc.width)
                                             .arg(desc.height)
                                             .arg(desc.depth)
                                             .arg(m_caps.max3DTextureSize));
    if (desc.arraySize != 1 || desc.sampleDesc.count != 1 || desc.mipLevels != 1 ||
        info->compressed)
        return refuse("createTexture3D", QStringLiteral("a 3D texture has one slice, one sample, "
                                                        "one mip level and a plain format"));
    if (desc.usage != GfxUsage::Default && desc.usage != GfxUsage::Immutable)
        return refuse("createTexture3D",
                      QStringLiteral("a 3D texture has default or immutable usage"));
    if (desc.bindFlags & ~GfxBindFlags(GfxBindShaderResource))
        return refuse("createTexture3D", QStringLiteral("a 3D texture is only sampled"));
    if (desc.miscFlags)
        return refuse("createTexture3D", QStringLiteral("a 3D texture takes no misc flags"));
    if (desc.usage == GfxUsage::Immutable && (!initialData || !initialData->data))
        return refuse("createTexture3D", QStringLiteral("an immutable texture needs its contents"));
    std::shared_ptr<GfxTextureStorage> storage;
    const GfxResult r = GfxTextureStorage::create(m_display, desc, initialData, &storage);
    if (gfxFailed(r))
        return r;
    *outTexture = std::make_shared<GfxTexture>(std::move(storage), shared_from_this(), false);
    return GfxOk;
}

bool GfxDevice::sparsePageSize(GfxFormat format, int *pageWidth, int *pageHeight)
{
    if (pageWidth)
        *pageWidth = 0;
    if (pageHeight)
        *pageHeight = 0;
    const GfxFormatInfo *info = gfxFormatInfo(format);
    if (!m_caps.sparseTextures || !info || begin("sparsePageSize") != GfxOk)
        return false;
    GLint sizes = 0;
    glGetInternalformativ(GL_TEXTURE_2D, info->glInternalFormat, GL_NUM_VIRTUAL_PAGE_SIZES_ARB, 1,
                          &sizes);
    if (sizes < 1)
        return false;
    GLint x = 0;
    GLint y = 0;
    glGetInternalformativ(GL_TEXTURE_2D, info->glInternalFormat, GL_VIRTUAL_PAGE_SIZE_X_ARB, 1, &x);
    glGetInternalformativ(GL_TEXTURE_2D, info->glInternalFormat, GL_VIRTUAL_PAGE_SIZE_Y_ARB, 1, &y);
    if (x < 1 || y < 1)
        return false;
    if (pageWidth)
        *pageWidth = x;
    if (pageHeight)
        *pageHeight = y;
    return true;
}

GfxResult GfxDevice::createTimerQuery(GfxTimerQueryPtr *outQuery)
{
    if (outQuery)
        outQuery->reset();
    if (!outQuery)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("createTimerQuery"); r != GfxOk)
        return r;
    if (!m_caps.timerQueries)
        return refuse("createTimerQuery", QStringLiteral("this device has no timer queries"),
                      GfxErrorUnsupported);
    GLuint names[2] = {};
    glCreateQueries(GL_TIMESTAMP, 2, names);
    if (const GfxResult r = glResult(); gfxFailed(r) || !names[0] || !names[1]) {
        glDeleteQueries(2, names);
        return gfxFailed(r) ? r : GfxErrorFail;
    }
    *outQuery = std::make_shared<GfxTimerQuery>(names[0], names[1], shared_from_this());
    return GfxOk;
}

GfxResult GfxDevice::createBuffer(const GfxBufferDesc &desc, const GfxSubresourceData *initialData,
                                  GfxBufferPtr *outBuffer)
{
    if (outBuffer)
        outBuffer->reset();
    if (!outBuffer)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("createBuffer"); r != GfxOk)
        return r;
    if (const QString problem = gfxBufferDescProblem(desc); !problem.isEmpty())
        return refuse("createBuffer", problem);
    if (desc.usage == GfxUsage::Immutable && (!initialData || !initialData->data))
        return refuse("createBuffer", QStringLiteral("an immutable buffer needs its contents"));
    const bool appendCounter = desc.miscFlags & GfxMiscBufferAppendCounter;
    if (appendCounter &&
        (!(desc.miscFlags & GfxMiscBufferStructured) ||
         !(desc.bindFlags & GfxBindUnorderedAccess) || desc.usage != GfxUsage::Default))
        return refuse("createBuffer", QStringLiteral("an append counter belongs to a structured "
                                                     "default-usage buffer with unordered access"));
    while (glGetError() != GL_NO_ERROR) {
    }
    const void *data = initialData ? initialData->data : nullptr;
    GLuint name = 0;
    glCreateBuffers(1, &name);
    switch (desc.usage) {
    case GfxUsage::Default:
        glNamedBufferStorage(name, desc.byteWidth, data, GL_DYNAMIC_STORAGE_BIT);
        break;
    case GfxUsage::Immutable:
        glNamedBufferStorage(name, desc.byteWidth, data, 0);
        break;
    case GfxUsage::Dynamic:
        // Mutable storage, so a write-discard map can hand out fresh memory.
        glNamedBufferData(name, desc.byteWidth, data, GL_DYNAMIC_DRAW);
        break;
    case GfxUsage::Staging: {
        GLbitfield flags = GL_DYNAMIC_STORAGE_BIT | GL_CLIENT_STORAGE_BIT;
        if (desc.cpuAccessFlags & GfxCpuAccessRead)
            flags |= GL_MAP_READ_BIT;
        if (desc.cpuAccessFlags & GfxCpuAccessWrite)
            flags |= GL_MAP_WRITE_BIT;
        glNamedBufferStorage(name, desc.byteWidth, data, flags);
        break;
    }
    }
    GLuint counter = 0;
    if (appendCounter) {
        const GLuint zero = 0;
        glCreateBuffers(1, &counter);
        glNamedBufferStorage(counter, sizeof zero, &zero, GL_DYNAMIC_STORAGE_BIT);
    }
    if (const GfxResult r = glResult(); gfxFailed(r)) {
        glDeleteBuffers(1, &name);
        if (counter)
            glDeleteBuffers(1, &counter);
        return r;
    }
    *outBuffer = std::make_shared<GfxBuffer>(desc, name, shared_from_this(), counter);
    return GfxOk;
}

GfxResult GfxDevice::createShaderResourceView(const GfxTexturePtr &texture,
                                              GfxTextureViewPtr *outView, int mostDetailedMip,
                                              int mipLevels)
{
    if (outView)
        outView->reset();
    if (!outView || !texture)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("createShaderResourceView"); r != GfxOk)
        return r;
    if (texture->display() != m_display)
        return refuse("createShaderResourceView",
                      QStringLiteral("the texture belongs to another display"));
    if (!(texture->desc().bindFlags & GfxBindShaderResource))
        return refuse("createShaderResourceView",
                      QStringLiteral("the texture is not bound as a shader resource"));
    const int levels = texture->mipLevels();
    if (mipLevels < 0)
        mipLevels = levels - mostDetailedMip;
    if (mostDetailedMip < 0 || mipLevels < 1 || mostDetailedMip + mipLevels > levels)
        return refuse("createShaderResourceView", QStringLiteral("mips %1..%2 of %3")
                                                      .arg(mostDetailedMip)
                                                      .arg(mostDetailedMip + mipLevels - 1)
                                                      .arg(levels));
    GLuint viewName = 0;
    if (mostDetailedMip != 0 || mipLevels != levels) {
        glGenTextures(1, &viewName);
        glTextureView(viewName, texture->glTarget(), texture->glName(), texture->glInternalFormat(),
                      GLuint(mostDetailedMip), GLuint(mipLevels), 0, GLuint(texture->arraySize()));
        if (const GfxResult r = glResult(); gfxFailed(r)) {
            glDeleteTextures(1, &viewName);
            return r;
        }
    }
    *outView = std::make_shared<GfxTextureView>(GfxTextureView::Kind::ShaderResource, texture, m_id,
                                                mostDetailedMip, mipLevels, 0, viewName);
    return GfxOk;
}

GfxResult GfxDevice::createRenderTargetView(const GfxTexturePtr &texture,
                                            GfxTextureViewPtr *outView, int mipSlice,
                                            int arraySlice)
{
    if (outView)
        outView->reset();
    if (!outView || !texture)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("createRenderTargetView"); r != GfxOk)
        return r;
    if (texture->display() != m_display)
        return refuse("createRenderTargetView",
                      QStringLiteral("the texture belongs to another display"));
    if (!(texture->desc().bindFlags & GfxBindRenderTarget))
        return refuse("createRenderTargetView",
                      QStringLiteral("the texture is not bound as a render target"));
    if (mipSlice < 0 || mipSlice >= texture->mipLevels() || arraySlice < 0 ||
        arraySlice >= texture->arraySize())
        return refuse("createRenderTargetView",
                      QStringLiteral("mip %1 slice %2").arg(mipSlice).arg(arraySlice));
    *outView = std::make_shared<GfxTextureView>(GfxTextureView::Kind::RenderTarget, texture, m_id,
                                                mipSlice, 1, arraySlice, 0);
    return GfxOk;
}

GfxResult GfxDevice::createUnorderedAccessView(const GfxTexturePtr &texture,
                                               GfxTextureViewPtr *outView, int mipSlice)
{
    if (outView)
        outView->reset();
    if (!outView || !texture)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("createUnorderedAccessView"); r != GfxOk)
        return r;
    if (texture->display() != m_display)
        return refuse("createUnorderedAccessView",
                      QStringLiteral("the texture belongs to another display"));
    if (!(texture->desc().bindFlags & GfxBindUnorderedAccess))
        return refuse("createUnorderedAccessView",
                      QStringLiteral("the texture is not bound for unordered access"));
    if (mipSlice < 0 || mipSlice >= texture->mipLevels())
        return refuse("createUnorderedAccessView", QStringLiteral("mip %1").arg(mipSlice));
    *outView = std::make_shared<GfxTextureView>(GfxTextureView::Kind::UnorderedAccess, texture,
                                                m_id, mipSlice, 1, 0, 0);
    return GfxOk;
}

GfxResult GfxDevice::createSampler(const GfxSamplerDesc &desc, GfxSamplerPtr *outSampler)
{
    if (outSampler)
        outSampler->reset();
    if (!outSampler)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("createSampler"); r != GfxOk)
        return r;
    GLuint name = 0;
    glCreateSamplers(1, &name);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(minFilter(desc)));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER,
                        desc.magFilter == GfxFilter::Point ? GL_NEAREST : GL_LINEAR);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GLint(wrapMode(desc.addressU)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GLint(wrapMode(desc.addressV)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GLint(wrapMode(desc.addressW)));
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc.mipLodBias);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.minLod);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.maxLod);
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, desc.borderColor);
    if (desc.minFilter == GfxFilter::Anisotropic && desc.maxAnisotropy > 1)
        glSamplerParameterf(name, glTextureMaxAnisotropy, float(qMin(desc.maxAnisotropy, 16)));
    while (glGetError() != GL_NO_ERROR) {
    }
    *outSampler = std::make_shared<GfxSampler>(desc, name, m_display);
    return GfxOk;
}

GfxResult GfxDevice::createFence(quint64 initialValue, FenceSharing sharing, GfxFencePtr *outFence)
{
    if (outFence)
        outFence->reset();
    if (!outFence)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("createFence"); r != GfxOk)
        return r;
    auto state =
        std::make_shared<GfxFenceState>(m_display, initialValue, sharing == FenceSharing::Shared);
    *outFence = std::make_shared<GfxFence>(std::move(state), m_id);
    return GfxOk;
}

GfxResult GfxDevice::openSharedTexture(const GfxTexturePtr &shared, GfxTexturePtr *outTexture)
{
    if (outTexture)
        outTexture->reset();
    if (!outTexture || !shared)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("openSharedTexture"); r != GfxOk)
        return r;
    if (shared->display() != m_display)
        return GfxErrorUnsupported; // another adapter: its names mean nothing here
    if (!shared->isShared())
        return GfxErrorInvalidArg;
    *outTexture = std::make_shared<GfxTexture>(shared->storage(), shared_from_this(), true);
    return GfxOk;
}

GfxResult GfxDevice::openSharedFence(const GfxFencePtr &shared, GfxFencePtr *outFence)
{
    if (outFence)
        outFence->reset();
    if (!outFence || !shared)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("openSharedFence"); r != GfxOk)
        return r;
    if (shared->display() != m_display)
        return GfxErrorUnsupported;
    if (!shared->isShared())
        return GfxErrorInvalidArg;
    *outFence = std::make_shared<GfxFence>(shared->state(), m_id);
    return GfxOk;
}

GfxResult GfxDevice::createSwapChain(const GfxSwapChainDesc &desc, GfxSwapChainPtr *outSwapChain,
                                     int *eglError, QString *reason)
{
    if (outSwapChain)
        outSwapChain->reset();
    if (!outSwapChain)
        return GfxErrorInvalidArg;
    if (const GfxResult r = begin("createSwapChain"); r != GfxOk) {
        if (eglError)
            *eglError = r == GfxErrorInvalidCall ? EGL_BAD_ACCESS : EGL_CONTEXT_LOST;
        if (reason)
            *reason = QStringLiteral("the device refused the call (%1)")
                          .arg(QLatin1String(gfxResultName(r)));
        return r;
    }
    return GfxSwapChain::create(shared_from_this(), desc, m_liveSwapChains, outSwapChain, eglError,
                                reason);
}
