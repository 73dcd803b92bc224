#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

// The AJA NTV2 library's calls as the AJA input and output make them: the device scanner and one
// card's feature tests, stream, task mode, channel and routing set-up, format detection, vertical
// interrupts and DMA reads and writes. The library is not part of this platform: the program's
// backend finds no card; tests install fake cards.

constexpr uint32_t kAjaAppSignature = uint32_t('Z') << 24 | uint32_t('O') << 16 | uint32_t('M') << 8 | uint32_t('O');
constexpr int kAjaTaskModeStandard = 1;
constexpr int kAjaTaskModeOem = 2;
constexpr int kAjaFrameBufferYCbCr8 = 1;
constexpr int kAjaChannel1 = 1;
// Crosspoints of the route from frame buffer 1 (its YUV output) to SDI output 1.
constexpr int kAjaXptFrameBuffer1Yuv = 0x08;
constexpr int kAjaXptSdiOut1Input = 0x01;
// The every-frame task mode value of a stream that could not be read.
constexpr int kAjaTaskModeUnread = 255;

class AjaCard
{
public:
    virtual ~AjaCard();
    // False when the scanner's card did not open after all.
    virtual bool isOpen() = 0;
    virtual QString displayName() = 0;
    // Feature tests on the card's device ID.
    virtual bool canCapture() = 0;
    virtual bool canPlayOut() = 0;
    virtual bool supportsVideoFormat(int format) = 0;
    virtual bool hasBidirectionalSdi() = 0;
    virtual bool acquireStream(uint32_t signature, int64_t pid) = 0;
    virtual bool releaseStream(uint32_t signature, int64_t pid) = 0;
    virtual bool everyFrameServices(int &mode) = 0;
    virtual bool setEveryFrameServices(int mode) = 0;
    virtual bool setSdiTransmitEnable(int channel, bool enable) = 0;
    // Channel 1 enabled, in capture mode, 8-bit YCbCr, SDI input 1 routed to frame buffer 1.
    virtual bool setUpCapture(int channel, int frameBufferFormat) = 0;
    // 0 while nothing is detected.
    virtual int inputVideoFormat(int input) = 0;
    virtual bool setVideoFormat(int channel, int format) = 0;
    // Active picture of the format in 8-bit YCbCr; false for an unknown format.
    virtual bool activeSize(int format, int &width, int &height, int &bytes) = 0;
    virtual bool setInputFrame(int channel, int frame) = 0;
    virtual bool waitForInputVerticalInterrupt(int channel) = 0;
    virtual bool dmaReadFrame(int frame, uint8_t *buffer, int bytes) = 0;
    // Output side.
    virtual bool enableChannel(int channel) = 0;
    virtual bool setOutputMode(int channel) = 0;
    virtual bool setFrameBufferFormat(int channel, int frameBufferFormat) = 0;
    virtual bool connect(int inputCrosspoint, int outputCrosspoint) = 0;
    virtual bool setOutputFrame(int channel, int frame) = 0;
    virtual bool dmaWriteFrame(int frame, const uint8_t *buffer, int bytes) = 0;
    virtual bool waitForOutputVerticalInterrupt(int channel) = 0;
    virtual void close() = 0;
};

class AjaApi
{
public:
    virtual ~AjaApi();
    virtual int deviceCount() = 0;
    // Null when the card at the scanner's position cannot be opened.
    virtual std::unique_ptr<AjaCard> open(int position) = 0;
};

std::shared_ptr<AjaApi> ajaApi();
void setAjaApi(std::shared_ptr<AjaApi> api);
