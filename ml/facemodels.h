#pragma once

#include "ml/headpose.h"
#include "ml/posemodels.h"
#include "ml/zmmlsession.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// A rotated rectangle in frame pixels: a point (dx, dy) in the region's own axes lies at centre +
// (cos dx - sin dy, sin dx + cos dy).
struct FaceRoi {
    float centreX = 0;
    float centreY = 0;
    float width = 0;
    float height = 0;
    float rotation = 0; // radians, [-pi, pi)
    bool valid = false;
};

// The merged detection of the face detector, in 0..1 of its 128 x 128 input.
struct FaceDetection {
    float cx = 0, cy = 0, w = 0, h = 0;
    float keypoints[6][2] = {};
};

// One frame's answer of FaceModels::detect; zero before a call fills it.
struct FaceResult {
    bool found = false;
    float presence = 0;
    std::array<FaceLandmark, 478> landmarks{}; // 1 nose tip; 33 -> 263 the eye line
    float transform[16] = {};                  // [s R | t; 0 0 0 1], centimetres
    float yaw = 0, pitch = 0, roll = 0;        // degrees
    FaceRoi region;
    int roiSource = 0; // 0 no face, 1 previous frame, 2 pose skeleton, 3 full-frame detector
    double detectorMs = 0;
    double meshMs = 0;
};

// The region around points: their bounding box, turned by the line from point a to point b,
// shifted by `shift` times its height along that turn and grown by `scale` into a square.
FaceRoi roiFromPoints(const float *xs, const float *ys, int count, int a, int b, float scale,
                      float shift);

// One face in an RGB frame: a face detector ("face_detector.onnx", 128 x 128, 896 anchors) and a
// mesh network ("face_landmarks_detector.onnx", 256 x 256, 478 points). The face is looked for
// in the region of the previous frame's mesh, then around the face points of a body pose of the
// same frame, then in the whole frame. Not thread-safe: one thread at a time per object.
class FaceModels
{
public:
    static constexpr int anchorCount = 896;
    static constexpr int detectorSize = 128;
    static constexpr int meshSize = 256;

    bool load(int device);
    bool isLoaded() const { return m_loaded; }
    QString lastError() const { return m_lastError; }

    // True when the frame was processed (face or not); false when not loaded, the frame is smaller
    // than 16 x 16 or an inference failed.
    bool detect(const uint8_t *frame, int width, int height, int bytesPerRow,
                const PoseResult *pose, FaceResult *result, bool useTracking);
    // At least one candidate; false also when the inference failed.
    bool runDetector(const MlTensor &input, FaceDetection *merged);
    bool detectFullFrame(const uint8_t *frame, int width, int height, int bytesPerRow,
                         FaceRoi *region, double *ms);
    bool detectInRoi(const uint8_t *frame, int width, int height, int bytesPerRow,
                     const FaceRoi &search, FaceRoi *region, double *ms);
    // The network ran and gave a presence and a mesh output.
    bool runLandmarks(const uint8_t *frame, int width, int height, int bytesPerRow,
                      const FaceRoi &region, FaceResult *result);

    const FaceRoi &trackedRegion() const { return m_tracked; }
    void resetTracking() { m_tracked = FaceRoi(); }
    static std::vector<std::array<float, 2>> anchors();

private:
    ZmMlSession m_detector;
    ZmMlSession m_mesh;
    std::vector<std::array<float, 2>> m_anchors;
    FaceRoi m_tracked;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    bool m_loaded = false;
    bool m_detectorFailed = false;
    QString m_lastError;
    MlTensor m_detectorInput;
    MlTensor m_meshInput;
    std::vector<MlTensor> m_outputs;
};
