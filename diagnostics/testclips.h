#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

// Clips the playback self-tests make on the spot: numbered pictures drawn here and encoded by
// the ffmpeg program (ffmpegProgramPath) into H.264 or HAP. Nothing binary is kept in the tree.

enum class TestClipCodec { H264, Hap };

// The colours of the bar pictures: a dark ground and one yellow bar.
inline constexpr int barGroundRgb[3] = {12, 18, 28};
inline constexpr int barRgb[3] = {240, 200, 40};

// A w x h RGBA picture of the dark ground with one bar `barWidth` wide and the whole height high,
// starting at x = barX.
QImage barPicture(int width, int height, int barX, int barWidth,
                  const int (&barColour)[3] = barRgb);

// Saves `count` pictures "f0001.png" ... into `folder` (created with its parents); picture i
// (from 0) is barPicture(width, height, barX(i), barWidth). False when a picture cannot be saved.
bool writeBarPictures(const QString &folder, int count, int width, int height, int barWidth,
                      const std::function<int(int)> &barX, const int (&barColour)[3] = barRgb);

// The encoder arguments for the numbered pictures of `pictureFolder`: H.264 through libx264
// (yuv420p, with "-g gop" when gop > 0) or HAP (rgba), then "-y" and the output.
QStringList clipEncodeArguments(const QString &pictureFolder, int fps, TestClipCodec codec, int gop,
                                const QString &outPath);

struct ProgramRun {
    bool finished = false; // ended within the time limit
    int exitCode = -1;
    QString errorText; // the program's error output (trimmed)
};

// Starts `program` with `args` and waits at most `timeoutMs`; a run that overstays is killed.
ProgramRun runProgram(const QString &program, const QStringList &args, int timeoutMs = 120000);

// Encodes the pictures and returns the output path, or an empty text when the clip was not made:
// the program did not finish in time, the output is missing or empty, or (with
// `needExitZero`) the program ended with another exit code.
QString encodeNumberedPictures(const QString &ffmpeg, const QString &pictureFolder, int fps,
                               TestClipCodec codec, int gop, const QString &outPath,
                               bool needExitZero = true);

// The shown frame of a packed RGBA picture: the first column of the greatest green byte in row
// height / 2, divided by `step`; -1 when that green is 120 or less (no bar) or there is no
// picture.
int barFrameOfRgba(const unsigned char *rgba, int width, int height, int step);

// The same rule on an image (converted to RGBA first); -1 for a null image.
int greenBarFrameOfImage(const QImage &image, int step);

// Sleeps the calling thread.
void sleepMs(int ms);

// The ffmpeg program the clips are made with (ffmpegProgramPath of the harness) and the sentence
// for its absence, for tests that cannot include the harness header.
QString testClipProgram();
const char *testClipProgramMissing();
