#include "text/titlefailures.h"
#include "text/titlekeys.h"
#include "text/titlerenderjobs.h"

#include "titletestapp.h"

#include <QProcess>

#include <deque>

namespace
{

class TitleJobsTest : public TitleTest
{
};

TextStyle bareStyleOf(const QVariantMap &map)
{
    TextStyle s;
    parseTextStyle(map, s);
    return s;
}

// A job table driven by hand: jobs wait in a list until run, the clock is a number, and the
// drawing gives pictures of chosen sizes.
struct ManualJobs
{
    std::deque<std::function<void()>> pending;
    qint64 now = 1000;
    int drawn = 0;
    int imageBytesSide = 16; // 0: the drawing fails
    std::unique_ptr<TitleRenderJobs> jobs;

    explicit ManualJobs(qint64 budget = TitleRenderJobs::defaultBudgetBytes)
    {
        TitleRenderJobs::Setup setup;
        setup.budgetBytes = budget;
        setup.clock = [this] { return now; };
        setup.poster = [this](std::function<void()> job) { pending.push_back(std::move(job)); };
        setup.image = [this](const TextStyle &, int, int) {
            ++drawn;
            TitleImage ti;
            if (imageBytesSide > 0)
                ti.image = QImage(imageBytesSide, imageBytesSide, QImage::Format_RGBA8888);
            return ti;
        };
        setup.atlas = [this](const TextStyle &, int, int) {
            ++drawn;
            TitleAtlas a;
            a.raster = QImage(8, 8, QImage::Format_RGBA8888);
            a.blurLevels = 3;
            return a;
        };
        jobs = std::make_unique<TitleRenderJobs>(setup);
    }
    void runAll()
    {
        while (!pending.empty()) {
            auto job = std::move(pending.front());
            pending.pop_front();
            job();
        }
    }
};

QStringList capturedWarnings;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        capturedWarnings.append(message);
}

} // namespace

