#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <string_view>
#include <type_traits>

// The self-test runs selected by command-line options: exactly one test per process, on the
// main thread, without the interface; the verdict is the exit code (0 GREEN, 1 RED).
int zmRunSelfTests(const QStringList &args);

// "--golden" and "--golden-write".
int zmRunGoldenTest(const QStringList &args);

// The dispatcher's options in the order it checks them (first match in this order wins).
QStringList selfTestDispatchOrder();

// What a row's entry receives besides nothing: the whole argument list, the first plain word
// after a path option, the word right after the option, or the media path and the bench options.
enum class SelfTestArg { None, List, Path, OptionalWord, MediaPath, Bench };

struct SelfTestRow {
    const char *option;
    SelfTestArg arg;
    const char *entryName;
};

// The whole option table. First match in this order wins, wherever the option stands on the
// command line; the park test comes before the pipeline bench, the last resort of a run naming
// both.
inline constexpr std::array<SelfTestRow, 88> selfTestTable = {{
    {"--actiontest", SelfTestArg::None, "zmRunActionTest"},
    {"--shadertest", SelfTestArg::List, "zmRunShaderTest"},
    {"--fonttest", SelfTestArg::None, "zmRunFontTest"},
    {"--mltest", SelfTestArg::List, "zmRunMlTest"},
    {"--lyricstest", SelfTestArg::List, "zmRunLyricsTest"},
    {"--lyricsenginetest", SelfTestArg::List, "zmRunLyricsEngineTest"},
    {"--lyricsaligntest", SelfTestArg::List, "zmRunLyricsAlignTest"},
    {"--posetest", SelfTestArg::List, "zmRunPoseTest"},
    {"--facetest", SelfTestArg::List, "zmRunFaceTest"},
    {"--bodytracktest", SelfTestArg::List, "zmRunBodyTrackTest"},
    {"--alphatest", SelfTestArg::List, "zmRunAlphaTest"},
    {"--proxytest", SelfTestArg::List, "zmRunProxyTest"},
    {"--multyscreentest", SelfTestArg::None, "zmRunMultyScreenTest"},
    {"--livedarktest", SelfTestArg::None, "zmRunLiveDarkTest"},
    {"--liverectest", SelfTestArg::None, "zmRunLiveRecTest"},
    {"--stillframetest", SelfTestArg::None, "zmRunStillFrameTest"},
    {"--colortest", SelfTestArg::List, "zmRunColorTest"},
    {"--sliceechotest", SelfTestArg::None, "zmRunSliceEchoTest"},
    {"--reversetest", SelfTestArg::None, "zmRunReverseTest"},
    {"--conformtest", SelfTestArg::None, "zmRunConformTest"},
    {"--vramledgertest", SelfTestArg::None, "zmRunVramLedgerTest"},
    {"--sharetear", SelfTestArg::None, "zmRunShareTearTest"},
    {"--outcroptest", SelfTestArg::None, "zmRunOutCropTest"},
    {"--smallpvtest", SelfTestArg::None, "zmRunSmallPvTest"},
    {"--atlastest", SelfTestArg::None, "zmRunAtlasTest"},
    {"--framealerttest", SelfTestArg::None, "zmRunFrameAlertTest"},
    {"--gpuburn", SelfTestArg::List, "zmRunGpuBurnTest"},
    {"--seamlooptest", SelfTestArg::None, "zmRunSeamLoopTest"},
    {"--seamtest", SelfTestArg::List, "zmRunSeamTest"},
    {"--pmattetest", SelfTestArg::List, "zmRunPMatteTest"},
    {"--uyvyscaletest", SelfTestArg::None, "zmRunUyvyScaleTest"},
    {"--synctest", SelfTestArg::None, "zmRunSyncTest"},
    {"--netsynctest", SelfTestArg::None, "zmRunNetSyncTest"},
    {"--mcptest", SelfTestArg::None, "zmRunMcpTest"},
    {"--textanimtest", SelfTestArg::None, "zmRunTextAnimTest"},
    {"--countdowntest", SelfTestArg::None, "zmRunCountdownTest"},
    {"--lyricscomposetest", SelfTestArg::None, "zmRunLyricsComposeTest"},
    {"--composetest", SelfTestArg::None, "zmRunComposeTest"},
    {"--slicetest", SelfTestArg::None, "zmRunSliceTest"},
    {"--swstest", SelfTestArg::None, "zmRunSwsTest"},
    {"--osctest", SelfTestArg::None, "zmRunOscTest"},
    {"--remotetest", SelfTestArg::None, "zmRunRemoteTest"},
    {"--ajatest", SelfTestArg::None, "zmRunAjaTest"},
    {"--dmxtest", SelfTestArg::None, "zmRunDmxTest"},
    {"--artpolltest", SelfTestArg::None, "zmRunArtPollTest"},
    {"--pixtest", SelfTestArg::None, "zmRunPixTest"},
    {"--pixsendtest", SelfTestArg::None, "zmRunPixSendTest"},
    {"--mvrtest", SelfTestArg::List, "zmRunMvrTest"},
    {"--pixperf", SelfTestArg::List, "zmRunPixPerfTest"},
    {"--blendtest", SelfTestArg::None, "zmRunBlendTest"},
    {"--savetest", SelfTestArg::None, "zmRunSaveTest"},
    {"--culltest", SelfTestArg::None, "zmRunCullTest"},
    {"--decodesizetest", SelfTestArg::None, "zmRunDecodeSizeTest"},
    {"--decperf", SelfTestArg::List, "zmRunDecPerfTest"},
    {"--decthreadtest", SelfTestArg::List, "zmRunDecThreadTest"},
    {"--isftest", SelfTestArg::None, "zmRunIsfTest"},
    {"--isfpasstest", SelfTestArg::None, "zmRunIsfPassTest"},
    {"--isfknowtest", SelfTestArg::None, "zmRunIsfKnowTest"},
    {"--isfcheck", SelfTestArg::List, "zmRunIsfCheckTest"},
    {"--devlist", SelfTestArg::None, "zmRunDevListTest"},
    {"--ndisrctest", SelfTestArg::None, "zmRunNdiSrcTest"},
    {"--ndiouttest", SelfTestArg::None, "zmRunNdiOutTest"},
    {"--decksrctest", SelfTestArg::None, "zmRunDeckSrcTest"},
    {"--deckproftest", SelfTestArg::None, "zmRunDeckProfTest"},
    {"--spoutsrctest", SelfTestArg::None, "zmRunSpoutSrcTest"},
    {"--tctest", SelfTestArg::None, "zmRunTcTest"},
    {"--calibtest", SelfTestArg::None, "calibrationSelfTest"},
    {"--delaytest", SelfTestArg::None, "zmRunDelayTest"},
    {"--msctest", SelfTestArg::None, "zmRunMscTest"},
    {"--mtcouttest", SelfTestArg::None, "zmRunMtcOutTest"},
    {"--filesafetest", SelfTestArg::None, "zmRunFileSafeTest"},
    {"--lyricsperftest", SelfTestArg::None, "zmRunLyricsPerfTest"},
    {"--splittest", SelfTestArg::None, "zmRunSplitTest"},
    {"--hapconvtest", SelfTestArg::None, "zmRunHapConvTest"},
    {"--looptest", SelfTestArg::None, "zmRunLoopTest"},
    {"--freezetest", SelfTestArg::None, "zmRunFreezeTest"},
    {"--texttest", SelfTestArg::None, "zmRunTextTest"},
    {"--gputest", SelfTestArg::None, "zmRunGpuTest"},
    {"--disptest", SelfTestArg::None, "zmRunDispTest"},
    {"--xadaptertest", SelfTestArg::None, "zmRunXAdapterTest"},
    {"--xpresentbench", SelfTestArg::None, "zmRunXPresentBench"},
    {"--baketest", SelfTestArg::Path, "zmRunBakeTest"},
    {"--phasetest", SelfTestArg::None, "zmRunPhaseTest"},
    {"--fxboundstest", SelfTestArg::None, "zmRunFxBoundsTest"},
    {"--xfadetest", SelfTestArg::None, "zmRunXfadeTest"},
    {"--stilltest", SelfTestArg::OptionalWord, "zmRunStillTest"},
    {"--parktest", SelfTestArg::MediaPath, "zmRunParkTest"},
    {"--selftest", SelfTestArg::Bench, "zmRunPipelineBench"},
}};

