/*{
    "DESCRIPTION": "Reaction-diffusion: a Gray-Scott simulation in a PERSISTENT FLOAT buffer, seeded by the bright parts of the layer",
    "CREDIT": "ZOMO",
    "ISFVSN": "2",
    "CATEGORIES": ["pattern", "simulation", "persistent"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "feed", "LABEL": "Feed", "TYPE": "float", "MIN": 0.01, "MAX": 0.1, "DEFAULT": 0.055},
        {"NAME": "killRate", "LABEL": "Kill", "TYPE": "float", "MIN": 0.03, "MAX": 0.07, "DEFAULT": 0.062},
        {"NAME": "seedAmount", "LABEL": "Seed", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.5},
        {"NAME": "tint", "LABEL": "Colour", "TYPE": "color", "DEFAULT": [1.0, 0.85, 0.6, 1.0]}
    ],
    "PASSES": [
        {"TARGET": "rd", "PERSISTENT": true, "FLOAT": true},
        {}
    ]
}*/

// The buffer holds (1 - A, B): a buffer that starts cleared means A = 1, B = 0 everywhere.
vec2 stateAt(vec2 uv)
{
    return IMG_NORM_PIXEL(rd, uv).xy;
}

void main()
{
    vec4 src = IMG_THIS_PIXEL(inputImage);
    if (PASSINDEX == 0) {
        vec2 px = 1.0 / RENDERSIZE;
        vec2 uv = isf_FragNormCoord;
        vec2 c = stateAt(uv);
        vec2 lap = -c;
        lap += 0.2 * (stateAt(uv + vec2(px.x, 0.0)) + stateAt(uv - vec2(px.x, 0.0)) +
                      stateAt(uv + vec2(0.0, px.y)) + stateAt(uv - vec2(0.0, px.y)));
        lap += 0.05 * (stateAt(uv + px) + stateAt(uv - px) + stateAt(uv + vec2(px.x, -px.y)) +
                       stateAt(uv + vec2(-px.x, px.y)));
        float a = 1.0 - c.x;
        float b = c.y;
        float reaction = a * b * b;
        a += -lap.x - reaction + feed * (1.0 - a);
        b += 0.5 * lap.y + reaction - (killRate + feed) * b;
        b += seedAmount * 0.05 * dot(src.rgb, vec3(0.299, 0.587, 0.114));
        gl_FragColor = vec4(clamp(1.0 - a, 0.0, 1.0), clamp(b, 0.0, 1.0), 0.0, 1.0);
    } else {
        float v = clamp(stateAt(isf_FragNormCoord).y * 3.0, 0.0, 1.0);
        gl_FragColor = vec4(src.rgb * (1.0 - v) + tint.rgb * v, max(src.a, v));
    }
}
