#include "bake/conversioncommands.h"

#include <gtest/gtest.h>

#include <QVariantMap>

namespace
{

QString afterOption(const QStringList &args, const QString &option)
{
    const qsizetype i = args.indexOf(option);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QStringLiteral("<none>");
}

TEST(ConversionCommands, PathsAndNames)
{
    EXPECT_EQ(normaliseConverterPath("file:///D:/m/clip.mp4"), "D:/m/clip.mp4");
    EXPECT_EQ(normaliseConverterPath("file:///tmp/a b.mov"), "/tmp/a b.mov");
    EXPECT_EQ(normaliseConverterPath("file:///tmp/a%20b.mov"), "/tmp/a%20b.mov");
    EXPECT_EQ(normaliseConverterPath("/tmp/x"), "/tmp/x");
    EXPECT_EQ(normaliseConverterPath("file://server/x"), "server/x");
    EXPECT_EQ(normaliseConverterPath("FILE:///x"), "FILE:///x");
    EXPECT_EQ(convertOutputPath("/m/clip.v2.mp4", "hap_q"), "/m/clip.v2_hapq.mov");
    EXPECT_EQ(convertOutputPath("/m/clip.mp4", "hap_alpha"), "/m/clip_hapalpha.mov");
    EXPECT_EQ(convertOutputPath("/m/clip.mp4", "h264"), "/m/clip_hap.mov");
    EXPECT_EQ(convertTempPath("/m/clip_hap.mov", "hap", 1734260000000),
              "/m/clip_hap.1734260000000.part.mov");
    EXPECT_EQ(convertTempPath("/m/res.mp4", "h264", 7), "/m/res.7.part.mp4");
}

TEST(ConversionCommands, HapArgumentsFollowSizeRules)
{
    ConvertSettings settings;
    const QStringList plain =
        convertArguments("/s.mov", "hap", 0, {"-stream_loop", "-1"}, std::nullopt, settings, "/t");
    EXPECT_EQ(plain.mid(0, 5), (QStringList{"-y", "-stream_loop", "-1", "-i", "/s.mov"}));
    EXPECT_EQ(afterOption(plain, "-vf"), "pad=ceil(iw/4)*4:ceil(ih/4)*4");
    EXPECT_EQ(afterOption(plain, "-c:a"), "copy");
    EXPECT_EQ(plain.mid(plain.size() - 4), (QStringList{"-progress", "pipe:1", "-nostats", "/t"}));

    settings.fixedWidth = 480;
    settings.fixedHeight = 270;
    const QStringList proxy =
        convertArguments("/s.mov", "hap", 2, {}, std::nullopt, settings, "/t");
    EXPECT_EQ(afterOption(proxy, "-vf"), "yadif=0:1,scale=480:270,pad=ceil(iw/4)*4:ceil(ih/4)*4");
    EXPECT_TRUE(proxy.contains("-an"));
    EXPECT_FALSE(proxy.contains("-c:a"));
    EXPECT_EQ(afterOption(proxy, "-field_order"), "progressive");

    const QStringList fed =
        convertArguments("/s.mkv", "hap_alpha", 0, {"-ignored"}, FeedShape{64, 32, "30000/1001"},
                         ConvertSettings{}, "/t");
    EXPECT_FALSE(fed.contains("-ignored"));
    EXPECT_EQ(afterOption(fed, "-s"), "64x32");
    EXPECT_EQ(afterOption(fed, "-framerate"), "30000/1001");
    EXPECT_EQ(fed.mid(fed.indexOf("pipe:0") + 1, 6),
              (QStringList{"-i", "/s.mkv", "-map", "0:v:0", "-map", "1:a?"}));
    EXPECT_EQ(afterOption(fed, "-format"), "hap_alpha");
}

TEST(ConversionCommands, H264FitsIntoItsBoxOr4096)
{
    ConvertSettings settings;
    settings.mbps = 12;
    const QStringList args =
        convertArguments("/s.mov", "h264", 1, {}, std::nullopt, settings, "/t.mp4");
    EXPECT_EQ(afterOption(args, "-b:v"), "12M");
    EXPECT_EQ(afterOption(args, "-vf"), "yadif=0:0," + scaleIntoBox(4096, 4096) + "format=nv12");
    EXPECT_EQ(afterOption(args, "-c:a"), "aac");
    EXPECT_EQ(afterOption(args, "-movflags"), "+faststart");
    settings.maxLongSide = 256;
    settings.maxShortSide = 144;
    EXPECT_EQ(
        afterOption(convertArguments("/s.mov", "h264", 0, {}, std::nullopt, settings, "/t"), "-vf"),
        scaleIntoBox(256, 144) + "format=nv12");
    EXPECT_EQ(scaleIntoBox(0, 720), "");
    EXPECT_EQ(scaleIntoBox(256, 144),
              "scale='trunc(iw*min(1,min(256/max(iw,ih),144/min(iw,ih)))/2+0.000001)*2':"
              "'trunc(ih*min(1,min(256/max(iw,ih),144/min(iw,ih)))/2+0.000001)*2',");
}

TEST(ConversionCommands, SplitPiecesAreCheckedAndFiltered)
{
    const SplitPieceCut right = splitPieceFromMap(
        {{"file", "RIGHT"}, {"x", 363}, {"w", 280}, {"h", 360}, {"cropW", 277}, {"cropH", 360}});
    EXPECT_TRUE(splitPieceAcceptable(right));
    EXPECT_EQ(right.scaleW, 277);
    EXPECT_EQ(splitPieceFilter(right), "crop=277:360:363:0:exact=1,pad=280:360:0:0");

    struct Case {
        const char *key;
        int value;
    };
    for (const Case c : {Case{"w", 203}, Case{"h", 0}, Case{"cropW", 0}, Case{"x", -1},
                         Case{"padX", 4}, Case{"scaleW", 281}, Case{"padY", -1}}) {
        QVariantMap piece{{"file", "P"}, {"w", 280}, {"h", 360}, {"cropW", 277}, {"cropH", 360}};
        piece[c.key] = c.value;
        EXPECT_FALSE(splitPieceAcceptable(splitPieceFromMap(piece))) << c.key;
    }
    EXPECT_FALSE(
        splitPieceAcceptable(splitPieceFromMap({{"w", 4}, {"h", 4}, {"cropW", 4}, {"cropH", 4}})));

    const SplitPieceCut wide = splitPieceFromMap(
        {{"file", "W"}, {"w", 4400}, {"h", 360}, {"cropW", 4400}, {"cropH", 360}});
    const QStringList h264 = splitPieceArguments(wide, "h264", ConvertSettings{}, "/t.mp4");
    EXPECT_EQ(afterOption(h264, "-vf"), "crop=4400:360:0:0:exact=1,scale=4096:334,format=nv12");
    EXPECT_TRUE(h264.contains("-an"));
    const QStringList hap = splitPieceArguments(right, "hap_q", ConvertSettings{}, "/t.mov");
    EXPECT_EQ(hap.first(), "-map");
    EXPECT_EQ(afterOption(hap, "-format"), "hap_q");
    EXPECT_EQ(hap.last(), "/t.mov");
}

TEST(ConversionCommands, ProgressLinesAndFailureTexts)
{
    EXPECT_DOUBLE_EQ(progressLineSeconds("out_time=01:02:03.500000").value_or(-1), 3723.5);
    EXPECT_FALSE(progressLineSeconds("out_time=N/A"));
    EXPECT_FALSE(progressLineSeconds("out_time="));
    EXPECT_FALSE(progressLineSeconds("out_time=1:2"));
    EXPECT_FALSE(progressLineSeconds("out_time_ms=1000"));
    EXPECT_FALSE(progressLineSeconds("out_time=a:b:c"));

    EXPECT_TRUE(explainEncoderFailure("Unsupported colorspace YCgCo\n", 1).contains("YCgCo"));
    EXPECT_EQ(explainEncoderFailure("x\nError writing: No space left on device\n", 1),
              "the disk is full");
    EXPECT_EQ(explainEncoderFailure("first\n  last line  \n\n", 1), "last line");
    EXPECT_EQ(explainEncoderFailure(QString(300, 'a'), 1).size(), 200);
    EXPECT_EQ(explainEncoderFailure(" \n", 3), "ffmpeg stopped (exit 3) without saying why");
    EXPECT_EQ(encoderErrorTail(QString(1300, 'b')), QStringLiteral("\u2026") + QString(1200, 'b'));
}

} // namespace
