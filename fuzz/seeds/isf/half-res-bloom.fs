/*{
    "DESCRIPTION": "Half-resolution bloom: bright pass, horizontal and vertical blur in half-size buffers, then added back - a wide blur in separate passes instead of one huge loop",
    "CREDIT": "ZOMO",
    "ISFVSN": "2",
    "CATEGORIES": ["pattern", "multi-pass", "blur"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "threshold", "LABEL": "Threshold", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.6},
        {"NAME": "intensity", "LABEL": "Intensity", "TYPE": "float", "MIN": 0.0, "MAX": 3.0, "DEFAULT": 1.2},
        {"NAME": "spread", "LABEL": "Spread", "TYPE": "float", "MIN": 0.5, "MAX": 4.0, "DEFAULT": 1.5}
    ],
    "PASSES": [
        {"TARGET": "bright", "WIDTH": "$WIDTH/2", "HEIGHT": "$HEIGHT/2"},
        {"TARGET": "blurH", "WIDTH": "$WIDTH/2", "HEIGHT": "$HEIGHT/2"},
        {"TARGET": "blurV", "WIDTH": "$WIDTH/2", "HEIGHT": "$HEIGHT/2"},
        {}
    ]
}*/

const float weights[5] = float[](0.227, 0.194, 0.121, 0.054, 0.016);

vec4 blur9(sampler2D image, vec2 uv, vec2 stepUv)
{
    vec4 sum = IMG_NORM_PIXEL(image, uv) * weights[0];
    for (int i = 1; i < 5; ++i) {
        vec2 o = stepUv * float(i) * spread;
        sum += (IMG_NORM_PIXEL(image, uv + o) + IMG_NORM_PIXEL(image, uv - o)) * weights[i];
    }
    return sum;
}

void main()
{
    vec2 uv = isf_FragNormCoord;
    vec2 px = 1.0 / RENDERSIZE;
    vec4 src = IMG_NORM_PIXEL(inputImage, uv);
    if (PASSINDEX == 0) {
        float l = dot(src.rgb, vec3(0.299, 0.587, 0.114));
        gl_FragColor = src * smoothstep(threshold, threshold + 0.2, l);
    } else if (PASSINDEX == 1) {
        gl_FragColor = blur9(bright, uv, vec2(px.x, 0.0));
    } else if (PASSINDEX == 2) {
        gl_FragColor = blur9(blurH, uv, vec2(0.0, px.y));
    } else {
        vec4 b = IMG_NORM_PIXEL(blurV, uv) * intensity;
        gl_FragColor = vec4(min(src.rgb + b.rgb, vec3(1.0)), max(src.a, min(b.a, 1.0)));
    }
}
