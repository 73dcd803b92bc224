#pragma once

#include <QtGlobal>

// The shared NDI source finder. The NDI runtime is not on this platform: the stand-in
// runtime has no sources, so the finder exists and its source list stays empty.

// Creates the runtime and the finder once per process; safe from any thread.
void warmNdiFinder();
bool ndiFinderExists();
// Steady-clock milliseconds at which the finder was created, 0 before.
qint64 ndiFinderCreatedMs();
