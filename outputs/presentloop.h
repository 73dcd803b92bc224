#pragma once

#include "platform/gfx/gfxtypes.h"

#include <atomic>

struct OutputState;

// The body of an output's present thread: builds the device, then composes, publishes "out|N"
// and its preview slot and (windowed) presents at the display's pace until `running` clears.
void presentLoop(OutputState &record);

// Renders `view` (w x h) into the preview slot "out|N|pv", at most 2560 pixels on its long side.
void publishPreview(OutputState &record, const GfxTexturePtr &texture, int w, int h);

// The preview size for a frame: unchanged up to 2560 on the long side, else scaled down to it.
void previewSizeFor(int w, int h, int *pw, int *ph);

// The wait a capped preview-only output adds before looking for its next source frame, in
// milliseconds: 1000 / cap - 500 / fps when 0 < cap < fps, else 0.
int previewBudgetMs(int cap, int fps);

// Self-test hook: the next frame of the headless output `index` sleeps `ms` milliseconds with
// `stalling` set; only one present thread takes it. Arm with armStall().
struct StallInjection {
    std::atomic<int> index{-1};
    int ms = 0;
    std::atomic<bool> stalling{false};
};
StallInjection &stallInjection();
void armStall(int index, int ms);

// Test hook: every present thread whose output index matches blocks inside its next present
// (windowed) or frame (headless) until release, as a driver that does not return would.
void blockPresentForTest(int index);
void releasePresentBlockForTest();
// How many present threads are held by the hook right now.
int presentsBlockedForTest();
