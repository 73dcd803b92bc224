#pragma once

#include "effects/isfshaderentry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The uniform-buffer binding of isf_buf. GL shares buffer bindings between the stages, and the
// layer vertex shader that draws every pass reads its own block at binding 0.
inline constexpr int kIsfUniformBinding = 4;

// Rewrites an ISF body into self-contained GLSL 4.50: the uniform block isf_buf
// (kIsfUniformBinding: isf_sys0, isf_sys1, one vec4 isf_u<i> per input), one sampler per name at
// bindings 1, 2, ..., the ISF variables and image macros, and the body with its old-dialect lines
// taken out.
QByteArray prepareIsfGlsl(const QByteArray &body, const QList<IsfInput> &inputs,
                          const QStringList &samplerNames);

// The gate for generated shaders and for those a show brings: the refusal, or empty text when
// the whole file passes (no while or do loops, no #include, no loop bounded by an input, no
// loop of more than 4096 iterations).
QString checkGeneratedShaderRules(const QString &fileText);
