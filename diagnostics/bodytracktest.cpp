// "--bodytracktest": the Body Track effect judged on offline bakes of a cyan accessory over
// pictures of a performer, against a face landmarker's references for the same pictures.
#include "diagnostics/bodytrackfixture.h"
#include "diagnostics/selftest.h"
#include "diagnostics/visionrunsupport.h"
#include "engine/effectopcode.h"
#include "engine/layerstate.h"
#include "engine/sourcebinding.h"
#include "ml/mlruntime.h"
#include "ml/trackanchor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>

#include <cmath>

namespace
{

constexpr const char *kCyan = "solid://#00FFFF";

struct Lists {
    QStringList details;
    QStringList failures;
};

// Cyan at any strength over black.
qint64 faintCount(const QByteArray &frame)
{
    const uchar *p = reinterpret_cast<const uchar *>(frame.constData());
    qint64 n = 0;
    for (qsizetype i = 0; i + 3 < frame.size(); i += 4) {
        if (p[i] < 30 && p[i + 1] > 40 && p[i + 2] > 40 &&
            std::abs(int(p[i + 1]) - int(p[i + 2])) < 12)
            ++n;
    }
    return n;
}

// Step 4: the person layer and the matte layer of a deck are never culled.
bool controlLayersKept(int marks[3])
{
    QList<LayerState> deck(3);
    EffectOpRecord track;
    track.code = EffectOpCode::BodyTrack;
    track.a1 = 3;
    deck[2].ops.append(track);
    EffectOpRecord matte;
    matte.code = EffectOpCode::SetMatte;
    matte.a3 = 1;
    deck[1].ops.append(matte);
    const std::vector<char> m = SourceBinding::markEffectInputLayers(deck);
    for (int i = 0; i < 3; ++i)
        marks[i] = i < int(m.size()) ? int(m[size_t(i)]) : -1;
    return m.size() == 3 && m[0] && !m[1] && m[2];
}

struct StillPoints {
    double bridgeX = 0, bridgeY = 0;
    double faceWidth = 0;
    double eyeLine = 0;
    double scale = 0;
    double turn = 0;
};

StillPoints pointsOf(const FaceReference &ref)
{
    const auto &L = ref.landmarks;
    const auto &m = ref.matrix;
    StillPoints p;
    p.bridgeX = L[168][0] * 960.0;
    p.bridgeY = L[168][1] * 720.0;
    p.faceWidth = std::sqrt(std::pow((L[234][0] - L[454][0]) * 960.0, 2) +
                            std::pow((L[234][1] - L[454][1]) * 720.0, 2) +
                            std::pow((L[234][2] - L[454][2]) * 960.0, 2));
    p.eyeLine = std::atan2((L[263][1] - L[33][1]) * 720.0, (L[263][0] - L[33][0]) * 960.0) * 180.0 /
                3.141592653589793;
    p.scale = std::sqrt(double(m[0]) * m[0] + double(m[4]) * m[4] + double(m[8]) * m[8]);
    p.turn = std::fabs(double(m[0]) * m[5] - double(m[4]) * m[1]) / (p.scale * p.scale);
    return p;
}

void judgeStill(const QString &name, const FaceReference &ref, const QByteArray &flatFrame,
                const QByteArray &solidFrame, Lists &out)
{
    const StillPoints p = pointsOf(ref);
    const AccessoryMeasure flat = measureAccessory(flatFrame);
    const AccessoryMeasure solid = measureAccessory(solidFrame);
    const double offset = std::hypot(flat.centreX - p.bridgeX, flat.centreY - p.bridgeY);
    double tilt = std::fmod(std::fabs(flat.angle - p.eyeLine), 180.0);
    tilt = std::min(tilt, 180.0 - tilt);
    const double ratio = flat.count > 0 ? double(solid.count) / double(flat.count) : 0.0;
    const double offset3d = std::hypot(solid.centreX - p.bridgeX, solid.centreY - p.bridgeY);
    const double W = p.faceWidth;
    out.details << QStringLiteral(
                       "%1: centre %2px off Google's bridge (face %3px), width %4 vs %5px, "
                       "tilt %6 vs %7 deg, 3D area x%8 (Google x%9), 3D centre %10px")
                       .arg(name)
                       .arg(offset, 0, 'f', 1)
                       .arg(W, 0, 'f', 0)
                       .arg(flat.extent, 0, 'f', 0)
                       .arg(W, 0, 'f', 0)
                       .arg(flat.angle, 0, 'f', 1)
                       .arg(p.eyeLine, 0, 'f', 1)
                       .arg(ratio, 0, 'f', 3)
                       .arg(p.turn, 0, 'f', 3)
                       .arg(offset3d, 0, 'f', 1);
    if (flat.count < 500) {
        out.failures
            << QStringLiteral("%1: the accessory is not drawn (%2 px)").arg(name).arg(flat.count);
        return;
    }
    if (offset > 0.06 * W)
        out.failures << QStringLiteral("%1: accessory centre %2px from Google's bridge > %3px")
                            .arg(name)
                            .arg(offset, 0, 'f', 1)
                            .arg(0.06 * W, 0, 'f', 1);
    if (std::fabs(flat.extent - W) > 0.1 * W)
        out.failures << QStringLiteral("%1: accessory width %2px vs face %3px (> 10%)")
                            .arg(name)
                            .arg(flat.extent, 0, 'f', 0)
                            .arg(W, 0, 'f', 0);
    if (tilt > 3)
        out.failures << QStringLiteral("%1: accessory tilt off Google's eye line by %2 deg > 3")
                            .arg(name)
                            .arg(tilt, 0, 'f', 1);
    if (std::fabs(ratio - p.turn) > 0.06)
        out.failures << QStringLiteral("%1: 3D area ratio %2, Google's head turn gives %3 (> 0.06)")
                            .arg(name)
                            .arg(ratio, 0, 'f', 3)
                            .arg(p.turn, 0, 'f', 3);

    // The near edge of a turned head is drawn thicker.
    const double theta = solid.angle * 3.141592653589793 / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    std::vector<std::array<double, 2>> uv;
    const uchar *px = reinterpret_cast<const uchar *>(solidFrame.constData());
    for (int y = 0; y < kTrackFrameHeight; ++y) {
        for (int x = 0; x < kTrackFrameWidth; ++x) {
            const uchar *q = px + (size_t(y) * kTrackFrameWidth + size_t(x)) * 4;
            if (q[0] < 40 && q[1] > 215 && q[2] > 215)
                uv.push_back({(x - solid.centreX) * c + (y - solid.centreY) * s,
                              (y - solid.centreY) * c - (x - solid.centreX) * s});
        }
    }
    double uMin = 1e30, uMax = -1e30;
    for (const auto &e : uv) {
        uMin = std::min(uMin, e[0]);
        uMax = std::max(uMax, e[0]);
    }
    const double band = 0.15 * (uMax - uMin);
    auto thickness = [&](bool far) {
        double lo = 1e30, hi = -1e30;
        for (const auto &e : uv) {
            if (far ? e[0] > uMax - band : e[0] < uMin + band) {
                lo = std::min(lo, e[1]);
                hi = std::max(hi, e[1]);
            }
        }
        return hi > lo ? hi - lo : 0.0;
    };
    const double farEnd = thickness(true);
    const double nearEnd = thickness(false);
    const double edgeRatio = nearEnd > 0 ? farEnd / nearEnd : 0.0;
    const auto &m = ref.matrix;
    const double sign = (double(m[0]) * c - double(m[4]) * s) / p.scale >= 0 ? 1.0 : -1.0;
    const double depth = double(m[8]) / p.scale * sign;
    const double thicker = depth >= 0 ? edgeRatio - 1 : 1 / std::max(0.000001, edgeRatio) - 1;
    out.details << QStringLiteral("%1: 3D near edge thicker by %2 (Google depth of canon x %3)")
                       .arg(name)
                       .arg(thicker, 0, 'f', 3)
                       .arg(double(m[8]) / p.scale, 0, 'f', 2);
    if (thicker < 0.01)
        out.failures << QStringLiteral(
                            "%1: 3D turns the wrong way - the edge Google puts nearer is "
                            "not thicker (%2)")
                            .arg(name)
                            .arg(thicker, 0, 'f', 3);
    if (offset3d > 0.08 * W)
        out.failures << QStringLiteral("%1: 3D accessory centre %2px from Google's bridge > %3px")
                            .arg(name)
                            .arg(offset3d, 0, 'f', 1)
                            .arg(0.08 * W, 0, 'f', 1);
}

qint64 differingPixels(const QByteArray &a, const QByteArray &b)
{
    qint64 n = 0;
    const uchar *pa = reinterpret_cast<const uchar *>(a.constData());
    const uchar *pb = reinterpret_cast<const uchar *>(b.constData());
    const qsizetype size = std::min(a.size(), b.size());
    for (qsizetype i = 0; i + 3 < size; i += 4) {
        for (int k = 0; k < 3; ++k) {
            if (std::abs(int(pa[i + k]) - int(pb[i + k])) > 2) {
                ++n;
                break;
            }
        }
    }
    return n;
}

} // namespace

