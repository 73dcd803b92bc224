#pragma once

#include <atomic>
#include <string>

// The shutdown trace: a tiny text file that every stop path appends to before it blocks and
// after it returns, so that a hung teardown names the stop that never came back. It uses only
// C file functions and no lock, so it can be written from any thread at any time.

void setShutdownTracePath(const std::string &path);
const std::string &shutdownTracePath();
void appendShutdownTrace(const char *line);

// Connected to the application's aboutToQuit: silences the audio output while the loop runs.
void hushAudioOnQuit();
// The audio engine's hushed flag, which hushAudioOnQuit sets; null while no engine lives.
void registerAudioHushFlag(std::atomic<bool> *flag);
// Forgets the flag when it is the registered one.
void releaseAudioHushFlag(std::atomic<bool> *flag);

// Body of the teardown watchdog thread: ends the process when teardown outlives the limit.
[[noreturn]] void teardownWatchdog(int limitMs = 8000);
