#pragma once

#include <QByteArray>

#include <functional>

// The current picture of a live input (capture card, DeckLink, AJA, Spout or NDI source) for a
// still. The live-input subsystem installs the source that answers; until it has, no URL has a
// picture.

// One look at a live input: true with a picture of positive size as packed 8-bit RGBA rows in
// `rgba`, false while the input has nothing to give.
using LiveStillSource =
    std::function<bool(const QByteArray &url, QByteArray *rgba, int *width, int *height)>;

// Replaces the source (an empty function removes it). Safe from any thread.
void setLiveStillSource(LiveStillSource source);

// Only "capture://", "decklink://", "aja://", "spout://" and "ndi://" URLs are live inputs.
bool isLiveStillUrl(const QByteArray &url);

// Asks the source every 10 ms until it gives a picture or `timeoutMs` has passed. False, with an
// empty buffer and zero sizes, for a URL that is not a live input, when no source is installed,
// or when nothing came in time.
bool grabLiveStill(const QByteArray &url, QByteArray *rgba, int *width, int *height, int timeoutMs);
