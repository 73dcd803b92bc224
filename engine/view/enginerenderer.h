#pragma once

#include "engine/rendersession.h"
#include "engine/viewdeck.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>

// The renderer of one engine view. It lives on Qt's render thread and draws with a device of
// its own in Qt's share group into its own RGBA8 target, which Qt Quick shows. The device's
// context is current only while the renderer works (the caller's context is put back), and
// the two sides meet through fences: Qt's queue waits for the finished frame before it samples
// it, and the next frame's first write waits for Qt's draws of the previous one.
//
// It draws one of three things: a published shared-texture slot (sampling), a whole deck of
// layers with the compositor's layer pass (layers), or one source fitted into the view.
class EngineRenderer
{
public:
    // What the synchronize step takes from the item.
    struct Sync {
        ViewDeck::Input deck;
        float phase = 0.0f;
        QByteArray produceName;
        QByteArray sampleName;
        float compWidth = 1920.0f;
        float compHeight = 1080.0f;
        int routeFit = 0;
        QSize targetSize; // pixels of the view's colour buffer
        // Qt Quick draws with OpenGL, so a texture of Qt's share group can be shown.
        bool openGlWindow = false;
        bool pixelRequest = false;
        double pixelU = 0.0;
        double pixelV = 0.0;
    };

    EngineRenderer();
    ~EngineRenderer();
    EngineRenderer(const EngineRenderer &) = delete;
    EngineRenderer &operator=(const EngineRenderer &) = delete;

    // Answers, called on the render thread (the item queues them to its own thread).
    std::function<void(const QString &hex)> pixelPicked;
    std::function<void(int fps)> fpsMeasured;

    // Takes the item's state; makes the device and the colour target when needed. The caller
    // blocks the item's thread meanwhile.
    void synchronize(const Sync &sync);
    // One frame into the colour target, then the fence Qt waits on. False when nothing was
    // drawn (no device or target).
    bool render();

    // The colour target: GL texture name (0 without one), its size, and a number that changes
    // whenever a new texture replaces it.
    quint32 textureName() const;
    QSize textureSize() const;
    quint64 textureGeneration() const { return m_textureGeneration; }

    // Called with Qt's context current on the render thread: make its queue wait for the last
    // finished frame before sampling it, and mark where its draws of the previous frame ended.
    void waitForFrameOnCurrentContext();
    void markSampledOnCurrentContext();

    const ViewDeck &deck() const { return m_deck; }

private:
    bool ensureDevice();
    bool ensureTarget(const QSize &size);
    bool ensureResources();
    void uploadSources();
    void drawSampled();
    void drawLayers();
    void drawOneSource();
    void produce();
    QString pickPixel();
    void recordFrameStats();

    RenderSession m_session;
    ViewDeck m_deck;
    Sync m_sync;
    DeckTarget m_target;
    quint64 m_textureGeneration = 0;
    QList<LayerState> m_drawLayers; // the deck's layers placed in target pixels
    bool m_resourcesReady = false;
    bool m_resourcesWarned = false;
    bool m_deviceWarned = false;

    GfxFencePtr m_frameDone; // signalled by this device after a frame
    quint64 m_frameValue = 0;
    GfxFencePtr m_sampled; // signalled on Qt's context after it queued its draws
    quint64 m_sampledValue = 0;
    quint64 m_sampledWaited = 0;
    GfxTexturePtr m_pickStaging;

    qint64 m_previousRenderNs = 0;
    float m_dt = 0.016f;
    double m_total = 0.0;
    int m_statFrames = 0;
    qint64 m_statStartNs = 0;
    qint64 m_smpLineNs = 0;
    qint64 m_smpDraws = 0;
    qint64 m_smpPublishes = 0;
    quint64 m_smpLastCount = 0;
};
