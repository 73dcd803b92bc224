#pragma once

#include "ml/oneeurofilter.h"
#include "ml/trackanchor.h"
#include "ml/zmpersonmatte.h"

#include <array>
#include <memory>

struct LayerState;

// The Body Track effect's settings, as the op hands them over (a1, a2, a3, cols 0..4).
struct BodyTrackSettings {
    float layer = 2;   // tracked layer number, 1 = the top row
    float point = 2;   // AttachPoint
    float flags = 31;  // 1 position, 2 size, 4 tilt, 8 3D (head points), 16 exact
    float size = 100;  // accessory width in percent of the reference
    float offsetX = 0; // percent of the reference, along the accessory's axes
    float offsetY = 0;
    float smoothing = 30; // percent
    float analysis = 720; // analysis height
};

struct BodyTrackerState {
    PersonMatte matte; // mask off, face tracking on
    bool found = false;
    bool face3d = false;
    float presence = 0;
    float x = 0;
    float y = 0;
    float size = 0;
    float angle = 0; // unwrapped
    int lag = -1;
    // x, y, size, angle, then the nine head-rotation elements row by row.
    std::array<OneEuroFilter, 13> filters;
    double lastTime = -1.0;
    bool active = false; // shown since the last reset
    double previousAngle = 0;
    double last3dSize = 0;
    qint64 resetFrame = 0;
    double headRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool headRotationValid = false;
};

// Makes an accessory layer follow a point of a performer seen in another layer: its own person
// matte analyses the tracked layer each frame; the newest landmarks become an anchor that One
// Euro filters smooth; the accessory fades in and out over 0.2 s when the person is found or
// lost, and its transform is rewritten for the frame (for head points, in perspective through
// its corner pin).
class BodyTracker
{
public:
    BodyTracker();
    ~BodyTracker();
    BodyTracker(const BodyTracker &) = delete;
    BodyTracker &operator=(const BodyTracker &) = delete;

    qint64 lastUse = 0; // the owner's frame counter at its last use

    PersonMatte &matte() { return m_state->matte; }
    const BodyTrackerState &state() const { return *m_state; }

    // One tracking step on the newest landmarks of the tracker's matte. `rect` is where the
    // tracked layer lies on the canvas (all zero when it was not analysed this frame). False when
    // the accessory is not to be drawn this frame.
    bool update(const BodyTrackSettings &settings, double frameTime, const LayerRectF &rect,
                int accessoryWidth, int accessoryHeight, int canvasWidth, int canvasHeight,
                LayerState *layer);
    // The same step on a given snapshot and matte frame counter.
    bool step(const TrackingSnapshot &snapshot, qint64 matteFrameCounter,
              const BodyTrackSettings &settings, double frameTime, const LayerRectF &rect,
              int accessoryWidth, int accessoryHeight, int canvasWidth, int canvasHeight,
              LayerState *layer);

private:
    std::unique_ptr<BodyTrackerState> m_state;
};
