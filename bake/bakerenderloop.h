#pragma once

struct BakeJob;

// The body of a bake thread: renders frames 0 .. totalFrames - 1 of the job on a private
// compositor (its own device, textures and layer records) on the calling thread, taking each
// frame from the job's queue, and hands the pixels to the encoder (or, in verification mode,
// digests and keeps them). Returns when the bake is over; the outcome is in the job.
void bakeRenderLoop(BakeJob &job);
