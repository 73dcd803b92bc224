#pragma once

#include "engine/effectoprecord.h"
#include "engine/fxconstants.h"
#include "platform/gfx/gfxtypes.h"

#include <QList>
#include <QRect>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <unordered_map>

class FxHistory;
class GfxShader;
struct EffectPair;

// A layer's place on the canvas for the ops that follow the layer (crop, mask, person matte,
// slice echo): 0..1 of the canvas with y downwards, pivot in the same units, rotation in degrees,
// aspect = canvas width / height.
struct LayerRect {
    bool valid = false;
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    float pivotX = 0.5f, pivotY = 0.5f;
    float rotation = 0;
    float aspect = 1;
};

// Extra inputs of one effect pass, bound for that pass only and unbound after it:
// slot 1 the 3D LUT (with its own sampler), 2 the audio texture, 3 the history/matte frame,
// 4 an older history frame. Null entries are left alone.
struct FxPassTextures {
    GfxTextureViewPtr lut;
    GfxSamplerPtr lutSampler;
    GfxTextureViewPtr audio;
    GfxTextureViewPtr hist;
    GfxTextureViewPtr ring;
};

// The runtimes of other subsystems that some ops call (LUT library, ISF shaders, particles,
// person matte). Each entry is empty until its subsystem is there; the op then changes nothing.
struct EffectRuntimeHooks {
    // LUT index -> 3D view (edge length in *size), or null.
    std::function<GfxTextureViewPtr(GfxDevice *, int lutIndex, int *size)> lutTexture;
    std::function<GfxSamplerPtr(GfxDevice *)> lutSampler;
    // Renders ISF shader `shaderId` of `source` into `target`; false when it did not.
    std::function<bool(GfxDevice *, GfxContext *, quint64 key, int shaderId,
                       const GfxTextureViewPtr &source, const GfxTextureViewPtr &target,
                       const GfxShader *vertexShader, const GfxBufferPtr &baseConstants,
                       const GfxSamplerPtr &sampler, int width, int height, double time, double dt,
                       const float *values, int valueCount)>
        isfDraw;
    // Particles, lightning, lattice: draws onto `target`; the record is the op's parameter record
    // (32-bit values, floats and integers as the op lays them out).
    std::function<bool(EffectOpCode code, GfxDevice *, GfxContext *, quint64 key,
                       const GfxTextureViewPtr &source, const GfxTextureViewPtr &target, int width,
                       int height, double dt, double time, const void *record)>
        particleDraw;
    // Person matte of `key`: the matte view of `source` in `region` (x0, y0, x1, y1), its
    // placement in placement[0..10]; null when there is none yet.
    std::function<GfxTextureViewPtr(GfxDevice *, GfxContext *, quint64 key, int mode,
                                    const GfxTextureViewPtr &source, int width, int height,
                                    const float region[4], int inferenceHeight, bool exact,
                                    float placement[11])>
        personMatte;
    // Body tracking of the accessory `layer` (a LayerState, moved in place): the tracker of `key`
    // analyses `canvas` (the tracked layer drawn alone; null when there is none this frame) in
    // `region` (x0, y0, w, h in canvas pixels) and rewrites the accessory's transform. `settings`
    // are the op's a1, a2, a3 and cols 0..4. False when the accessory is not drawn this frame.
    std::function<bool(GfxDevice *, GfxContext *, quint64 key, int ownerRole,
                       const GfxTextureViewPtr &canvas, int canvasWidth, int canvasHeight,
                       const float region[4], int inferenceHeight, bool exact,
                       const float settings[8], double frameTime, int accessoryWidth,
                       int accessoryHeight, void *layer)>
        bodyTrack;
    // The person mattes and trackers of the device current on this thread: one rendered frame
    // has passed (those unused for 250 frames go), and the session ends (all go).
    std::function<void()> visionEndFrame;
    std::function<void()> visionReleaseAll;
    // The status of the newest running person matte of an owner role (1 live, 2 bake, 3 view).
    std::function<QVariantMap(int role)> personMatteStatus;
    // The audio engine's analysis of the audio input (`input`) or the program output: 64
    // spectrum bands and the 512-sample wave ring with its write index. False when no audio
    // engine runs.
    std::function<bool(bool input, float bands[64], float ring[512], int *writeIndex)>
        audioAnalysis;
    // Render-thread housekeeping of those runtimes: idle collection once per rendered tick (each
    // acts at most every 2 s itself) and release at the end of an engine session.
    std::function<void()> isfCollectIdle;
    std::function<void()> particleCollectIdle;
    std::function<void()> isfReleaseAll;
    std::function<void()> particleReleaseAll;
    std::function<void()> lutReleaseAll;
};

