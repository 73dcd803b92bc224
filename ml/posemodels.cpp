#include "ml/posemodels.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr int kRegressionWidth = 12;

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

float logistic(float v)
{
    return 1.0f / (1.0f + std::exp(-v));
}

struct Candidate {
    float score = 0;
    float cx = 0, cy = 0, w = 0, h = 0;
    float kp[4][2] = {};
};

float overlap(const Candidate &a, const Candidate &b)
{
    const float ix =
        std::min(a.cx + a.w / 2, b.cx + b.w / 2) - std::max(a.cx - a.w / 2, b.cx - b.w / 2);
    const float iy =
        std::min(a.cy + a.h / 2, b.cy + b.h / 2) - std::max(a.cy - a.h / 2, b.cy - b.h / 2);
    const float inter = std::max(ix, 0.0f) * std::max(iy, 0.0f);
    const float uni = a.w * a.h + b.w * b.h - inter;
    return uni > 0 ? inter / uni : 0.0f;
}

} // namespace

PoseRoi poseRoiFromPoints(float centreX, float centreY, float scaleX, float scaleY)
{
    PoseRoi roi;
    roi.centreX = centreX;
    roi.centreY = centreY;
    roi.size = 2.0f * std::hypot(scaleX - centreX, scaleY - centreY) * 1.25f;
    const float theta = std::atan2(-(scaleY - centreY), scaleX - centreX);
    const float r = kPi / 2 - theta;
    roi.rotation = r - 2 * kPi * std::floor((r + kPi) / (2 * kPi));
    roi.valid = roi.size > 4.0f;
    return roi;
}

std::vector<std::array<float, 2>> PoseModels::anchors()
{
    // Strides 8, 16, 32, 32, 32; layers of one stride merge, two anchors per layer and cell.
    std::vector<std::array<float, 2>> out;
    const int groups[3][2] = {{8, 2}, {16, 2}, {32, 6}};
    for (const auto &g : groups) {
        const int side = (detectorSize + g[0] - 1) / g[0];
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                for (int k = 0; k < g[1]; ++k)
                    out.push_back(
                        {(float(x) + 0.5f) / float(side), (float(y) + 0.5f) / float(side)});
            }
        }
    }
    return out;
}

bool PoseModels::load(int device)
{
    m_loaded = false;
    m_tracked = PoseRoi();
    if (!m_detector.mlLoadModel(QStringLiteral("pose_detector.onnx"), device)) {
        m_lastError = m_detector.lastError();
        return false;
    }
    if (!m_landmarks.mlLoadModel(QStringLiteral("pose_landmarks_full.onnx"), device)) {
        m_lastError = m_landmarks.lastError();
        return false;
    }
    m_anchors = anchors();
    if (int(m_anchors.size()) != anchorCount) {
        m_lastError =
            QStringLiteral("anchor count %1 != %2").arg(m_anchors.size()).arg(anchorCount);
        return false;
    }
    m_lastError.clear();
    m_loaded = true;
    return true;
}

