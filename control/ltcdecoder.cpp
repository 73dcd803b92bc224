#include "control/ltcdecoder.h"

#include "control/mtccodec.h"

#include <algorithm>
#include <cmath>

namespace
{
// The sync word in transmission order 0011 1111 1111 1101, newest bit last.
constexpr uint16_t kSyncWord = 0x3FFD;
constexpr float kSignalFloor = 0.05f;
} // namespace

LtcDecoder::LtcDecoder(int sampleRate)
{
    reset(sampleRate);
}

void LtcDecoder::reset(int sampleRate)
{
    m_rate = sampleRate > 0 ? sampleRate : 48000;
    m_period = m_rate / 2000.0;
    m_periodMin = m_rate / 2440.0;
    m_periodMax = m_rate / 1880.0;
    m_lo = 0;
    m_hi = 0;
    m_half = false;
    m_halfLength = 0;
    m_sinceTransition = 0;
    m_envelope = 0;
    m_lastAcceptedIndex = -1;
    m_lastAcceptedTime = -1;
    m_candidateTime = -1;
    m_agreement = 0;
    m_stats = {};
}

bool LtcDecoder::feed(float x, float gain)
{
    ++m_n;
    ++m_sinceTransition;
    x = std::clamp(x * gain, -1.0f, 1.0f);
    if (std::isnan(x))
        x = 0;
    const float m = std::fabs(x);
    m_stats.peak = std::max(m_stats.peak, m);
    if (m > kSignalFloor)
        m_lastSignal = m_n;
    m_envelope *= 0.9998f;
    if (m > m_envelope)
        m_envelope = m;
    const float threshold = m_envelope * 0.2f + 0.0001f;

    bool high = m_high;
    if (x > threshold)
        high = true;
    else if (x < -threshold)
        high = false;
    if (!m_haveLevel) {
        m_haveLevel = true;
        m_high = high;
        return false;
    }
    if (high == m_high)
        return false;
    m_high = high;

    const long long before = m_stats.accepted;
    const double c = double(m_sinceTransition);
    const double p = m_period;
    ++m_stats.transitions;
    m_sinceTransition = 0;
    if (c > 1.7 * p) {
        m_half = false;
    } else if (c > 0.75 * p) {
        m_half = false;
        m_period = std::clamp(0.95 * p + 0.05 * c, m_periodMin, m_periodMax);
        pushBit(0);
    } else if (m_half) {
        m_half = false;
        m_period =
            std::clamp(0.95 * p + 0.05 * (c + double(m_halfLength)), m_periodMin, m_periodMax);
        pushBit(1);
    } else {
        m_half = true;
        m_halfLength = (long long)c;
    }
    return m_stats.accepted != before;
}

int LtcDecoder::state() const
{
    const long long sinceAccepted = m_lastAcceptedIndex < 0 ? -1 : m_n - m_lastAcceptedIndex;
    const bool acceptedOld = sinceAccepted < 0 || sinceAccepted > m_rate;
    const long long quarter = m_rate / 4;
    const bool signalOld = m_lastSignal < 0 || m_n - m_lastSignal > quarter;
    if (acceptedOld || (signalOld && (sinceAccepted < 0 || sinceAccepted > quarter)))
        return 0;
    if (sinceAccepted > (long long)(m_rate * 0.12))
        return 1;
    return 2;
}

void LtcDecoder::pushBit(int bit)
{
    m_hi = uint16_t((m_hi << 1) | (m_lo >> 63));
    m_lo = (m_lo << 1) | uint64_t(bit & 1);
    if ((m_lo & 0xFFFF) == kSyncWord)
        decodeFrame();
}

// `count` bits of the frame from transmission bit `first`, least significant first.
int LtcDecoder::frameBits(int first, int count) const
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const int pos = 79 - (first + i);
        const int b = pos < 64 ? int((m_lo >> pos) & 1) : int((m_hi >> (pos - 64)) & 1);
        v |= b << i;
    }
    return v;
}

bool LtcDecoder::decodeFrame()
{
    TimecodeFields t;
    t.frames = frameBits(0, 4) + 10 * frameBits(8, 2);
    t.seconds = frameBits(16, 4) + 10 * frameBits(24, 3);
    t.minutes = frameBits(32, 4) + 10 * frameBits(40, 3);
    t.hours = frameBits(48, 4) + 10 * frameBits(56, 2);
    const bool dropFlag = frameBits(10, 1) != 0;
    if (t.frames >= 40 || t.seconds >= 60 || t.minutes >= 60 || t.hours > 23)
        return false;

    const double p = m_period;
    const double d24 = std::fabs(p - m_rate / 1920.0);
    const double d25 = std::fabs(p - m_rate / 2000.0);
    const double d30 = std::fabs(p - m_rate / 2400.0);
    m_fps = (d25 <= d24 && d25 <= d30) ? 25 : (d24 <= d30 ? 24 : 30);
    if (t.frames >= m_fps) {
        ++m_stats.rejected;
        return false;
    }
    const bool dropFrame = dropFlag && m_fps == 30;
    const double time = timecodeSeconds(t, m_fps, dropFrame);

    if (m_lastAcceptedTime >= 0 && m_lastAcceptedIndex >= 0 &&
        m_n - m_lastAcceptedIndex < m_rate / 2) {
        const double predicted = m_lastAcceptedTime + double(m_n - m_lastAcceptedIndex) / m_rate;
        if (std::fabs(time - predicted) > 0.15) {
            bool accept = false;
            if (m_candidateTime >= 0 &&
                std::fabs(time - (m_candidateTime + double(m_n - m_candidateIndex) / m_rate)) <=
                    0.15) {
                ++m_agreement;
                accept = m_agreement >= 2;
            }
            if (!accept) {
                m_candidateTime = time;
                m_candidateIndex = m_n;
                if (m_agreement == 0)
                    m_agreement = 1;
                ++m_stats.rejected;
                return false;
            }
        }
    }

    ++m_stats.accepted;
    m_candidateTime = -1;
    m_lastAcceptedTime = time;
    m_lastAcceptedIndex = m_n;
    m_agreement = 0;
    m_seconds = time;
    m_packed = packTimecode(t);
    m_dropFrame = dropFrame;
    return true;
}
