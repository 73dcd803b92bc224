#include "services/gpuhealthlog.h"
#include "services/gpusensors.h"
#include "systemstats_fakesys.h"

#include <gtest/gtest.h>

namespace
{

constexpr quint64 kAmdLuid = 0xE280;
constexpr quint64 kIntelLuid = 0xE281;

class GpuSensorsTest : public ::testing::Test
{
protected:
    GfxAdapterInfo amd() const
    {
        return fakeCard(kAmdLuid, QStringLiteral("AMD"), 0x1002, QStringLiteral("renderD128"));
    }
    GfxAdapterInfo intel() const
    {
        return fakeCard(kIntelLuid, QStringLiteral("Intel"), 0x8086, QStringLiteral("renderD129"));
    }
    QString hwmon() const { return QStringLiteral("class/drm/renderD128/device/hwmon/hwmon3/"); }

    FakeSysTree m_tree;
};

TEST_F(GpuSensorsTest, AmdCardGivesEveryFigureTheDriverOffers)
{
    writeAmdCard(m_tree, QStringLiteral("renderD128"));
    GpuSensors sensors(m_tree.root());

    GpuHealth expected;
    expected.temp = 65; // 64.6 C, rounded
    expected.tempWarn = 100;
    expected.tempMax = 105;
    expected.clockPct = 50;
    expected.power = 50;
    expected.fan = 1450;
    EXPECT_EQ(sensors.queryAdapterHealth(amd()), expected);

    ASSERT_TRUE(sensors.openLoadQuery({fakeSoftwareCard(), amd()}));
    ASSERT_TRUE(sensors.hasMemoryCounter());
    const auto engine = sensors.collectEngineSamples();
    ASSERT_TRUE(engine.has_value());
    EXPECT_EQ(sumGpuEngineByLuid(*engine), (QHash<quint64, int>{{kAmdLuid, 37}}));
    EXPECT_EQ(sumGpuMemoryByLuid(sensors.collectMemorySamples()),
              (QHash<quint64, quint64>{{kAmdLuid, 2147483648ull}}));
}

TEST_F(GpuSensorsTest, SamplesAreNamedLikeTheCounterInstances)
{
    EXPECT_EQ(GpuSensors::engineInstanceName(0x0000000100000A02ull),
              QStringLiteral("pid_0_luid_0x00000001_0x00000A02_phys_0_eng_0_engtype_3D"));
    EXPECT_EQ(GpuSensors::memoryInstanceName(0xC3F1),
              QStringLiteral("luid_0x00000000_0x0000C3F1_phys_0"));
}

TEST_F(GpuSensorsTest, TemperatureLimitsComeFromTheLimitsTheCardGives)
{
    struct Case {
        const char *what;
        QList<std::pair<const char *, const char *>> files;
        int warn;
        int max;
    };
    const QList<Case> cases = {
        {"max and crit (nouveau)", {{"temp1_max", "95000"}, {"temp1_crit", "105000"}}, 95, 105},
        {"crit and emergency (amdgpu)",
         {{"temp1_crit", "100000"}, {"temp1_emergency", "105000"}},
         100,
         105},
        {"crit alone", {{"temp1_crit", "99500"}}, 99, 99},
        {"a zero max is not a limit", {{"temp1_max", "0"}, {"temp1_crit", "90000"}}, 90, 90},
        {"no limits", {}, -1, -1},
    };
    for (const Case &c : cases) {
        FakeSysTree tree;
        const QString hw = QStringLiteral("class/drm/renderD128/device/hwmon/hwmon0/");
        tree.write(hw + QStringLiteral("temp1_input"), "50000");
        for (const auto &[name, value] : c.files)
            tree.write(hw + QLatin1String(name), value);
        GpuSensors sensors(tree.root());
        const GpuHealth h = sensors.queryAdapterHealth(amd());
        EXPECT_EQ(h.tempWarn, c.warn) << c.what;
        EXPECT_EQ(h.tempMax, c.max) << c.what;
        EXPECT_EQ(h.temp, 50) << c.what;
    }
}

TEST_F(GpuSensorsTest, ClockPercentFromEachDriversFiles)
{
    struct Case {
        const char *what;
        QList<std::pair<const char *, const char *>> files;
        int clockPct;
    };
    const QList<Case> cases = {
        {"amdgpu levels", {{"device/pp_dpm_sclk", "0: 300Mhz\n1: 2400Mhz *\n2: 2700Mhz\n"}}, 89},
        {"amdgpu without a current level", {{"device/pp_dpm_sclk", "0: 300Mhz\n1: 2400Mhz\n"}}, -1},
        {"xe",
         {{"device/tile0/gt0/freq0/act_freq", "1000"}, {"device/tile0/gt0/freq0/rp0_freq", "2000"}},
         50},
        {"xe without rp0",
         {{"device/tile0/gt0/freq0/act_freq", "300"}, {"device/tile0/gt0/freq0/max_freq", "1200"}},
         25},
        {"i915",
         {{"device/drm/card1/gt_act_freq_mhz", "300"},
          {"device/drm/card1/gt_RP0_freq_mhz", "1200"}},
         25},
        {"i915 asleep",
         {{"device/drm/card1/gt_act_freq_mhz", "0"}, {"device/drm/card1/gt_RP0_freq_mhz", "1200"}},
         -1},
        {"nothing", {{"device/vendor", "0x10de"}}, -1},
    };
    for (const Case &c : cases) {
        FakeSysTree tree;
        for (const auto &[name, value] : c.files)
            tree.write(QStringLiteral("class/drm/renderD129/") + QLatin1String(name), value);
        GpuSensors sensors(tree.root());
        EXPECT_EQ(sensors.queryAdapterHealth(intel()).clockPct, c.clockPct) << c.what;
    }
}

TEST_F(GpuSensorsTest, ZeroReadingsAreNotReported)
{
    writeAmdCard(m_tree, QStringLiteral("renderD128"));
    m_tree.write(hwmon() + QStringLiteral("temp1_input"), "0");
    m_tree.write(hwmon() + QStringLiteral("fan1_input"), "0");
    m_tree.write(hwmon() + QStringLiteral("power1_average"), "0");
    GpuSensors sensors(m_tree.root());
    const GpuHealth h = sensors.queryAdapterHealth(amd());
    EXPECT_EQ(h.temp, -1);
    EXPECT_EQ(h.fan, -1);
    EXPECT_EQ(h.power, -1);
    EXPECT_EQ(h.tempWarn, 100);
}

TEST_F(GpuSensorsTest, PoweredDownCardCountsAsIdleWithoutBeingRead)
{
    writeAmdCard(m_tree, QStringLiteral("renderD128"));
    m_tree.write(QStringLiteral("class/drm/renderD128/device/power/runtime_status"), "suspended\n");
    GpuSensors sensors(m_tree.root());
    ASSERT_TRUE(sensors.openLoadQuery({amd()}));
    const auto engine = sensors.collectEngineSamples();
    ASSERT_TRUE(engine.has_value());
    EXPECT_EQ(sumGpuEngineByLuid(*engine).value(kAmdLuid, -1), 0);
    EXPECT_TRUE(sensors.collectMemorySamples().isEmpty());
    const GpuHealth h = sensors.queryAdapterHealth(amd());
    EXPECT_EQ(h.temp, -1);
    EXPECT_EQ(h.clockPct, -1);
    EXPECT_EQ(h.tempWarn, 100) << "limits are known without waking the card";
}

TEST_F(GpuSensorsTest, CardFolderAndLimitsAreLookedUpOncePerCard)
{
    GpuSensors sensors(m_tree.root());
    EXPECT_EQ(sensors.queryAdapterHealth(amd()), GpuHealth{});
    writeAmdCard(m_tree, QStringLiteral("renderD128"));
    EXPECT_EQ(sensors.queryAdapterHealth(amd()), GpuHealth{}) << "a card not found is not retried";

    GpuSensors fresh(m_tree.root());
    EXPECT_EQ(fresh.queryAdapterHealth(amd()).tempWarn, 100);
    m_tree.write(hwmon() + QStringLiteral("temp1_crit"), "90000");
    m_tree.write(hwmon() + QStringLiteral("temp1_input"), "71000");
    const GpuHealth later = fresh.queryAdapterHealth(amd());
    EXPECT_EQ(later.tempWarn, 100) << "limits are read once";
    EXPECT_EQ(later.temp, 71) << "readings are read every time";
}

TEST_F(GpuSensorsTest, NoLoadFigureMeansNoQueryAndNoCounterData)
{
    m_tree.write(QStringLiteral("class/drm/renderD129/device/vendor"), "0x8086");
    GpuSensors sensors(m_tree.root());
    EXPECT_FALSE(sensors.openLoadQuery({fakeSoftwareCard(), intel()}));
    EXPECT_FALSE(sensors.collectEngineSamples().has_value());

    writeAmdCard(m_tree, QStringLiteral("renderD128"));
    ASSERT_TRUE(sensors.openLoadQuery({amd()}));
    m_tree.remove(QStringLiteral("class/drm/renderD128/device/gpu_busy_percent"));
    EXPECT_FALSE(sensors.collectEngineSamples().has_value())
        << "a second in which no load could be read has no counter data";
}

TEST(GpuDpmClock, ParsesCurrentAndHighestLevel)
{
    struct Case {
        QByteArray text;
        std::optional<std::pair<qint64, qint64>> expected;
    };
    const QList<Case> cases = {
        {"0: 500Mhz \n1: 1000Mhz *\n2: 2000Mhz \n", std::make_pair(1000, 2000)},
        {"0: 500Mhz *\n", std::make_pair(500, 500)},
        {"0: 96MHz *\n1: 1800MHz\n", std::make_pair(96, 1800)},
        {"0: 500Mhz\n1: 1000Mhz\n", std::nullopt},
        {"", std::nullopt},
        {"S: 19Mhz *\n0: 500Mhz\n1: 1800Mhz\n", std::make_pair(19, 1800)},
        {"0: 500Mhz\nnonsense *\n", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GpuSensors::parseDpmClock(c.text), c.expected) << c.text.constData();
}

TEST(GpuHealthLog, ThermalStates)
{
    struct Case {
        int temp, warn, clockPct, load, state;
    };
    const QList<Case> cases = {
        {84, 86, -1, 90, 1}, // clock not reported: hot, never "clocks down"
        {84, 86, 80, 50, 2}, {84, 86, 80, 49, 1}, {84, 86, 85, 90, 1}, {84, 86, 0, 90, 1},
        {80, 86, 50, 90, 0}, {78, -1, 50, 90, 2}, // no warning temperature: 83 C
        {77, -1, 50, 90, 0}, {78, 0, 50, 90, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GpuHealthLog::thermalState(c.temp, c.warn, c.clockPct, c.load), c.state)
            << c.temp << " C, warn " << c.warn << ", clock " << c.clockPct << "%, load " << c.load;
}

TEST(GpuHealthLog, LinesOnEveryChangeAndOnceAMinute)
{
    GpuHealthLog log;
    QVariantMap card{{"name", "RX 7600"}, {"temp", 60}, {"tempWarn", 86},
                     {"clockPct", 50},    {"load", 10}, {"fan", 1200}};
    const qint64 t0 = 1'700'000'000'000;
    EXPECT_EQ(log.step(card, t0),
              QString::fromUtf8("[gpu] health RX 7600: 60 C (throttle from 86 C) \u00b7 clock 50% "
                                "\u00b7 load 10% \u00b7 fan 1200 rpm"));
    EXPECT_EQ(log.step(card, t0 + 1000), QString());

    card["temp"] = 84;
    card["load"] = 90;
    EXPECT_TRUE(log.step(card, t0 + 2000)
                    .startsWith(QStringLiteral("[gpu] HOT, CLOCKS DOWN RX 7600: 84 C")));
    EXPECT_EQ(log.step(card, t0 + 61999), QString());
    EXPECT_TRUE(log.step(card, t0 + 62000).startsWith(QStringLiteral("[gpu] health RX 7600")));

    card["clockPct"] = -1;
    card["fan"] = -1;
    EXPECT_EQ(log.step(card, t0 + 63000),
              QString::fromUtf8("[gpu] HOT RX 7600: 84 C (throttle from 86 C) \u00b7 clock -1% "
                                "\u00b7 load 90% \u00b7 fan -1 rpm"));
    card["temp"] = 70;
    EXPECT_TRUE(
        log.step(card, t0 + 64000).startsWith(QStringLiteral("[gpu] back to normal RX 7600")));

    card["temp"] = -1;
    EXPECT_EQ(log.step(card, t0 + 200000), QString()) << "no temperature, no line";
}

} // namespace
