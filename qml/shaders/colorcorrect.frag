#version 440

// A slice's colour correction as the output map canvas previews it: white balance, then
// gain and lift, clamped before the gamma so that a pushed colour cannot overshoot.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 gain;
    vec4 lift;
    float gamma;
    float temp;
    float tint;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    vec4 c = texture(source, qt_TexCoord0);
    vec3 rgb = c.rgb;
    rgb.r *= 1.0 + 0.3 * temp;
    rgb.b *= 1.0 - 0.3 * temp;
    rgb.g *= 1.0 - 0.3 * tint;
    rgb = rgb * gain.rgb + lift.rgb;
    rgb = clamp(rgb, 0.0, 1.0);
    rgb = pow(rgb, vec3(1.0 / max(0.01, gamma)));
    fragColor = vec4(rgb, c.a) * qt_Opacity;
}
