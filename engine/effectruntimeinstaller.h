#pragma once

// Fills the process-wide effect runtime hooks (engine/effectexecutor.h) with this program's
// runtimes: one LUT GPU cache and one particle runtime per rendering device, made on the first
// use on that device's render thread. The idle-collection and release hooks act on the runtimes
// of the device current on the calling thread, which is how the render loops call them. The
// person-matte and audio hooks stay empty.
class EffectRuntimeInstaller
{
public:
    // Idempotent; the program's start-up, tests and benchmarks call it.
    static void install();
    // Empties the hooks this installer filled and drops every device's runtimes.
    static void uninstall();
    // Devices that hold runtimes now (tests).
    static int deviceCount();
};
