/*{
    "DESCRIPTION": "Motion difference: lights up what moved since the last frame - the copy of the previous frame is written in a LATER pass than the one that reads it",
    "CREDIT": "ZOMO",
    "ISFVSN": "2",
    "CATEGORIES": ["pattern", "multi-pass", "persistent"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "gain", "LABEL": "Gain", "TYPE": "float", "MIN": 0.0, "MAX": 8.0, "DEFAULT": 3.0},
        {"NAME": "keepPicture", "LABEL": "Keep picture", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.3}
    ],
    "PASSES": [
        {"TARGET": "diff"},
        {"TARGET": "prev", "PERSISTENT": true},
        {}
    ]
}*/

void main()
{
    vec4 src = IMG_THIS_PIXEL(inputImage);
    if (PASSINDEX == 0) {
        // "prev" still holds last frame here: pass 1 has not written it yet this frame.
        vec4 old = IMG_THIS_PIXEL(prev);
        gl_FragColor = vec4(abs(src.rgb - old.rgb) * gain, 1.0);
    } else if (PASSINDEX == 1) {
        gl_FragColor = src;
    } else {
        vec3 d = min(IMG_THIS_PIXEL(diff).rgb, vec3(1.0));
        float m = max(d.r, max(d.g, d.b));
        gl_FragColor = vec4(src.rgb * keepPicture + d, max(src.a * keepPicture, m));
    }
}
