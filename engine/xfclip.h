#pragma once

// One clip of a layer as the cross-fade rules see it.
struct XfClip {
    double start = 0.0;
    double len = 0.0;
    double sourceIn = 0.0;
    double speedFactor = 1.0; // speed percent / 100; a speed of exactly 0 gives 1
    bool loop = true;
    double xfL = 0.0;   // reach of the incoming dissolve before the clip's start
    double xfR = 0.0;   // reach after it
    double xfNat = 0.0; // natural media duration; 0.05 or less = unknown
};
