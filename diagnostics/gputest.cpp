#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "gpu/devicechoice.h"
#include "gpu/gpucounters.h"
#include "gpu/gpufindings.h"
#include "gpu/gpuinventory.h"
#include "gpu/gpureport.h"

#include <initializer_list>

namespace
{

constexpr quint64 cardA = 0x0000C3F1ULL;
constexpr quint64 cardB = (0x00000001ULL << 32) | 0x00000A02ULL;
constexpr quint64 cardC = 0x0000D001ULL;

// The interface-card LUIDs; the last one stands for a card that is not in the machine.
constexpr quint64 luid3070 = 0x100001111ULL;
constexpr quint64 luidP4000 = 0x200002222ULL;
constexpr quint64 luidThird = 0x300003333ULL;
constexpr quint64 luidGone = 0x900009999ULL;

const QString display1 = QStringLiteral("\\\\.\\DISPLAY1");
const QString display2 = QStringLiteral("\\\\.\\DISPLAY2");
const QString display10 = QStringLiteral("\\\\.\\DISPLAY10");

GpuAdapterInfo testAdapter(const QString &name, quint64 megabytes, bool software = false)
{
    GpuAdapterInfo a;
    a.name = name;
    a.vramBytes = megabytes << 20;
    a.software = software;
    return a;
}

GpuInventory testInventory(std::initializer_list<GpuAdapterInfo> adapters, int ours,
                           const QString &featureLevel,
                           std::initializer_list<GpuScreenInfo> screens = {})
{
    GpuInventory inv;
    inv.adapters = QList<GpuAdapterInfo>(adapters);
    inv.ours = ours;
    inv.featureLevel = featureLevel;
    inv.screens = QList<GpuScreenInfo>(screens);
    return inv;
}

// Findings are searched as one text, joined with a blank, case-sensitively.
bool mentions(const QStringList &findings, const QString &text)
{
    return findings.join(QLatin1Char(' ')).contains(text, Qt::CaseSensitive);
}

GpuAdapterInfo basicRender()
{
    return testAdapter(QStringLiteral("Microsoft Basic Render Driver"), 0, true);
}

void checkEngineLoad(const ClaimPrinter &claim)
{
    const QList<GpuCounterSample> rows = {
        {QStringLiteral("pid_100_luid_0x00000000_0x0000C3F1_phys_0_eng_0_engtype_3D"), 30},
        {QStringLiteral("pid_200_luid_0x00000000_0x0000C3F1_phys_0_eng_0_engtype_3D"), 25},
        {QStringLiteral("pid_100_luid_0x00000000_0x0000C3F1_phys_0_eng_1_engtype_3D"), 70},
        {QStringLiteral("pid_100_luid_0x00000001_0x00000A02_phys_0_eng_0_engtype_3D"), 40},
        {QStringLiteral("pid_300_luid_0x00000000_0x0000D001_phys_0_eng_0_engtype_3D"), 80},
        {QStringLiteral("pid_301_luid_0x00000000_0x0000D001_phys_0_eng_0_engtype_3D"), 50},
        {QStringLiteral("garbage without a luid"), 99},
    };
    const QHash<quint64, int> load = sumGpuEngineByLuid(rows);
    const int a = load.value(cardA, -1);
    const int b = load.value(cardB, -1);
    const int c = load.value(cardC, -1);
    qInfo("[gputest]   per card: A=%d B=%d C=%d (cards=%d)", a, b, c, int(load.size()));

    claim(load.size() == 3,
          QStringLiteral("each graphics card gets its own load; a counter row without a LUID is "
                         "ignored"));
    claim(a == 70, QStringLiteral("within a card: processes add up per engine, and the busiest "
                                  "engine is the card's load (Task Manager)"));
    claim(b == 40, QStringLiteral("a second card is reported separately, not added to the first "
                                  "(two cards at 60 % are not '100 %')"));
    claim(c == 100, QStringLiteral("a single engine never shows more than 100 %"));
}

void checkMemory(const ClaimPrinter &claim)
{
    const QList<GpuCounterSample> rows = {
        {QStringLiteral("luid_0x00000000_0x0000C3F1_phys_0"), 3000000000.0},
        {QStringLiteral("luid_0x00000000_0x0000C3F1_phys_1"), 1000000000.0},
        {QStringLiteral("luid_0x00000001_0x00000A02_phys_0"), 500000000.0},
        {QStringLiteral("no luid here"), 9000000000.0},
    };
    const QHash<quint64, quint64> used = sumGpuMemoryByLuid(rows);
    claim(used.size() == 2, QStringLiteral("each card gets its own used-VRAM figure; a row "
                                           "without a LUID is ignored"));
    claim(used.value(cardA) == 4000000000ULL, QStringLiteral("the segments of one card add up"));
    claim(used.value(cardB) == 500000000ULL,
          QStringLiteral("a second card is reported separately"));
}

void checkSoftwareAdapters(const ClaimPrinter &claim)
{
    struct Case {
        quint32 vendor;
        quint32 flags;
        bool software;
        const char *sentence;
    };
    const Case cases[] = {
        {0x1414, 0, true,
         "Microsoft Basic Render Driver WITHOUT the DXGI software flag is still not a GPU (the "
         "exact live case: no driver installed, and we were about to call it healthy)"},
        {0x1414, 2, true, "the WARP copy of the same adapter is software too"},
        {0x10DE, 0, false, "an NVIDIA card is NOT software"},
        {0x1002, 0, false, "an AMD card is NOT software"},
        {0x8086, 0, false, "an Intel iGPU is NOT software, even though it reports 0 MB dedicated"},
        {0x10DE, 2, true, "and the flag still wins when it IS set"},
    };
    for (const Case &c : cases)
        claim(isSoftwareAdapter(c.vendor, c.flags) == c.software, QString::fromUtf8(c.sentence));
}

void checkFindings(const ClaimPrinter &claim)
{
    const QStringList softwareMachine =
        gpuFindings(testInventory({basicRender()}, 0, QStringLiteral("11_1"), {{display1, 0}}));
    claim(!softwareMachine.isEmpty() &&
              mentions(softwareMachine, QStringLiteral("SOFTWARE adapter")),
          QStringLiteral("a machine rendering on a software adapter gets a finding, not a green "
                         "tick"));

    const QStringList healthy =
        gpuFindings(testInventory({testAdapter(QStringLiteral("NVIDIA RTX 3090"), 24576)}, 0,
                                  QStringLiteral("11_1"), {{display1, 0}, {display2, 0}}));
    claim(healthy.isEmpty(),
          QStringLiteral("a healthy machine produces NO findings (the negative half - a check "
                         "that always says something is a check nobody reads)"));

    const QStringList twoCards =
        gpuFindings(testInventory({testAdapter(QStringLiteral("Intel UHD 770"), 128),
                                   testAdapter(QStringLiteral("NVIDIA RTX 4090"), 24576)},
                                  0, QStringLiteral("11_1"), {{display1, 1}, {display2, 1}}));
    claim(twoCards.size() == 2,
          QStringLiteral("iGPU + dGPU with the screens on the dGPU raises BOTH findings"));
    claim(mentions(twoCards, QStringLiteral("screen(s) are driven by")),
          QStringLiteral("and it names the screens that hang off the other card"));
    claim(mentions(twoCards, QStringLiteral("a bigger GPU is present")),
          QStringLiteral("and it names the bigger card we did not take"));

    const QStringList equalSecond =
        gpuFindings(testInventory({testAdapter(QStringLiteral("NVIDIA RTX 3090"), 24576),
                                   testAdapter(QStringLiteral("NVIDIA RTX 4090"), 24576)},
                                  0, QStringLiteral("11_1"), {{display1, 0}}));
    claim(equalSecond.isEmpty(),
          QStringLiteral("an equal second card with our screens on ours is NOT a finding (we "
                         "report facts, not suspicions)"));

    const QStringList softwareOld =
        gpuFindings(testInventory({basicRender()}, 0, QStringLiteral("10_1"), {{display1, 0}}));
    claim(mentions(softwareOld, QStringLiteral("SOFTWARE adapter")),
          QStringLiteral("a software adapter is called out"));
    claim(mentions(softwareOld, QStringLiteral("feature level")),
          QStringLiteral("and so is a feature level below 11_0"));

    const QStringList level93 = gpuFindings(testInventory(
        {testAdapter(QStringLiteral("Old GPU"), 512)}, 0, QStringLiteral("9_3"), {{display1, 0}}));
    claim(mentions(level93, QStringLiteral("feature level")),
          QStringLiteral("feature level 9_3 warns too - the compare is numeric, not "
                         "lexicographic"));

    const QStringList level111 =
        gpuFindings(testInventory({testAdapter(QStringLiteral("Modern GPU"), 8192)}, 0,
                                  QStringLiteral("11_1"), {{display1, 0}}));
    claim(!mentions(level111, QStringLiteral("feature level")),
          QStringLiteral("and 11_1 does NOT warn (the negative half)"));

    const QStringList noAdapters = gpuFindings(testInventory({}, -1, QString()));
    claim(!noAdapters.isEmpty(),
          QStringLiteral("no adapters at all is itself a finding, not silence"));

    const QStringList unknownRender =
        gpuFindings(testInventory({testAdapter(QStringLiteral("Some GPU"), 8192)}, -1, QString()));
    claim(mentions(unknownRender, QStringLiteral("could not tell")),
          QStringLiteral("not knowing WHICH card we render on is a finding too"));
}

void checkInterfaceCard(const ClaimPrinter &claim)
{
    const QList<quint64> luids = {luid3070, luidP4000, luidThird};
    struct Case {
        QList<quint64> list;
        quint64 render;
        quint64 ui;
        int index;
        const char *sentence;
    };
    const Case cases[] = {
        {luids, luidP4000, 0, 1,
         "no interface card chosen -> the interface follows the RENDER card (P4000 = index 1), "
         "so the preview needs no bridge"},
        {luids, luidP4000, luid3070, 0,
         "an explicit interface card wins over the render card (3070 = index 0)"},
        {luids, 0, luidP4000, 1,
         "an interface card can be chosen even when the render card is left to Windows"},
        {luids, 0, 0, -1,
         "nothing chosen at all -> -1, Qt and Windows decide as before (the negative half)"},
        {luids, luidP4000, luidGone, -1,
         "a chosen interface card that is no longer in the machine -> -1, not a guess at "
         "another card"},
        {luids, luidGone, 0, -1,
         "a render card that vanished does not drag the interface onto a random index"},
        {{}, luidP4000, 0, -1, "an empty adapter list gives -1"},
    };
    for (const Case &c : cases)
        claim(indexOfAdapterLuid(c.list, c.render, c.ui) == c.index, QString::fromUtf8(c.sentence));
}

void checkSystemPanel(const ClaimPrinter &claim)
{
    const GpuInventory twoCards =
        testInventory({testAdapter(QStringLiteral("NVIDIA GeForce RTX 3070"), 8018),
                       testAdapter(QStringLiteral("NVIDIA Quadro P4000"), 8068)},
                      0, QStringLiteral("11_1"), {{display1, 0}, {display10, 1}});
    claim(gpuFindings(twoCards).size() == 2,
          QStringLiteral("SETUP: two cards with a screen on the other one still produce BOTH "
                         "facts for SHOW READY and the log"));
    claim(gpuSystemFindings(twoCards).isEmpty(),
          QStringLiteral("...but the SYSTEM panel shows NEITHER: the operator put the second "
                         "card in and OUTPUTS already says OTHER CARD"));

    const QStringList softwarePanel = gpuSystemFindings(
        testInventory({basicRender(), testAdapter(QStringLiteral("NVIDIA Quadro P4000"), 8068)}, 0,
                      QStringLiteral("11_1"), {{display1, 1}}));
    claim(!softwarePanel.isEmpty() && mentions(softwarePanel, QStringLiteral("SOFTWARE adapter")),
          QStringLiteral("a software adapter STILL reaches the SYSTEM panel, even on a two-card "
                         "machine"));
    claim(!mentions(softwarePanel, QStringLiteral("screen(s) are driven by")) &&
              !mentions(softwarePanel, QStringLiteral("a bigger GPU")),
          QStringLiteral("...and it reaches it without the two-card facts riding along"));

    const QStringList oldPanel = gpuSystemFindings(testInventory(
        {testAdapter(QStringLiteral("Old GPU"), 512)}, 0, QStringLiteral("10_1"), {{display1, 0}}));
    claim(mentions(oldPanel, QStringLiteral("feature level")),
          QStringLiteral("a feature level below 11_0 stays on the panel too"));

    const QStringList emptyPanel = gpuSystemFindings(testInventory({}, -1, QString()));
    claim(!emptyPanel.isEmpty(), QStringLiteral("no adapter at all stays on the panel"));
}

void checkOtherAdapter(const ClaimPrinter &claim)
{
    struct Case {
        quint64 device;
        quint64 monitor;
        bool other;
        const char *sentence;
    };
    const Case cases[] = {
        {luid3070, luidP4000, true,
         "render device on the 3070, monitor on the P4000 -> the output is on ANOTHER card "
         "(every frame crosses the bus)"},
        {luid3070, luid3070, false,
         "device and monitor on the same card -> NOT flagged (the negative half)"},
        {luid3070, 0, false,
         "monitor card unknown -> NOT flagged: a warning without proof is worse than silence"},
        {0, luidP4000, false, "device card unknown -> NOT flagged either"},
    };
    for (const Case &c : cases)
        claim(isOtherAdapter(c.device, c.monitor) == c.other, QString::fromUtf8(c.sentence));
}

void checkThisMachine(const ClaimPrinter &claim)
{
    const GpuInventory inv = probeGpuInventory();
    const QStringList findings = gpuFindings(inv);
    const int count = int(inv.adapters.size());

    claim(count > 0, QStringLiteral("THIS MACHINE: at least one adapter is reported"));
    claim(inv.ours >= 0 && inv.ours < count,
          QStringLiteral("THIS MACHINE: we know which adapter we render on"));
    bool screensAttributed = true;
    for (const GpuScreenInfo &s : inv.screens)
        screensAttributed = screensAttributed && s.adapterIndex >= 0 && s.adapterIndex < count;
    claim(screensAttributed,
          QStringLiteral("THIS MACHINE: every screen is attributed to a real adapter"));

    const QString summary = gpuSummaryText(inv, findings);
    claim(!gpuReportJson(inv, findings).isEmpty() && !summary.isEmpty(),
          QStringLiteral("THIS MACHINE: the report renders for the log and for PREFLIGHT"));
    qInfo("[gputest]   %s", qUtf8Printable(summary));
}

} // namespace

// Checks the graphics-card rules on made-up counter rows, adapter lists and LUIDs - per-card
// load and memory, software detection, findings, the interface card, the system panel's share of
// the findings, output on another card - and last that this machine's own inventory reports.
int zmRunGpuTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("gputest"), failures);

    checkEngineLoad(claim);
    checkMemory(claim);
    checkSoftwareAdapters(claim);
    checkFindings(claim);
    checkInterfaceCard(claim);
    checkSystemPanel(claim);
    checkOtherAdapter(claim);
    checkThisMachine(claim);

    return reportVerdict("[gputest] GPUTEST: %s (%d failed)", failures);
}

ZM_SELF_TEST(zmRunGpuTest);
