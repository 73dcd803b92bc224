#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// One decoded frame in a decoder's ring. The pixel storage is reused, never shrunk, and travels
// between the ring and the decode thread by swapping vectors.
struct FrameSlot {
    std::vector<uint8_t> pixels; // rows packed, in the slot's format
    int width = 0;
    int height = 0;
    int format = 0;     // SourcePixelFormat
    double pts = -1.0;  // media seconds; a next-pass frame carries its time plus the duration
    int sequence = -1;  // storing order, from 1
    bool valid = false;
    bool wrapped = false; // next-pass frame of a looping file, decoded before the playhead wraps
};

// The decoder's values that the ring's rules read. The decoder owns them; every field is an
// atomic so the render thread's timing calls never wait for the decode thread.
struct RingTiming {
    std::atomic<double> wantedTime{-1.0}; // negative: nobody asked for a time yet
    std::atomic<double> duration{0.0};
    std::atomic<double> frameDuration{0.04};
    std::atomic<bool> loop{true};
    std::atomic<bool> endWrap{false};
    std::atomic<bool> still{false};
    std::atomic<bool> backscrub{false};
    std::atomic<bool> endReached{false};
};

// What a pick by time found.
struct PickedFrame {
    int index = -1;
    int width = 0;
    int height = 0;
    int sequence = -1;
    int format = 0;
    double pts = -1.0;
};

// Eight decoded frames of one decoder: filled ahead of the playhead by the decode thread, picked
// by time by the render thread. One mutex guards every slot; copies are made under it.
class FrameRing
{
public:
    static constexpr int kSlotCount = 8;

    explicit FrameRing(RingTiming &timing);
    FrameRing(const FrameRing &) = delete;
    FrameRing &operator=(const FrameRing &) = delete;

    // Media time for a wanted time: 0 for stills and negative times, wrapped when looping past
    // the end, the middle of the last frame otherwise. No lock.
    double clampTime(double x) const;
    // x, or x + duration while the ring holds next-pass frames and x is in the first half.
    double unwrapTarget(double x);

    // Newest frame (t < 0) or the frame to show at media time t. Counts backward picks for the
    // diagnostic log when diagLogOn. False when there is none or it has no pixels.
    bool pick(double t, PickedFrame &out, bool diagLogOn = false);
    // Picks as pick does and copies when the frame's format is expectedFormat.
    bool copyAt(double t, int expectedFormat, void *dst, int dstPitch, int w, int h);
    bool latestInfo(int &w, int &h, int &seq);
    void copyLatest(void *dst, int dstPitch, int w, int h);
    bool isReadyAt(double t);
    bool hasFrameNear(double t);

    // Swaps pixels into a free or evictable slot (the caller gets the old storage back). False
    // when every slot is still needed.
    bool storeFrame(std::vector<uint8_t> &pixels, int w, int h, int format, double pts, bool wrapped);
    // keepWrapped: next-pass frames become ordinary ones and the old pass goes; otherwise the
    // next-pass frames are dropped.
    void rewrap(bool keepWrapped);
    // After a seek: drops next-pass frames and frames outside [low, high].
    void pruneOutside(double low, double high);
    // A valid frame lies at or before the time.
    bool hasFrameAtOrBefore(double t);
    void clear();
    // "%.2f " per valid slot in slot order.
    QString ringPtsText();
    int validCount();

private:
    double unwrapLocked(double x) const;
    bool anyWrappedLocked() const;
    int newestIndexLocked() const;
    int pickIndexLocked(double x) const;
    int pickLocked(double t) const;
    int chooseSlotLocked();
    bool copySlotLocked(int index, void *dst, int dstPitch, int w, int h) const;

    RingTiming &m_timing;
    mutable std::mutex m_mutex;
    FrameSlot m_slots[kSlotCount];
    int m_sequence = 0;
    int m_roundRobin = 0;
    double m_lastPickedPts = -1e9;
    long m_backpickCount = 0;
};