TEST_F(TitleJobsTest, KeysAndPrefixes)
{
    const TextStyle plain = bareStyleOf({{"str", "A|B"}});
    EXPECT_EQ(titleImageKey(plain, 1920, 1080), plain.key.toUtf8() + "|1920x1080");
    EXPECT_EQ(titleRasterKey(plain, 1920, 1080), plain.key.toUtf8() + "|1920x1080|A");
    const TextStyle blurred = bareStyleOf({{"str", "x"}, {"anim", QVariantMap{{"on", 1}, {"blurX", 184}, {"blurY", 277}}}});
    EXPECT_EQ(titleRasterKey(blurred, 640, 360), blurred.key.toUtf8() + "|640x360|AB27");
    EXPECT_EQ(titleCacheKey(blurred, 640, 360), titleRasterKey(blurred, 640, 360));
    EXPECT_EQ(titleCacheKey(plain, 640, 360), titleImageKey(plain, 640, 360));
    const TextStyle unicode = bareStyleOf({{"str", QString::fromUtf8("\u00e9t\u00e9")}});
    EXPECT_TRUE(titleImageKey(unicode, 1, 2).startsWith(QString::fromUtf8("\u00e9t\u00e9").toUtf8()));

    const TextStyle other = bareStyleOf({{"str", "A"}});
    struct Case {
        QByteArray cacheKey;
        QString titleKey;
        bool match;
    };
    const Case cases[] = {
        {titleImageKey(plain, 1920, 1080), plain.key, true},
        {titleRasterKey(plain, 1920, 1080), plain.key, true},
        {titleImageKey(plain, 1920, 1080), other.key, false},
        {plain.key.toUtf8() + "|", plain.key, false},
        {plain.key.toUtf8(), plain.key, false},
        {titleImageKey(other, 1920, 1080), plain.key, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(startsWithKeyPrefix(c.cacheKey, c.titleKey), c.match) << c.cacheKey.constData();
}

TEST_F(TitleJobsTest, OneJobPerKeyAndNothingForBlankTitles)
{
    ManualJobs m;
    const TextStyle s = bareStyleOf({{"str", "Hello"}});
    m.jobs->queue(bareStyleOf({{"str", "   "}}), 640, 360);
    m.jobs->queue(s, 0, 360);
    m.jobs->queue(s, 640, 0);
    EXPECT_TRUE(m.pending.empty());

    m.jobs->queue(s, 640, 360);
    m.jobs->queue(s, 640, 360);
    EXPECT_EQ(m.pending.size(), 1u);
    const QByteArray key = titleImageKey(s, 640, 360);
    EXPECT_TRUE(m.jobs->isQueued(key));
    EXPECT_FALSE(m.jobs->hasFinished(key));
    m.jobs->queue(s, 1280, 720); // another canvas is another picture
    EXPECT_EQ(m.pending.size(), 2u);
    m.runAll();
    EXPECT_EQ(m.drawn, 2);
    EXPECT_TRUE(m.jobs->hasFinished(key));
    EXPECT_FALSE(m.jobs->isQueued(key));
    m.jobs->queue(s, 640, 360); // finished: nothing more
    EXPECT_TRUE(m.pending.empty());

    TitleImage image;
    TitleAtlas atlas;
    EXPECT_TRUE(m.jobs->takeImage(key, image));
    EXPECT_EQ(image.image.width(), 16);
    EXPECT_FALSE(m.jobs->takeAtlas(key, atlas));
    EXPECT_TRUE(m.jobs->hasFinished(key)); // a take leaves the entry

    const TextStyle animated = bareStyleOf({{"str", "Hello"}, {"anim", QVariantMap{{"on", 1}}}});
    m.jobs->queue(animated, 640, 360);
    m.runAll();
    const QByteArray atlasKey = titleRasterKey(animated, 640, 360);
    EXPECT_TRUE(m.jobs->takeAtlas(atlasKey, atlas));
    EXPECT_EQ(atlas.blurLevels, 3);
    EXPECT_FALSE(m.jobs->takeImage(atlasKey, image));

    // A drawing that gives nothing stores nothing, and the next prewarm queues it again.
    m.imageBytesSide = 0;
    const TextStyle failing = bareStyleOf({{"str", "Fails"}});
    m.jobs->queue(failing, 640, 360);
    m.runAll();
    EXPECT_FALSE(m.jobs->hasFinished(titleImageKey(failing, 640, 360)));
    m.jobs->queue(failing, 640, 360);
    EXPECT_EQ(m.pending.size(), 1u);
}

TEST_F(TitleJobsTest, LeastRecentlyUsedGoFirst)
{
    // Pictures of 16 x 16 x 4 = 1024 bytes; room for three.
    ManualJobs m(3 * 1024);
    QList<QByteArray> keys;
    for (int i = 0; i < 3; ++i) {
        const TextStyle s = bareStyleOf({{"str", QString("T%1").arg(i)}});
        ++m.now;
        m.jobs->queue(s, 100, 100);
        m.runAll();
        keys.append(titleImageKey(s, 100, 100));
    }
    EXPECT_EQ(m.jobs->totalBytes(), 3 * 1024);
    TitleImage image;
    ++m.now;
    ASSERT_TRUE(m.jobs->takeImage(keys[0], image)); // T0 is now the most recent
    ++m.now;
    m.jobs->queue(bareStyleOf({{"str", "T3"}}), 100, 100);
    m.runAll();
    EXPECT_TRUE(m.jobs->hasFinished(keys[0]));
    EXPECT_FALSE(m.jobs->hasFinished(keys[1]));
    EXPECT_TRUE(m.jobs->hasFinished(keys[2]));
    EXPECT_EQ(m.jobs->totalBytes(), 3 * 1024);

    // The newest entry stays even when it alone is over the budget.
    m.imageBytesSide = 64;
    ++m.now;
    const TextStyle big = bareStyleOf({{"str", "Big"}});
    m.jobs->queue(big, 100, 100);
    m.runAll();
    EXPECT_EQ(m.jobs->finishedKeys(), QList<QByteArray>({titleImageKey(big, 100, 100)}));
}

TEST_F(TitleJobsTest, FailuresWarnOnceAndRetryAfterTwoSeconds)
{
    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    TitleFailures record;
    const TextStyle s = bareStyleOf({{"str", "A very long title\nthat cannot be drawn at this size at all"}, {"size", 999.6}});
    const QByteArray key = titleImageKey(s, 640, 360);
    qint64 now = 50000;
    EXPECT_FALSE(titleFailedRecently(record, key, now));
    noteTitleFailure(record, key, s, "engine", now);
    struct Step {
        qint64 at;
        bool skipped;
    };
    for (const Step &step : {Step{now, true}, Step{now + 1999, true}, Step{now + 2000, false}, Step{now + 5000, false}})
        EXPECT_EQ(titleFailedRecently(record, key, step.at), step.skipped) << step.at;
    noteTitleFailure(record, key, s, "engine", now + 2000); // failing again: no new warning
    EXPECT_TRUE(titleFailedRecently(record, key, now + 3999));
    ASSERT_EQ(capturedWarnings.size(), 1);
    EXPECT_EQ(capturedWarnings[0],
              "[text] engine: the title \"A very long title that cannot be drawn a\" (size 1000) could not "
              "be drawn - it stays off screen; retrying every 2 s. Make it smaller.");

    // Blank titles are recorded but never warn.
    noteTitleFailure(record, "blank", bareStyleOf({{"str", "  "}}), "preview", now);
    EXPECT_TRUE(titleFailedRecently(record, "blank", now));
    EXPECT_EQ(capturedWarnings.size(), 1);

    // 257 failing titles: the record is emptied and a known title may warn again.
    TitleFailures many;
    for (int i = 0; i < 257; ++i)
        noteTitleFailure(many, QByteArray::number(i), bareStyleOf({{"str", QString("t%1").arg(i)}}), "preview", now);
    EXPECT_EQ(many.lastFailureMs.size(), 257);
    capturedWarnings.clear();
    noteTitleFailure(many, "0", bareStyleOf({{"str", "t0"}}), "preview", now + 1);
    EXPECT_EQ(many.lastFailureMs.size(), 1);
    EXPECT_EQ(capturedWarnings.size(), 0); // it was known when noted
    noteTitleFailure(many, "1", bareStyleOf({{"str", "t1"}}), "preview", now + 1);
    EXPECT_EQ(capturedWarnings.size(), 1);
    EXPECT_TRUE(capturedWarnings.value(0).startsWith("[text] preview: the title \"t1\" (size 72)"));
    qInstallMessageHandler(previous);
}

TEST_F(TitleJobsTest, BoxedAtlasTitlesGetTheirBoxFirst)
{
    const TextStyle boxedAtlas = bareStyleOf({{"str", "a"}, {"boxopacity", 50}, {"pop", QVariantMap{{"run", 0}}}});
    const TextStyle boxedImage = bareStyleOf({{"str", "b"}, {"boxopacity", 50}});
    const TextStyle atlas = bareStyleOf({{"str", "c"}, {"anim", QVariantMap{{"on", 1}}}});
    EXPECT_FALSE(anyBoxedAtlasTitle({boxedImage, atlas}));
    EXPECT_TRUE(anyBoxedAtlasTitle({boxedImage, boxedAtlas}));
    const QList<TextStyle> list = expandBoxOnlyTitles({boxedImage, boxedAtlas, atlas});
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].key, boxedImage.key);
    EXPECT_EQ(list[1].key, boxedAtlas.key + "|BOXONLY");
    EXPECT_EQ(list[2].key, boxedAtlas.key);
    EXPECT_EQ(list[3].key, atlas.key);
}

