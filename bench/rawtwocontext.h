#pragma once

#include <array>
#include <atomic>

// Two EGL contexts in one share group of their own, a producer and a consumer, with none of the
// program's graphics code: the baseline of the shared-texture path. The producer draws each
// frame into one of four ring textures, signals a GL fence and flushes (publish); the consumer
// waits for that fence on its queue, copies the frame into a texture of its own, signals a fence
// of its own and flushes (copyLatest). Before the producer draws into a ring texture again, its
// queue waits for the consumer's fence of that texture. Raw EGL and GL only, on the
// surfaceless Mesa display.
//
// The contexts are made on the constructing thread and are current nowhere; each side makes its
// own current on its thread (makeProducerCurrent, makeConsumerCurrent) and lets go of it
// (release) before the object is destroyed. The destructor needs no context of the caller.
class RawTwoContext
{
public:
    RawTwoContext(int width, int height);
    ~RawTwoContext();
    RawTwoContext(const RawTwoContext &) = delete;
    RawTwoContext &operator=(const RawTwoContext &) = delete;

    // False when the display, a context or a texture could not be made.
    bool isValid() const { return m_valid; }

    bool makeProducerCurrent();
    bool makeConsumerCurrent();
    // Leaves the calling thread without a current context.
    void release();

    // Producer thread: draws frame `frame` into the next ring texture and waits for the drawing
    // (a clear to a colour that changes every frame, as the bench draws its frames).
    void draw(int frame);
    // Producer thread: a fence behind the frame drawn, and a flush; the frame is the latest.
    void publish();
    // Consumer thread: waits on its queue for the latest frame's fence, copies the frame, signals
    // and flushes its copy fence and waits for the copy (glFinish). False when no frame is new.
    bool copyLatest();

private:
    static constexpr int ringSize = 4;
    using Sync = void *; // GLsync, kept out of this header

    const int m_width;
    const int m_height;
    void *m_display = nullptr;
    void *m_producer = nullptr;
    void *m_consumer = nullptr;
    std::array<unsigned, ringSize> m_ring{};
    unsigned m_own = 0;
    // Whoever takes a sync out of these deletes it.
    std::array<std::atomic<Sync>, ringSize> m_ready{};
    std::array<std::atomic<Sync>, ringSize> m_copied{};
    std::atomic<int> m_latest{-1};
    int m_writeIndex = 0;
    bool m_valid = false;
};
