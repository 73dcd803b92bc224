#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

// The rules by which a deck's layers become audio tracks, apart from any thread or device:
// which sources open for sound, the wanted track per source, where a track should stand and
// when it must seek.

// False for empty and for live or generated sources ("ndi://", "solid://"...); plain paths and
// "file:" URLs open.
bool isLocalAudioSource(const QString &source);
inline bool isAudioFileSource(const QString &source)
{
    return isLocalAudioSource(source);
}

struct WantedTrack {
    QString key;
    double clipStart = 0;
    double clipLength = 0;
    double inPoint = 0;
    bool loop = true;
    double speed = 1;
    bool inWindow = false;
    bool audible = false;
    float volume = 0;
    bool timingTaken = false;
    bool timingFromAudible = false;

    // (playhead - clip start) x speed + in-point, at least 0.
    double targetAt(double playhead) const;
};

// One wanted track per distinct source key of the layer entries, in the order first met.
QList<WantedTrack> planDeckAudio(const QVariantList &layers, double playhead);

// Where a track stands for a target: folded into the file when looping, held at its end when
// not (files of 0.1 s or less are taken as they come).
double foldTrackTarget(double target, double durationSec, bool loop);
// A track follows its deck loosely: it seeks only on a jump back of more than 50 ms or ahead of
// more than 500 ms, or when it has no previous target (below -1e8).
bool trackNeedsSeek(double position, double lastTarget);
// The resampler's output rate for a play speed: fewer samples per input second play faster.
int audioResampleRate(int outputRate, double speed);
// Whether a speed can play at all at this output rate (outputRate / speed in 1000..400000).
bool audioSpeedInRange(int outputRate, double speed);
