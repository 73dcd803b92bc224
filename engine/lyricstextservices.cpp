#include "engine/lyricstextservices.h"

namespace
{

LyricsTextServices g_lyricsText;

} // namespace

LyricsTextServices LyricsTextServices::install(const LyricsTextServices &services)
{
    const LyricsTextServices previous = g_lyricsText;
    g_lyricsText = services;
    return previous;
}

const LyricsTextServices &LyricsTextServices::installed()
{
    return g_lyricsText;
}