// The process-wide hook table; subsystems fill their entries at start-up.
EffectRuntimeHooks &effectRuntimeHooks();

// What runEffectOps needs of the tick and of the layer pass besides the op list. The render
// thread sets time, dt, history and glow once per tick (RenderSession::effects); the deck render
// sets deckWord, bake and the scissor values per deck or layer, and the layer effect pass the
// matte and referenced views (cleared again after the layer's ops ran).
struct EffectOpInputs {
    double time = 0;      // effect time, seconds
    double dt = 0;        // effect time minus the previous tick's
    quint32 deckWord = 0; // deck identity word: the high half of every history key
    FxHistory *history = nullptr;
    EffectPair *glow = nullptr; // the glow pair of the active effect buffer set
    bool scissorOn = false;
    // Pixels. While scissorOn the glow buffers must be clean inside it; they are cleared whole,
    // as the GPU layer clears whole views only.
    QRect scissorClear;
    bool bake = false;
    // Whose person mattes these are: 1 the live compositor, 3 the interface's view (a bake is
    // always 2).
    int visionRole = 1;
    GfxTextureViewPtr matte;      // track matte: the following layer's held copy
    GfxTextureViewPtr referenced; // set matte, displacement map, time displacement
};

// Runs effect ops on a ping-pong pair of buffers, one executor per device.
//
// Usage (render thread, the device's context current):
//   executor.load(device);                       // once per device
//   executor.inputs() = {...};                   // time, deck word, history, glow pair ...
//   executor.runEffectOps(layer.ops, pair.targets, pair.views, &pair.index, w, h, rectOrNull);
//   // pair.views[pair.index] now holds the result.
// The caller has bound the sampler at slot 0 (linear clamp) and the viewport (canvas size); the
// scissor, when set, stays as it is. Afterwards vsmain and the triangle-strip topology are bound,
// blending is off, pixel slots 0..4 are unbound, and b0/b1 hold the executor's own blocks: bind
// the base pipeline again (LayerDraw::bindPipeline) before drawing with LayerDraw.
class EffectExecutor
{
public:
    EffectExecutor();
    ~EffectExecutor();
    EffectExecutor(const EffectExecutor &) = delete;
    EffectExecutor &operator=(const EffectExecutor &) = delete;

    // Compiles psFx and psBlur of the effect text, the base vertex and pixel shaders, and makes
    // the FX and base constant buffers on `device` (its context current on this thread). True
    // when vsmain and the buffers exist (an op whose shader is missing does nothing); true at
    // once after an earlier success.
    bool load(GfxDevice *device);
    bool isLoaded() const { return m_loaded; }
    // Drops every object, the audio texture included (before the device goes).
    void release();

    const GfxShader *psFx() const { return m_fxOverride ? m_fxOverride : m_psFx.get(); }
    const GfxShader *psBlur() const { return m_blurOverride ? m_blurOverride : m_psBlur.get(); }
    // The program a pass of psFx runs for `mode`: made for that mode alone when it compiles,
    // else psFx itself.
    const GfxShader *psFxForMode(int mode);
    // Tests: other pixel shaders in place of psFx and psBlur (not owned; null: the real ones).
    void useShadersForTest(const GfxShader *fx, const GfxShader *blur)
    {
        m_fxOverride = fx;
        m_blurOverride = blur;
    }

    EffectOpInputs &inputs() { return m_inputs; }

    // One full-screen pass: nothing when `shader` is null. Reads targets/views[*index], writes the
    // other buffer with blending off, then *index ^= 1. `cols` (96 floats) fill fxD onwards;
    // null leaves them 0. `extra` binds slots 1..4 for this pass.
    void runFxPass(const GfxShader *shader, const float fxA[4], const float fxB[4],
                   const float fxC[4], const GfxTextureViewPtr targets[2],
                   const GfxTextureViewPtr views[2], int *index, const float *cols = nullptr,
                   const FxPassTextures *extra = nullptr);

