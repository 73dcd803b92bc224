#include "services/systemstats.h"

#include "gpu/gpureport.h"
#include "gpu/zmvramtracker.h"
#include "mediatestkit.h"
#include "gpu/framecounters.h"
#include "systemstats_fakesys.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

constexpr qint64 kMiB = 1048576;
constexpr quint64 kAmdLuid = 0xE280;
constexpr quint64 kIntelLuid = 0xE281;

// /proc/stat with the aggregate line "cpu user nice system idle iowait irq softirq steal".
QByteArray statText(quint64 user, quint64 system, quint64 idle)
{
    return QStringLiteral("cpu  %1 0 %2 %3 0 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8 0 0\nintr 12345\n")
        .arg(user)
        .arg(system)
        .arg(idle)
        .toLatin1();
}

TEST(ProcStats, ParsesTheAggregateProcessorLine)
{
    struct Case {
        const char *what;
        QByteArray text;
        std::optional<CpuTimes> expected;
    };
    const QList<Case> cases = {
        {"full line", "cpu  100 20 30 400 50 6 4 0 0 0\ncpu0 1 1 1 1 1 1 1 1 0 0\n",
         CpuTimes{450, 490, 120}},
        {"with steal", "cpu 1 2 3 4 5 6 7 8 9 10\n", CpuTimes{9, 33, 3}},
        {"old kernel, four fields", "cpu 10 0 5 85\n", CpuTimes{85, 90, 10}},
        {"per-processor lines only", "cpu0 1 2 3 4\ncpu1 1 2 3 4\n", std::nullopt},
        {"too short", "cpu 1 2 3\n", std::nullopt},
        {"not numbers", "cpu  a b c d\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"sums stop at the top of the range",
         "cpu 18446744073709551615 1 18446744073709551615 1 0 0 0 0\n",
         CpuTimes{1, 18446744073709551615ull, 18446744073709551615ull}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProcStats::parseCpuTimes(c.text), c.expected) << c.what;
}

TEST(ProcStats, MemoryLoadFromMeminfo)
{
    struct Case {
        const char *what;
        QByteArray text;
        std::optional<int> expected;
    };
    const QList<Case> cases = {
        {"available memory",
         "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    4000000 kB\n", 75},
        {"truncated", "MemTotal: 3 kB\nMemAvailable: 1 kB\n", 66},
        {"old kernel without MemAvailable",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\nSwapCached: 999 kB\n",
         60},
        {"nothing available", "MemTotal: 1000 kB\nMemAvailable: 0 kB\n", 100},
        {"no total", "MemFree: 100 kB\nMemAvailable: 50 kB\n", std::nullopt},
        {"zero total", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt},
        {"no free figure at all", "MemTotal: 1000 kB\n", std::nullopt},
        // Counters near the top of their range neither overflow nor wrap round.
        {"huge total", "MemTotal: 18446744073709551615 kB\nMemAvailable: 1 kB\n", 99},
        {"huge free figures",
         "MemTotal: 1000 kB\nMemFree: 18446744073709551615 kB\nBuffers: 10 kB\nCached: 1 kB\n", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProcStats::parseMemoryLoad(c.text), c.expected) << c.what;
}

TEST(ProcStats, ProcessorPercentFromTwoSamples)
{
    struct Case {
        const char *what;
        CpuTimes before, after;
        std::optional<int> expected;
    };
    const QList<Case> cases = {
        {"half busy", {100, 200, 100}, {150, 260, 140}, 50},
        {"all idle", {100, 200, 100}, {200, 300, 100}, 0},
        {"all busy", {100, 200, 100}, {100, 250, 150}, 100},
        {"truncated toward zero", {0, 0, 0}, {1, 2, 1}, 66},
        {"no time passed", {100, 200, 100}, {100, 200, 100}, std::nullopt},
        {"went backwards", {100, 200, 100}, {50, 150, 100}, std::nullopt},
        {"huge busy time", {0, 0, 0}, {0, 0, 9223372036854775807ull}, 100},
        {"huge times, half busy", {0, 0, 0}, {9223372036854775807ull, 18446744073709551614ull, 0}, 50},
        {"idle beyond the total", {0, 10, 0}, {30, 0, 20}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProcStats::cpuPercent(c.before, c.after), c.expected) << c.what;
}

// The whole service over a made-up machine: fake /proc and /sys, a given card list and a clock
// the test moves.
class SystemStatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ensureMediaTestApp());
        m_proc.write(QStringLiteral("stat"), statText(100, 100, 800));
        m_proc.write(QStringLiteral("meminfo"),
                     "MemTotal: 16000000 kB\nMemAvailable: 4000000 kB\n");
    }

    std::unique_ptr<SystemStats> make()
    {
        SystemStatsSources s;
        s.procRoot = m_proc.root();
        s.sysRoot = m_sys.root();
        s.listAdapters = [this] { return m_adapters; };
        s.nowMs = [this] { return m_now; };
        s.buildGpuReport = [this] {
            ++m_reportBuilds;
            return QStringLiteral("{\"adapters\":[],\"build\":%1}").arg(m_reportBuilds);
        };
        return std::make_unique<SystemStats>(s);
    }

    static QVariantMap cardWithLuid(const SystemStats &stats, const QString &luid)
    {
        for (const QVariant &v : stats.gpus()) {
            if (v.toMap().value(QStringLiteral("luid")).toString() == luid)
                return v.toMap();
        }
        return {};
    }

    FakeSysTree m_proc;
    FakeSysTree m_sys;
    QList<GfxAdapterInfo> m_adapters{fakeSoftwareCard()};
    qint64 m_now = 1'700'000'000'000;
    int m_reportBuilds = 0;
};

