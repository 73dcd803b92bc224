#pragma once

#include <QByteArray>

// The generator of the effects bench, once as an ISF file for the engine and once as the same
// function for the bare draws, so that both sides pay for the same arithmetic per pixel.

// GLSL: vec4 generate(vec2 uv, float time), plasma bands over the frame.
const char *benchGeneratorFunction();
// The ISF file: no inputs, one pass, the function above over isf_FragNormCoord and TIME.
QByteArray benchIsfGeneratorText();
