#include "media/audiotrack.h"

#include "media/audiodeckplan.h"
#include "media/audioengine.h"
#include "media/audiotrackdecoder.h"
#include "media/decoderservices.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The key without a trailing "#g<digits>" reload tag.
QByteArray pathOfKey(const QString &key)
{
    QByteArray path = key.toUtf8();
    const qsizetype tag = path.indexOf("#g");
    if (path.size() >= 2 && tag >= 0 && tag + 2 < path.size()) {
        bool digits = true;
        for (qsizetype i = tag + 2; i < path.size() && digits; ++i)
            digits = path.at(i) >= '0' && path.at(i) <= '9';
        if (digits)
            path.truncate(tag);
    }
    if (path.startsWith("file:")) {
        // "file:///F:/x" and "file:/x" name local files; FFmpeg's file protocol wants a path.
        const QString local = QString::fromUtf8(path);
        const QString file =
            local.startsWith(QLatin1String("file:///")) ? local.mid(7) : local.mid(5);
        path = file.toUtf8();
    }
    return path;
}

} // namespace

AudioTrack::AudioTrack(AudioEngine *engine) : m_engine(engine) {}

AudioTrack::~AudioTrack()
{
    release();
}

int AudioTrack::interruptRequested(void *opaque)
{
    return static_cast<AudioTrack *>(opaque)->m_stop.load() ? 1 : 0;
}

bool AudioTrack::open(const QString &key)
{
    if (m_open.load() || m_thread.joinable() || key.isEmpty())
        return false;
    if (!m_engine || !m_engine->outputRunning())
        return false;
    m_outRate = m_engine->outputSampleRate();
    m_outChannels = m_engine->outputChannels();
    m_path = pathOfKey(key);
    m_stop.store(false);
    m_thread = std::thread([this] { run(); });
    return true;
}

void AudioTrack::run()
{
    int attempt = 0;
    const AVIOInterruptCB interrupt{&AudioTrack::interruptRequested, this};
    while (!m_stop.load()) {
        const DecoderServices services = decoderServices();
        const QByteArray mapped =
            services.resolvePendingMedia ? services.resolvePendingMedia(m_path) : m_path;
        AudioTrackDecoder decoder(m_outRate, m_outChannels);
        const auto opened = decoder.open(mapped, interrupt, m_requestedSpeed.load());
        if (opened == AudioTrackDecoder::Opened::Ok) {
            if (attempt > 0)
                qInfo("[audio] %s opened on attempt %d", m_path.constData(), attempt + 1);
            m_duration.store(decoder.durationSec());
            emptyFifo();
            m_open.store(true);
            if (m_engine)
                m_engine->registerTrack(this);
            std::shared_ptr<void> lock =
                services.holdShareLock ? services.holdShareLock(mapped) : nullptr;
            decodeLoop(decoder);
            return;
        }
        if (opened == AudioTrackDecoder::Opened::NoAudio || m_stop.load())
            return; // no audio stream or decoder: the track stays silent
        if (attempt == 0)
            qWarning("[audio] cannot open %s - retrying every 2 s while the layer plays",
                     m_path.constData());
        for (int i = 0; i < 40 && !m_stop.load(); ++i)
            sleepMs(50);
        ++attempt;
    }
}

