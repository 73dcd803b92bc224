#pragma once

#include <QString>

#include <cstdint>

// Pixel layout of the frames a source hands out. Every operation passes it as a plain int.
enum SourcePixelFormat : int {
    Rgba8 = 0,    // 8-bit R, G, B, A, straight alpha; rows of w * 4 bytes
    Bc1 = 1,      // BC1 blocks; ceil(h / 4) rows of ceil(w / 4) * 8 bytes
    Bc3 = 2,      // BC3 blocks with alpha; ceil(w / 4) * 16 bytes per block row
    Bc3YCoCg = 3, // BC3 blocks of scaled YCoCg, turned into RGB by the consumer's shader
    Uyvy = 4,     // 4:2:2 macro-pixels U, Y0, V, Y1; rows of ceil(w / 2) * 4 bytes
};

// Bytes of one row (of blocks for BC formats) of a tightly packed frame; 0 for an unknown format.
int sourceRowBytes(int format, int width);
// Rows (of blocks for BC formats) of a frame of that height.
int sourceRowCount(int format, int height);

// Every picture that enters the compositor comes through this interface. No frame object is
// ever handed out: a consumer asks for the size and sequence number, then lets the source copy
// the pixels into memory the consumer owns. Sources without media time ignore the timing calls.
// Every operation may be called from any thread while the source's own thread produces frames.
// The virtual functions are declared in their fixed slot order; keep it.
class IFrameSource
{
public:
    IFrameSource();
    IFrameSource(const IFrameSource &) = delete;
    IFrameSource &operator=(const IFrameSource &) = delete;

    // Stops and joins the source's own thread; runs only on the deferred-delete thread.
    virtual ~IFrameSource();

    // Size and sequence number of the newest frame; false while the source has no frame.
    virtual bool latestFrameInfo(int &w, int &h, int &seq) = 0;
    // Copies the newest frame into dst, rows dstPitch bytes apart.
    virtual void copyLatestFrame(void *dst, int dstPitch, int w, int h) = 0;
    // Size and sequence of the frame to show at media time t (t < 0: the newest).
    virtual bool frameInfoAt(double t, int &w, int &h, int &seq);
    // Copies the frame for time t; false when nothing was written.
    virtual bool copyFrameAt(double t, void *dst, int dstPitch, int w, int h);
    // Reads the frame for t at its own size and writes a nearest-neighbour copy of outW x outH.
    virtual bool readFrameScaled(double t, void *dst, int dstPitch, int srcW, int srcH, int format,
                                 int outW, int outH);
    virtual int pixelFormat() = 0;
    // Format of the frame chosen by the last frameInfoAt.
    virtual int pickedPixelFormat();
    virtual bool hasAlpha();
    // Layout size of the picture; 0 x 0 while there is no frame.
    virtual void outputSize(int &w, int &h);
    virtual void setDecodeSize(int w, int h);
    // Changes with every new picture.
    virtual int frameCounter() = 0;
    // Steady-clock nanoseconds of the newest frame's arrival; 0 when unknown.
    virtual int64_t lastArrivalTime();
    // Media or signal lost: the layer shows MEDIA OFFLINE.
    virtual bool isOffline() = 0;
    virtual void seek(double t);
    virtual void setPaused(bool paused);
    virtual void setTime(double t);
    virtual void setLoop(bool loop);
    virtual void setReverse(bool reverse);
    virtual void setEndWrap(bool endWrap);
    virtual void setWarming(bool warming);
    virtual bool isLive();
    virtual bool isFinished();
    // At least one pool holder shows the picture; an inactive live input skips frame handling.
    virtual void setActive(bool active);
    virtual void setEnabled(bool enabled);
    virtual bool isEnabled();
    // 1 locks the exposure, 2 one step darker, anything else restores the camera's own setting;
    // 1 when done, 0 when the camera cannot or did not answer.
    virtual int setExposureLock(int command);
    virtual QString modeText();
    virtual bool isReadyAt(double t);
    virtual double duration();
    virtual double frameDuration();
    virtual bool hasFrameNear(double t);

    // Unique within the run, from 1 upwards; consumers compare it to notice that another source
    // object now sits at the address they knew.
    const uint64_t sourceId;
};

// The source's sourceId; 0 for null.
uint64_t sourceInstanceNumber(const IFrameSource *source);
