#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// One picture as a video device delivers it.
struct LiveFrame {
    int width = 0;
    int height = 0;
    int format = 0; // SourcePixelFormat: Rgba8 or Uyvy
    int rowBytes = 0;
    QByteArray pixels; // height rows of rowBytes
};

// An open video device behind a live input (camera, capture or DeckLink/AJA card, NDI or
// Spout sender) that delivers pictures already in the frame store's layout. Tests and the
// calibration's synthetic camera install an opener that hands out such devices; while none is
// installed each kind talks to its own platform interface.
class LiveDevice
{
public:
    virtual ~LiveDevice();
    // Waits up to timeoutMs for the next picture; false when none came.
    virtual bool waitFrame(LiveFrame &frame, int timeoutMs) = 0;
    // Short description of the video mode; empty when unknown.
    virtual QString modeText();
    // Camera exposure command (see IFrameSource::setExposureLock); 0 when not possible.
    virtual int setExposureLock(int command);
};

// kind is the URL scheme without "://" ("capture", "decklink", "aja", "spout", "ndi"),
// identity the text after it. Returns null when the device is not there.
using LiveDeviceOpener =
    std::function<std::unique_ptr<LiveDevice>(const QString &kind, const QString &identity)>;

// Replaces the opener for every live input; an empty one restores the stand-in.
void setLiveDeviceOpener(LiveDeviceOpener opener);
std::unique_ptr<LiveDevice> openLiveDevice(const QString &kind, const QString &identity);
// The installed opener; empty while the platform's device interfaces are in use.
LiveDeviceOpener installedLiveDeviceOpener();
