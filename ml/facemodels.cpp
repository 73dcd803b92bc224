#include "ml/facemodels.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr int kRegressionWidth = 16;
constexpr int kMeshValues = 478 * 3;

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

float logistic(float v)
{
    return 1.0f / (1.0f + std::exp(-v));
}

// -theta moved by whole turns into [-pi, pi).
float normalisedTurn(float theta)
{
    const float r = -theta;
    return r - 2 * kPi * std::floor((r + kPi) / (2 * kPi));
}

struct Candidate {
    float score = 0;
    FaceDetection d;
};

float overlap(const FaceDetection &a, const FaceDetection &b)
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

FaceRoi roiFromPoints(const float *xs, const float *ys, int count, int a, int b, float scale,
                      float shift)
{
    FaceRoi roi;
    if (count <= 0 || a < 0 || b < 0 || a >= count || b >= count)
        return roi;
    float xmin = xs[0], xmax = xs[0], ymin = ys[0], ymax = ys[0];
    for (int i = 1; i < count; ++i) {
        xmin = std::min(xmin, xs[i]);
        xmax = std::max(xmax, xs[i]);
        ymin = std::min(ymin, ys[i]);
        ymax = std::max(ymax, ys[i]);
    }
    roi.rotation = normalisedTurn(std::atan2(-(ys[b] - ys[a]), xs[b] - xs[a]));
    const float h = ymax - ymin;
    const float l = shift * h;
    roi.centreX = (xmin + xmax) / 2 - std::sin(roi.rotation) * l;
    roi.centreY = (ymin + ymax) / 2 + std::cos(roi.rotation) * l;
    const float side = std::max(h, xmax - xmin) * scale;
    roi.width = side;
    roi.height = side;
    roi.valid = std::isfinite(roi.centreX) && std::isfinite(roi.centreY) &&
                std::isfinite(roi.rotation) && std::isfinite(side) && side > 4.0f;
    return roi;
}