TEST_F(SystemStatsTest, SoftwareRenderingHasNoCardFigures)
{
    const auto stats = make();
    EXPECT_TRUE(stats->gpus().isEmpty());
    EXPECT_EQ(stats->gpuLoad(), -1) << "no load figure: not available";
    EXPECT_EQ(stats->gpu(), 0);
    EXPECT_EQ(stats->ram(), 75);
    EXPECT_EQ(stats->frameAlert(), 0);
    EXPECT_EQ(stats->frameAlertText(), FrameAlerts::onTimeText());
}

TEST_F(SystemStatsTest, CardsAreListedWithTheirOwnFigures)
{
    writeAmdCard(m_sys, QStringLiteral("renderD128"));
    m_sys.write(QStringLiteral("class/drm/renderD129/device/drm/card1/gt_act_freq_mhz"), "300");
    m_sys.write(QStringLiteral("class/drm/renderD129/device/drm/card1/gt_RP0_freq_mhz"), "1200");
    GfxAdapterInfo basicRender =
        fakeCard(0x99, QStringLiteral("Microsoft Basic Render Driver"), 0x1414, QString());
    m_adapters = {fakeCard(kAmdLuid, QStringLiteral("  AMD Radeon RX 7600 "), 0x1002,
                           QStringLiteral("renderD128"), 8 * 1024 * kMiB),
                  fakeCard(kIntelLuid, QStringLiteral("Intel UHD 770"), 0x8086,
                           QStringLiteral("renderD129"), 0),
                  basicRender, fakeSoftwareCard()};
    const auto stats = make();

    ASSERT_EQ(stats->gpus().size(), 2) << "software renderers are not listed";
    const QVariantMap amd = stats->gpus().at(0).toMap();
    const QVariantMap expectedAmd{{"name", "AMD Radeon RX 7600"},
                                  {"luid", "e280"},
                                  {"load", 37},
                                  {"vram", 25},
                                  {"render", true},
                                  {"temp", 65},
                                  {"tempWarn", 100},
                                  {"tempMax", 105},
                                  {"clockPct", 50},
                                  {"power", 50},
                                  {"fan", 1450}};
    for (auto it = expectedAmd.cbegin(); it != expectedAmd.cend(); ++it)
        EXPECT_EQ(amd.value(it.key()), it.value()) << qPrintable(it.key());
    const QVariantMap intel = cardWithLuid(*stats, QStringLiteral("e281"));
    EXPECT_EQ(intel.value("load"), -1) << "a card without a load figure of its own";
    EXPECT_EQ(intel.value("vram"), 0);
    EXPECT_EQ(intel.value("render"), false);
    EXPECT_EQ(intel.value("temp"), -1);
    EXPECT_EQ(intel.value("clockPct"), 25);

    EXPECT_EQ(stats->gpuLoad(), 37);
    EXPECT_EQ(stats->gpu(), 25);
}

TEST_F(SystemStatsTest, LoadFigureThatAppearsLaterIsFoundOnTheRetry)
{
    m_adapters = {fakeCard(kAmdLuid, QStringLiteral("AMD"), 0x1002, QStringLiteral("renderD128"))};
    m_sys.write(QStringLiteral("class/drm/renderD128/device/vendor"), "0x1002");
    const qint64 start = m_now;
    const auto stats = make();
    EXPECT_EQ(stats->gpuLoad(), -1);

    writeAmdCard(m_sys, QStringLiteral("renderD128"));
    m_now = start + 29999;
    stats->sampleSystemStats();
    EXPECT_EQ(stats->gpuLoad(), -1) << "no new attempt within 30 s";
    m_now = start + 30000;
    stats->sampleSystemStats();
    EXPECT_EQ(stats->gpuLoad(), 37);
    EXPECT_EQ(cardWithLuid(*stats, QStringLiteral("e280")).value("load"), 37);
}

