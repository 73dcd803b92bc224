#pragma once

// Smoothstep of t clamped to 0..1 (a value that is no number reads as 0): the easing of the lyric
// pop and of the camera's moves.
inline double titleSmooth(double t)
{
    const double c = t > 0.0 ? (t < 1.0 ? t : 1.0) : 0.0;
    return (3.0 - 2.0 * c) * c * c;
}
