#pragma once

// Fills the person-matte and body-tracking hooks of the effect runtimes (engine/effectexecutor.h)
// with this program's vision runtime: per rendering device, one PersonMatte per Person Matte
// effect instance and one BodyTracker per Body Track instance, made on first use and stamped
// with the device's frame counter on every use. The end-of-frame hook drops those unused for 250
// frames; the release hook drops a device's whole table (the interface's views release theirs
// only when they go).
class VisionRuntimes
{
public:
    // Idempotent; the program's start-up, tests and benchmarks call it.
    static void install();
    // Empties the hooks and drops every device's objects.
    static void uninstall();
    // Objects alive for the device current on this thread (tests).
    static int matteCount();
    static int trackerCount();
};
