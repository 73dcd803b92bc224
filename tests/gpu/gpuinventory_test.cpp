#include "gpu/devicechoice.h"
#include "gpu/gpucounters.h"
#include "gpu/gpufindings.h"
#include "gpu/gpuinventory.h"
#include "gpu/gpureport.h"
#include "gpu/gputestdevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr quint64 kMiB = 1048576;

GpuAdapterInfo card(const char *name, quint64 vramMiB, bool software = false,
                    quint64 luid = 0, const char *driver = "")
{
    GpuAdapterInfo a;
    a.name = QString::fromUtf8(name);
    a.vramBytes = vramMiB * kMiB;
    a.software = software;
    a.luid = luid;
    a.driver = QString::fromUtf8(driver);
    return a;
}

GpuInventory inventory(QList<GpuAdapterInfo> adapters, int ours, const char *level,
                       QList<GpuScreenInfo> screens = {})
{
    GpuInventory inv;
    inv.adapters = std::move(adapters);
    inv.ours = ours;
    inv.featureLevel = QString::fromLatin1(level);
    inv.screens = std::move(screens);
    return inv;
}

const QString kSoftwareLlvmpipe = QStringLiteral(
    "we render on a SOFTWARE adapter (llvmpipe) - there is no GPU acceleration at all");

} // namespace

