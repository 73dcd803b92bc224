#pragma once

#include <QString>
#include <QStringList>

class QTemporaryDir;

// The colour reference clips the colour and decode-thread tests read: a 256 x 144 grid of 4 x 3
// patches (64 x 48 each), encoded with the colour matrix its name gives and tagged with it.

struct PatchColour {
    int r, g, b;
};
// Patch i sits at column i mod 4, row i div 4.
inline constexpr PatchColour patchColours[12] = {
    {255, 255, 255}, {0, 0, 0},     {128, 128, 128}, {255, 0, 0},     {0, 255, 0},    {0, 0, 255},
    {255, 255, 0},   {0, 255, 255}, {255, 0, 255},   {224, 172, 140}, {240, 140, 30}, {30, 90, 40},
};

inline constexpr const char *colorH264709 = "color-h264-709.mp4";
inline constexpr const char *colorProres709 = "color-prores422hq-709.mov";
inline constexpr const char *colorH264601 = "color-h264-601.mp4";
inline constexpr const char *colorDxvHq = "color-dxvhq.mov";
// The ffmpeg program cannot write DXV: made here, the DXV probes' picture is stored as lossless
// YCgCo planes with alpha (FFV1 in Matroska, tagged YCgCo), which takes the same decoder,
// frame-feed and HAP Alpha paths.
inline constexpr const char *colorDxvStandIn = "color-dxvhq-standin.mkv";

// The folder the reference clips are read from: the argument right after `option` unless it
// begins with "--", else "../tests/color" beside the program. When no folder was named and the
// default one holds none of the clips, the clips that the ffmpeg program can make are made in
// `scratch` and that folder is used; `made` then lists them (the DXV HQ clip as its stand-in).
QString colorFixtureFolder(const QStringList &args, const QString &option,
                           const QTemporaryDir &scratch, QStringList *made);
