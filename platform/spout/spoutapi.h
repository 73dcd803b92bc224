#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

// One instance of the Spout SDK's spoutDX class with the calls the program makes, receiver and
// sender side. Spout is not part of this platform: the program's backend opens no Direct3D 11
// device (with or without the caller's) and lists no sender; tests install a registry of senders
// inside the process.
class SpoutDx
{
public:
    virtual ~SpoutDx();
    // No device given: the SDK makes its own.
    virtual bool openDirectX11() = 0;
    // Empty: the sender Spout marks as active.
    virtual void setReceiverName(const QByteArray &name) = 0;
    // Fills `pixels` (RGBA, not inverted) when given and sized for the sender; true while a sender
    // is received.
    virtual bool receiveImage(uint8_t *pixels, int width, int height) = 0;
    virtual bool isConnected() = 0;
    // The sender is new or changed size; reading clears it.
    virtual bool isUpdated() = 0;
    virtual int senderWidth() = 0;
    virtual int senderHeight() = 0;
    virtual QByteArray senderName() = 0;
    virtual bool isFrameNew() = 0;
    virtual void releaseReceiver() = 0;
    virtual int senderCount() = 0;
    // The registered sender's name (at most 256 bytes); false when there is none at the index.
    virtual bool sender(int index, QByteArray &name) = 0;
    // Sender side. When another sender has the name, the SDK takes the first free "%s_%d".
    virtual bool setSenderName(const QByteArray &name) = 0;
    virtual bool sendImage(const uint8_t *pixels, int width, int height) = 0;
    virtual void releaseSender() = 0;
    // Sender side on the caller's device (the output workers): the SDK copies each texture of
    // that device into the shared texture it announces, same size and format.
    virtual bool openDirectX11(GfxDevice *device) = 0;
    virtual bool sendTexture(const GfxTexturePtr &texture) = 0;
    virtual void closeDirectX11() = 0;
};

class SpoutApi
{
public:
    virtual ~SpoutApi();
    virtual std::unique_ptr<SpoutDx> create() = 0;
};

std::shared_ptr<SpoutApi> spoutApi();
void setSpoutApi(std::shared_ptr<SpoutApi> api);