TEST(GpuInventory, SoftwareAdapterTest)
{
    const struct
    {
        quint32 vendor;
        quint32 flags;
        bool software;
    } cases[] = {
        {0x1414, 0, true},  {0x1414, 2, true},  {0x10DE, 0, false},
        {0x1002, 0, false}, {0x8086, 0, false}, {0x10DE, 2, true},
        {0, 2, true},       {0, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSoftwareAdapter(c.vendor, c.flags), c.software)
            << std::hex << c.vendor << " flags " << c.flags;
}

TEST(GpuInventory, FeatureLevelOfGlVersion)
{
    const struct
    {
        int major, minor;
        const char *level;
    } cases[] = {
        {4, 6, "11_1"}, {4, 5, "11_1"}, {4, 4, "10_1"}, {4, 3, "10_1"}, {4, 2, "10_0"},
        {4, 0, "10_0"}, {3, 3, "9_3"},  {3, 2, "9_2"},  {3, 1, "9_2"},  {3, 0, "9_1"},
        {2, 1, "9_1"},  {0, 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gpuFeatureLevelOfGl(c.major, c.minor), QString::fromLatin1(c.level))
            << c.major << "." << c.minor;
}

TEST(GpuInventory, FindingsTable)
{
    const GpuAdapterInfo llvmpipe = card("llvmpipe", 0, true);
    const GpuAdapterInfo igpu = card("Intel UHD 770", 128);
    const GpuAdapterInfo rtx = card("RTX 4090", 24576);
    const GpuAdapterInfo quadro = card("Quadro P4000", 8192);
    const GpuAdapterInfo rtx3070 = card("RTX 3070", 8192);
    const QString screensOnRtx = QStringLiteral(
        "we render on Intel UHD 770, but 2 screen(s) are driven by RTX 4090 (\\\\.\\DISPLAY2, "
        "\\\\.\\DISPLAY3) - every frame crosses the bus, and nothing reports an error");
    const QString biggerRtx = QStringLiteral(
        "a bigger GPU is present: RTX 4090 (24576 MB) while we render on Intel UHD 770 (128 MB)");

    const struct Case
    {
        const char *what;
        GpuInventory inv;
        QStringList findings;
        QStringList system;
    } cases[] = {
        {"no adapters", inventory({}, -1, ""),
         {QStringLiteral("no video adapter reported at all")},
         {QStringLiteral("no video adapter reported at all")}},
        {"render card unknown", inventory({rtx, quadro}, -1, "11_1"),
         {QStringLiteral("could not tell which adapter this app renders on")},
         {QStringLiteral("could not tell which adapter this app renders on")}},
        {"render index past the list", inventory({rtx}, 1, "9_1"),
         {QStringLiteral("could not tell which adapter this app renders on")},
         {QStringLiteral("could not tell which adapter this app renders on")}},
        {"software only", inventory({llvmpipe}, 0, "11_1"), {kSoftwareLlvmpipe},
         {kSoftwareLlvmpipe}},
        {"software beside a real card, screen on ours", inventory({llvmpipe, rtx3070}, 0, "11_1",
                                                                  {{QStringLiteral("DP-1"), 0}}),
         {kSoftwareLlvmpipe,
          QStringLiteral("a bigger GPU is present: RTX 3070 (8192 MB) while we render on "
                         "llvmpipe (0 MB)")},
         {kSoftwareLlvmpipe}},
        {"software and an old level", inventory({llvmpipe}, 0, "10_0"),
         {kSoftwareLlvmpipe,
          QStringLiteral("Direct3D feature level is 10_0, below the 11_0 this app is built for")},
         {kSoftwareLlvmpipe,
          QStringLiteral("Direct3D feature level is 10_0, below the 11_0 this app is built for")}},
        {"healthy single card", inventory({rtx3070}, 0, "11_1",
                                          {{QStringLiteral("DP-1"), 0}, {QStringLiteral("DP-2"), 0}}),
         {},
         {}},
        {"level 11_0", inventory({rtx3070}, 0, "11_0"), {}, {}},
        {"level 10_1", inventory({rtx3070}, 0, "10_1"),
         {QStringLiteral("Direct3D feature level is 10_1, below the 11_0 this app is built for")},
         {QStringLiteral("Direct3D feature level is 10_1, below the 11_0 this app is built for")}},
        {"level 9_3 compares as a number", inventory({rtx3070}, 0, "9_3"),
         {QStringLiteral("Direct3D feature level is 9_3, below the 11_0 this app is built for")},
         {QStringLiteral("Direct3D feature level is 9_3, below the 11_0 this app is built for")}},
        {"iGPU renders, screens on the big card",
         inventory({igpu, rtx}, 0, "11_1",
                   {{QStringLiteral("\\\\.\\DISPLAY1"), 0},
                    {QStringLiteral("\\\\.\\DISPLAY2"), 1},
                    {QStringLiteral("\\\\.\\DISPLAY3"), 1}}),
         {screensOnRtx, biggerRtx},
         {}},
        {"equal second card, screens on ours",
         inventory({rtx3070, quadro}, 0, "11_1", {{QStringLiteral("DP-1"), 0}}), {}, {}},
        {"screen on a card that is not listed",
         inventory({rtx3070}, 0, "11_1", {{QStringLiteral("DVI-I-1"), 1}}),
         {QStringLiteral("we render on RTX 3070, but 1 screen(s) are driven by another adapter "
                         "(DVI-I-1) - every frame crosses the bus, and nothing reports an error")},
         {}},
        {"screen with an unknown card is no proof",
         inventory({rtx3070}, 0, "11_1", {{QStringLiteral("screen"), -1}}), {}, {}},
        {"a bigger software adapter is no bigger GPU",
         inventory({igpu, card("WARP", 4096, true)}, 0, "11_1"), {}, {}},
        {"the earliest of two equally big cards is named",
         inventory({igpu, quadro, rtx3070}, 0, "11_1"),
         {QStringLiteral("a bigger GPU is present: Quadro P4000 (8192 MB) while we render on "
                         "Intel UHD 770 (128 MB)")},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gpuFindings(c.inv), c.findings);
        EXPECT_EQ(gpuSystemFindings(c.inv), c.system);
    }
}

TEST(GpuInventory, TwoCardFactsAreMarked)
{
    const GpuInventory inv =
        inventory({card("Intel UHD 770", 128), card("RTX 4090", 24576)}, 0, "10_1",
                  {{QStringLiteral("DP-3"), 1}});
    const QList<GpuFinding> f = collectGpuFindings(inv);
    ASSERT_EQ(f.size(), 3);
    EXPECT_FALSE(f[0].twoCardFact); // level
    EXPECT_TRUE(f[1].twoCardFact);  // screens
    EXPECT_TRUE(f[2].twoCardFact);  // bigger card
}

TEST(GpuInventory, ReportShapeAndTexts)
{
    const GpuInventory inv = inventory(
        {card("Intel UHD 770", 128, false, 0x100001111ull, "Mesa 22.3.6"),
         card("RTX 4090", 24576, false, 0xFFFFFFFFFFFFFFFFull)},
        0, "11_1",
        {{QStringLiteral("DP-1"), 1}, {QStringLiteral("DP-2"), 1}, {QStringLiteral("eDP-1"), 0}});
    GpuInventory odd = inv;
    odd.adapters[0].vramBytes = 1536 * kMiB - 1; // truncated, not rounded
    const QStringList findings = gpuFindings(odd);

    setChosenRenderLuid(0x900009999ull);
    const QString text = gpuReportJson(odd, findings);
    setChosenRenderLuid(0);

    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    ASSERT_TRUE(doc.isObject()) << qPrintable(text);
    EXPECT_EQ(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)), text) << "compact";

    const QJsonObject expected = QJsonDocument::fromJson(R"json({
        "adapters": [
          {"name": "Intel UHD 770", "vramMB": 1535, "driver": "Mesa 22.3.6", "software": false,
           "ours": true, "luid": "4294971665"},
          {"name": "RTX 4090", "vramMB": 24576, "driver": "", "software": false,
           "ours": false, "luid": "18446744073709551615"}
        ],
        "chosenLuid": "38654744985",
        "featureLevel": "11_1",
        "screens": 3,
        "findings": [
          "we render on Intel UHD 770, but 2 screen(s) are driven by RTX 4090 (DP-1, DP-2) - every frame crosses the bus, and nothing reports an error",
          "a bigger GPU is present: RTX 4090 (24576 MB) while we render on Intel UHD 770 (1535 MB)"
        ],
        "systemFindings": []
    })json").object();
    EXPECT_EQ(doc.object(), expected) << qPrintable(text);
}

