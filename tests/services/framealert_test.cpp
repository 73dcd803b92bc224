#include "services/framealerts.h"

#include <gtest/gtest.h>

#include <QList>

namespace
{

constexpr qint64 kT0 = 1'700'000'000'000;

// Steps the sign once a simulated second, with counters the test advances.
class FrameAlertsTest : public ::testing::Test
{
protected:
    QString tick(int times = 1)
    {
        QString lastLine;
        for (int i = 0; i < times; ++i) {
            m_now += 1000;
            const QString line = m_alerts.step(m_counters, m_now, m_context);
            if (!line.isEmpty())
                lastLine = line;
            m_lines += line.isEmpty() ? 0 : 1;
        }
        return lastLine;
    }

    FrameAlerts m_alerts;
    FrameCounts m_counters;
    FrameAlerts::Context m_context;
    qint64 m_now = kT0;
    int m_lines = 0;
};

TEST_F(FrameAlertsTest, QuietStartIsGreyAndOnTime)
{
    m_counters = {5, 6, 7, 8}; // what ran before the service started is not news
    tick();
    EXPECT_EQ(m_alerts.level(), 0);
    EXPECT_EQ(
        m_alerts.text(),
        QStringLiteral("Frames are on time - nothing dropped or repeated in the last minute."));
    tick(20);
    EXPECT_EQ(m_alerts.level(), 0);
    EXPECT_EQ(m_lines, 0);
}

TEST_F(FrameAlertsTest, EngineLateAndSavedFramesAreNamedWithTheirNumbers)
{
    tick(3);
    m_counters.engineLate += 2;
    m_counters.saved += 1;
    tick();
    EXPECT_EQ(m_alerts.level(), 2);
    EXPECT_EQ(m_alerts.text(),
              QStringLiteral("In the last minute: the engine was late by 2 frame(s) - screens "
                             "repeated the frame; 1 frame(s) saved: an output was late and kept "
                             "the previous whole frame."));
}

TEST_F(FrameAlertsTest, SignBlinksThenStaysRedThenGoesGreyAndTheTextOutlivesIt)
{
    tick();
    m_counters.outputsSkipped += 1;
    tick();
    const QString eventText = m_alerts.text();
    ASSERT_EQ(m_alerts.level(), 2);

    struct Step {
        int quietSteps; // quiet steps since the event, in total
        int level;
        bool eventStillNamed;
    };
    const QList<Step> steps = {{1, 2, true},  {2, 1, true},  {29, 1, true},
                               {30, 0, true}, {59, 0, true}, {60, 0, false}};
    int done = 0;
    for (const Step &s : steps) {
        tick(s.quietSteps - done);
        done = s.quietSteps;
        EXPECT_EQ(m_alerts.level(), s.level) << s.quietSteps << " quiet steps";
        EXPECT_EQ(m_alerts.text() == eventText, s.eventStillNamed)
            << s.quietSteps << " quiet steps";
    }
    EXPECT_EQ(m_alerts.text(), FrameAlerts::onTimeText());
}

TEST_F(FrameAlertsTest, NewTroubleOnARedSignBlinksAgainAndNamesTheLateFile)
{
    tick();
    m_counters.engineLate += 1;
    tick(3);
    ASSERT_EQ(m_alerts.level(), 1);

    m_context.lateFileName = QStringLiteral("clip.mp4");
    m_context.lateFileGapMs = 180;
    m_counters.outputsSkipped += 3;
    m_counters.filesLate += 1;
    tick();
    EXPECT_EQ(m_alerts.level(), 2);
    EXPECT_EQ(m_alerts.text(),
              QStringLiteral("In the last minute: the engine was late by 1 frame(s) - screens "
                             "repeated the frame; outputs skipped 3 frame(s); a file could not "
                             "keep up 1 time(s) (its layer repeated frames; last: clip.mp4, 180 ms "
                             "gap)."));
}

TEST_F(FrameAlertsTest, SummaryEveryTenSecondsOnlyWhenSomethingHappened)
{
    m_context.gpuLoad = 37;
    m_context.renderTempText = QStringLiteral("64 C");
    m_context.lateFileName = QStringLiteral("clip.mp4");
    m_context.lateFileGapMs = 180;
    tick(); // the first step clears the summary at once
    m_counters.engineLate += 2;
    m_counters.filesLate += 1;
    EXPECT_EQ(tick(9), QString()) << "9 s after the last summary";
    EXPECT_EQ(tick(),
              QString::fromUtf8("[frames] last 10 s: engine late 2 \u00b7 outputs skipped 0 \u00b7 "
                                "files late 1 (last clip.mp4, 180 ms) \u00b7 saved 0 (GPU load "
                                "37%, 64 C)"));
    m_counters.saved += 4;
    m_context.gpuLoad = -1;
    m_context.renderTempText = QStringLiteral("temp n/a");
    EXPECT_EQ(tick(10), QString::fromUtf8("[frames] last 10 s: engine late 0 \u00b7 outputs "
                                          "skipped 0 \u00b7 files late 0 \u00b7 saved 4 (GPU load "
                                          "-1%, temp n/a)"));
    EXPECT_EQ(tick(30), QString()) << "quiet periods write nothing";
    EXPECT_EQ(m_lines, 2);
}

TEST_F(FrameAlertsTest, LongQuietStaysGrey)
{
    tick();
    m_counters.saved += 1;
    tick();
    tick(12000); // far beyond the quiet-step cap
    EXPECT_EQ(m_alerts.level(), 0);
    m_counters.saved += 1;
    tick();
    EXPECT_EQ(m_alerts.level(), 2);
    tick(2);
    EXPECT_EQ(m_alerts.level(), 1);
}

} // namespace
