#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <memory>

// One EGL display with the root context of one share group. Every device of a display shares
// the root, so textures, buffers, samplers, programs and fence syncs made on one of them are
// valid on all of them; devices of different displays share nothing (an EGL context cannot share
// with a context of another display: EGL_BAD_CONTEXT), which is what "another adapter" means to
// the rest of the program.
//
// The process display is surfaceless for headless runs (self-tests, benchmarks, unit tests) or,
// in the interactive run, Qt's EGL display with Qt's global share context as the root, so Qt
// Quick can show our textures. Further displays sit on an EGL device (EGL_PLATFORM_DEVICE_EXT).
class GfxDisplay : public std::enable_shared_from_this<GfxDisplay>
{
public:
    enum class Kind { Surfaceless, EglDevice, Adopted };

    // The process display: the adopted one when adoptQtDisplay() ran first, else a surfaceless
    // display made on first use. Null, after a critical log line, when EGL cannot give one.
    static GfxDisplayPtr instance();

    // For the interactive run, before any device exists: Qt's EGL display (EGLDisplay) and Qt's
    // global share context (EGLContext) become the process display and its root. False with a
    // reason when the process display already exists or the handles are unusable.
    static bool adoptQtDisplay(void *eglDisplay, void *eglShareContext, QString *error = nullptr);

    // A new, separate share group on an EGL device (EGLDeviceEXT; null = the device behind the
    // process display). Its devices report a LUID of their own (see luid()), so the rest of the
    // program treats them as another video card; used by the copy-bridge tests.
    static GfxDisplayPtr openSeparate(void *eglDevice, QString *error = nullptr);

    // The display for an EGL device: the process display when it sits on that device, else one
    // display per device, made on first use and kept for the run.
    static GfxDisplayPtr forEglDevice(void *eglDevice, QString *error = nullptr);

    ~GfxDisplay();
    GfxDisplay(const GfxDisplay &) = delete;
    GfxDisplay &operator=(const GfxDisplay &) = delete;

    Kind kind() const { return m_kind; }
    void *eglDisplay() const { return m_display; }
    void *rootContext() const { return m_root; }
    // The EGLDeviceEXT behind the display; null when EGL does not say.
    void *eglDevice() const { return m_device; }

    // The adapter LUID its devices report: the LUID of the adapter behind eglDevice(), from the
    // adapter list (gfxListAdapters). A display made by openSeparate() is another share group
    // even on the same card, so it reports that LUID with its ordinal (1, 2, ...) in the top 8
    // bits: to the program it is another card. 0 when the adapter is not in the list.
    quint64 luid() const;
    // 0 for the process display and per-device displays, 1.. for separate ones.
    int ordinal() const { return m_ordinal; }

    bool hasExtension(const char *name) const;
    static bool hasClientExtension(const char *name);
    // Whether the contexts of this share group report GPU resets (EGL robustness with
    // lose-context-on-reset). A share group must agree on it, so it is decided for the root.
    bool resetNotification() const { return m_resetNotification; }
    QString eglVendor() const;
    QString eglVersion() const;

    // Creates a context of this share group: GL 4.5 core, configless, no surface. Null with a
    // reason on failure. The caller destroys it with destroyContext().
    void *createContext(bool debug, QString *error);
    void destroyContext(void *context);

    // GL objects that live in the share group are deleted with a context of the group current.
    // A release on a thread without one (or while another display's context is current) is
    // queued and done by the next collectGarbage(), which devices call from their own threads.
    enum class GlObject { Texture, Buffer, Sampler, Program, Shader, Sync };
    void releaseGlObject(GlObject kind, quintptr name);
    void collectGarbage();
    // True when the calling thread has one of this group's contexts current.
    bool isGroupContextCurrent() const;
    int pendingGarbage() const;

private:
    // Only the factories make these; the key is private, the constructor public for make_shared.
    struct MadeHere {
        explicit MadeHere() = default;
    };

public:
    explicit GfxDisplay(MadeHere) {}

private:
    static GfxDisplayPtr makeSurfaceless(QString *error);
    static GfxDisplayPtr makeOnDevice(void *eglDevice, int ordinal, QString *error);
    bool makeRoot(QString *error);
    void deleteNow(GlObject kind, quintptr name);
    void drainWithRoot();

    Kind m_kind = Kind::Surfaceless;
    void *m_display = nullptr;
    void *m_root = nullptr;
    void *m_device = nullptr;
    int m_ordinal = 0;
    bool m_resetNotification = false;
    QByteArray m_extensions;

    mutable QMutex m_mutex; // guards the two members below
    QSet<void *> m_contexts;
    QList<std::pair<GlObject, quintptr>> m_garbage;

    mutable QMutex m_luidMutex;
    mutable bool m_luidKnown = false;
    mutable quint64 m_luid = 0;
};