std::vector<std::array<float, 2>> FaceModels::anchors()
{
    std::vector<std::array<float, 2>> out;
    const int groups[2][2] = {{8, 2}, {16, 6}};
    for (const auto &g : groups) {
        const int side = detectorSize / g[0];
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

bool FaceModels::load(int device)
{
    m_loaded = false;
    m_tracked = FaceRoi();
    if (!m_detector.mlLoadModel(QStringLiteral("face_detector.onnx"), device)) {
        m_lastError = m_detector.lastError();
        return false;
    }
    if (!m_mesh.mlLoadModel(QStringLiteral("face_landmarks_detector.onnx"), device)) {
        m_lastError = m_mesh.lastError();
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

bool FaceModels::runDetector(const MlTensor &input, FaceDetection *merged)
{
    m_detectorFailed = !m_detector.run(input, m_outputs) || m_outputs.size() < 2;
    if (m_detectorFailed)
        return false;
    const std::vector<float> *regression = &m_outputs[0].values;
    const std::vector<float> *scores = &m_outputs[1].values;
    if (regression->size() == size_t(anchorCount))
        std::swap(regression, scores);
    if (regression->size() != size_t(anchorCount) * kRegressionWidth ||
        scores->size() != size_t(anchorCount))
        return false;
    const float inv = 1.0f / float(detectorSize);
    std::vector<Candidate> candidates;
    for (int i = 0; i < anchorCount; ++i) {
        const float raw = std::clamp((*scores)[size_t(i)], -100.0f, 100.0f);
        const float score = logistic(raw);
        const float *r = regression->data() + size_t(i) * kRegressionWidth;
        if (score < 0.5f || !(r[2] > 0) || !(r[3] > 0))
            continue;
        const float ax = m_anchors[size_t(i)][0];
        const float ay = m_anchors[size_t(i)][1];
        Candidate c;
        c.score = score;
        c.d.cx = ax + r[0] * inv;
        c.d.cy = ay + r[1] * inv;
        c.d.w = r[2] * inv;
        c.d.h = r[3] * inv;
        for (int k = 0; k < 6; ++k) {
            c.d.keypoints[k][0] = ax + r[4 + 2 * k] * inv;
            c.d.keypoints[k][1] = ay + r[5 + 2 * k] * inv;
        }
        candidates.push_back(c);
    }
    if (candidates.empty())
        return false;
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
    const FaceDetection &ref = candidates.front().d;
    double weight = 0;
    double sums[16] = {};
    for (const Candidate &c : candidates) {
        if (!(overlap(ref, c.d) > 0.3f))
            continue;
        weight += c.score;
        const float values[16] = {c.d.cx,
                                  c.d.cy,
                                  c.d.w,
                                  c.d.h,
                                  c.d.keypoints[0][0],
                                  c.d.keypoints[0][1],
                                  c.d.keypoints[1][0],
                                  c.d.keypoints[1][1],
                                  c.d.keypoints[2][0],
                                  c.d.keypoints[2][1],
                                  c.d.keypoints[3][0],
                                  c.d.keypoints[3][1],
                                  c.d.keypoints[4][0],
                                  c.d.keypoints[4][1],
                                  c.d.keypoints[5][0],
                                  c.d.keypoints[5][1]};
        for (int k = 0; k < 16; ++k)
            sums[k] += double(c.score) * values[k];
    }
    if (!(weight > 0)) {
        *merged = ref;
        return true;
    }
    merged->cx = float(sums[0] / weight);
    merged->cy = float(sums[1] / weight);
    merged->w = float(sums[2] / weight);
    merged->h = float(sums[3] / weight);
    for (int k = 0; k < 6; ++k) {
        merged->keypoints[k][0] = float(sums[4 + 2 * k] / weight);
        merged->keypoints[k][1] = float(sums[5 + 2 * k] / weight);
    }
    return true;
}

bool FaceModels::detectFullFrame(const uint8_t *frame, int width, int height, int bytesPerRow,
                                 FaceRoi *region, double *ms)
{
    const auto start = std::chrono::steady_clock::now();
    *region = FaceRoi();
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
    FaceDetection d;
    const bool found = runDetector(m_detectorInput, &d);
    *ms = msSince(start);
    if (!found)
        return false;
    auto toFrameX = [&](float x) { return (x * float(detectorSize) - padX) / s; };
    auto toFrameY = [&](float y) { return (y * float(detectorSize) - padY) / s; };
    region->centreX = toFrameX(d.cx);
    region->centreY = toFrameY(d.cy);
    const float x0 = toFrameX(d.keypoints[0][0]), y0 = toFrameY(d.keypoints[0][1]);
    const float x1 = toFrameX(d.keypoints[1][0]), y1 = toFrameY(d.keypoints[1][1]);
    region->rotation = normalisedTurn(std::atan2(-(y1 - y0), x1 - x0));
    region->width = d.w * float(detectorSize) / s * 1.5f;
    region->height = d.h * float(detectorSize) / s * 1.5f;
    region->valid = std::isfinite(region->centreX) && std::isfinite(region->centreY) &&
                    std::isfinite(region->rotation) && region->width > 4.0f &&
                    region->height > 4.0f;
    return region->valid;
}

bool FaceModels::detectInRoi(const uint8_t *frame, int width, int height, int bytesPerRow,
                             const FaceRoi &search, FaceRoi *region, double *ms)
{
    const auto start = std::chrono::steady_clock::now();
    *region = FaceRoi();
    const float c = search.width / float(detectorSize);
    m_detectorInput.dims = {1, detectorSize, detectorSize, 3};
    fillTensorFromFrame(
        frame, width, height, bytesPerRow,
        rotatedSquareGrid(search.centreX, search.centreY, c, c, search.rotation, detectorSize),
        detectorSize, true, 1.0f / 127.5f, -1.0f, &m_detectorInput.values);
    FaceDetection d;
    const bool found = runDetector(m_detectorInput, &d);
    *ms = msSince(start);
    if (!found)
        return false;
    const float cs = std::cos(search.rotation);
    const float sn = std::sin(search.rotation);
    float xs[6], ys[6];
    for (int k = 0; k < 6; ++k) {
        const float lx = (d.keypoints[k][0] * float(detectorSize) - 64.0f) * c;
        const float ly = (d.keypoints[k][1] * float(detectorSize) - 64.0f) * c;
        xs[k] = search.centreX + cs * lx - sn * ly;
        ys[k] = search.centreY + sn * lx + cs * ly;
    }
    *region = roiFromPoints(xs, ys, 6, 0, 1, 2.0f, -0.1f);
    return region->valid;
}

bool FaceModels::runLandmarks(const uint8_t *frame, int width, int height, int bytesPerRow,
                              const FaceRoi &region, FaceResult *result)
{
    const auto start = std::chrono::steady_clock::now();
    const float cw = region.width / float(meshSize);
    const float ch = region.height / float(meshSize);
    m_meshInput.dims = {1, meshSize, meshSize, 3};
    fillTensorFromFrame(
        frame, width, height, bytesPerRow,
        rotatedSquareGrid(region.centreX, region.centreY, cw, ch, region.rotation, meshSize),
        meshSize, false, 1.0f / 255.0f, 0.0f, &m_meshInput.values);
    if (!m_mesh.run(m_meshInput, m_outputs) || m_outputs.size() < 2)
        return false;
    const MlTensor *presence = nullptr;
    const MlTensor *mesh = nullptr;
    for (const MlTensor &t : m_outputs) {
        if (t.values.size() == 1 && !presence)
            presence = &t;
        if (t.values.size() == size_t(kMeshValues))
            mesh = &t;
    }
    if (!presence || !mesh)
        return false;
    result->meshMs += msSince(start);
    result->presence = logistic(presence->values[0]);
    result->region = region;
    result->found = result->presence >= 0.5f;
    if (!result->found)
        return true;
    const float cs = std::cos(region.rotation);
    const float sn = std::sin(region.rotation);
    const float o = std::hypot(cs / float(width), sn / float(height));
    const float *v = mesh->values.data();
    for (int k = 0; k < 478; ++k) {
        const float lx = (v[3 * k] - 128.0f) * cw;
        const float ly = (v[3 * k + 1] - 128.0f) * ch;
        FaceLandmark &l = result->landmarks[size_t(k)];
        l.x = (region.centreX + cs * lx - sn * ly) / float(width);
        l.y = (region.centreY + sn * lx + cs * ly) / float(height);
        l.z = o * (region.width / float(meshSize)) * v[3 * k + 2];
        l.w = 1.0f;
    }
    return true;
}

bool FaceModels::detect(const uint8_t *frame, int width, int height, int bytesPerRow,
                        const PoseResult *pose, FaceResult *result, bool useTracking)
{
    *result = FaceResult();
    if (!m_loaded || !frame || width < 16 || height < 16)
        return false;
    if (width != m_lastWidth || height != m_lastHeight) {
        m_tracked = FaceRoi();
        m_lastWidth = width;
        m_lastHeight = height;
    }
    if (useTracking && m_tracked.valid) {
        result->roiSource = 1;
        if (!runLandmarks(frame, width, height, bytesPerRow, m_tracked, result))
            return false;
    }
    if (!result->found && pose && pose->found) {
        float xs[11], ys[11];
        for (int k = 0; k < 11; ++k) {
            xs[k] = pose->landmarks[size_t(k)].x * float(width);
            ys[k] = pose->landmarks[size_t(k)].y * float(height);
        }
        const FaceRoi search = roiFromPoints(xs, ys, 11, 5, 2, 3.0f, 0.0f);
        if (search.valid) {
            FaceRoi region;
            double ms = 0;
            const bool found = detectInRoi(frame, width, height, bytesPerRow, search, &region, &ms);
            result->detectorMs += ms;
            if (m_detectorFailed)
                return false;
            if (found) {
                result->roiSource = 2;
                if (!runLandmarks(frame, width, height, bytesPerRow, region, result))
                    return false;
            }
        }
    }
    if (!result->found) {
        FaceRoi region;
        double ms = 0;
        const bool found = detectFullFrame(frame, width, height, bytesPerRow, &region, &ms);
        result->detectorMs += ms;
        if (m_detectorFailed)
            return false;
        if (found) {
            result->roiSource = 3;
            if (!runLandmarks(frame, width, height, bytesPerRow, region, result))
                return false;
        }
    }
    if (!result->found) {
        m_tracked = FaceRoi();
        result->roiSource = 0;
        return true;
    }
    float xs[478], ys[478];
    for (int k = 0; k < 478; ++k) {
        xs[k] = result->landmarks[size_t(k)].x * float(width);
        ys[k] = result->landmarks[size_t(k)].y * float(height);
    }
    m_tracked = roiFromPoints(xs, ys, 478, 33, 263, 1.5f, 0.0f);
    if (!estimateHeadPose(result->landmarks.data(), width, height, result->transform)) {
        std::fill(std::begin(result->transform), std::end(result->transform), 0.0f);
        return true;
    }
    headPoseAngles(result->transform, &result->yaw, &result->pitch, &result->roll);
    return true;
}