TEST(GpuInventory, ReportWithoutAdaptersOrChoice)
{
    const GpuInventory empty;
    const QStringList findings = gpuFindings(empty);
    const QJsonObject o = QJsonDocument::fromJson(gpuReportJson(empty, findings).toUtf8()).object();
    EXPECT_EQ(o.value(QLatin1String("adapters")).toArray().size(), 0);
    EXPECT_EQ(o.value(QLatin1String("chosenLuid")).toString(), QLatin1String("0"));
    EXPECT_EQ(o.value(QLatin1String("featureLevel")).toString(), QString());
    EXPECT_EQ(o.value(QLatin1String("screens")).toInt(-1), 0);
    const QJsonArray expected{QStringLiteral("no video adapter reported at all")};
    EXPECT_EQ(o.value(QLatin1String("findings")).toArray(), expected);
    EXPECT_EQ(o.value(QLatin1String("systemFindings")).toArray(), expected);
}

TEST(GpuInventory, SummaryLine)
{
    const struct
    {
        const char *what;
        GpuInventory inv;
        QString line;
    } cases[] = {
        {"healthy",
         inventory({card("RTX 3070", 8192, false, 1, "31.0.15.3623"), card("Intel UHD", 128)}, 0,
                   "11_1", {{QStringLiteral("DP-1"), 0}}),
         QStringLiteral("[gpu] [ours] RTX 3070 8192 MB drv 31.0.15.3623 | Intel UHD 128 MB "
                        "\u00b7 FL 11_1 \u00b7 1 screen(s)")},
        {"software, driver before the mark",
         inventory({card("llvmpipe", 0, true, 1, "Mesa 22.3.6")}, 0, "11_1"),
         QStringLiteral("[gpu] [ours] llvmpipe 0 MB drv Mesa 22.3.6 SOFTWARE \u00b7 FL 11_1 "
                        "\u00b7 0 screen(s)  \u26a0 ") +
             kSoftwareLlvmpipe},
        {"no test device", inventory({card("RTX 3070", 8192)}, -1, ""),
         QStringLiteral("[gpu] RTX 3070 8192 MB \u00b7 FL ? \u00b7 0 screen(s)  \u26a0 could not "
                        "tell which adapter this app renders on")},
        {"no adapters", inventory({}, -1, ""),
         QStringLiteral("[gpu]  \u00b7 FL ? \u00b7 0 screen(s)  \u26a0 no video adapter reported "
                        "at all")},
        {"two findings joined",
         inventory({card("iGPU", 128), card("dGPU", 24576)}, 0, "11_1",
                   {{QStringLiteral("HDMI-A-1"), 1}}),
         QStringLiteral("[gpu] [ours] iGPU 128 MB | dGPU 24576 MB \u00b7 FL 11_1 \u00b7 1 "
                        "screen(s)  \u26a0 we render on iGPU, but 1 screen(s) are driven by dGPU "
                        "(HDMI-A-1) - every frame crosses the bus, and nothing reports an error; "
                        "a bigger GPU is present: dGPU (24576 MB) while we render on iGPU (128 "
                        "MB)")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gpuSummaryText(c.inv, gpuFindings(c.inv)), c.line) << c.what;
}

namespace {

struct Captured
{
    QtMsgType type;
    QString text;
};
std::vector<Captured> g_captured;

void captureMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    g_captured.push_back({type, text});
}

} // namespace

