/*{
    "DESCRIPTION": "Feedback trails: a PERSISTENT buffer that samples itself keeps last frame's picture, fades it and lays the new frame over it",
    "CREDIT": "ZOMO",
    "ISFVSN": "2",
    "CATEGORIES": ["pattern", "feedback", "persistent"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "decay", "LABEL": "Decay", "TYPE": "float", "MIN": 0.0, "MAX": 0.98, "DEFAULT": 0.88},
        {"NAME": "drift", "LABEL": "Drift", "TYPE": "point2D", "DEFAULT": [0.0, 0.0]}
    ],
    "PASSES": [
        {"TARGET": "trail", "PERSISTENT": true, "FLOAT": true},
        {}
    ]
}*/

// Pass 0 reads "trail" before it writes it, so it sees LAST frame's trail (self-sampling looks
// one frame back). The decay below 1 keeps the buffer from saturating on air.
void main()
{
    vec4 src = IMG_THIS_PIXEL(inputImage);
    if (PASSINDEX == 0) {
        vec2 uv = isf_FragNormCoord - drift * 0.01;
        vec4 old = IMG_NORM_PIXEL(trail, uv) * decay;
        gl_FragColor = max(src, old);
    } else {
        vec4 t = IMG_THIS_PIXEL(trail);
        // Premultiplied: the trail carries its own alpha where the layer is transparent.
        gl_FragColor = vec4(max(src.rgb, t.rgb), max(src.a, t.a));
    }
}