void AudioTrack::decodeLoop(AudioTrackDecoder &decoder)
{
    const size_t targetFill = size_t(m_outChannels) * size_t(m_outRate) / 4;
    const auto append = [&](const float *samples, int frames, double startSec) {
        std::lock_guard lock(m_fifoMutex);
        if (m_readPos > targetFill) {
            m_fifo.erase(m_fifo.begin(), m_fifo.begin() + std::ptrdiff_t(m_readPos));
            // Runs wholly consumed go; the one being read now starts at the read position.
            size_t keep = 0;
            while (keep + 1 < m_runs.size() && m_runs[keep + 1].index <= m_readPos)
                ++keep;
            m_runs.erase(m_runs.begin(), m_runs.begin() + std::ptrdiff_t(keep));
            for (FifoRun &r : m_runs) {
                if (r.index <= m_readPos) {
                    r.startSec +=
                        double((m_readPos - r.index) / size_t(m_outChannels)) * r.secPerFrame;
                    r.index = 0;
                } else {
                    r.index -= m_readPos;
                }
            }
            m_readPos = 0;
        }
        m_runs.push_back({m_fifo.size(), startSec, decoder.secondsPerFrame()});
        m_fifo.insert(m_fifo.end(), samples, samples + size_t(frames) * size_t(m_outChannels));
    };
    while (!m_stop.load()) {
        if (m_seekRequest.exchange(false)) {
            decoder.seekTo(m_seekTarget.load());
            emptyFifo();
            continue;
        }
        if (m_rebuildRequest.exchange(false)) {
            const double speed = m_requestedSpeed.load();
            if (decoder.rebuildResampler(speed)) {
                // What is decoded runs up to a quarter second ahead of the deck: the new speed
                // starts where the deck stands.
                double deck = 0;
                {
                    std::lock_guard lock(m_fifoMutex);
                    deck = m_deckKnown ? deckSecLocked(m_engine ? m_engine->clockNs() : 0)
                                       : headSecLocked();
                }
                if (std::isfinite(deck))
                    decoder.seekTo(deck);
                emptyFifo();
            } else {
                qWarning("[audio] could not rebuild the resampler for speed %.3f - track keeps "
                         "the previous rate",
                         speed);
            }
        }
        size_t unread = 0;
        {
            std::lock_guard lock(m_fifoMutex);
            unread = m_fifo.size() - m_readPos;
        }
        if (unread >= targetFill) {
            // A quarter second is queued: sleeping for a fifth of it keeps many tracks' threads
            // near idle and still refills long before the render thread could run dry.
            sleepMs(
                std::clamp(int(unread * 200 / (size_t(m_outChannels) * size_t(m_outRate))), 3, 50));
            continue;
        }
        if (!(decoder.speed() > 0) || !audioSpeedInRange(m_outRate, decoder.speed()) ||
            !decoder.hasResampler()) {
            emptyFifo();
            sleepMs(5);
            continue;
        }
        int error = 0;
        const auto read = decoder.readPacket(append, &error);
        if (read == AudioTrackDecoder::Read::Packet) {
            m_readErrorReported = false;
            continue;
        }
        if (read == AudioTrackDecoder::Read::Error) {
            if (!m_readErrorReported) {
                qWarning("[audio] read error %d on %s - retrying", error, m_path.constData());
                m_readErrorReported = true;
            }
            sleepMs(200);
        }
        if (loop.load()) {
            if (!decoder.seekTo(0))
                sleepMs(200);
        } else {
            sleepMs(5);
        }
    }
}

void AudioTrack::emptyFifo()
{
    std::lock_guard lock(m_fifoMutex);
    m_fifo.clear();
    m_runs.clear();
    m_readPos = 0;
    m_leadSamples = 0;
    m_startPending = true;
}

size_t AudioTrack::queuedSamples()
{
    std::lock_guard lock(m_fifoMutex);
    return m_fifo.size() - m_readPos;
}

double AudioTrack::queuedFromSec()
{
    std::lock_guard lock(m_fifoMutex);
    return headSecLocked();
}

double AudioTrack::headSecLocked() const
{
    if (m_readPos >= m_fifo.size())
        return std::nan("");
    auto run = m_runs.rbegin();
    while (run != m_runs.rend() && run->index > m_readPos)
        ++run;
    if (run == m_runs.rend())
        return std::nan("");
    return run->startSec +
           double((m_readPos - run->index) / size_t(m_outChannels)) * run->secPerFrame;
}

double AudioTrack::deckSecLocked(qint64 nowNs) const
{
    const double moved = m_deckRate * double(nowNs - m_deckAtNs) / 1e9;
    return foldTrackTarget(m_deckSec + moved, m_duration.load(), m_deckLoop);
}

void AudioTrack::followDeck(double target, double rate, bool loopOn, qint64 atNs)
{
    std::lock_guard lock(m_fifoMutex);
    m_deckKnown = true;
    m_deckSec = std::max(0.0, target);
    m_deckRate = rate > 0 ? rate : 0.0;
    m_deckLoop = loopOn;
    m_deckAtNs = atNs;
}

