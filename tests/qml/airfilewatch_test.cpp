#include "qml/airfilewatch.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

struct FakeDisk
{
    QHash<QString, double> times;
    AirFileWatch::ModifiedMs fn()
    {
        return [this](const QString &p) { return times.value(p, 0.0); };
    }
};

QVariantMap layer(const QString &src, const QString &audio = {}, const QString &clips = {})
{
    return {{"src", src}, {"audioSrc", audio}, {"clips", clips}};
}

} // namespace

TEST(AirFileWatch, FilesOfTheDeckSkipGeneratedSourcesAndSuffixes)
{
    const QVariantList layers{
        layer("/m/a.mp4#g3", "/m/a.wav"),
        layer("ndi://cam"),
        layer("#solid", "", R"([{"src":"/m/c1.mov","audioSrc":"/m/a.wav"},{"src":"clock://x"}])"),
        layer("/m/b.png", "", "[]"),
        layer("", "", "not json at all"),
    };
    EXPECT_EQ(AirFileWatch::filesOf(layers),
              (QStringList{"/m/a.mp4", "/m/a.wav", "/m/c1.mov", "/m/b.png"}));
}

TEST(AirFileWatch, WarnsOnceWhenAFileMovesMoreThanASecond)
{
    FakeDisk disk;
    disk.times = {{"/m/a.mp4", 1'000'000}, {"/m/b.mp4", 2'000'000}};
    AirFileWatch watch;
    const QStringList files{"/m/a.mp4", "/m/b.mp4"};

    EXPECT_EQ(watch.check(files, disk.fn()).value("path").toString(), "");  // first look stamps

    struct Step
    {
        double aTime;
        const char *path;
        bool fresh;
    };
    const Step steps[] = {
        {1'000'800, "", false},          // 0.8 s: a copy, not a new file
        {1'001'500, "/m/a.mp4", true},   // 1.5 s: one warning
        {1'001'500, "/m/a.mp4", false},  // still changed: not again
        {1'003'000, "/m/a.mp4", false},
    };
    for (const Step &s : steps) {
        disk.times["/m/a.mp4"] = s.aTime;
        const QVariantMap r = watch.check(files, disk.fn());
        EXPECT_EQ(r.value("path").toString(), QString(s.path)) << s.aTime;
        EXPECT_EQ(r.value("fresh").toBool(), s.fresh) << s.aTime;
    }
    EXPECT_EQ(watch.warned(), "/m/a.mp4");
    EXPECT_DOUBLE_EQ(watch.stamps().value("/m/a.mp4").toDouble(), 1'000'000);

    // A GO rebases: the new time becomes the stamp, quietly.
    watch.rebase();
    EXPECT_TRUE(watch.warned().isEmpty());
    EXPECT_EQ(watch.check(files, disk.fn()).value("path").toString(), "");
    EXPECT_EQ(watch.check(files, disk.fn()).value("path").toString(), "");
}

TEST(AirFileWatch, VanishedNewAndForgottenFilesAreQuiet)
{
    FakeDisk disk;
    disk.times = {{"/m/a.mp4", 5'000'000}};
    AirFileWatch watch;
    const QStringList files{"/m/a.mp4", "/m/later.mp4"};
    watch.check(files, disk.fn());

    disk.times.remove("/m/a.mp4");  // vanished: time 0
    disk.times["/m/later.mp4"] = 9'000'000;  // did not exist when first seen
    EXPECT_EQ(watch.check(files, disk.fn()).value("path").toString(), "");
    EXPECT_DOUBLE_EQ(watch.stamps().value("/m/later.mp4").toDouble(), 0);

    disk.times["/m/a.mp4"] = 7'000'000;
    EXPECT_EQ(watch.check(files, disk.fn()).value("path").toString(), "/m/a.mp4");
    watch.forget("/m/a.mp4#g2");
    EXPECT_TRUE(watch.warned().isEmpty());
    EXPECT_EQ(watch.check(files, disk.fn()).value("path").toString(), "");

    // Files that left the air lose their stamps.
    watch.check({"/m/later.mp4"}, disk.fn());
    EXPECT_EQ(watch.stamps().keys(), QStringList{"/m/later.mp4"});
}

TEST(AirFileWatch, OnlyTheFirstChangedFileIsReported)
{
    FakeDisk disk;
    disk.times = {{"/a", 10'000}, {"/b", 10'000}};
    AirFileWatch watch;
    watch.check({"/a", "/b"}, disk.fn());
    disk.times["/b"] = 20'000;
    EXPECT_EQ(watch.check({"/a", "/b"}, disk.fn()).value("path").toString(), "/b");
    disk.times["/a"] = 20'000;
    // /a comes first in the deck's order now that it changed too.
    const QVariantMap r = watch.check({"/a", "/b"}, disk.fn());
    EXPECT_EQ(r.value("path").toString(), "/a");
    EXPECT_TRUE(r.value("fresh").toBool());
}
