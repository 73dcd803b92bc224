#pragma once

struct OutputState;

// The output's own GPU device, its swap chain (windowed outputs) and its mapper pipeline. Both
// functions run on the output's present thread.

// Builds everything; false when a required part is missing (logged here where it says why).
bool initOutputDevice(OutputState &record);
// Frees every GPU object of the record, the composition caches included, removes the output's
// "out|N" slots where this device produced them and drops its consumer copies. Safe on a partly
// built or already released record.
void releaseOutputDevice(OutputState &record);

// The queue depth a swap chain ends up with: 3 without the latency wait, else the request
// clamped to 1..16.
int frameLatencyFor(bool waitableGranted, int requested);

// Swap-chain flags as numbers: tearing allowed 0x800, frame-latency waitable 0x40.
inline constexpr unsigned swapChainFlagAllowTearing = 0x800;
inline constexpr unsigned swapChainFlagWaitable = 0x40;
unsigned swapChainFlags(bool tearingAvailable, bool waitable);
