#pragma once

// Points the effect runtime's audio texture at the audio engine's analysis, so audio-reactive
// ops draw the sound of the program output or of the audio input.
void installAudioReactiveHooks();