TEST(GpuInventory, SummaryIsAWarningOnlyWithFindings)
{
    const GpuInventory healthy = inventory({card("RTX 3070", 8192)}, 0, "11_1");
    const GpuInventory soft = inventory({card("llvmpipe", 0, true)}, 0, "11_1");
    g_captured.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    logGpuSummary(healthy, gpuFindings(healthy));
    logGpuSummary(soft, gpuFindings(soft));
    qInstallMessageHandler(previous);

    ASSERT_EQ(g_captured.size(), 2u);
    EXPECT_EQ(g_captured[0].type, QtInfoMsg);
    EXPECT_EQ(g_captured[0].text, gpuSummaryText(healthy, {}));
    EXPECT_EQ(g_captured[1].type, QtWarningMsg);
    EXPECT_EQ(g_captured[1].text, gpuSummaryText(soft, gpuFindings(soft)));
}

TEST(GpuInventory, ReportIsKept)
{
    const QString before = cachedGpuReport();
    setGpuReport(QStringLiteral("{\"screens\":0}"));
    EXPECT_EQ(cachedGpuReport(), QStringLiteral("{\"screens\":0}"));
    setGpuReport(before);
}

TEST(GpuInventory, IndexOfAdapterLuid)
{
    const quint64 a = 0x100001111ull, b = 0x200002222ull, c = 0x300003333ull;
    const quint64 gone = 0x900009999ull;
    const QList<quint64> abc{a, b, c};
    const struct
    {
        QList<quint64> list;
        quint64 render, ui;
        int index;
    } cases[] = {
        {abc, b, 0, 1},  {abc, b, a, 0},    {abc, 0, b, 1},  {abc, 0, 0, -1},
        {abc, b, gone, -1}, {abc, gone, 0, -1}, {{}, b, 0, -1},
        // A device without an identity sits in the list as 0; no choice ever lands on it.
        {{0, a}, 0, 0, -1},
    };
    for (const auto &t : cases)
        EXPECT_EQ(indexOfAdapterLuid(t.list, t.render, t.ui), t.index)
            << std::hex << t.render << " / " << t.ui;
}

TEST(GpuInventory, EngineLoadPerCard)
{
    const quint64 cardA = 0x0000C3F1ull;
    const quint64 cardB = 0x100000000ull | 0xC3F1;
    const quint64 cardC = 0xABCDull;
    const QList<GpuCounterSample> samples{
        {QStringLiteral("pid_100_luid_0x00000000_0x0000C3F1_phys_0_eng_0_engtype_3D"), 30},
        {QStringLiteral("pid_200_luid_0x00000000_0x0000C3F1_phys_0_eng_0_engtype_3D"), 25},
        {QStringLiteral("pid_100_luid_0x00000000_0x0000c3f1_phys_0_eng_1_engtype_3D"), 70},
        {QStringLiteral("pid_300_luid_0x00000001_0x0000C3F1_phys_0_eng_0_engtype_3D"), 40},
        {QStringLiteral("pid_100_luid_0x0_0xABCD_phys_0_eng_2_engtype_3D"), 80},
        {QStringLiteral("pid_200_luid_0x0_0xABCD_phys_0_eng_2_engtype_3D"), 50},
        {QStringLiteral("garbage without a luid"), 99},
        {QStringLiteral("pid_1_luid_0x123456789_0x0_phys_0_eng_0"), 10}, // nine hex digits
        {QStringLiteral("pid_1_luid_0x1_0x2_phys_x_eng_0"), 10},
    };
    const QHash<quint64, int> load = sumGpuEngineByLuid(samples);
    EXPECT_EQ(load.size(), 3);
    EXPECT_EQ(load.value(cardA, -1), 70);
    EXPECT_EQ(load.value(cardB, -1), 40);
    EXPECT_EQ(load.value(cardC, -1), 100);
}

