#pragma once

#include "platform/gfx/gfxtypes.h"
#include "text/textstyle.h"
#include "text/titleatlas.h"
#include "text/titlefailures.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

class GfxContext;
class LayerDraw;
class TitleRenderJobs;
struct LayerState;
struct TitleImage;

// A title's picture on the engine device. Glyph sheets keep their glyph list and numbers with an
// 8-bit stand-in of the sheet's size in place of its pixels, which stay only on the GPU.
struct TitleTextureEntry {
    GfxTexturePtr texture;
    GfxTextureViewPtr view;
    QRectF rect; // whole image: canvas pixels relative to the title's anchor
    bool isSheet = false;
    TitleAtlas sheet;
};

// A finished title whose texture exists without its pixels yet: the frame upload fills it in
// bands of rows over the following ticks.
struct StagedTitle {
    GfxTexturePtr texture;
    QImage image;
    int rowsDone = 0;
    bool isSheet = false;
    TitleAtlas sheet; // glyph list and numbers; its raster is the image above
    QRectF rect;
};

// The compositor's title textures: a cache keyed by render key, the titles staged ahead of their
// first draw and the record of titles that could not be drawn. Render thread only.
class TitleTextures
{
public:
    using Clock = std::function<qint64()>; // milliseconds

    struct Setup {
        Clock clock;                     // the wall clock when empty
        TitleRenderJobs *jobs = nullptr; // the process's table when null
        // How long a first draw waits for its title's background render before the tick goes
        // on without it; below 0 waits until it ends (bakes: every frame shows its titles).
        int firstDrawWaitMs = 20;
    };

    TitleTextures();
    explicit TitleTextures(Setup setup);
    ~TitleTextures();
    TitleTextures(const TitleTextures &) = delete;
    TitleTextures &operator=(const TitleTextures &) = delete;

    void setFirstDrawWaitMs(int ms) { m_setup.firstDrawWaitMs = ms; }

    // Makes sure the cache holds the title's whole image (or glyph sheet) for this canvas:
    // completes a staged one or takes a finished background render. A title without one is
    // queued on the background worker and waited for briefly; a long one is drawn from the
    // tick its picture is ready, so no title stalls the caller's thread for long. A render that
    // ends without a picture is a failure: it warns once and is not tried again for 2 s.
    void ensureTitleTexture(GfxDevice *device, GfxContext *context, const TextStyle &title,
                            int width, int height);
    void ensureAnimatedTitleTexture(GfxDevice *device, GfxContext *context, const TextStyle &title,
                                    int width, int height);

    // Draws the titles in list order onto `target` (a straight-alpha buffer) with the normal
    // blend; the viewport stays the caller's. Deck layers and route jobs both call it.
    void drawLayerTexts(GfxDevice *device, GfxContext *context, LayerDraw &draw,
                        const QList<TextStyle> &titles, const GfxTextureViewPtr &target, int width,
                        int height);

    // Prepares the prefetch titles of every layer: a finished background render is staged, a
    // title without one is queued on the background worker.
    void prefetchDeckTitles(GfxDevice *device, const QList<LayerState> &layers, int width,
                            int height);

    // Creates the texture of a finished title without its pixels and stages it; nothing for an
    // empty image or a key already staged.
    void stageTitleTexture(GfxDevice *device, const QByteArray &key, bool isSheet,
                           const TitleAtlas &sheet, const TitleImage &image);

    // Keeps only the cache entries some listed title (by style key) still uses.
    void collectUnused(const QList<QString> &styleKeys);
    // The style keys of every title of the layers, draw and prefetch lists.
    static void appendStyleKeys(const QList<LayerState> &layers, QList<QString> &keys);

    // Every texture, staged title and failure goes (the engine session ends).
    void clear();

    const TitleTextureEntry *entry(const QByteArray &key) const;
    bool isStaged(const QByteArray &key) const { return m_staged.contains(key); }
    int cachedCount() const { return int(m_cache.size()); }
    int stagedCount() const { return int(m_staged.size()); }
    QList<QByteArray> cachedKeys() const { return m_cache.keys(); }

    // The frame upload's side: the staged table, the cache it fills and failures it reports.
    QHash<QByteArray, StagedTitle> &staged() { return m_staged; }
    void store(const QByteArray &key, TitleTextureEntry entry);
    void noteFailure(const QByteArray &key, const TextStyle &title);

    // Titles that route jobs drew this tick; they keep their textures through the next
    // collection, which empties the list.
    QList<QString> routeJobTitleKeys;

private:
    void ensure(GfxDevice *device, GfxContext *context, const TextStyle &title, int width,
                int height, bool sheet);
    void drawWholeImage(GfxContext *context, LayerDraw &draw, const TextStyle &title, int width,
                        int height, float aspect);
    void drawSheet(GfxContext *context, LayerDraw &draw, const TextStyle &title, int width,
                   int height, float aspect);
    TitleRenderJobs &jobs() const;

    Setup m_setup;
    QHash<QByteArray, TitleTextureEntry> m_cache;
    QHash<QByteArray, StagedTitle> m_staged;
    TitleFailures m_failures;
};

// A title texture of the image's size in 8-bit RGBA, booked in the video-memory ledger, with the
// image's pixels or (null image data) none yet.
GfxTexturePtr createTitleTexture(GfxDevice *device, const QImage &image, bool withPixels);
