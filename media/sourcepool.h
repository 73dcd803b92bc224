#pragma once

#include <QString>

#include <functional>
#include <memory>

class IFrameSource;

// The process-wide frame-source pool. Every open source is filed under a pool key with a
// reference count, so a camera that feeds four layers is opened once while every layer that
// plays a file gets a decoder of its own. Closed sources are destroyed on the deferred-delete
// thread, so no caller waits for a decoder or capture thread to stop. Callable from any thread.

// True for "capture://", "decklink://", "aja://", "spout://" and "ndi://" URLs.
bool isLiveSourceUrl(const QString &url);
// One lookup in the source alias map (an alias of an alias is not followed).
QString resolveSourceAlias(const QString &url);
// "live|", "solid|", "tc|" or "clock|" followed by the resolved URL; for a file, the holder name.
QString poolKeyFor(const QString &holder, const QString &resolvedUrl);

// Makes the source for a resolved URL, owned by the caller. Any text that is not one of the
// generated or live kinds names a media file and gives a VideoDecoder, already decoding.
std::unique_ptr<IFrameSource> makeFrameSource(const QString &url);

// Replaces makeFrameSource for the pool and the switched-on inputs (tests use it to pool sources
// of their own); an empty maker restores makeFrameSource.
using FrameSourceMaker = std::function<std::unique_ptr<IFrameSource>(const QString &url)>;
void setFrameSourceMaker(FrameSourceMaker maker);

// Opens the source of the URL or hands out the one already open under the same pool key.
// The pointer stays valid until the matching releaseSource. reused (optional) tells whether an
// open entry was taken. Null when no source can be made for the URL.
IFrameSource *acquireSource(const QString &holder, const QString &url, bool *reused = nullptr);
// Gives back one reference taken under the same holder name; the last one closes the source
// (unless SETUP holds it open). Null or unknown sources are ignored.
void releaseSource(IFrameSource *source, const QString &holder);

// Entries whose key starts with "live|".
int liveSourceCount();
int heldBySetupCount();
int poolCountByPrefix(const QString &prefix);
