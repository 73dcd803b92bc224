#include "media/framering.h"

#include "media/iframesource.h"

#include <QtGlobal>

#include <cmath>
#include <cstring>

namespace {

// Durations at or below this are unknown (stills, files whose length is learned at the end).
constexpr double kKnownDuration = 0.05;
// Half-frame tests allow for rounding in frame times, so that a time exactly between two frames
// (a 50 Hz tick on 25 fps media) decides the same way on every tick.
constexpr double kTimeSlack = 1e-6;

} // namespace

FrameRing::FrameRing(RingTiming &timing)
    : m_timing(timing)
{
}

double FrameRing::clampTime(double x) const
{
    if (x < 0.0 || m_timing.still.load())
        return 0.0;
    const double d = m_timing.duration.load();
    if (d > kKnownDuration && x >= d) {
        if (m_timing.loop.load())
            return std::fmod(x, d);
        return d - m_timing.frameDuration.load() / 2.0;
    }
    return x;
}

bool FrameRing::anyWrappedLocked() const
{
    for (const FrameSlot &s : m_slots) {
        if (s.valid && s.wrapped)
            return true;
    }
    return false;
}

double FrameRing::unwrapLocked(double x) const
{
    const double d = m_timing.duration.load();
    if (!(m_timing.loop.load() || m_timing.endWrap.load()) || d <= kKnownDuration || x >= d / 2.0)
        return x;
    return anyWrappedLocked() ? x + d : x;
}

double FrameRing::unwrapTarget(double x)
{
    std::lock_guard lock(m_mutex);
    return unwrapLocked(x);
}

int FrameRing::newestIndexLocked() const
{
    int best = -1;
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_slots[i].valid && (best < 0 || m_slots[i].sequence > m_slots[best].sequence))
            best = i;
    }
    return best;
}

int FrameRing::pickIndexLocked(double x) const
{
    const double fd = m_timing.frameDuration.load();
    const double d = m_timing.duration.load();
    const double c = unwrapLocked(x);
    const bool wantWrapped = c != x
        || ((m_timing.loop.load() || m_timing.endWrap.load()) && d > kKnownDuration
            && x > d - fd / 2.0 + 1e-9 && anyWrappedLocked());
    const auto eligible = [&](const FrameSlot &s) { return s.valid && (!s.wrapped || wantWrapped); };

    int best = -1;
    for (int i = 0; i < kSlotCount; ++i) {
        const FrameSlot &s = m_slots[i];
        if (eligible(s) && s.pts <= c + fd / 2.0 + kTimeSlack && (best < 0 || s.pts > m_slots[best].pts))
            best = i;
    }
    if (best >= 0)
        return best;
    // The target lies before every frame; the newest is shown when it is close enough.
    const int n = newestIndexLocked();
    if (n >= 0 && eligible(m_slots[n]) && m_slots[n].pts - c < 10.0 * fd)
        return n;
    return -1;
}

int FrameRing::pickLocked(double t) const
{
    const int i = t < 0.0 ? newestIndexLocked() : pickIndexLocked(clampTime(t));
    if (i < 0 || m_slots[i].pixels.empty())
        return -1;
    return i;
}

bool FrameRing::pick(double t, PickedFrame &out, bool diagLogOn)
{
    std::lock_guard lock(m_mutex);
    const int i = pickLocked(t);
    if (i < 0)
        return false;
    const FrameSlot &s = m_slots[i];
    if (diagLogOn && t >= 0.0) {
        if (s.pts < m_lastPickedPts - 0.001 && m_lastPickedPts - s.pts < 1.0) {
            ++m_backpickCount;
            if (m_backpickCount < 11 || m_backpickCount % 100 == 0)
                qInfo("[ring] BACKPICK #%ld pts %.3f after %.3f (tm=%.3f)", m_backpickCount, s.pts,
                      m_lastPickedPts, clampTime(t));
        }
        m_lastPickedPts = s.pts;
    }
    out.index = i;
    out.width = s.width;
    out.height = s.height;
    out.sequence = s.sequence;
    out.format = s.format;
    out.pts = s.pts;
    return true;
}

