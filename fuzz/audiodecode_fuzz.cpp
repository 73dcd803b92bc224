// Any bytes as a sound file: the 16 kHz mono decoder either fails with a reason and an empty
// buffer or gives samples within its two-hour limit, and a layer track's decoder reads, seeks
// and re-rates what it opens without reading outside it.
#include "media/audiodecode16k.h"
#include "media/audiotrackdecoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace
{

void decodeAsFile(const uint8_t *data, size_t size)
{
    // The decoder opens a path: the bytes stand behind a file descriptor of their own.
    const int fd = memfd_create("audiodecode", 0);
    if (fd < 0)
        return;
    if (size == 0 || write(fd, data, size) == ssize_t(size)) {
        std::vector<float> samples;
        QString error;
        const bool ok =
            decodeAudio16kMono(QStringLiteral("/proc/self/fd/%1").arg(fd), samples, error);
        if (ok != error.isEmpty() || (ok && samples.empty()) || (!ok && !samples.empty()))
            std::abort();
        if (samples.size() > size_t(2) * 3600 * 16000)
            std::abort();
    }
    close(fd);
}

void decodeAsTrack(const uint8_t *data, size_t size)
{
    AudioTrackDecoder decoder(48000, 2);
    if (decoder.openBytes(data, size, 1.0) != AudioTrackDecoder::Opened::Ok)
        return;
    size_t total = 0;
    const auto sink = [&total](const float *samples, int frames, double) {
        if (!samples || frames <= 0)
            std::abort();
        volatile float last = samples[size_t(frames) * 2 - 1];
        (void)last;
        total += size_t(frames);
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 200 && total < 200000; ++i) {
            if (decoder.readPacket(sink) != AudioTrackDecoder::Read::Packet)
                break;
        }
        decoder.seekTo(pass == 0 ? 0.0 : 1e9);
        decoder.rebuildResampler(pass == 0 ? 0.5 : 60.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    decodeAsFile(data, size);
    decodeAsTrack(data, size);
    return 0;
}