bool PoseModels::runDetector(const uint8_t *frame, int width, int height, int bytesPerRow,
                             PoseRoi *region, double *detectorMs)
{
    const auto start = std::chrono::steady_clock::now();
    *region = PoseRoi();
    const float s = float(detectorSize) / float(std::max(width, height));
    const float padX = (float(detectorSize) - float(width) * s) / 2;
    const float padY = (float(detectorSize) - float(height) * s) / 2;
    SampleGrid grid;
    grid.uX = 1.0f / s;
    grid.vY = 1.0f / s;
    grid.originX = -padX / s;
    grid.originY = -padY / s;
    m_detectorInput.dims = {1, detectorSize, detectorSize, 3};
    fillTensorFromFrame(frame, width, height, bytesPerRow, grid, detectorSize, true, 1.0f / 127.5f,
                        -1.0f, &m_detectorInput.values);

    m_detectorFailed = !m_detector.run(m_detectorInput, m_outputs) || m_outputs.size() < 2;
    if (m_detectorFailed) {
        *detectorMs = msSince(start);
        return false;
    }
    const std::vector<float> *regression = &m_outputs[0].values;
    const std::vector<float> *scores = &m_outputs[1].values;
    if (regression->size() == size_t(anchorCount))
        std::swap(regression, scores);
    std::vector<Candidate> candidates;
    candidates.reserve(64);
    if (regression->size() == size_t(anchorCount) * kRegressionWidth &&
        scores->size() == size_t(anchorCount)) {
        const float inv = 1.0f / float(detectorSize);
        for (int i = 0; i < anchorCount; ++i) {
            const float raw = std::clamp((*scores)[size_t(i)], -100.0f, 100.0f);
            const float score = logistic(raw);
            if (score < 0.5f)
                continue;
            const float *r = regression->data() + size_t(i) * kRegressionWidth;
            const float ax = m_anchors[size_t(i)][0];
            const float ay = m_anchors[size_t(i)][1];
            Candidate c;
            c.score = score;
            c.cx = ax + r[0] * inv;
            c.cy = ay + r[1] * inv;
            c.w = r[2] * inv;
            c.h = r[3] * inv;
            for (int k = 0; k < 4; ++k) {
                c.kp[k][0] = ax + r[4 + 2 * k] * inv;
                c.kp[k][1] = ay + r[5 + 2 * k] * inv;
            }
            candidates.push_back(c);
        }
    }
    *detectorMs = msSince(start);
    if (candidates.empty())
        return false;

    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
    const Candidate &ref = candidates.front();
    double weight = 0;
    double kp[2][2] = {};
    for (const Candidate &c : candidates) {
        if (!(overlap(ref, c) > 0.3f))
            continue;
        weight += c.score;
        for (int k = 0; k < 2; ++k) {
            kp[k][0] += double(c.score) * c.kp[k][0];
            kp[k][1] += double(c.score) * c.kp[k][1];
        }
    }
    float points[2][2];
    for (int k = 0; k < 2; ++k) {
        const float x = weight > 0 ? float(kp[k][0] / weight) : ref.kp[k][0];
        const float y = weight > 0 ? float(kp[k][1] / weight) : ref.kp[k][1];
        points[k][0] = (x * float(detectorSize) - padX) / s;
        points[k][1] = (y * float(detectorSize) - padY) / s;
    }
    *region = poseRoiFromPoints(points[0][0], points[0][1], points[1][0], points[1][1]);
    return region->valid;
}

