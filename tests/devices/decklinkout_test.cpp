#include "devices/decklinkout.h"
#include "platform/decklink/fakedecklink.h"
#include "tests/devices/outputtesthelpers.h"
#include "tests/media/livetesthelpers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace
{

class DeckLinkOutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureDeviceTestApp();
        setDeckLinkApi(deck);
    }
    void TearDown() override { setDeckLinkApi(nullptr); }

    int addCard(bool input, bool output, const QString &name = QStringLiteral("DeckLink Mini"))
    {
        FakeDeckLink::Device d;
        d.name = name;
        d.hasInput = input;
        d.hasOutput = output;
        return deck->addDevice(d);
    }
    QJsonObject problemsOf(const DeckLinkOut &out)
    {
        return QJsonDocument::fromJson(out.problems().toUtf8()).object();
    }
    bool failed(DeckLinkOut &out, int i) { return out.workers()[i]; }

    std::shared_ptr<FakeDeckLink> deck = std::make_shared<FakeDeckLink>();
    LiveLogCapture log;
};

} // namespace

// Each start-up of a worker on a card set up to answer one way: the problem it leaves, whether it
// failed, and what it did with the card.
TEST_F(DeckLinkOutTest, WorkerStartUpsOnFakeCards)
{
    const char *noMode = "SDI has no 1280×1024 mode — the closest standard is 1920×1080. Nothing "
                         "is being sent: set the "
                         "output size to 1280×720, 1920×1080 or 3840×2160.";
    const struct {
        const char *what;
        std::function<void(FakeDeckLink::Device &)> card;
        int dev, w, h, fps;
        QString problem;
        bool failed;
        int enables, disables;
    } rows[] = {
        {"a card at 1080p25", {}, 0, 1920, 1080, 25, {}, false, 1, 0},
        {"1080p24", {}, 0, 1920, 1080, 24, {}, false, 1, 0},
        {"1080p59 runs at 25 with a notice",
         {},
         0,
         1920,
         1080,
         59,
         QStringLiteral("SDI runs at 25 fps instead of the project's 59 — nearest standard mode. "
                        "The receiver at "
                        "the other end will see duplicated frames."),
         false,
         1,
         0},
        {"720p25 runs at 50 with a notice",
         {},
         0,
         1280,
         720,
         25,
         QStringLiteral("SDI runs at 50 fps instead of the project's 25 — nearest standard mode. "
                        "The receiver at "
                        "the other end will see duplicated frames."),
         false,
         1,
         0},
        {"a size without a mode", {}, 0, 1280, 1024, 25, QString::fromUtf8(noMode), true, 0, 0},
        {"no second card",
         {},
         1,
         1920,
         1080,
         25,
         QStringLiteral("DeckLink #1 is unavailable — no such card, or another program holds it "
                        "(Media Express, "
                        "OBS). Close it and open the output again."),
         true,
         0,
         0},
        {"a mode the card does not play",
         [](FakeDeckLink::Device &d) { d.unsupportedModes = {deckFourcc("4k25")}; }, 0, 3840, 2160,
         24, QStringLiteral("the card does not support 3840×2160 @ 25 — SDI not started"), true, 0,
         0},
        {"enable refused", [](FakeDeckLink::Device &d) { d.outputEnableResult = kDeckFail; }, 0,
         1920, 1080, 25,
         QStringLiteral("could not enable SDI output on the card (connector set to input?)"), true,
         1, 0},
        {"no frame", [](FakeDeckLink::Device &d) { d.createFrameResult = kDeckFail; }, 0, 1920,
         1080, 25, QStringLiteral("could not create the 1920×1080 SDI frame"), true, 1, 1},
        {"no frame buffer access", [](FakeDeckLink::Device &d) { d.frameHasBuffer = false; }, 0,
         1920, 1080, 25,
         QStringLiteral("the DeckLink driver gave no frame-buffer access (update Desktop Video)"),
         true, 1, 1},
    };
    for (const auto &row : rows) {
        deck = std::make_shared<FakeDeckLink>();
        setDeckLinkApi(deck);
        addCard(true, false, QStringLiteral("Input only"));
        const int card = addCard(false, true);
        if (row.card)
            deck->with(card, row.card);
        const int runningBefore = log.count(QStringLiteral("[sdiout 0 ] RUNNING"));
        DeckLinkOut out;
        out.setOut(0, true, row.dev, row.w, row.h, row.fps);
        const bool running = !row.failed;
        ASSERT_TRUE(processEventsUntil([&] {
            return (running ? log.count(QStringLiteral("[sdiout 0 ] RUNNING")) > runningBefore
                            : failed(out, 0)) &&
                   problemsOf(out).value(QStringLiteral("0")).toString() == row.problem;
        })) << row.what;
        EXPECT_EQ(problemsOf(out).value(QStringLiteral("0")).toString(), row.problem) << row.what;
        deck->with(card, [&](FakeDeckLink::Device &d) {
            EXPECT_EQ(d.outputEnables, row.enables) << row.what;
            EXPECT_EQ(d.outputDisables, row.disables) << row.what;
            if (running) {
                EXPECT_EQ(d.outputConnection, kDeckConnectionSdi) << row.what;
                EXPECT_EQ(d.frameRowBytes, 2 * row.w);
            }
        });
        out.stopFrom(0);
        EXPECT_EQ(out.problems(), QStringLiteral("{}"));
        if (running)
            deck->with(
                card, [&](FakeDeckLink::Device &d) { EXPECT_EQ(d.outputDisables, 1) << row.what; });
    }
    EXPECT_EQ(log.count(QStringLiteral("[sdiout 0] ") + QString::fromUtf8(noMode)), 1);
    EXPECT_EQ(log.count(QStringLiteral("[sdiout 0 ] no output-capable DeckLink dev 1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[sdiout 0 ] mode unsupported 3840 x 2160 @ 24")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[sdiout 0 ] RUNNING dev 0 1920 x 1080 @ 25")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[sdiout 0 ] STOPPED")), 4);
}

