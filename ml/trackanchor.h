#pragma once

#include "ml/zmpersonmatte.h"

// One point of a performer for the Body Track effect, from the newest landmarks of a person
// matte: where the point lies on the canvas, how large the reference is (shoulder width for body
// points, face width for head points), how the reference line tilts and, for head points measured
// on the face, how the head is turned. Positions and sizes are canvas pixels.

// The attach points, in the order of the effect's "point" parameter.
enum class AttachPoint : int {
    HeadTop = 0,
    Forehead,
    Eyes,
    Nose,
    Mouth,
    Chin,
    Neck,
    Chest,
    LeftShoulder,
    RightShoulder,
    LeftHand,
    RightHand,
    Hips,
    LeftFoot,
    RightFoot
};

struct TrackAnchor {
    bool found = false;
    bool face3d = false;    // measured on the face (the size is a 3D distance)
    bool hasMatrix = false; // `rotation` is the head's
    bool angleValid = true; // the tilt may be used
    double x = 0;
    double y = 0;
    double size = 0;
    double angle = 0; // degrees, clockwise on the canvas
    double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Where the tracked layer's picture lies on the canvas.
struct LayerRectF {
    float x0 = 0;
    float y0 = 0;
    float w = 0;
    float h = 0;
};

TrackAnchor computeTrackAnchor(const TrackingSnapshot &snapshot, unsigned point,
                               const LayerRectF &rect);
// The angle moved by whole multiples of 180 into (-90, 90].
double foldAngle90(double degrees);
// The tilt of the line through (0, 0) and (x, y), the same for a vector and its opposite.
double lineAngleDegrees(double x, double y);
