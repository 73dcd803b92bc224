#pragma once

#include <cstdint>

// Frames stored by all live inputs of the process; the system statistics report it per second.
void addLiveFrame();
int64_t liveFrameCount();
