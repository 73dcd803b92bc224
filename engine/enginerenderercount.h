#pragma once

// The process-wide count of live engine-view renderers: each renderer adds itself when made and
// takes itself off when destroyed, so a self-test can prove that views were torn down.
class EngineRendererCount
{
public:
    static void add();
    static void remove();
};

int liveEngineRenderers();
