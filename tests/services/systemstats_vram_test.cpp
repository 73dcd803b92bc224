#include "services/vramreport.h"

#include <gtest/gtest.h>

namespace
{

constexpr qint64 kMiB = 1048576;
constexpr qint64 kT0 = 1'700'000'000'000;

VramAllocation row(const char *tag, qint64 bytes, int objects)
{
    return VramAllocation{QByteArray(tag), bytes, objects};
}

QVariantMap entry(const QString &kind, int mb, int n)
{
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("mb"), mb}, {QStringLiteral("n"), n}};
}

TEST(VramReport, LabelsAndRounding)
{
    EXPECT_EQ(vramTagLabel(row("decklinkout", 1, 1)), QStringLiteral("SDI output copy"));
    EXPECT_EQ(vramTagLabel(row("compositorengine", 1, 1)), QStringLiteral("air (compositor)"));
    EXPECT_EQ(vramTagLabel(row("mytool", 1, 1)), QStringLiteral("mytool"));

    const QList<std::pair<qint64, int>> cases = {{0, 0},    {524287, 0},        {524288, 1},
                                                 {kMiB, 1}, {kMiB + 524287, 1}, {kMiB + 524288, 2}};
    for (const auto &[bytes, mb] : cases)
        EXPECT_EQ(vramMb(bytes), mb) << bytes;
}

TEST(VramReport, BreakdownKeepsSmallRowsButLogsOnlyWholeMegabytes)
{
    VramReport report;
    const QList<VramAllocation> rows = {row("outputpresenter", 300 * kMiB, 4),
                                        row("particlefx", 120 * kMiB, 2),
                                        row("snapshot", 100 * 1024, 1)};
    const VramReport::Update u = report.update(rows, 420 * kMiB + 100 * 1024, kT0);
    EXPECT_EQ(u.breakdown, (QVariantList{entry(QStringLiteral("outputs"), 300, 4),
                                         entry(QStringLiteral("particles"), 120, 2),
                                         entry(QStringLiteral("snapshots"), 0, 1)}));
    EXPECT_EQ(u.totalMb, 420);
    EXPECT_EQ(u.logLine, QString::fromUtf8("[vram] ZOMO holds 420 MB on the GPU: outputs 300 "
                                           "\u00b7 particles 120"));
}

TEST(VramReport, LogsBigMovesAtMostEveryTenSeconds)
{
    VramReport report;
    struct Step {
        qint64 atMs;
        int totalMb;
        bool logged;
    };
    const QList<Step> steps = {
        {0, 1200, true},     // the first figure is always written
        {1000, 1500, false}, // moved less than 512 MB
        {2000, 1800, false}, // moved 600 MB, but less than 10 s since the last line
        {9999, 1800, false},  {10000, 1800, true}, {11000, 1200, false}, // 600 MB down, too soon
        {20000, 1289, false}, // 511 MB below the last line is not enough
        {21000, 1288, true},  // 512 MB down
    };
    for (const Step &s : steps) {
        const VramReport::Update u = report.update({row("compositorengine", s.totalMb * kMiB, 1)},
                                                   s.totalMb * kMiB, kT0 + s.atMs);
        EXPECT_EQ(!u.logLine.isEmpty(), s.logged)
            << "at " << s.atMs << " ms, " << s.totalMb << " MB";
        if (s.logged) {
            EXPECT_TRUE(
                u.logLine.startsWith(QStringLiteral("[vram] ZOMO holds %1 MB").arg(s.totalMb)));
        }
    }
}

} // namespace
