#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// What the face and body-tracking runs read and measure: the reference of a face still (the
// result of a face landmarker for it, in "<still>.face.txt"), offline bakes of an accessory over
// pictures of a performer, and pixel measures of the accessory in them.

// A captured frame of the body-tracking bakes: 960 x 720 RGBA.
inline constexpr int kTrackFrameWidth = 960;
inline constexpr int kTrackFrameHeight = 720;

struct FaceTestReference {
    bool found = false;
    std::array<float, 16> matrix{};
    std::array<std::array<float, 3>, 478> landmarks{};
};

// The face run's reader: false when the file cannot be opened, or says "found 1" and then lacks
// 17 fields on line 2 or 478 landmark lines of 3 fields; true with found false when its first line
// is anything else.
bool readFaceReference(const QString &stillPath, FaceTestReference *out);

struct FaceReference {
    std::array<float, 16> matrix{};
    QList<std::array<float, 3>> landmarks; // 478
};
// The body-tracking run's reader: true only for a complete reference of a found face.
bool loadFaceReference(const QString &stillPath, FaceReference *out);

// Yaw, pitch and roll in degrees of a face transform (row-major, scaled rotation).
void eulerFromMatrix(const float m[16], float *yaw, float *pitch, float *roll);

struct AccessoryMeasure {
    qint64 count = 0;
    double centreX = 0;
    double centreY = 0;
    double angle = 0;  // degrees, the principal axis
    double extent = 0; // pixels along that axis
};
// The cyan pixels (red < 40, green and blue > 215) of a captured frame.
AccessoryMeasure measureAccessory(const QByteArray &frame);
// The direction from the blue half to the cyan half of the two-tone picture; (0, 0) unless both
// are seen. The counts come back in any case.
std::array<double, 2> twoToneDirection(const QByteArray &frame, qint64 *blue, qint64 *cyan);

// Bakes one frame per source (a still or video path, or a source URL) at 960 x 720, 25 fps, the
// source filling the canvas, with `accessory` (empty: none) on top carrying the body-tracking op
// (point `bodyPoint`, flags `flags`); true with one captured frame per source.
bool bakeTrackedFrames(const QStringList &sources, int flags, QList<QByteArray> *frames,
                       QString *error, double bodyPoint, const QString &accessory);