// The card gets the output's picture as UYVY; a picture of another size is never sent; 99
// refused hand-overs and one success keep the output running, 100 in a row end it.
TEST_F(DeckLinkOutTest, PicturesHandedOverAndADeadCardEndsTheWorker)
{
    const int card = addCard(false, true);
    SlotPublisher publisher;
    DeckLinkOut out;
    auto clock = std::make_shared<ManualMs>();
    out.setClocksForTest({}, [clock] { return (*clock)(); });
    out.setOut(2, true, 0, 1280, 720, 50);
    ASSERT_TRUE(eventually([&] {
        return log.count(QStringLiteral("[sdiout 2 ] RUNNING dev 0 1280 x 720 @ 50")) == 1;
    }));
    quint64 seen = 0;
    const auto next = [&](int w, int h, QColor c) {
        clock->now = clock->now + 20.0;
        EXPECT_TRUE(publisher.publishSolid(2, w, h, c));
        ++seen;
        return eventually([&] { return out.counters().picturesSeen.load() == seen; });
    };
    ASSERT_TRUE(next(1280, 720, Qt::red));
    ASSERT_TRUE(eventually([&] { return out.counters().framesSent.load() == 1; }));
    deck->with(card, [](FakeDeckLink::Device &d) {
        ASSERT_EQ(d.lastDisplayed.size(), 1280 * 720 * 2);
        EXPECT_EQ(d.lastDisplayed.left(8), QByteArray("\x66\x3e\xef\x3e\x66\x3e\xef\x3e", 8));
        EXPECT_EQ(d.lastDisplayed.right(4), QByteArray("\x66\x3e\xef\x3e", 4));
    });
    ASSERT_TRUE(next(640, 360, Qt::blue));
    EXPECT_EQ(out.counters().framesSent.load(), 1u);

    deck->with(card, [](FakeDeckLink::Device &d) { d.displayFailures = 99; });
    for (int k = 0; k < 99; ++k)
        ASSERT_TRUE(next(1280, 720, Qt::white)) << k;
    ASSERT_TRUE(next(1280, 720, Qt::white));
    ASSERT_TRUE(eventually([&] { return out.counters().framesSent.load() == 2; }));
    EXPECT_FALSE(failed(out, 2));
    deck->with(card, [](FakeDeckLink::Device &d) { d.displayFailures = -1; });
    for (int k = 0; k < 100 && !failed(out, 2); ++k)
        ASSERT_TRUE(next(1280, 720, Qt::white)) << k;
    ASSERT_TRUE(eventually([&] { return failed(out, 2); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(
        problemsOf(out).value(QStringLiteral("2")).toString(),
        QStringLiteral(
            "the card stopped accepting frames — gone from the system, powered off or taken by "
            "another program. SDI is dead."));
    EXPECT_EQ(log.count(QStringLiteral("[sdiout 2 ] card STOPPED accepting frames — worker down")),
              1);
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("[sdiout 2 ] STOPPED")) == 1; }));
    deck->with(card, [](FakeDeckLink::Device &d) { EXPECT_EQ(d.outputDisables, 1); });
    EXPECT_EQ(seen, 1u + 1u + 99u + 1u + 100u);
}

