#pragma once

// Media references with and without a reload tag, and the file each one names. The media side
// (decoder, probe, thumbnails, waveforms, bake) and the services side (pending replacements) are
// held to this one table.
struct ReloadGenerationCase {
    const char *reference;
    const char *file;
};

inline constexpr ReloadGenerationCase reloadGenerationCases[] = {
    {"/m/clip.mov#g12", "/m/clip.mov"},
    {"C:/m/clip.mov#g3", "C:/m/clip.mov"},
    {"file:///C:/media/a.mov#g3", "file:///C:/media/a.mov"},
    {"/m/clip.mov", "/m/clip.mov"},
    {"", ""},
    // Only a tag of "#g" and digits up to the end counts.
    {"/m/clip.mov#g", "/m/clip.mov#g"},
    {"/m/clip.mov#g1x", "/m/clip.mov#g1x"},
    {"/m/clip.mov#g-1", "/m/clip.mov#g-1"},
    {"/m/clip.mov#G2", "/m/clip.mov#G2"},
    {"/m/clip.mov#g\xd9\xa3", "/m/clip.mov#g\xd9\xa3"}, // an Arabic-Indic three is no ASCII digit
    {"/m/clip#g0.mov", "/m/clip#g0.mov"},
    {"/media/clip#gX.mov", "/media/clip#gX.mov"},
    // The last "#g" is the tag: names that hold "#g" and digits themselves keep them.
    {"/m/a#g1/clip.mov#g2", "/m/a#g1/clip.mov"},
    {"/media/a#g1#g2", "/media/a#g1"},
    {"/m/take#g7", "/m/take"},
    {"#g1", ""},
    {"#", "#"},
};