bool FrameRing::copySlotLocked(int index, void *dst, int dstPitch, int w, int h) const
{
    if (index < 0 || !dst)
        return false;
    const FrameSlot &s = m_slots[index];
    if (s.pixels.empty() || s.width != w || s.height != h || w <= 0 || h <= 0)
        return false;
    int rowBytes = 0;
    int rows = 0;
    if (s.format == Rgba8) {
        rowBytes = w * 4;
        rows = h;
    } else {
        rowBytes = (w + 3) / 4 * (s.format == Bc1 ? 8 : 16);
        rows = (h + 3) / 4;
    }
    if (s.pixels.size() < size_t(rowBytes) * size_t(rows) || dstPitch < rowBytes)
        return false;
    auto *out = static_cast<uint8_t *>(dst);
    if (dstPitch == rowBytes) {
        std::memcpy(out, s.pixels.data(), size_t(rowBytes) * size_t(rows));
        return true;
    }
    for (int r = 0; r < rows; ++r)
        std::memcpy(out + size_t(r) * size_t(dstPitch), s.pixels.data() + size_t(r) * size_t(rowBytes),
                    size_t(rowBytes));
    return true;
}

bool FrameRing::copyAt(double t, int expectedFormat, void *dst, int dstPitch, int w, int h)
{
    std::lock_guard lock(m_mutex);
    const int i = pickLocked(t);
    if (i < 0 || m_slots[i].format != expectedFormat)
        return false;
    return copySlotLocked(i, dst, dstPitch, w, h);
}

bool FrameRing::latestInfo(int &w, int &h, int &seq)
{
    std::lock_guard lock(m_mutex);
    const int n = newestIndexLocked();
    if (n < 0 || m_slots[n].pixels.empty())
        return false;
    w = m_slots[n].width;
    h = m_slots[n].height;
    seq = m_slots[n].sequence;
    return true;
}

void FrameRing::copyLatest(void *dst, int dstPitch, int w, int h)
{
    std::lock_guard lock(m_mutex);
    copySlotLocked(newestIndexLocked(), dst, dstPitch, w, h);
}

bool FrameRing::isReadyAt(double t)
{
    std::lock_guard lock(m_mutex);
    const double fd = m_timing.frameDuration.load();
    const double c = unwrapLocked(clampTime(std::max(t, 0.0)));
    bool any = false;
    double greatest = -1e300;
    for (const FrameSlot &s : m_slots) {
        if (s.valid) {
            any = true;
            greatest = std::max(greatest, s.pts);
        }
    }
    if (!any)
        return false;
    return greatest >= c - fd / 2.0 - kTimeSlack || m_timing.endReached.load();
}

bool FrameRing::hasFrameNear(double t)
{
    std::lock_guard lock(m_mutex);
    const double fd = m_timing.frameDuration.load();
    const double c = unwrapLocked(clampTime(std::max(t, 0.0)));
    bool any = false;
    double greatest = -1e300;
    for (const FrameSlot &s : m_slots) {
        if (!s.valid)
            continue;
        // Exactly between two frames the pick shows the later one, so only that one counts: were
        // the earlier one enough, reverse play would idle without the frame it is about to show.
        const double offset = s.pts - c;
        if (offset <= fd / 2.0 + kTimeSlack && offset > -fd / 2.0 + kTimeSlack)
            return true;
        any = true;
        greatest = std::max(greatest, s.pts);
    }
    if (!any)
        return false;
    // The file ended before t: the last frame is what there is to show.
    return m_timing.endReached.load() && greatest <= c + fd / 2.0 + kTimeSlack;
}

