/*{
    "DESCRIPTION": "Kaleidoscope: folds the layer into mirrored segments around a point - coordinate maths only, one pass",
    "CREDIT": "ZOMO",
    "ISFVSN": "2",
    "CATEGORIES": ["pattern", "distort"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "segments", "LABEL": "Segments", "TYPE": "long", "LABELS": ["4", "6", "8", "12"], "VALUES": [4, 6, 8, 12], "DEFAULT": 6},
        {"NAME": "centre", "LABEL": "Centre", "TYPE": "point2D", "DEFAULT": [0.5, 0.5]},
        {"NAME": "turn", "LABEL": "Turn", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.0}
    ]
}*/

void main()
{
    vec2 d = isf_FragNormCoord - centre;
    d.x *= RENDERSIZE.x / max(RENDERSIZE.y, 1.0);
    float r = length(d);
    float slice = 6.2831853 / float(max(segments, 1));
    float a = atan(d.y, d.x) + turn * 6.2831853;
    a = mod(a, slice);
    a = min(a, slice - a);
    vec2 p = vec2(cos(a), sin(a)) * r;
    p.x /= RENDERSIZE.x / max(RENDERSIZE.y, 1.0);
    gl_FragColor = IMG_NORM_PIXEL(inputImage, clamp(centre + p, 0.0, 1.0));
}
