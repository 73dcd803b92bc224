#pragma once

#include "media/inputcc.h"
#include "platform/gfx/gfxtypes.h"

#include <QSet>

#include <array>
#include <unordered_map>
#include <vector>

class IFrameSource;
class LayerDraw;
class TitleTextures;
struct StagedTitle;

// One source's textures on the engine device and the statistics of its uploads.
struct SourceTextureEntry {
    quint64 sourceId = 0;
    std::array<GfxTexturePtr, 3> shown;
    std::array<GfxTextureViewPtr, 3> shownViews;
    // Conversion path (4:2:2 frames, corrected inputs): raw frames, and the targets they are
    // converted into.
    std::array<GfxTexturePtr, 3> staging;
    std::array<GfxTextureViewPtr, 3> stagingViews;
    std::array<GfxTextureViewPtr, 3> shownRenderViews;
    GfxTexturePtr intermediate;
    GfxTextureViewPtr intermediateView;
    GfxTextureViewPtr intermediateRenderView;
    int ccRevision = -1;
    bool corrected = false;
    InputCc cc;
    int depth = 0; // 0 no textures yet, 1 still, 3 ring
    int current = 0;
    int width = 0;
    int height = 0;
    bool still = false;
    int format = 0;
    // The source's own size; width and height above are the texture's (smaller for a reduced
    // live preview).
    int sourceWidth = 0;
    int sourceHeight = 0;
    int previewRevision = -1;
    bool reduced = false;
    int lastSeq = -1;
    bool uploaded = false;
    qint64 lastUploadTimeNs = 0;
    int uploads = 0;
    qint64 worstGapMs = 0;
    // Deck render health window.
    int windowNewFrames = 0;
    // Live-input latency window (ms).
    int latencyCount = 0;
    double latencyTotal = 0;
    double latencyMin = -1;
    double latencyMax = 0;
    qint64 latencyWindowStartNs = 0;

    void releaseGpu();

    GfxTextureViewPtr currentView() const;
};

// Gives a decoder texture record its initial values: no source identity and no textures.
void initPreviewState(SourceTextureEntry &e);
// Ties the record to `source`: a record that holds another source's identity is released and
// reset first, so a picture of another file can never show; the same source keeps it. A null
// source changes nothing.
void resetPreviewTarget(SourceTextureEntry &e, const IFrameSource *source);

// Asks the source for its frame at `time` and writes it into the whole of `texture` (default
// usage) through a scratch buffer of the calling thread; pitch and rows follow the pixel format
// (BC1 8 and BC3 16 bytes per block of 4 x 4, else 4 bytes per texel). False without context,
// texture or source, or when the source has no frame. A scratch buffer above 64 MiB is given
// back afterwards.
bool uploadSourceFrame(GfxContext *context, const GfxTexturePtr &texture, IFrameSource *source,
                       double time, int width, int height, int pixelFormat);
// Releases every texture and view of a source's set; it holds nothing until made again.
void releaseGpuSet(SourceTextureEntry &set);

// True for a source that is not live and whose frame duration is not above 0 or whose duration
// is at most 1.5 frame durations.
bool isStillSource(IFrameSource *source);
// True when the texture's alpha is meant to be used: BC3, and RGBA8 of a source with alpha.
bool isLayerAlphaOnly(int pixelFormat, IFrameSource *source);

// The per-source texture cache: each source's frame for a media time goes to the GPU once per
// new frame; stills into one video-memory texture, moving pictures into a ring of three
// CPU-written textures so the one being written is never the one being drawn.
class FrameUpload
{
public:
    // uploadSourceTexture: brings the source's entry up to date for media time t (t < 0: newest).
    // `draw` converts 4:2:2 frames and corrected inputs; without it they are not shown.
    void upload(GfxDevice *device, GfxContext *context, LayerDraw *draw, IFrameSource *source,
                double t);
    const SourceTextureEntry *entry(IFrameSource *source) const;
    SourceTextureEntry *entry(IFrameSource *source);
    // Drops the entries of sources not in `used`.
    void collectUnused(const QSet<IFrameSource *> &used);
    // Drops one source's entry (before the source goes back to the pool).
    void drop(IFrameSource *source);
    void clear();
    int size() const { return int(m_entries.size()); }

    // Engine views: pooled live inputs that are not on the full-quality list are uploaded at
    // a reduced size (ViewGeometry::previewTextureSize).
    bool reducePreviews = false;
    // Who uploads, in the input colour-correction log line, and the file whose tag the
    // textures carry in the video-memory ledger.
    const char *uploader = "program";
    const char *ledgerFile = "compositorengine.cpp";

    // Staged titles: each tick every staged title gets its next band of rows (16 MiB of pixels,
    // at least 16 rows) and a finished one moves into the title cache.
    static void uploadStagedTitles(GfxDevice *device, GfxContext *context, TitleTextures &titles);
    // Writes up to `rows` more rows; true when the entry is done (cached, or failed and noted).
    static bool advanceStagedTitle(GfxDevice *device, GfxContext *context, TitleTextures &titles,
                                   const QByteArray &key, StagedTitle &entry, int rows);
    // Completes a staged title at once (its first draw needs it); true when it is then cached.
    static bool finishStagedTitle(GfxDevice *device, GfxContext *context, TitleTextures &titles,
                                  const QByteArray &key);
    // Rows of a staged title written per tick for an image of this many bytes per line.
    static int stagedTitleRowsPerTick(qsizetype bytesPerLine);

    // This tick's ring uploads (reset by the render thread every tick).
    qint64 tickUploadUs = 0;
    int tickUploads = 0;

private:
    bool makeTextures(GfxDevice *device, SourceTextureEntry &e, IFrameSource *source, int w, int h,
                      int format);
    bool makeConversionTextures(GfxDevice *device, SourceTextureEntry &e, int w, int h, int format);

    std::unordered_map<IFrameSource *, SourceTextureEntry> m_entries;
};