int FrameRing::chooseSlotLocked()
{
    if (m_timing.wantedTime.load() < 0.0) {
        const int i = m_roundRobin;
        m_roundRobin = (m_roundRobin + 1) % kSlotCount;
        return i;
    }
    for (int i = 0; i < kSlotCount; ++i) {
        if (!m_slots[i].valid)
            return i;
    }
    const double fd = m_timing.frameDuration.load();
    const double half = fd / 2.0;
    const double target = unwrapLocked(clampTime(m_timing.wantedTime.load()));

    if (m_timing.backscrub.load()) {
        // Backwards the future frames are the least useful.
        int best = -1;
        for (int i = 0; i < kSlotCount; ++i) {
            if (m_slots[i].pts > target + half && (best < 0 || m_slots[i].pts > m_slots[best].pts))
                best = i;
        }
        if (best >= 0)
            return best;
        for (int i = 0; i < kSlotCount; ++i) {
            if (m_slots[i].pts < target - 7.0 * fd - half
                && (best < 0 || m_slots[i].pts < m_slots[best].pts))
                best = i;
        }
        return best;
    }

    // The frame shown now and the one before it stay.
    int keep1 = -1;
    int keep2 = -1;
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_slots[i].pts > target + half)
            continue;
        if (keep1 < 0 || m_slots[i].pts > m_slots[keep1].pts) {
            keep2 = keep1;
            keep1 = i;
        } else if (keep2 < 0 || m_slots[i].pts > m_slots[keep2].pts) {
            keep2 = i;
        }
    }
    int best = -1;
    for (int i = 0; i < kSlotCount; ++i) {
        if (i == keep1 || i == keep2)
            continue;
        if (m_slots[i].pts < target - half && (best < 0 || m_slots[i].pts < m_slots[best].pts))
            best = i;
    }
    if (best >= 0)
        return best;
    for (int i = 0; i < kSlotCount; ++i) {
        if (i == keep1 || i == keep2)
            continue;
        if (m_slots[i].pts > target + 8.0 * fd && (best < 0 || m_slots[i].pts > m_slots[best].pts))
            best = i;
    }
    return best;
}

bool FrameRing::storeFrame(std::vector<uint8_t> &pixels, int w, int h, int format, double pts, bool wrapped)
{
    std::lock_guard lock(m_mutex);
    const int i = chooseSlotLocked();
    if (i < 0)
        return false;
    FrameSlot &s = m_slots[i];
    s.pixels.swap(pixels);
    s.width = w;
    s.height = h;
    s.format = format;
    s.pts = pts;
    s.sequence = ++m_sequence;
    s.wrapped = wrapped;
    s.valid = true;
    return true;
}

void FrameRing::rewrap(bool keepWrapped)
{
    std::lock_guard lock(m_mutex);
    const double d = m_timing.duration.load();
    for (FrameSlot &s : m_slots) {
        if (!s.valid)
            continue;
        if (keepWrapped) {
            if (s.wrapped) {
                s.wrapped = false;
                s.pts -= d;
            } else {
                s.valid = false;
            }
        } else if (s.wrapped) {
            s.valid = false;
        }
    }
}

void FrameRing::pruneOutside(double low, double high)
{
    std::lock_guard lock(m_mutex);
    for (FrameSlot &s : m_slots) {
        if (s.valid && (s.wrapped || s.pts < low || s.pts > high))
            s.valid = false;
    }
}

bool FrameRing::hasFrameAtOrBefore(double t)
{
    std::lock_guard lock(m_mutex);
    for (const FrameSlot &s : m_slots) {
        if (s.valid && s.pts <= t)
            return true;
    }
    return false;
}

void FrameRing::clear()
{
    std::lock_guard lock(m_mutex);
    for (FrameSlot &s : m_slots)
        s.valid = false;
}

QString FrameRing::ringPtsText()
{
    std::lock_guard lock(m_mutex);
    QString text;
    for (const FrameSlot &s : m_slots) {
        if (s.valid)
            text += QString::asprintf("%.2f ", s.pts);
    }
    return text;
}

int FrameRing::validCount()
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const FrameSlot &s : m_slots)
        n += s.valid ? 1 : 0;
    return n;
}
