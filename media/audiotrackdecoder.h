#pragma once

#include "media/avhandles.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

// The demuxer, decoder and resampler of one layer audio track: the best audio stream of a file
// as 32-bit float samples interleaved at the output's rate and channel layout, with the play
// speed applied through the resampler's rate (speed changes pitch). Used by one thread.
class AudioTrackDecoder
{
public:
    enum class Opened { Ok, CannotOpen, NoAudio };
    enum class Read { Packet, EndOfFile, Error };
    // Receives each converted run of frames with the file time of its first frame in seconds.
    using Sink = std::function<void(const float *samples, int frames, double startSec)>;

    AudioTrackDecoder(int outputRate, int outputChannels);
    ~AudioTrackDecoder();
    AudioTrackDecoder(const AudioTrackDecoder &) = delete;
    AudioTrackDecoder &operator=(const AudioTrackDecoder &) = delete;

    // Opens a file; the callback, when given, interrupts blocking input.
    Opened open(const QByteArray &utf8Path, const AVIOInterruptCB &interrupt, double speed);
    // Opens media held in memory (the bytes must outlive the decoder).
    Opened openBytes(const uint8_t *data, size_t size, double speed);
    void close();

    // A new resampler for the speed; the old one stays when this fails.
    bool rebuildResampler(double speed);
    // Reads one packet and hands what its audio frames give to the sink; `error` gets the
    // demuxer's code of a failed read.
    Read readPacket(const Sink &sink, int *error = nullptr);
    // Seeks the audio stream to the packet at or before the time and flushes the decoder.
    bool seekTo(double seconds);

    double durationSec() const { return m_duration; }
    double speed() const { return m_speed; }
    // File time one output frame carries at the resampler's rate.
    double secondsPerFrame() const { return m_resampleRate > 0 ? 1.0 / m_resampleRate : 0.0; }
    bool hasResampler() const { return bool(m_resampler); }
    int outputChannels() const { return m_outChannels; }

private:
    Opened finishOpen(double speed);
    av::ResamplerPtr makeResampler(double speed) const;
    bool convert(const AVFrame *frame, const Sink &sink);

    int m_outRate;
    int m_outChannels;
    av::FormatPtr m_format;
    av::CodecPtr m_codec;
    av::ResamplerPtr m_resampler;
    av::PacketPtr m_packet;
    av::FramePtr m_frame;
    int m_stream = -1;
    double m_timeBase = 0;
    double m_duration = 0;
    double m_speed = 1;
    int m_resampleRate = 0;
    // Where the next run starts when a frame carries no timestamp.
    double m_nextSec = 0;
    std::vector<float> m_scratch;
    // In-memory input.
    struct Memory;
    std::unique_ptr<Memory> m_memory;
};