TEST_F(TitleJobsTest, TheWorkerDrawsRealTitles)
{
    TitleRenderJobs &jobs = TitleRenderJobs::instance();
    const TextStyle s = bareStyleOf({{"str", "Worker"}, {"font", TitleTest::family}});
    const QByteArray key = titleImageKey(s, 320, 180);
    s.renderInBackground(320, 180);
    jobs.waitForJobs();
    ASSERT_TRUE(hasTitleRenderJob(key));
    TitleImage image;
    ASSERT_TRUE(takeFinishedTitleImage(key, image));
    EXPECT_FALSE(image.image.isNull());
    TitleAtlas atlas;
    EXPECT_FALSE(takeFinishedTitleAtlas(key, atlas));
    jobs.drain();
}

// The atlas switch is read once per process, so it is checked in a child run of this binary.
TEST_F(TitleJobsTest, AtlasSwitch)
{
    if (qEnvironmentVariableIsSet("ZOMO_TEXT_TEST_ATLAS_CHILD")) {
        const bool expected = qEnvironmentVariableIntValue("ZOMO_TEXT_ATLAS") != 0;
        EXPECT_EQ(bareStyleOf({{"str", "plain"}}).usesGlyphAtlas(), expected);
        EXPECT_TRUE(bareStyleOf({{"str", "x"}, {"chain", QVariantMap{{"k", 1}}}}).usesGlyphAtlas());
        return;
    }
    for (const char *value : {"1", "0", "yes", ""}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZOMO_TEXT_TEST_ATLAS_CHILD", "1");
        if (*value)
            env.insert("ZOMO_TEXT_ATLAS", value);
        else
            env.remove("ZOMO_TEXT_ATLAS");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TitleJobsTest.AtlasSwitch"});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << value << child.readAllStandardOutput().toStdString();
    }
}
