#pragma once

#include <QByteArray>

// The GLSL text of the effect pass: the shared declarations, the procedural modes and the other
// modes in one text, with the entry points psFx and psBlur. Read once from the resources.
QByteArray effectShaderText();
