/*{
    "DESCRIPTION": "Flow ridges: bright ridges that flow over the layer, driven by TIME alone so master and backup draw the same frame",
    "CREDIT": "ZOMO",
    "ISFVSN": "2",
    "CATEGORIES": ["pattern", "light"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "scale", "LABEL": "Scale", "TYPE": "float", "MIN": 1.0, "MAX": 40.0, "DEFAULT": 12.0},
        {"NAME": "speed", "LABEL": "Speed", "TYPE": "float", "MIN": 0.0, "MAX": 4.0, "DEFAULT": 1.0},
        {"NAME": "amount", "LABEL": "Amount", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.6},
        {"NAME": "tint", "LABEL": "Colour", "TYPE": "color", "DEFAULT": [0.3, 0.8, 1.0, 1.0]}
    ]
}*/

void main()
{
    vec2 uv = isf_FragNormCoord;
    float t = TIME * speed;
    float f = sin(uv.x * scale + sin(uv.y * scale * 0.7 + t) * 2.0 + t);
    float ridge = smoothstep(0.8, 1.0, f) * amount;
    vec4 src = IMG_THIS_PIXEL(inputImage);
    // Added light carries alpha, or it would be invisible where the layer is transparent.
    gl_FragColor = vec4(min(src.rgb + tint.rgb * ridge, vec3(1.0)), max(src.a, ridge));
}