int zmRunBodyTrackTest(const QStringList &args)
{
    QString error;
    if (!mlRuntimeAvailable(&error)) {
        sayVisionLine("[selftest] BODYTRACKTEST: neural networks unavailable (%s) -> RED",
                      qUtf8Printable(error));
        return 1;
    }
    const QString folder = visionDataFolder(args, QStringLiteral("--bodytracktest"));
    const QString logFolder = programRelative(QStringLiteral("LOG"));
    QDir().mkpath(logFolder);
    const QString blackPath = logFolder + QStringLiteral("/bodytrack-black.png");
    QImage black(960, 720, QImage::Format_RGB888);
    black.fill(Qt::black);
    black.save(blackPath);

    const double a = lineAngleDegrees(-100, 0);
    const double b = lineAngleDegrees(100, 10);
    const double c = lineAngleDegrees(-100, -10);
    if (!(std::fabs(a) <= 0.01 && std::fabs(b - c) <= 0.01 && std::fabs(b - 5.71) <= 0.05)) {
        sayVisionLine(
            "[selftest] BODYTRACKTEST: line tilt (-100,0) %.2f deg (want 0), (100,10) %.2f vs "
            "(-100,-10) %.2f (want equal, 5.71) - a line must not flip -> RED",
            a, b, c);
        return 1;
    }
    int marks[3] = {-1, -1, -1};
    if (!controlLayersKept(marks)) {
        sayVisionLine(
            "[selftest] BODYTRACKTEST: control-layer mask %d%d%d, expected 101 (the person layer "
            "and the matte layer must never be culled) -> RED",
            marks[0], marks[1], marks[2]);
        return 1;
    }
    const QStringList stills = {QStringLiteral("face_girl_18.png"),
                                QStringLiteral("face_girl_20.png")};
    FaceReference refs[2];
    for (int i = 0; i < 2; ++i) {
        if (!loadFaceReference(QDir(folder).filePath(stills[i]), &refs[i])) {
            sayVisionLine("[selftest] BODYTRACKTEST: reference missing: %s -> RED",
                          qUtf8Printable(stills[i]));
            return 1;
        }
    }

    QElapsedTimer timer;
    timer.start();
    auto bake = [&](const QStringList &sources, int flags, double point, const QString &accessory,
                    QList<QByteArray> *frames) {
        if (bakeTrackedFrames(sources, flags, frames, &error, point, accessory))
            return true;
        sayVisionLine("[selftest] BODYTRACKTEST: bake failed (%s) -> RED", qUtf8Printable(error));
        return false;
    };
    QList<QByteArray> flat[2], solid[2], lost, glasses, headTop, scene, neck;
    for (int i = 0; i < 2; ++i) {
        const QStringList one{QDir(folder).filePath(stills[i])};
        if (!bake(one, 23, 2, QLatin1String(kCyan), &flat[i]) ||
            !bake(one, 31, 2, QLatin1String(kCyan), &solid[i]))
            return 1;
    }
    QStringList lostSources{QDir(folder).filePath(stills[0])};
    for (int i = 0; i < 6; ++i)
        lostSources << blackPath;
    if (!bake(lostSources, 31, 2, QLatin1String(kCyan), &lost))
        return 1;
    const QString twoTonePath = logFolder + QStringLiteral("/bodytrack-twotone.png");
    QImage twoTone(400, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 400; ++x)
            twoTone.setPixel(x, y, x < 200 ? qRgb(0, 0, 255) : qRgb(0, 255, 255));
    twoTone.save(twoTonePath);
    QStringList turn;
    for (int i = 0; i < 28; ++i)
        turn << QDir(folder).filePath(QStringLiteral("face_girl_turn.mov"));
    if (!bake(turn, 31, 2, QLatin1String(kCyan), &glasses) ||
        !bake(turn, 31, 0, QLatin1String(kCyan), &headTop) || !bake(turn, 31, 2, {}, &scene) ||
        !bake(turn, 23, 6, twoTonePath, &neck))
        return 1;
    const double bakeMs = double(timer.nsecsElapsed()) / 1e6;

    Lists out;
    for (int i = 0; i < 2; ++i)
        judgeStill(stills[i], refs[i], flat[i].value(0), solid[i].value(0), out);

    const qint64 faceFramePixels = measureAccessory(lost.value(0)).count;
    const qint64 lateFaint = faintCount(lost.value(6));
    if (faceFramePixels < 500)
        out.failures << QStringLiteral("lost-person run: the accessory is not drawn on the first "
                                       "(face) frame (%1 px)")
                            .arg(faceFramePixels);
    if (lateFaint > 0)
        out.failures << QStringLiteral(
                            "black source: the accessory is still drawn 0.24 s after the "
                            "person was lost (%1 px)")
                            .arg(lateFaint);
    const qint64 fadeFaint = faintCount(lost.value(2));
    const qint64 fadeFull = measureAccessory(lost.value(2)).count;
    out.details << QStringLiteral("fade: 0.08 s after loss %1 px faint, %2 px full")
                       .arg(fadeFaint)
                       .arg(fadeFull);
    if (fadeFaint < 500 || fadeFull > 0)
        out.failures << QStringLiteral("lost person: no fade - 0.08 s after the loss the accessory "
                                       "is %1 (faint %2 px, full %3 px)")
                            .arg(fadeFaint < 500 ? QStringLiteral("already gone")
                                                 : QStringLiteral("still at full strength"))
                            .arg(fadeFaint)
                            .arg(fadeFull);

    if (qEnvironmentVariableIsSet("ZOMO_BODYTRACK_DUMP")) {
        for (int k : {0, 9, 18, 27}) {
            const QImage frame(reinterpret_cast<const uchar *>(glasses.value(k).constData()), 960,
                               720, 960 * 4, QImage::Format_RGBA8888);
            frame.save(QStringLiteral("%1/bodytrack-turn-%2.png")
                           .arg(logFolder)
                           .arg(k, 2, 10, QLatin1Char('0')));
        }
    }

    const AccessoryMeasure facing = measureAccessory(glasses.value(9));
    const qint64 backDifference = differingPixels(glasses.value(27), scene.value(27));
    const qint64 headFromBehind = measureAccessory(headTop.value(27)).count;
    double widest = 0;
    if (facing.extent > 0) {
        for (const QByteArray &frame : glasses) {
            const AccessoryMeasure m = measureAccessory(frame);
            if (m.count > 200)
                widest = std::max(widest, m.extent / facing.extent);
        }
    }
    out.details << QStringLiteral("turn: Eyes %1 px facing -> %2 px from behind, Head top from "
                                  "behind %3 px, widest x%4 of facing")
                       .arg(facing.count)
                       .arg(backDifference)
                       .arg(headFromBehind)
                       .arg(widest, 0, 'f', 2);
    if (facing.count < 500)
        out.failures
            << QStringLiteral("turn: no glasses on the facing frame 9 (%1 px)").arg(facing.count);
    if (widest > 1.6)
        out.failures << QStringLiteral("turn: the glasses grow x%1 mid-turn (> 1.6) - the size "
                                       "measure is not turn-proof")
                            .arg(widest, 0, 'f', 2);
    if (backDifference > 0)
        out.failures << QStringLiteral("turn: glasses still drawn with the performer's back to the "
                                       "camera (%1 px differ from the scene without them) - face "
                                       "points must hide")
                            .arg(backDifference);
    qint64 blue9 = 0, cyan9 = 0, blueL = 0, cyanL = 0;
    const auto d9 = twoToneDirection(neck.value(9), &blue9, &cyan9);
    const auto dl = twoToneDirection(neck.value(27), &blueL, &cyanL);
    const double l9 = std::hypot(d9[0], d9[1]), ll = std::hypot(dl[0], dl[1]);
    const double cosine = l9 > 0 && ll > 0 ? (d9[0] * dl[0] + d9[1] * dl[1]) / (l9 * ll) : -2.0;
    out.details << QStringLiteral(
                       "turn: Neck logo direction facing vs from behind cos %1 (%2/%3 px, "
                       "%4/%5 px)")
                       .arg(cosine, 0, 'f', 2)
                       .arg(blue9)
                       .arg(cyan9)
                       .arg(blueL)
                       .arg(cyanL);
    if (blue9 < 200 || cyan9 < 200 || blueL < 200 || cyanL < 200)
        out.failures << QStringLiteral(
            "turn: Neck logo not drawn on the facing or the back frame - "
            "this judge cannot see the direction");
    else if (cosine < 0.5)
        out.failures << QStringLiteral(
                            "turn: the Neck logo turns over from behind (cos %1) - a line "
                            "tilt must not flip")
                            .arg(cosine, 0, 'f', 2);
    if (headFromBehind < 200)
        out.failures << QStringLiteral(
                            "turn: Head top is gone from behind (%1 px) - the person was "
                            "lost, so this judge cannot tell the turn")
                            .arg(headFromBehind);

    const bool green = out.failures.isEmpty();
    sayVisionLine(
        "[selftest] BODYTRACKTEST: %s | lost person: %lld px on the face frame, %lld px 0.24 s "
        "later, bakes %.0f ms%s -> %s",
        qUtf8Printable(out.details.join(QStringLiteral(" | "))),
        static_cast<long long>(faceFramePixels), static_cast<long long>(lateFaint), bakeMs,
        qUtf8Printable(visionFailurePart(out.failures)), green ? "GREEN" : "RED");
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunBodyTrackTest);
