#include "services/framealerts.h"

#include <QStringList>

namespace
{

// A summary is due once more than this has passed since the last one.
constexpr qint64 kSummaryAfterMs = 9999;

quint64 growth(quint64 current, quint64 previous)
{
    return current > previous ? current - previous : 0;
}

bool anyAbove0(const FrameCounts &c)
{
    return c.engineLate > 0 || c.outputsSkipped > 0 || c.filesLate > 0 || c.saved > 0;
}

void add(FrameCounts &sum, const FrameCounts &c)
{
    sum.engineLate += c.engineLate;
    sum.outputsSkipped += c.outputsSkipped;
    sum.filesLate += c.filesLate;
    sum.saved += c.saved;
}

} // namespace

QString FrameAlerts::onTimeText()
{
    return QStringLiteral("Frames are on time - nothing dropped or repeated in the last minute.");
}

QString FrameAlerts::step(const FrameCounts &counters, qint64 nowMs, const Context &context)
{
    FrameCounts inc;
    if (m_hasPrevious) {
        inc.engineLate = growth(counters.engineLate, m_previous.engineLate);
        inc.outputsSkipped = growth(counters.outputsSkipped, m_previous.outputsSkipped);
        inc.filesLate = growth(counters.filesLate, m_previous.filesLate);
        inc.saved = growth(counters.saved, m_previous.saved);
    }
    m_previous = counters;
    m_hasPrevious = true;

    m_ring[size_t(m_ringIndex)] = inc;
    m_ringIndex = (m_ringIndex + 1) % kRingSize;

    // Blinks in the second the trouble is seen and the one after, then steady red until 30
    // quiet seconds have passed.
    if (anyAbove0(inc)) {
        m_quietSteps = 0;
        m_level = 2;
    } else if (m_quietSteps >= kQuietCap) {
        m_level = 0;
    } else {
        ++m_quietSteps;
        m_level = m_quietSteps < 2 ? 2 : m_quietSteps < 30 ? 1 : 0;
    }
    m_text = minuteText(context);

    add(m_sinceSummary, inc);
    QString line;
    if (nowMs - m_summaryMs > kSummaryAfterMs) {
        if (anyAbove0(m_sinceSummary)) {
            const QByteArray lateFileSuffix =
                m_sinceSummary.filesLate > 0
                    ? QStringLiteral(" (last %1, %2 ms)")
                          .arg(context.lateFileName, QString::number(context.lateFileGapMs))
                          .toUtf8()
                    : QByteArray();
            line = QString::asprintf("[frames] last 10 s: engine late %llu \u00b7 outputs skipped "
                                     "%llu \u00b7 files late "
                                     "%llu%s \u00b7 saved %llu (GPU load %d%%, %s)",
                                     static_cast<unsigned long long>(m_sinceSummary.engineLate),
                                     static_cast<unsigned long long>(m_sinceSummary.outputsSkipped),
                                     static_cast<unsigned long long>(m_sinceSummary.filesLate),
                                     lateFileSuffix.constData(),
                                     static_cast<unsigned long long>(m_sinceSummary.saved),
                                     context.gpuLoad, context.renderTempText.toUtf8().constData());
        }
        m_sinceSummary = {};
        m_summaryMs = nowMs;
    }
    return line;
}

QString FrameAlerts::minuteText(const Context &context) const
{
    FrameCounts minute;
    for (const FrameCounts &c : m_ring)
        add(minute, c);
    QStringList parts;
    if (minute.engineLate > 0)
        parts << QStringLiteral("the engine was late by %1 frame(s) - screens repeated the frame")
                     .arg(minute.engineLate);
    if (minute.outputsSkipped > 0)
        parts << QStringLiteral("outputs skipped %1 frame(s)").arg(minute.outputsSkipped);
    if (minute.filesLate > 0)
        parts << QStringLiteral("a file could not keep up %1 time(s) (its layer repeated frames; "
                                "last: %2, %3 ms gap)")
                     .arg(QString::number(minute.filesLate), context.lateFileName,
                          QString::number(context.lateFileGapMs));
    if (minute.saved > 0)
        parts << QStringLiteral("%1 frame(s) saved: an output was late and kept the previous whole "
                                "frame")
                     .arg(minute.saved);
    if (parts.isEmpty())
        return onTimeText();
    return QStringLiteral("In the last minute: ") + parts.join(QStringLiteral("; ")) +
           QLatin1Char('.');
}
