#pragma once

#include "ml/facemodels.h"
#include "ml/posemodels.h"
#include "platform/gfx/gfxtypes.h"

#include <QVariantMap>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class GfxContext;
class GfxDevice;
struct PersonMatteState;

// The newest applied landmarks of a person matte, read by the body tracker.
struct TrackingSnapshot {
    bool poseFound = false;
    std::array<std::array<float, 4>, 33> pose{}; // x, y (0..1 of the analysis image), z, visibility
    bool faceFound = false;
    std::array<std::array<float, 4>, 478> face{}; // x, y (0..1), z (the scale of x), spare
    std::array<float, 16> headTransform{};        // row-major [s R | t; 0 0 0 1]
    int analysisWidth = 0;
    int analysisHeight = 0;
    int lag = -1; // frames between the call and the frame of the result; -1 none yet
    qint64 frameNumber = -1;
};

// The constant block a caller hands to the Person Matte shader: entries 0 to 10 are filled when a
// mask is returned (source rectangle, analysis size, person region, 1.0 for "mask present"),
// 11 to 15 are the caller's.
struct MatteOutput {
    float v[16] = {};
};

// The analysis of one frame, as the worker (fast mode) or the caller (exact mode) runs it: RGB
// pixels of width x height in, pose and face results out; answers the inference time in ms.
using MatteAnalyser = std::function<float(const uint8_t *rgb, int width, int height,
                                          PoseResult *pose, FaceResult *face)>;

// Cuts a performer out of a picture. Once per frame the renderer hands it the layer's texture:
// the source rectangle is scaled on the GPU to the analysis size, read back, and analysed by the
// pose models (and, for body tracking, the face models). Exact mode waits for the frame's own
// analysis; fast mode reads back two frames later without waiting (a ring of three staging
// buffers, a zero-timeout check of each copy) and analyses on a worker thread of its own, so the
// newest finished result may lag a frame or two.
//
// One object per effect instance; it is used by one renderer thread only.
class PersonMatte
{
public:
    PersonMatte();
    ~PersonMatte();
    PersonMatte(const PersonMatte &) = delete;
    PersonMatte &operator=(const PersonMatte &) = delete;

    qint64 lastUse = 0; // the owner's frame counter at its last use
    int ownerRole = 1;  // 1 the live compositor, 2 a render to a file, 3 the interface's view

    qint64 frameCounter() const;
    // Read without locking on the thread that calls startPersonMatte.
    const TrackingSnapshot &snapshot() const;
    // Replaces the model analysis (tests, benchmarks); set before the first call.
    void setAnalyser(MatteAnalyser analyser);
    PersonMatteState &state() { return *m_state; }

private:
    std::unique_ptr<PersonMatteState> m_state;
};

// Stores both modes atomically; the body tracker sets (false, true).
void setTrackingModes(PersonMatte &matte, bool matteEnabled, bool faceTracking);

// One frame: `rect` is (umin, vmin, umax, vmax) of the source in texture coordinates. Returns the
// 256 x 256 mask view (R32 float, the person probability) and fills `out` when a person is found;
// otherwise null with `out` zero.
GfxTextureViewPtr startPersonMatte(PersonMatte &matte, GfxDevice *device, GfxContext *context,
                                   const GfxTextureViewPtr &source, int sourceWidth,
                                   int sourceHeight, const float rect[4], int askedHeight,
                                   bool exact, MatteOutput *out);

// The status of the newest running matte of an owner role ("active", "count"; "found", "lag",
// "stepMs", "inferMs", "w", "h", "exact" when active).
QVariantMap personMatteStatus(int role);

// The analysis size of a rectangle rw x rh pixels for an asked height; false when either side is
// below 16 pixels.
bool matteAnalysisSize(float rw, float rh, int askedHeight, int *width, int *height);

// Tests: the clock of the status registry in ms (null: the wall clock).
void setPersonMatteClockForTest(qint64 (*now)());
