#pragma once

#include "ml/visionsampling.h"
#include "ml/zmmlsession.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// A rotated square in frame pixels: a point (dx, dy) in the region's own axes lies at centre +
// (cos dx - sin dy, sin dx + cos dy) in the frame (y downwards).
struct PoseRoi {
    float centreX = 0;
    float centreY = 0;
    float size = 0;
    float rotation = 0; // radians, [-pi, pi)
    bool valid = false;
};

struct PoseLandmark {
    float x = 0; // / frame width
    float y = 0; // / frame height
    float z = 0; // the scale of x
    float visibility = 0;
};

// One frame's answer of PoseModels::detect; all zero or empty before a call fills it.
struct PoseResult {
    bool found = false;
    float presence = 0;
    std::array<PoseLandmark, 33> landmarks{}; // 0 nose, 2 left eye, 16 right wrist ...
    std::array<PoseLandmark, 2> auxiliary{};  // body centre and body-scale point
    PoseRoi region;
    std::vector<float> mask; // maskWidth x maskHeight in frame space, 0..1
    int maskWidth = 0;
    int maskHeight = 0;
    std::vector<float> regionMask; // 256 x 256 in the region's space, 0..1
    bool detectorRan = false;
    double detectorMs = 0;
    double landmarkMs = 0;
    double maskMs = 0;
};

// The region of a body from its centre point and its scale point (pixels).
PoseRoi poseRoiFromPoints(float centreX, float centreY, float scaleX, float scaleY);

// One person in an RGB frame: a person detector ("pose_detector.onnx", 224 x 224, 2254 anchors)
// gives a rotated region, a landmark network ("pose_landmarks_full.onnx", 256 x 256) reads it.
// The region predicted from the landmarks is reused on the next frame, so the detector runs
// only when tracking is lost. Not thread-safe: one thread at a time per object.
class PoseModels
{
public:
    static constexpr int anchorCount = 2254;
    static constexpr int detectorSize = 224;
    static constexpr int landmarkSize = 256;

    // Loads both models (device -1: the chosen render adapter). False with the last error set.
    bool load(int device);
    bool isLoaded() const { return m_loaded; }
    QString lastError() const { return m_lastError; }

    // True when the frame was processed (person or not); false when not loaded or an inference
    // failed. Mask width and height 0: no frame-space mask.
    bool detect(const uint8_t *frame, int width, int height, int bytesPerRow, PoseResult *result,
                bool useTracking, int maskWidth, int maskHeight, bool wantRegionMask);
    // True when a valid region was found; false also when the inference failed.
    bool runDetector(const uint8_t *frame, int width, int height, int bytesPerRow, PoseRoi *region,
                     double *detectorMs);
    bool runLandmarks(const uint8_t *frame, int width, int height, int bytesPerRow,
                      const PoseRoi &region, PoseResult *result, int maskWidth, int maskHeight,
                      bool wantRegionMask);

    const PoseRoi &trackedRegion() const { return m_tracked; }
    void resetTracking() { m_tracked = PoseRoi(); }
    // The anchor centres (x, y in 0..1), in the detector's output order.
    static std::vector<std::array<float, 2>> anchors();

    // The tensors of the last runs (benchmarks feed the same ones to the bare runtime).
    const MlTensor &detectorInput() const { return m_detectorInput; }
    const MlTensor &landmarkInput() const { return m_landmarkInput; }

private:
    ZmMlSession m_detector;
    ZmMlSession m_landmarks;
    std::vector<std::array<float, 2>> m_anchors;
    PoseRoi m_tracked;
    bool m_loaded = false;
    bool m_detectorFailed = false; // the last detector inference failed (not: found nothing)
    QString m_lastError;
    MlTensor m_detectorInput;
    MlTensor m_landmarkInput;
    std::vector<MlTensor> m_outputs;
};