constexpr int selfTestRowOfEntry(std::string_view entryName)
{
    for (size_t i = 0; i < selfTestTable.size(); ++i) {
        if (entryName == selfTestTable[i].entryName)
            return int(i);
    }
    return -1;
}

// Options of "--selftest" and "--parktest", already clamped into their accepted ranges.
struct SelfTestBenchOptions {
    QString mediaPath;
    int secs = 20;
    int fps = 25;
    int layers = 4;
    int width = 1920;
    int height = 1080;
};

// Reads the bench options that follow `option` ("--parktest" or "--selftest") in `args`.
SelfTestBenchOptions parseSelfTestBenchOptions(const QStringList &args, const QString &option);

// "--baketest": the first argument after the option that does not begin with "--", else empty.
QString selfTestPathArgument(const QStringList &args, const QString &option);

// "--stilltest": the argument right after the option unless it begins with "--", else empty.
QString selfTestWordArgument(const QStringList &args, const QString &option);

// "LOG/selftest-report.txt" beside the executable, whatever folder the run log went to.
QString selfTestReportPath();

// A test joins the build from its own source file with ZM_SELF_TEST(itsEntryFunction): the row
// is found by the entry's name, and the entry's signature must fit the row's argument kind.
// Registration happens before main, so the dispatcher itself never changes for a new test.
using SelfTestNoArgs = int (*)();
using SelfTestWithList = int (*)(const QStringList &args);
using SelfTestWithText = int (*)(const QString &pathOrWord);
using SelfTestWithBench = int (*)(const SelfTestBenchOptions &options);

