#pragma once

#include <QByteArray>

// The particle, lightning and lattice shader text for "--shadertest" comes from the particle
// side of the build, which sets it before main; without it those entries have no source.
using ShaderTestSource = QByteArray (*)();
bool setShaderTestParticleSource(ShaderTestSource source);
QByteArray shaderTestParticleSource();