TEST(GpuInventory, EngineLoadRoundsHalfUpAndClamps)
{
    const struct
    {
        double value;
        int load;
    } cases[] = {{12.5, 13}, {12.49, 12}, {-5, 0}, {0, 0}, {99.5, 100}, {1e9, 100}};
    for (const auto &c : cases) {
        const QHash<quint64, int> load =
            sumGpuEngineByLuid({{QStringLiteral("luid_0x0_0x1_phys_0_eng_0"), c.value}});
        EXPECT_EQ(load.value(1, -1), c.load) << c.value;
    }
    // A failed read is no figure at all.
    EXPECT_TRUE(sumGpuEngineByLuid({{QStringLiteral("luid_0x0_0x1_phys_0_eng_0"), qQNaN()}})
                    .isEmpty());
}

TEST(GpuInventory, UsedMemoryPerCard)
{
    const QList<GpuCounterSample> samples{
        {QStringLiteral("luid_0x00000000_0x0000C3F1_phys_0"), 3e9},
        {QStringLiteral("luid_0x00000000_0x0000C3F1_phys_1"), 1e9 + 0.75},
        {QStringLiteral("luid_0x00000002_0x00000001_phys_0"), 5e8},
        {QStringLiteral("luid_0x00000003_0x00000001_phys_0"), -1},
        {QStringLiteral("no luid here"), 7e9},
    };
    const QHash<quint64, quint64> used = sumGpuMemoryByLuid(samples);
    EXPECT_EQ(used.size(), 2);
    EXPECT_EQ(used.value(0xC3F1ull), 4000000000ull);
    EXPECT_EQ(used.value(0x200000001ull), 500000000ull);
}

TEST(GpuInventory, BuiltFromTheDevicesSeen)
{
    GfxAdapterInfo soft;
    soft.luid = kGfxSoftwareAdapterLuid;
    soft.name = QStringLiteral("llvmpipe");
    soft.software = true;
    soft.driverVersion = QStringLiteral("Mesa 22.3.6");
    GfxAdapterInfo anonymous; // no identity: left out, like an adapter without a description
    anonymous.name = QStringLiteral("mystery");
    GfxAdapterInfo amd;
    amd.luid = 0xE281;
    amd.name = QStringLiteral("AMD Radeon RX 6800");
    amd.vendorId = 0x1002;
    amd.deviceId = 0x73BF;
    amd.dedicatedMemoryBytes = 16384 * kMiB;
    GfxAdapterInfo ms; // the software test also takes the vendor id
    ms.luid = 0xE282;
    ms.name = QStringLiteral("D3D12 (Microsoft Basic Render Driver)");
    ms.vendorId = 0x1414;

    const QList<GfxOutputInfo> outputs{
        {QStringLiteral("HDMI-A-1"), 0xE281},
        {QStringLiteral("Virtual-1"), 0},       // card unknown
        {QStringLiteral("DVI-I-1"), 0xE200},    // a display-only card
        {QStringLiteral("DP-1"), 0xE281},
    };
    const GpuInventory inv = buildGpuInventory({soft, anonymous, amd, ms}, outputs,
                                               GpuTestDevice{0xE281, QStringLiteral("11_1")});
    ASSERT_EQ(inv.adapters.size(), 3);
    EXPECT_EQ(inv.adapters[0].name, QStringLiteral("llvmpipe"));
    EXPECT_TRUE(inv.adapters[0].software);
    EXPECT_EQ(inv.adapters[0].driver, QStringLiteral("Mesa 22.3.6"));
    EXPECT_EQ(inv.adapters[1].luid, 0xE281u);
    EXPECT_EQ(inv.adapters[1].vramBytes, 16384 * kMiB);
    EXPECT_EQ(inv.adapters[1].vendorId, 0x1002u);
    EXPECT_EQ(inv.adapters[1].deviceId, 0x73BFu);
    EXPECT_FALSE(inv.adapters[1].software);
    EXPECT_TRUE(inv.adapters[2].software);
    EXPECT_EQ(inv.ours, 1);
    EXPECT_EQ(inv.featureLevel, QStringLiteral("11_1"));

    ASSERT_EQ(inv.screens.size(), 4);
    EXPECT_EQ(inv.screens[0].name, QStringLiteral("HDMI-A-1"));
    EXPECT_EQ(inv.screens[0].adapterIndex, 1);
    EXPECT_EQ(inv.screens[1].name, QStringLiteral("DP-1"));
    EXPECT_EQ(inv.screens[1].adapterIndex, 1);
    EXPECT_EQ(inv.screens[2].name, QStringLiteral("Virtual-1"));
    EXPECT_EQ(inv.screens[2].adapterIndex, -1);
    EXPECT_EQ(inv.screens[3].name, QStringLiteral("DVI-I-1"));
    EXPECT_EQ(inv.screens[3].adapterIndex, 3);
    EXPECT_EQ(gpuFindings(inv),
              QStringList{QStringLiteral(
                  "we render on AMD Radeon RX 6800, but 1 screen(s) are driven by another adapter "
                  "(DVI-I-1) - every frame crosses the bus, and nothing reports an error")});

    const GpuInventory noDevice = buildGpuInventory({soft, amd}, {}, std::nullopt);
    EXPECT_EQ(noDevice.ours, -1);
    EXPECT_TRUE(noDevice.featureLevel.isEmpty());
    const GpuInventory elsewhere =
        buildGpuInventory({soft, amd}, {}, GpuTestDevice{0x1234, QStringLiteral("11_1")});
    EXPECT_EQ(elsewhere.ours, -1);
    EXPECT_EQ(elsewhere.featureLevel, QStringLiteral("11_1"));
}