template <typename Fn> constexpr bool selfTestEntryFits(SelfTestArg arg)
{
    switch (arg) {
    case SelfTestArg::None:
        return std::is_same_v<Fn, SelfTestNoArgs>;
    case SelfTestArg::List:
        return std::is_same_v<Fn, SelfTestWithList>;
    case SelfTestArg::Path:
    case SelfTestArg::OptionalWord:
    case SelfTestArg::MediaPath:
        return std::is_same_v<Fn, SelfTestWithText>;
    case SelfTestArg::Bench:
        return std::is_same_v<Fn, SelfTestWithBench>;
    }
    return false;
}

// Refused (false, with a warning) for a name outside the table, an entry that does not take what
// its option passes, or a row that already has an entry. ZM_SELF_TEST checks the first two while
// compiling.
bool zmAddSelfTest(const char *entryName, SelfTestNoArgs entry);
bool zmAddSelfTest(const char *entryName, SelfTestWithList entry);
bool zmAddSelfTest(const char *entryName, SelfTestWithText entry);
bool zmAddSelfTest(const char *entryName, SelfTestWithBench entry);

// The golden-frame runner joins the same way, with ZM_GOLDEN_TEST(itsEntryFunction).
bool zmAddGoldenTest(SelfTestWithList entry);

// Whether a row's entry, or the golden-frame runner, is part of this build.
bool selfTestIsBuilt(const QString &option);
bool goldenTestIsBuilt();

// Tests: takes a row's entry out while it lives (the row then answers as one not in this build)
// and puts it back when it goes.
class SelfTestEntryHold
{
public:
    explicit SelfTestEntryHold(const char *entryName);
    ~SelfTestEntryHold();
    SelfTestEntryHold(const SelfTestEntryHold &) = delete;
    SelfTestEntryHold &operator=(const SelfTestEntryHold &) = delete;
    // True when the row had an entry.
    bool held() const { return m_entry != nullptr; }

private:
    int m_row = -1;
    std::shared_ptr<void> m_entry;
};

#define ZM_SELF_TEST(entry)                                                                        \
    static_assert(selfTestRowOfEntry(#entry) >= 0,                                                 \
                  #entry " is not an entry of the self-test table");                               \
    static_assert(selfTestRowOfEntry(#entry) < 0 ||                                                \
                      selfTestEntryFits<decltype(&entry)>(                                         \
                          selfTestTable[size_t(selfTestRowOfEntry(#entry))].arg),                  \
                  #entry " does not take what its option passes");                                 \
    [[maybe_unused]] static const bool zmSelfTestJoined_##entry = zmAddSelfTest(#entry, &entry)

#define ZM_GOLDEN_TEST(entry)                                                                      \
    [[maybe_unused]] static const bool zmGoldenTestJoined_##entry = zmAddGoldenTest(&entry)
