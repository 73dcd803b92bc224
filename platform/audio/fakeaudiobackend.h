#pragma once

#include "platform/audio/audiobackend.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// A scripted sound server for tests: endpoints, a step that fails, and a device that takes
// whatever is written at once (nothing stays queued unless it is paced) and keeps it for
// reading back.
struct FakeAudioScript {
    bool serverUp = true;
    std::string serverError = "Connection refused";
    std::vector<AudioEndpoint> render{{"fake-out", "Fake Speakers", true}};
    std::vector<AudioEndpoint> capture{{"fake-in", "Fake Mic", true}};
    // "activate", "mixFormat", "initialize", "bufferFrames", "openService", "start", per flow.
    std::string failRender;
    std::string failCapture;
    AudioStreamFormat renderFormat;
    AudioStreamFormat captureFormat;
    int bufferFrames = 480;
    std::string friendlyName = "Fake Speakers";
};

// Shared between a test and every backend the engine makes from the factory.
struct FakeAudioServer {
    std::mutex mutex;
    FakeAudioScript script;
    std::vector<float> written;        // render samples released, not silent
    size_t maxWritten = 48000 * 2 * 4; // keep the first four seconds
    std::atomic<int> silentReleases{0};
    std::atomic<int> periods{0};
    std::atomic<bool> unplugged{false}; // every queue and buffer request fails
    std::vector<float> captureSignal;   // interleaved, played in a loop to the capture side
    std::atomic<int> connects{0};
    // Plays in real time: written frames stay queued until the clock has played them.
    std::atomic<bool> paced{false};
    // The clock a paced device plays by (steady ns); the steady clock when null.
    std::atomic<long long (*)()> clock{nullptr};
    // Frames released, silent or not, and the times a paced device ran dry.
    std::atomic<long long> releasedFrames{0};
    std::atomic<int> underruns{0};
};

// The server every fake backend talks to; tests reset its script.
FakeAudioServer &fakeAudioServer();
std::unique_ptr<AudioBackend> makeFakeAudioBackend();
