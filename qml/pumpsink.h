#pragma once

#include "qml/decktick.h"
#include "qml/pumpmix.h"

// Where the engine pump's calls go: the compositor and the output presenter in the program, a
// recorder in tests.
class PumpSink
{
public:
    virtual ~PumpSink() = default;

    virtual void start(int fps, int w, int h) = 0;
    virtual void stop() = 0;
    virtual void setFps(int fps) = 0;
    virtual void setSize(int w, int h) = 0;
    virtual void setAudioXfMix(bool on) = 0;
    virtual void setActive(bool active) = 0;
    virtual void tickDeck(const DeckTick &deck) = 0;
    virtual void setMix(const PumpMix &mix) = 0;
    virtual void setShowTc(double sec, bool on, int fps) = 0;
    virtual void setPresenterFps(int fps) = 0;
    virtual void setPresenterBusy(bool busy) = 0;
};