// A failed worker stays 5 s from its start with unchanged arguments; other arguments replace it at
// once; a worker that reaches RUNNING at the exact rate clears its output's problem.
TEST_F(DeckLinkOutTest, HoldTimeAndTheProblemARunningWorkerClears)
{
    DeckLinkOut out;
    qint64 wall = 1'000'000;
    out.setClocksForTest([&wall] { return wall; }, {});
    out.setOut(0, true, 0, 0, 0, 0); // device 0 at 1920x1080, 25 fps: there is no card yet
    ASSERT_TRUE(processEventsUntil(
        [&] { return failed(out, 0) && out.problems() != QStringLiteral("{}"); }));
    const QString lost = QStringLiteral("[sdiout 0 ] no output-capable DeckLink dev 0");
    EXPECT_EQ(log.count(lost), 1);
    wall += 1000;
    out.setOut(0, true, 0, 1920, 1080, 25);
    wall += 3999;
    out.setOut(0, true, 0, 1920, 1080, 25);
    EXPECT_EQ(log.count(lost), 1);
    addCard(false, true);
    wall += 1;
    out.setOut(0, true, 0, 1920, 1080, 25);
    ASSERT_TRUE(processEventsUntil([&] { return out.problems() == QStringLiteral("{}"); }));
    EXPECT_EQ(log.count(QStringLiteral("[sdiout 0 ] RUNNING dev 0 1920 x 1080 @ 25")), 1);
    EXPECT_FALSE(failed(out, 0));
}

// `problems` as JSON: one member per output, posting a text twice changes nothing, switching an
// output off leaves its problem, stopFrom removes workers and problems from its index on, also a
// problem its stopped worker had posted but that had not arrived yet.
TEST_F(DeckLinkOutTest, ProblemsTable)
{
    addCard(false, true);
    DeckLinkOut out;
    int changes = 0;
    QObject::connect(&out, &DeckLinkOut::problemsChanged, [&changes] { ++changes; });
    EXPECT_EQ(out.problems(), QStringLiteral("{}"));
    out.setOut(0, true, 0, 1920, 1080, 25);
    for (int i : {1, 3, 7, 10})
        out.setOut(i, true, 5, 1920, 1080, 25);
    ASSERT_TRUE(processEventsUntil([&] { return problemsOf(out).size() == 4; }));
    EXPECT_EQ(changes, 4);
    const QString text = problemsOf(out).value(QStringLiteral("10")).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("DeckLink #5 is unavailable")));
    EXPECT_EQ(out.problems().count(text), 4);
    // The same failure once more: the same text, no change.
    out.setOut(10, true, 5, 1280, 720, 50);
    ASSERT_TRUE(eventually([&] { return failed(out, 10); }));
    // The worker posted before it set its flag: this delivers the post.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(QStringLiteral("[sdiout 10 ] no output-capable")), 2);
    EXPECT_EQ(changes, 4);
    out.setOut(7, false, 0, 0, 0, 0);
    EXPECT_EQ(problemsOf(out).size(), 4);
    out.stopFrom(2);
    EXPECT_EQ(out.workers().size(), 2u);
    EXPECT_EQ(problemsOf(out).keys(), QStringList{QStringLiteral("1")});

    // A worker that failed and posted, stopped before its post arrived.
    out.setOut(4, true, 9, 1920, 1080, 25);
    ASSERT_TRUE(eventually([&] { return failed(out, 4); }));
    out.stopFrom(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(problemsOf(out).keys(), QStringList{QStringLiteral("1")});
}

