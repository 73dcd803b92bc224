#include "engine/audioreactivehooks.h"

#include "engine/effectexecutor.h"
#include "media/audioengine.h"

void installAudioReactiveHooks()
{
    effectRuntimeHooks().audioAnalysis = [](bool input, float bands[64], float ring[512],
                                            int *writeIndex) {
        const AudioEngine *audio = audioEngineInstance();
        if (!audio)
            return false;
        (input ? audio->inputAnalyzer() : audio->outputAnalyzer())
            .copyTexture(bands, ring, writeIndex);
        return true;
    };
}