TEST(GpuInventory, ThisMachine)
{
    const GpuInventory inv = probeGpuInventory();
    ASSERT_FALSE(inv.adapters.isEmpty());
    ASSERT_GE(inv.ours, 0);
    ASSERT_LT(inv.ours, inv.adapters.size());
    for (const GpuScreenInfo &s : inv.screens)
        EXPECT_LT(s.adapterIndex, inv.adapters.size()) << qPrintable(s.name);
    const QStringList findings = gpuFindings(inv);
    EXPECT_FALSE(gpuReportJson(inv, findings).isEmpty());
    EXPECT_FALSE(gpuSummaryText(inv, findings).isEmpty());

    const QList<quint64> luids = listAdapterLuids();
    EXPECT_EQ(luids.size(), gfxListAdapters().size());
    EXPECT_TRUE(luids.contains(kGfxSoftwareAdapterLuid));
    if (inv.adapters.size() == 1) {
        // Only the software renderer here: it is what the engine renders on, and it says so.
        EXPECT_EQ(inv.adapters[0].luid, kGfxSoftwareAdapterLuid);
        EXPECT_TRUE(inv.adapters[0].software);
        EXPECT_EQ(inv.featureLevel, QStringLiteral("11_1"));
        EXPECT_TRUE(findings.value(0).startsWith(QLatin1String("we render on a SOFTWARE adapter (llvmpipe")))
            << qPrintable(findings.join(QLatin1Char('|')));
    }
}

TEST(GpuInventory, FeatureLevelTextOfDeviceLevels)
{
    const struct
    {
        GfxFeatureLevel level;
        const char *text;
    } cases[] = {
        {GfxFeatureLevel::Level11_1, "11_1"}, {GfxFeatureLevel::Level11_0, "11_0"},
        {GfxFeatureLevel::Level10_1, "10_1"}, {GfxFeatureLevel::Level10_0, "10_0"},
        {GfxFeatureLevel::Level9_3, "9_3"},   {GfxFeatureLevel::Level9_2, "9_2"},
        {GfxFeatureLevel::Level9_1, "9_1"},   {GfxFeatureLevel::Level12_0, "9_1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gpuFeatureLevelText(c.level), QString::fromLatin1(c.text)) << c.text;
}

TEST(GpuInventory, TestDeviceFollowsTheEngineRule)
{
    // The software renderer is the default card here; choosing it, or a card that is gone,
    // lands the test device on it all the same.
    const quint64 gone = 0x900009999ull;
    for (const quint64 chosen : {quint64(0), kGfxSoftwareAdapterLuid, gone}) {
        setChosenRenderLuid(chosen);
        const std::optional<GpuTestDevice> device = makeGpuTestDevice();
        ASSERT_TRUE(device.has_value()) << chosen;
        EXPECT_NE(gfxFindAdapter(gfxListAdapters(), device->adapterLuid), nullptr) << chosen;
        EXPECT_EQ(device->featureLevel, QStringLiteral("11_1")) << chosen;
        if (gfxListAdapters().size() == 1) {
            EXPECT_EQ(device->adapterLuid, kGfxSoftwareAdapterLuid);
        }
    }
    setChosenRenderLuid(0);
}
