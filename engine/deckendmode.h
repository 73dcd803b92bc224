#pragma once

// What a deck does when its playhead passes the end of a cue that does not loop ("endMode" of
// setDeck). A value outside these is kept as it came; a positive one holds like Hold.
enum class DeckEndMode : int {
    Loop = 0,  // the playhead runs on
    Hold = 1,  // the playhead stops at the end
    Black = 2, // stops at the end and shows opaque black once there
};
