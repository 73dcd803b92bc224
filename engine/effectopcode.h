#pragma once

#include <cstdint>
#include <string>

// Every effect operation code with its name, in one list: the enum, the name table and the
// shaders' defines are all made from it, so the effect compiler, the executor and the effect
// shader cannot disagree on a number. A code is also the effect shader's mode of that op.
#define ZM_EFFECT_OP_CODES(X)                                                                      \
    X(BrightContrast, 0)                                                                           \
    X(HueSat, 1)                                                                                   \
    X(Levels, 2)                                                                                   \
    X(Invert, 3)                                                                                   \
    X(Posterize, 4)                                                                                \
    X(Mono, 5)                                                                                     \
    X(Sharpen, 6)                                                                                  \
    X(Edge, 7)                                                                                     \
    X(Scanlines, 8)                                                                                \
    X(Noise, 9)                                                                                    \
    X(Vignette, 10)                                                                                \
    X(RgbShift, 11)                                                                                \
    X(Pixelate, 12)                                                                                \
    X(Chroma, 13)                                                                                  \
    X(Wave, 14)                                                                                    \
    X(Twirl, 15)                                                                                   \
    X(Radial, 16)                                                                                  \
    X(Tritone, 17)                                                                                 \
    X(LumaKey, 18)                                                                                 \
    X(Fire, 19)                                                                                    \
    X(Kaleido, 20)                                                                                 \
    X(BadTv, 21)                                                                                   \
    X(Halftone, 22)                                                                                \
    X(Polar, 23)                                                                                   \
    X(Lens, 24)                                                                                    \
    X(Streak, 25)                                                                                  \
    X(GodRays, 26)                                                                                 \
    X(Spill, 27)                                                                                   \
    X(Clouds, 28)                                                                                  \
    X(Ocean, 29)                                                                                   \
    X(Lut, 30)                                                                                     \
    X(Crop, 31)                                                                                    \
    X(LayerCc, 32)                                                                                 \
    X(AudioMeter, 41)                                                                              \
    X(GNoise, 42)                                                                                  \
    X(Checker, 43)                                                                                 \
    X(Grid, 44)                                                                                    \
    X(RadioWaves, 45)                                                                              \
    X(Starburst, 46)                                                                               \
    X(GradRamp, 47)                                                                                \
    X(CardDance, 48)                                                                               \
    X(Strobe, 49)                                                                                  \
    X(RandZoom, 50)                                                                                \
    X(RandTime, 51)                                                                                \
    X(Mirror, 52)                                                                                  \
    X(MotionTile, 53)                                                                              \
    X(Mask, 54)                                                                                    \
    X(Trails, 55)                                                                                  \
    X(TrackMatte, 56)                                                                              \
    X(LeaveColor, 57)                                                                              \
    X(Echo, 58)                                                                                    \
    X(SetMatte, 59)                                                                                \
    X(PosterizeTime, 60)                                                                           \
    X(Venetian, 61)                                                                                \
    X(Turbulent, 62)                                                                               \
    X(DispMap, 63)                                                                                 \
    X(TimeDisplace, 64)                                                                            \
    X(PersonMatte, 65)                                                                             \
    X(BodyTrack, 66)                                                                               \
    X(MultyScreen, 67)                                                                             \
    X(SliceEcho, 68)                                                                               \
    X(StarField, 69)                                                                               \
    X(Aurora, 70)                                                                                  \
    X(Blur, 100)                                                                                   \
    X(Glow, 200)                                                                                   \
    X(GlowBrightPass, 201)                                                                         \
    X(Particles, 300)                                                                              \
    X(Lightning, 301)                                                                              \
    X(Lattice, 302)                                                                                \
    X(Isf, 400)

// The code of one compiled effect operation ("t" of an operation map). Any other value may
// arrive from outside and runs as a plain effect-shader pass of that mode. GlowBrightPass is no
// operation of its own: it is the shader mode of the glow's bright pass. RandTime never reaches
// the executor; source binding turns it into the layer's random-time values.
enum class EffectOpCode : std::int32_t {
#define ZM_EFFECT_OP_ENUMERATOR(name, value) name = value,
    ZM_EFFECT_OP_CODES(ZM_EFFECT_OP_ENUMERATOR)
#undef ZM_EFFECT_OP_ENUMERATOR
};

struct EffectOpCodeName {
    EffectOpCode code;
    const char *name; // the enumerator's name
};

inline constexpr EffectOpCodeName kEffectOpCodeNames[] = {
#define ZM_EFFECT_OP_NAME(name, value) {EffectOpCode::name, #name},
    ZM_EFFECT_OP_CODES(ZM_EFFECT_OP_NAME)
#undef ZM_EFFECT_OP_NAME
};

#undef ZM_EFFECT_OP_CODES

// The GLSL text the effect shaders read the codes from: one "#define FX_OP_<NAME> <value>" per
// code, the name in upper case with an underscore between its words (FX_OP_BRIGHT_CONTRAST).
// The build writes it into the shader resources as ":/engine/shaders/fxopcodes.glsl".
std::string effectOpGlslDefines();