bool PoseModels::runLandmarks(const uint8_t *frame, int width, int height, int bytesPerRow,
                              const PoseRoi &region, PoseResult *result, int maskWidth,
                              int maskHeight, bool wantRegionMask)
{
    const auto start = std::chrono::steady_clock::now();
    const float g = region.size / float(landmarkSize);
    m_landmarkInput.dims = {1, landmarkSize, landmarkSize, 3};
    fillTensorFromFrame(
        frame, width, height, bytesPerRow,
        rotatedSquareGrid(region.centreX, region.centreY, g, g, region.rotation, landmarkSize),
        landmarkSize, true, 1.0f / 255.0f, 0.0f, &m_landmarkInput.values);
    if (!m_landmarks.run(m_landmarkInput, m_outputs) || m_outputs.size() != 5)
        return false;
    // Too few landmark values, or no presence value, is a model this code cannot read.
    if (m_outputs[0].values.size() < 35 * 5 || m_outputs[1].values.empty())
        return false;
    result->landmarkMs = msSince(start);
    result->presence = m_outputs[1].values[0];
    result->region = region;
    result->found = result->presence >= 0.5f;
    if (!result->found)
        return true;

    const float c = std::cos(region.rotation);
    const float s = std::sin(region.rotation);
    const float *v = m_outputs[0].values.data();
    for (int k = 0; k < 35; ++k) {
        const float lx = (v[5 * k] - 128.0f) * g;
        const float ly = (v[5 * k + 1] - 128.0f) * g;
        PoseLandmark p;
        p.x = (region.centreX + c * lx - s * ly) / float(width);
        p.y = (region.centreY + s * lx + c * ly) / float(height);
        p.z = g * v[5 * k + 2] / float(width);
        p.visibility = logistic(v[5 * k + 3]);
        if (k < 33)
            result->landmarks[size_t(k)] = p;
        else
            result->auxiliary[size_t(k - 33)] = p;
    }

    const std::vector<float> &seg = m_outputs[2].values;
    const size_t segCount = size_t(landmarkSize) * landmarkSize;
    if (seg.size() != segCount)
        return true; // no mask from a segmentation of another size
    if (wantRegionMask) {
        result->regionMask.resize(segCount);
        for (size_t i = 0; i < segCount; ++i)
            result->regionMask[i] = logistic(seg[i]);
    }
    if (maskWidth > 0 && maskHeight > 0) {
        const auto maskStart = std::chrono::steady_clock::now();
        std::vector<float> m(segCount);
        for (size_t i = 0; i < segCount; ++i)
            m[i] = logistic(seg[i]);
        result->mask.assign(size_t(maskWidth) * size_t(maskHeight), 0.0f);
        result->maskWidth = maskWidth;
        result->maskHeight = maskHeight;
        const float fx = float(width) / float(maskWidth);
        const float fy = float(height) / float(maskHeight);
        for (int j = 0; j < maskHeight; ++j) {
            const float dy = (float(j) + 0.5f) * fy - region.centreY;
            for (int i = 0; i < maskWidth; ++i) {
                const float dx = (float(i) + 0.5f) * fx - region.centreX;
                const float u = (dy * s + dx * c) / g + 128.0f - 0.5f;
                const float w = (dy * c - dx * s) / g + 128.0f - 0.5f;
                if (!(u >= 0.0f && u <= 255.0f && w >= 0.0f && w <= 255.0f))
                    continue;
                const int u0 = int(u);
                const int w0 = int(w);
                const int u1 = std::min(u0 + 1, 255);
                const int w1 = std::min(w0 + 1, 255);
                const float au = u - float(u0);
                const float aw = w - float(w0);
                const float top = m[size_t(w0) * 256 + size_t(u0)] * (1 - au) +
                                  m[size_t(w0) * 256 + size_t(u1)] * au;
                const float bottom = m[size_t(w1) * 256 + size_t(u0)] * (1 - au) +
                                     m[size_t(w1) * 256 + size_t(u1)] * au;
                result->mask[size_t(j) * size_t(maskWidth) + size_t(i)] = top + (bottom - top) * aw;
            }
        }
        result->maskMs = msSince(maskStart);
    }
    return true;
}

bool PoseModels::detect(const uint8_t *frame, int width, int height, int bytesPerRow,
                        PoseResult *result, bool useTracking, int maskWidth, int maskHeight,
                        bool wantRegionMask)
{
    *result = PoseResult();
    if (!m_loaded || !frame || width <= 0 || height <= 0)
        return false;
    // The detector: false when its inference failed; otherwise whether it found a region.
    auto detectInto = [&](PoseRoi *region, bool *failed) {
        result->detectorRan = true;
        const bool found =
            runDetector(frame, width, height, bytesPerRow, region, &result->detectorMs);
        *failed = m_detectorFailed;
        return found;
    };
    auto landmarks = [&](const PoseRoi &region) {
        const bool ok = runLandmarks(frame, width, height, bytesPerRow, region, result, maskWidth,
                                     maskHeight, wantRegionMask);
        if (!ok) {
            const bool ran = result->detectorRan;
            const double detectorMs = result->detectorMs;
            *result = PoseResult();
            result->detectorRan = ran;
            result->detectorMs = detectorMs;
        }
        return ok;
    };

    PoseRoi region;
    bool failed = false;
    if (useTracking && m_tracked.valid) {
        region = m_tracked;
    } else if (!detectInto(&region, &failed)) {
        m_tracked = PoseRoi();
        return !failed;
    }
    if (!landmarks(region))
        return false;
    if (!result->found && !result->detectorRan) {
        if (!detectInto(&region, &failed)) {
            m_tracked = PoseRoi();
            return !failed;
        }
        if (!landmarks(region))
            return false;
    }
    if (!result->found) {
        m_tracked = PoseRoi();
        return true;
    }
    const PoseLandmark &c = result->auxiliary[0];
    const PoseLandmark &p = result->auxiliary[1];
    m_tracked = poseRoiFromPoints(c.x * float(width), c.y * float(height), p.x * float(width),
                                  p.y * float(height));
    return true;
}