TEST_F(SystemStatsTest, ProcessorMemoryAndFrameRates)
{
    const auto stats = make();
    EXPECT_EQ(stats->cpu(), 0) << "no processor time passed since construction";
    EXPECT_EQ(stats->videoFps(), 0);
    EXPECT_EQ(stats->liveFps(), 0);

    m_proc.write(QStringLiteral("stat"), statText(130, 120, 850)); // 50 busy of 100
    m_proc.write(QStringLiteral("meminfo"), "MemTotal: 1000 kB\nMemAvailable: 900 kB\n");
    decodedVideoFrames.fetch_add(50);
    liveInputFrames.fetch_add(30);
    m_now += 2000;
    int announced = 0;
    QObject::connect(stats.get(), &SystemStats::changed, [&announced] { ++announced; });
    stats->sampleSystemStats();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(stats->cpu(), 50);
    EXPECT_EQ(stats->ram(), 10);
    EXPECT_EQ(stats->videoFps(), 25);
    EXPECT_EQ(stats->liveFps(), 15);

    m_proc.remove(QStringLiteral("stat"));
    m_proc.remove(QStringLiteral("meminfo"));
    decodedVideoFrames.fetch_add(30);
    m_now += 1000;
    stats->sampleSystemStats();
    EXPECT_EQ(stats->cpu(), 50) << "unreadable figures keep their values";
    EXPECT_EQ(stats->ram(), 10);
    EXPECT_EQ(stats->videoFps(), 30);
    EXPECT_EQ(stats->liveFps(), 0);
}

TEST_F(SystemStatsTest, OwnVideoMemoryComesFromTheLedger)
{
    VramTag *outputs = vramTagFor("outputpresenter.cpp");
    VramTag *particles = vramTagFor("particlefx.cpp");
    VramTag *idle = vramTagFor("systemstats-idle.cpp");
    outputs->liveBytes += 300 * kMiB;
    outputs->liveObjects += 4;
    particles->liveBytes += 120 * kMiB;
    particles->liveObjects += 2;

    std::unique_ptr<SystemStats> stats;
    QStringList lines;
    {
        const MediaLogCapture capture;
        stats = make();
        lines = capture.lines();
    }
    outputs->liveBytes -= 300 * kMiB;
    outputs->liveObjects -= 4;
    particles->liveBytes -= 120 * kMiB;
    particles->liveObjects -= 2;

    EXPECT_EQ(stats->zomoVramMb(), 420);
    ASSERT_EQ(stats->zomoVram().size(), 2) << "a tag holding nothing is not listed";
    EXPECT_EQ(stats->zomoVram().at(0).toMap(),
              (QVariantMap{{"kind", "outputs"}, {"mb", 300}, {"n", 4}}));
    EXPECT_EQ(stats->zomoVram().at(1).toMap().value("kind"), QStringLiteral("particles"));
    EXPECT_TRUE(lines.contains(
        QString::fromUtf8("[vram] ZOMO holds 420 MB on the GPU: outputs 300 \u00b7 particles 120")))
        << lines.join('\n').toStdString();
    EXPECT_EQ(idle->liveBytes.load(), 0);
}

TEST_F(SystemStatsTest, FrameTickReadsTheProcessCountersWithoutAnnouncing)
{
    const auto stats = make();
    int announced = 0;
    QObject::connect(stats.get(), &SystemStats::changed, [&announced] { ++announced; });

    setLastLateSource(QStringLiteral("clip.mp4"), 180);
    engineLateFrames.fetch_add(2);
    lateFileCount.fetch_add(1);
    stats->frameTickForTest();
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(stats->frameAlert(), 2);
    EXPECT_TRUE(stats->frameAlertText().contains(
        QStringLiteral("a file could not keep up 1 time(s) (its layer repeated frames; last: "
                       "clip.mp4, 180 ms gap)")));

    QStringList lines;
    {
        const MediaLogCapture capture;
        m_now += 10000;
        stats->sampleSystemStats();
        lines = capture.lines();
    }
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(lines.contains(QString::fromUtf8(
        "[frames] last 10 s: engine late 2 \u00b7 outputs skipped 0 \u00b7 files late 1 (last "
        "clip.mp4, 180 ms) \u00b7 saved 0 (GPU load -1%, temp n/a)")))
        << lines.join('\n').toStdString();
}

TEST_F(SystemStatsTest, GpuReportIsBuiltOnceAndKept)
{
    setGpuReport(QString());
    const auto first = make();
    const auto second = make();
    EXPECT_EQ(m_reportBuilds, 0) << "nothing is built before it is asked for";
    const QString report = first->gpuReport();
    EXPECT_EQ(report, QStringLiteral("{\"adapters\":[],\"build\":1}"));
    EXPECT_EQ(first->gpuReport(), report);
    EXPECT_EQ(second->gpuReport(), report);
    EXPECT_EQ(cachedGpuReport(), report);
    EXPECT_EQ(m_reportBuilds, 1);
    setGpuReport(QString());
}

} // namespace
