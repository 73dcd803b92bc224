#include "media/audiodeckplan.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

QVariantMap layer(const char *src, QVariantMap more = {})
{
    more.insert(QStringLiteral("asrc"), QString::fromUtf8(src));
    return more;
}

} // namespace

TEST(AudioDeckPlan, OnlyFilesOpenForSound)
{
    const struct {
        const char *source;
        bool opens;
    } rows[] = {
        {"solid://#ffffff", false},
        {"decklink://0", false},
        {"ndi://STUDIO (Cam 1)", false},
        {"capture://0", false},
        {"", false},
        {"F:/show/media/song.mp3", true},
        {"media/song.wav", true},
        {"file:///F:/show/media/a.mov", true},
        {"FILE:///x.wav", true},
    };
    for (const auto &r : rows)
        EXPECT_EQ(isLocalAudioSource(QString::fromUtf8(r.source)), r.opens) << r.source;
}

TEST(AudioDeckPlan, TwoLayersOfOneSourceShareATrack)
{
    using M = QVariantMap;
    // The first layer is out of its window; the second and third are audible in window.
    const QVariantList layers = {
        layer("a.wav", M{{"acs", 10}, {"acl", 2}, {"vol", 0.9}, {"asi", 7}}),
        layer("a.wav", M{{"acs", 0}, {"acl", 5}, {"vol", 0.3}, {"asi", 1}}),
        layer("a.wav", M{{"acs", 1}, {"acl", 5}, {"vol", 0.6}, {"asi", 2}}),
        layer("ndi://cam", M{}),
        layer("b.wav", M{{"aud", false}, {"acs", 1}}),
    };
    const QList<WantedTrack> plan = planDeckAudio(layers, 2.0);
    ASSERT_EQ(plan.size(), 2);
    EXPECT_EQ(plan[0].key, QStringLiteral("a.wav"));
    EXPECT_TRUE(plan[0].audible);
    EXPECT_TRUE(plan[0].inWindow);
    EXPECT_FLOAT_EQ(plan[0].volume, 0.6f) << "the larger audible in-window volume";
    EXPECT_DOUBLE_EQ(plan[0].inPoint, 1) << "timing of the first audible in-window layer";
    EXPECT_DOUBLE_EQ(plan[0].targetAt(2.0), 3.0);
    // Not audible but in window (unbounded length): plays at volume 0 and keeps position.
    EXPECT_EQ(plan[1].key, QStringLiteral("b.wav"));
    EXPECT_FALSE(plan[1].audible);
    EXPECT_TRUE(plan[1].inWindow);
    EXPECT_FLOAT_EQ(plan[1].volume, 0.0f);
    EXPECT_DOUBLE_EQ(plan[1].targetAt(2.0), 1.0);

    // None audible and in window: the first layer's timing stands.
    const QList<WantedTrack> quiet =
        planDeckAudio({layer("a.wav", M{{"acs", 10}, {"acl", 2}, {"asi", 7}}),
                       layer("a.wav", M{{"acs", 20}, {"acl", 2}, {"asi", 9}})},
                      2.0);
    ASSERT_EQ(quiet.size(), 1);
    EXPECT_FALSE(quiet[0].inWindow);
    EXPECT_DOUBLE_EQ(quiet[0].inPoint, 7);
    EXPECT_DOUBLE_EQ(quiet[0].targetAt(2.0), 0.0) << "never before the file's start";
}

TEST(AudioDeckPlan, SpeedOutOfRangeCountsAsOneAndWindowEdges)
{
    const struct {
        double speed;
        double want;
    } speeds[] = {{0, 1}, {0.01, 1}, {100, 1}, {250, 1}, {-2, 1}, {0.5, 0.5}, {2, 2}};
    for (const auto &r : speeds) {
        const auto plan = planDeckAudio({layer("x.wav", {{"aspeed", r.speed}})}, 0);
        EXPECT_DOUBLE_EQ(plan[0].speed, r.want) << r.speed;
    }
    const struct {
        double playhead;
        bool in;
    } window[] = {{0.99, false}, {1.0, true}, {2.99, true}, {3.0, false}};
    for (const auto &r : window) {
        const auto plan = planDeckAudio({layer("x.wav", {{"acs", 1}, {"acl", 2}})}, r.playhead);
        EXPECT_EQ(plan[0].inWindow, r.in) << r.playhead;
    }
    EXPECT_TRUE(planDeckAudio({layer("x.wav", {{"acs", 1}, {"acl", 0}})}, -50)[0].inWindow);
}

TEST(AudioDeckPlan, SeekOnlyOnJumpsAndFoldIntoTheFile)
{
    const struct {
        double last, now;
        bool seeks;
    } rows[] = {
        {-1e9, 0, true}, {5, 5.5, false}, {5, 5.51, true}, {5, 4.96, false},
        {5, 4.9, true},  {5, 6, true},    {5, 5, false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(trackNeedsSeek(r.now, r.last), r.seeks) << r.last << " -> " << r.now;

    EXPECT_NEAR(foldTrackTarget(11.2, 10, true), 1.2, 1e-9);
    EXPECT_DOUBLE_EQ(foldTrackTarget(11.2, 10, false), 10);
    EXPECT_DOUBLE_EQ(foldTrackTarget(-3, 10, true), 0);
    EXPECT_DOUBLE_EQ(foldTrackTarget(5, 0.05, false), 5) << "a file of unknown length";
}

TEST(AudioDeckPlan, ResampleRateAppliesSpeedWithinItsRange)
{
    EXPECT_EQ(audioResampleRate(48000, 1), 48000);
    EXPECT_EQ(audioResampleRate(48000, 0.5), 96000) << "half speed, an octave lower";
    EXPECT_EQ(audioResampleRate(48000, 2), 24000);
    EXPECT_EQ(audioResampleRate(48000, 60), 48000) << "800 Hz is out of range: speed 1";
    EXPECT_FALSE(audioSpeedInRange(48000, 60));
    EXPECT_FALSE(audioSpeedInRange(48000, 0));
    EXPECT_TRUE(audioSpeedInRange(48000, 48));
    EXPECT_EQ(audioResampleRate(48000, 0.125), 384000);
}