bool AudioTrack::startAtDeckLocked(qint64 periodNs)
{
    // Nothing decoded yet, or what is there goes with a seek or a speed change still to come:
    // the track waits, silent.
    const double head = headSecLocked();
    if (!m_deckKnown || !std::isfinite(head) || m_seekRequest.load() || m_rebuildRequest.load())
        return false;
    const double deck = deckSecLocked(periodNs);
    double gap = deck - head;
    const double duration = m_duration.load();
    if (m_deckLoop && duration > 0.1)
        gap = std::remainder(gap, duration);
    if (std::fabs(gap) > 0.5 && m_startSeeks == 0) {
        // Too far to drop or wait out: seek, and start once the sound from there has come. Once
        // only: a file whose seek points lie further apart lands as far off again, and its
        // sound is then dropped or waited out.
        ++m_startSeeks;
        m_seekTarget.store(deck);
        m_seekRequest.store(true);
        return false;
    }
    auto run = m_runs.rbegin();
    while (run != m_runs.rend() && run->index > m_readPos)
        ++run;
    const double secPerFrame = run != m_runs.rend() && run->secPerFrame > 0
                                   ? run->secPerFrame
                                   : 1.0 / std::max(1, m_outRate);
    const size_t samples =
        size_t(std::llround(std::fabs(gap) / secPerFrame)) * size_t(m_outChannels);
    if (gap > 0) {
        // The deck has passed this sound (a stale pause position, a seek's landing packet).
        const size_t unread = m_fifo.size() - m_readPos;
        if (samples > unread) {
            m_readPos = m_fifo.size(); // the rest goes from the next decoded sound
            return false;
        }
        m_readPos += samples;
    } else {
        m_leadSamples = samples;
    }
    m_startPending = false;
    m_startSeeks = 0;
    return true;
}

void AudioTrack::setSpeed(double x)
{
    if (!(x > 0))
        x = 1;
    const double requested = m_requestedSpeed.load();
    if (requested > 0 && std::abs(requested - x) < 1e-4)
        return;
    m_requestedSpeed.store(x);
    m_rebuildRequest.store(true);
}

void AudioTrack::syncPosition(double target, bool inWindow, bool loopOn)
{
    if (!m_open.load())
        return;
    if (!inWindow) {
        m_lastTarget = -1e9;
        return;
    }
    const double p = foldTrackTarget(target, m_duration.load(), loopOn);
    if (trackNeedsSeek(p, m_lastTarget)) {
        m_seekTarget.store(p);
        m_seekRequest.store(true);
    }
    m_lastTarget = p;
}

void AudioTrack::mixInto(float *buffer, int frames, float master, qint64 periodNs)
{
    if (!m_open.load() || !mixOut.load() || !playing.load()) {
        m_wasPlaying = false;
        return;
    }
    std::lock_guard lock(m_fifoMutex);
    if (!m_wasPlaying) {
        m_startPending = true;
        m_startSeeks = 0;
        m_wasPlaying = true;
    }
    if (m_startPending && !startAtDeckLocked(periodNs))
        return;
    const size_t total = size_t(frames) * size_t(m_outChannels);
    const size_t lead = std::min(m_leadSamples, total);
    m_leadSamples -= lead;
    const size_t n = std::min(total - lead, m_fifo.size() - m_readPos);
    if (audible.load()) {
        const float gain = volume.load() * master;
        // The FIFO never overlaps the device buffer: saying so lets the loop vectorise.
        float *__restrict out = buffer + lead;
        const float *__restrict src = m_fifo.data() + m_readPos;
        for (size_t i = 0; i < n; ++i)
            out[i] += gain * src[i];
    }
    m_readPos += n;
}

void AudioTrack::stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_engine)
        m_engine->unregisterTrack(this);
    m_stop.store(false);
    emptyFifo();
    m_open.store(false);
}

void AudioTrack::release()
{
    stop();
    std::lock_guard lock(m_fifoMutex);
    std::vector<float>().swap(m_fifo);
}