// The list of cards that can play out, and its log lines; a card with inputs only is logged and
// not counted, a card without a name is named by its position.
TEST_F(DeckLinkOutTest, ListOutputs)
{
    DeckLinkOut out;
    setDeckLinkApi(nullptr);
    EXPECT_TRUE(out.listOutputs().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("[decklink] #")), 0);
    setDeckLinkApi(deck);
    addCard(true, false, QStringLiteral("DeckLink Duo (1)"));
    const int second = addCard(true, true, QString());
    deck->with(second, [](FakeDeckLink::Device &d) {
        d.attributes[kDeckSubDeviceIndex] = 1;
        d.attributes[kDeckPersistentId] = 77;
    });
    addCard(false, true, QStringLiteral("DeckLink Mini Monitor"));
    const QVariantList list = out.listOutputs();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toMap(),
              (QVariantMap{{QStringLiteral("name"), QStringLiteral("DeckLink 1 [SDI]")},
                           {QStringLiteral("id"), 0}}));
    EXPECT_EQ(list[1].toMap(),
              (QVariantMap{{QStringLiteral("name"), QStringLiteral("DeckLink Mini Monitor [SDI]")},
                           {QStringLiteral("id"), 1}}));
    EXPECT_EQ(log.count(QStringLiteral("[decklink] #0 sub=-1 pid=-1 in=1 out=0 name='DeckLink Duo "
                                       "(1)' model='DeckLink Fake'")),
              1);
    EXPECT_EQ(log.count(QStringLiteral(
                  "[decklink] #1 sub=1 pid=77 in=1 out=1 name='DeckLink 1' model='DeckLink Fake'")),
              1);
}

// Stopping waits for the worker as long as the Part lets it: a worker inside a 200 ms hand-over is
// joined when that hand-over ends; the card list never waits for a worker at all.
TEST_F(DeckLinkOutTest, StopsWaitOneHandOverAndTheListWaitsForNothing)
{
    const int card = addCard(false, true);
    SlotPublisher publisher;
    DeckLinkOut out;
    out.setOut(0, true, 0, 1280, 720, 50);
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("[sdiout 0 ] RUNNING")) == 1; }));
    deck->with(card, [](FakeDeckLink::Device &d) {
        d.displayDelayMs = 200;
        d.enableDelayMs = 300;
    });
    ASSERT_TRUE(publisher.publishSolid(0, 1280, 720, Qt::red));
    ASSERT_TRUE(eventually([&] { return out.counters().picturesSeen.load() == 1; }));
    QElapsedTimer t;
    t.start();
    out.setOut(0, false, 0, 0, 0, 0);
    const double stopMs = double(t.nsecsElapsed()) / 1e6;
    EXPECT_LT(stopMs, 200.0 + 300.0);
    // A worker still starting up (a slow enable) is joined when its start-up ends.
    out.setOut(1, true, 0, 1280, 720, 50);
    double worst = 0.0;
    const double listMs = medianCallMs(
        5, [&](int) { out.listOutputs(); }, &worst);
    EXPECT_LT(listMs, 50.0);
    EXPECT_LT(worst, 150.0);
    t.restart();
    out.stopFrom(0);
    const double startUpStopMs = double(t.nsecsElapsed()) / 1e6;
    EXPECT_LT(startUpStopMs, 300.0 + 500.0);
    std::printf(
        "[ figures ] stop inside a 200 ms hand-over %.1f ms, stop in a 300 ms start-up %.1f ms, "
        "listOutputs %.3f ms (median)\n",
        stopMs, startUpStopMs, listMs);
}
