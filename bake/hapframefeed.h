#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// A source of RGBA frames that the converter writes into the encoder's standard input, for
// sources the encoder cannot read itself (YCgCo video). Frames are tightly packed RGBA,
// width x height x 4 bytes.
class HapFrameFeed
{
public:
    enum FeedStep { FrameReady = 0, NoFrameYet = 1, EndOfStream = 2, FeedFailed = 3 };

    virtual ~HapFrameFeed() = default;
    // Never waits: a frame when one is decoded, else what the feed's state is.
    virtual FeedStep nextFrame(QByteArray &frame) = 0;
    virtual QString errorText() const = 0;

    int width = 0;
    int height = 0;
    QString rate; // "num/den", handed to the encoder as its input rate
};

using HapFeedFactory = std::function<std::unique_ptr<HapFrameFeed>(const QString &sourcePath)>;

// The process-wide factory slot; empty until zmInstallHapFeed (or a test) fills it. Filling
// it again replaces the previous factory. Used on the converter's thread.
HapFeedFactory &hapFeedFactory();

// Puts the decoding feed into the factory slot: YCgCo sources are then decoded here.
void zmInstallHapFeed();

// The decoding feed for one source, or none when it is no YCgCo video or cannot be opened.
std::unique_ptr<HapFrameFeed> makeDecodeFeed(const QString &path);
