#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The four frame-trouble counters as one reading (or as the increases of one step).
struct FrameCounts {
    quint64 engineLate = 0;     // frames the render loop fell behind (screens repeated a frame)
    quint64 outputsSkipped = 0; // frame slots outputs jumped over
    quint64 filesLate = 0;      // times a file layer's source fell behind
    quint64 saved = 0;          // times an output was late and kept the previous whole frame
    bool operator==(const FrameCounts &) const = default;
};

// The operator's frame-drop sign, stepped once a second: the level (0 grey, 1 steady red,
// 2 blinking red), the tooltip with what happened in the last minute, and a summary for the log
// every 10 seconds when anything happened.
class FrameAlerts
{
public:
    // What a step needs besides the counters.
    struct Context {
        QString lateFileName; // the last file that fell behind
        int lateFileGapMs = 0;
        int gpuLoad = -1;       // -1 when not available
        QString renderTempText; // "%1 C" or "temp n/a"
    };

    // Takes the counters' growth since the previous step (none on the first step). Returns the
    // "[frames] last 10 s: ..." line when one is due, else an empty text.
    QString step(const FrameCounts &counters, qint64 nowMs, const Context &context);

    int level() const { return m_level; }
    QString text() const { return m_text; }

    static QString onTimeText();

private:
    static constexpr int kRingSize = 60;
    static constexpr int kQuietCap = 9999;

    QString minuteText(const Context &context) const;

    FrameCounts m_previous;
    bool m_hasPrevious = false;
    std::array<FrameCounts, kRingSize> m_ring{};
    int m_ringIndex = 0;
    int m_quietSteps = kQuietCap;
    FrameCounts m_sinceSummary;
    qint64 m_summaryMs = 0;
    int m_level = 0;
    QString m_text;
};
