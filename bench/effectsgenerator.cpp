#include "bench/effectsgenerator.h"

const char *benchGeneratorFunction()
{
    return R"(
vec4 generate(vec2 uv, float time) {
    vec2 p = uv * 8.0;
    float v = sin(p.x + time) * cos(p.y - time * 0.7) + sin(length(p - vec2(4.0)) * 1.3 - time);
    return vec4(0.5 + 0.5 * sin(v * 3.0 + vec3(0.0, 2.1, 4.2)), 1.0);
}
)";
}

QByteArray benchIsfGeneratorText()
{
    return QByteArray(R"(/*{"ISFVSN": "2", "CATEGORIES": ["Generator"], "INPUTS": []}*/)") +
           benchGeneratorFunction() +
           "void main() { gl_FragColor = generate(isf_FragNormCoord, TIME); }\n";
}
