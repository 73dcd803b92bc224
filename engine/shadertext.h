#pragma once

#include <QByteArray>

// The GLSL texts of the compositor, read once from the resources.
// The base text: vsmain and the layer pixel shaders, with the colour correction they share with
// the effect pass.
QByteArray baseShaderText();
// The effect pass: the shared declarations, the effect op codes (FX_OP_* defines, written by the
// build from engine/effectopcode.h), the colour correction, the procedural modes and the other
// modes in one text, with the entry points psFx and psBlur.
QByteArray effectShaderText();
