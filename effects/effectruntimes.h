#pragma once

// The program's one installer of the per-device effect runtimes: LUT textures, particles,
// lightning and lattices (engine side) and ISF shaders. Start-up, tests and benchmarks call it
// so that every render loop draws the same effects. It also gives devices with sparse textures
// their effect tile pager.
void installEffectRuntimes();
// Empties the hooks again and drops every device's runtimes.
void uninstallEffectRuntimes();
