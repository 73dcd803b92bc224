#include "diagnostics/shadertestsources.h"

namespace
{
ShaderTestSource &particleSource()
{
    static ShaderTestSource source = nullptr;
    return source;
}
} // namespace

bool setShaderTestParticleSource(ShaderTestSource source)
{
    particleSource() = source;
    return true;
}

QByteArray shaderTestParticleSource()
{
    const ShaderTestSource source = particleSource();
    return source ? source() : QByteArray();
}
