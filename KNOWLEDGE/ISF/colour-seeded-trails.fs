/*{
    "DESCRIPTION": "Colour-seeded trails: trails that start only from one picked colour, gated by its chroma (Cb/Cr) distance, with an any-colour switch",
    "CREDIT": "ZOMO",
    "ISFVSN": "2",
    "CATEGORIES": ["pattern", "feedback", "colour"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "seedColour", "LABEL": "Colour", "TYPE": "color", "DEFAULT": [0.9, 0.1, 0.1, 1.0]},
        {"NAME": "tolerance", "LABEL": "Tolerance", "TYPE": "float", "MIN": 0.0, "MAX": 0.5, "DEFAULT": 0.12},
        {"NAME": "anyColour", "LABEL": "Any colour", "TYPE": "bool", "DEFAULT": false},
        {"NAME": "decay", "LABEL": "Decay", "TYPE": "float", "MIN": 0.0, "MAX": 0.98, "DEFAULT": 0.9}
    ],
    "PASSES": [
        {"TARGET": "trail", "PERSISTENT": true, "FLOAT": true},
        {}
    ]
}*/

// Chroma of a colour: brightness leaves it alone, and black and white sit near 0.
vec2 chroma(vec3 c)
{
    float y = dot(c, vec3(0.299, 0.587, 0.114));
    return vec2((c.b - y) * 0.564, (c.r - y) * 0.713);
}

float chromaDist(vec3 a, vec3 b)
{
    return distance(chroma(a), chroma(b));
}

void main()
{
    vec4 src = IMG_THIS_PIXEL(inputImage);
    if (PASSINDEX == 0) {
        vec3 straight = src.a > 0.001 ? src.rgb / src.a : vec3(0.0);
        float gate = anyColour ? 1.0
                               : 1.0 - smoothstep(tolerance, tolerance + 0.05,
                                                  chromaDist(straight, seedColour.rgb));
        vec4 old = IMG_THIS_PIXEL(trail) * decay;
        gl_FragColor = max(old, src * gate);
    } else {
        vec4 t = IMG_THIS_PIXEL(trail);
        gl_FragColor = vec4(max(src.rgb, t.rgb), max(src.a, t.a));
    }
}