    // Executes `ops` in order on the pair; *index names the buffer with the result afterwards.
    // `layerRect` is given when the layer has a crop, mask, personmatte or sliceecho op.
    void runEffectOps(const QList<EffectOpRecord> &ops, const GfxTextureViewPtr targets[2],
                      const GfxTextureViewPtr views[2], int *index, int width, int height,
                      const LayerRect *layerRect);

    // Fills the 512 x 2 float audio texture: row 0 the 64 spectrum bands of `source` (1 the
    // audio input, else the program output), row 1 the last 512 wave samples oldest first.
    // False when the texture cannot be made or no audio engine runs.
    bool updateAudioTexture(int source);
    const GfxTextureViewPtr &audioView() const { return m_audioView; }

    // The runtimes' idle collection (once per rendered tick) and release (session teardown).
    static void collectIdleRuntimes();
    static void releaseRuntimes();
    // Ages the person mattes and body trackers of the current device by one rendered frame.
    static void endVisionFrame();

    // The effect time as the FX block carries it (fxB.z).
    static void fxBFor(int width, int height, double time, float out[4]);

private:
    // One op's buffers, size, FX registers, columns and extra textures, shared by its passes.
    struct OpPass {
        const GfxTextureViewPtr *targets = nullptr;
        const GfxTextureViewPtr *views = nullptr;
        int *index = nullptr;
        int width = 0;
        int height = 0;
        const LayerRect *layerRect = nullptr;
        float fxA[4] = {};
        float fxB[4] = {};
        float fxC[4] = {0.5f, 0.5f, 0.0f, 0.0f};
        float cols[EffectOpRecord::kColCount] = {};
        FxPassTextures extra;
        bool rectValid() const { return layerRect && layerRect->valid; }
    };

    bool writeBuffer(const GfxBufferPtr &buffer, const void *data, int bytes);
    void runOp(const EffectOpRecord &op, const GfxTextureViewPtr targets[2],
               const GfxTextureViewPtr views[2], int *index, int width, int height,
               const LayerRect *layerRect);
    // The ops placed by the layer's rectangle: crop, mask, slice echo.
    void runRectOp(const EffectOpRecord &op, OpPass &p);
    // The ops that read the frame history: trails, echo, posterize time, time displacement.
    void runHistoryOp(const EffectOpRecord &op, OpPass &p);
    // The ops drawn by runtimes outside the executor: LUT, person matte, ISF shaders.
    void runHookOp(const EffectOpRecord &op, OpPass &p);
    void runGlow(const EffectOpRecord &op, const GfxTextureViewPtr targets[2],
                 const GfxTextureViewPtr views[2], int *index, const float fxB[4]);
    void runGenerator(const EffectOpRecord &op, const GfxTextureViewPtr targets[2],
                      const GfxTextureViewPtr views[2], int *index, int width, int height,
                      const float fxB[4]);
    void restorePipeline();
    void bindPassPipeline(const GfxShader *pixel);
    quint64 historyKey(quint32 opKey) const;

    bool m_loaded = false;
    GfxDevice *m_device = nullptr;
    GfxContext *m_context = nullptr;
    std::unique_ptr<GfxShader> m_vsmain;
    std::unique_ptr<GfxShader> m_psmain;
    std::unique_ptr<GfxShader> m_psFx;
    // psFx made for one mode each, on first use (null: that mode's program did not compile).
    std::unordered_map<int, std::unique_ptr<GfxShader>> m_psFxModes;
    std::unique_ptr<GfxShader> m_psBlur;
    const GfxShader *m_fxOverride = nullptr;
    const GfxShader *m_blurOverride = nullptr;
    GfxBufferPtr m_base;     // b0
    GfxBufferPtr m_fx;       // b1
    GfxBufferPtr m_noTint;   // b2 of the glow's psmain draw
    GfxSamplerPtr m_sampler; // slots 2..4
    GfxTexturePtr m_audioTexture;
    GfxTextureViewPtr m_audioView;
    EffectOpInputs m_inputs;
};
