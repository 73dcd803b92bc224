#include "devices/ajaout.h"
#include "platform/aja/fakeaja.h"
#include "tests/devices/outputtesthelpers.h"
#include "tests/media/livetesthelpers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace
{

class AjaOutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureDeviceTestApp();
        setAjaApi(aja);
    }
    void TearDown() override { setAjaApi(nullptr); }

    QString problemOf(const AjaOut &out, int i)
    {
        return QJsonDocument::fromJson(out.problems().toUtf8())
            .object()
            .value(QString::number(i))
            .toString();
    }
    bool failed(AjaOut &out, int i) { return out.workers()[i]; }
    QStringList callsOf(int card)
    {
        return aja->with(card, [](FakeAja::Card &c) { return c.calls; });
    }

    std::shared_ptr<FakeAja> aja = std::make_shared<FakeAja>();
    LiveLogCapture log;
};

} // namespace

// Each start-up of a worker: the problem it leaves and whether it touched the card.
TEST_F(AjaOutTest, WorkerStartUps)
{
    const struct {
        const char *what;
        int dev, w, h, fps;
        QList<int> unsupported;
        QString problem;
        bool failed;
        int format;
    } rows[] = {
        {"1080p24", 0, 1920, 1080, 24, {}, {}, false, 12},
        {"720p58 runs at 50",
         0,
         1280,
         720,
         58,
         {},
         QStringLiteral("SDI runs at 50 fps instead of the project's 58 — nearest standard mode"),
         false,
         17},
        {"720p59 runs at 60",
         0,
         1280,
         720,
         59,
         {},
         QStringLiteral("SDI runs at 60 fps instead of the project's 59 — nearest standard mode"),
         false,
         5},
        {"no size and no rate",
         0,
         0,
         0,
         0,
         {},
         QStringLiteral("AJA has no standard mode for 0x0 @ 25 fps — SDI not started (ZOMO will "
                        "not quietly send a "
                        "different size)"),
         true,
         0},
        {"1920x1200",
         0,
         1920,
         1200,
         25,
         {},
         QStringLiteral("AJA has no standard mode for 1920x1200 @ 25 fps — SDI not started (ZOMO "
                        "will not quietly "
                        "send a different size)"),
         true,
         0},
        {"a format the card cannot play",
         0,
         3840,
         2160,
         24,
         {85},
         QStringLiteral("this AJA card does not support 3840x2160 @ 25 — SDI not started"),
         true,
         0},
        {"a third card on a machine with one",
         2,
         1920,
         1080,
         25,
         {},
         QStringLiteral("AJA #3 is unavailable — no such card, driver not installed, or another "
                        "program holds it"),
         true,
         0},
    };
    for (const auto &row : rows) {
        aja = std::make_shared<FakeAja>();
        setAjaApi(aja);
        FakeAja::Card c;
        c.unsupportedFormats = row.unsupported;
        aja->addCard(c);
        const int runningBefore = log.count(QStringLiteral("] RUNNING"));
        AjaOut out;
        out.setOut(0, true, row.dev, row.w, row.h, row.fps);
        ASSERT_TRUE(processEventsUntil([&] {
            return (row.failed ? failed(out, 0)
                               : log.count(QStringLiteral("] RUNNING")) > runningBefore) &&
                   problemOf(out, 0) == row.problem;
        })) << row.what;
        out.stopFrom(0);
        if (row.format) {
            EXPECT_EQ(aja->with(0, [](FakeAja::Card &c) { return c.videoFormat; }), row.format)
                << row.what;
        } else {
            // A failed start-up leaves the card as it was, and writes no log line.
            const QStringList calls = callsOf(0);
            EXPECT_TRUE(calls.isEmpty() || calls == QStringList{QStringLiteral("close")})
                << row.what;
        }
    }
    EXPECT_EQ(log.count(QStringLiteral("[ajaout 0] RUNNING 1280x720 @ 50 on AJA #1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ajaout 0] STOPPED")), 3);
    EXPECT_EQ(log.count(QStringLiteral("[ajaout")), 6);
}

// The card is set up in order and given back as it was; pictures go into card frames 1, 0, 1 ...
// and are shown from there; a failed write leaves the shown frame; 100 in a row end the worker.
TEST_F(AjaOutTest, SetUpFramesAndADeadCard)
{
    FakeAja::Card c;
    c.taskMode = 7;
    aja->addCard(c);
    SlotPublisher publisher;
    AjaOut out;
    auto clock = std::make_shared<ManualMs>();
    out.setClocksForTest({}, [clock] { return (*clock)(); });
    out.setOut(1, true, 0, 1280, 720, 60);
    ASSERT_TRUE(eventually([&] {
        return log.count(QStringLiteral("[ajaout 1] RUNNING 1280x720 @ 60 on AJA #1")) == 1;
    }));
    EXPECT_EQ(callsOf(0),
              (QStringList{QStringLiteral("acquire 5a4f4d4f"), QStringLiteral("task mode 2"),
                           QStringLiteral("enable 1"), QStringLiteral("output 1"),
                           QStringLiteral("format 5"), QStringLiteral("frame buffer 1"),
                           QStringLiteral("transmit 1"), QStringLiteral("connect 1 8"),
                           QStringLiteral("output frame 0")}));
    quint64 seen = 0;
    const auto next = [&](QColor colour) {
        clock->now = clock->now + 1000.0 / 60.0;
        EXPECT_TRUE(publisher.publishSolid(1, 1280, 720, colour));
        ++seen;
        return eventually([&] { return out.counters().picturesSeen.load() == seen; });
    };
    const auto state = [&] {
        return aja->with(0, [](FakeAja::Card &card) {
            return std::pair{card.lastWrittenFrame, card.outputFrame};
        });
    };
    ASSERT_TRUE(next(Qt::red));
    ASSERT_TRUE(eventually([&] { return out.counters().framesSent.load() == 1; }));
    EXPECT_EQ(state(), (std::pair{1, 1}));
    aja->with(0, [](FakeAja::Card &card) {
        EXPECT_EQ(card.written[1].left(4), QByteArray("\x66\x3e\xef\x3e", 4));
        EXPECT_EQ(card.written[1].size(), 1280 * 720 * 2);
    });
    ASSERT_TRUE(next(Qt::white));
    ASSERT_TRUE(eventually([&] { return out.counters().framesSent.load() == 2; }));
    EXPECT_EQ(state(), (std::pair{0, 0}));
    aja->with(0, [](FakeAja::Card &card) { card.dmaWriteFailures = 1; });
    ASSERT_TRUE(next(Qt::white));
    ASSERT_TRUE(eventually([&] {
        return aja->with(0, [](FakeAja::Card &card) { return card.dmaWriteFailures; }) == 0;
    }));
    EXPECT_EQ(state(), (std::pair{0, 0}));
    ASSERT_TRUE(next(Qt::white));
    ASSERT_TRUE(eventually([&] { return out.counters().framesSent.load() == 3; }));
    EXPECT_EQ(state(), (std::pair{1, 1}));

    aja->with(0, [](FakeAja::Card &card) { card.dmaWriteFailures = -1; });
    for (int k = 0; k < 100; ++k)
        ASSERT_TRUE(next(Qt::white)) << k;
    ASSERT_TRUE(eventually([&] { return failed(out, 1); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(problemOf(out, 1),
              QStringLiteral("the AJA card stopped accepting frames — gone from the system, "
                             "powered off or taken by another program. SDI is dead."));
    EXPECT_EQ(log.count(QStringLiteral("[ajaout 1] card STOPPED accepting frames - worker down")),
              1);
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("[ajaout 1] STOPPED")) == 1; }));
    const QStringList calls = callsOf(0);
    EXPECT_EQ(calls.mid(calls.size() - 3),
              (QStringList{QStringLiteral("task mode 7"), QStringLiteral("release 5a4f4d4f"),
                           QStringLiteral("close")}));
}

// The task mode goes back to 1 when it could not be read; the problem an earlier worker left goes
// when setOut starts a new one, and stopFrom clears only outputs that had a worker; a failed
// worker is retried 3 s after its start.
TEST_F(AjaOutTest, ProblemsClearedByCallsAndTheHoldTime)
{
    FakeAja::Card c;
    c.taskModeReadable = false;
    aja->addCard(c);
    AjaOut out;
    qint64 wall = 5'000'000;
    out.setClocksForTest([&wall] { return wall; }, {});
    out.setOut(0, true, 0, 0, 0, 0);
    ASSERT_TRUE(processEventsUntil([&] { return !problemOf(out, 0).isEmpty(); }));
    out.setOut(3, true, 4, 1920, 1080, 25);
    ASSERT_TRUE(processEventsUntil([&] { return !problemOf(out, 3).isEmpty(); }));
    out.setOut(3, false, 0, 0, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(problemOf(out, 3).isEmpty());

    QStringList texts;
    QObject::connect(&out, &AjaOut::problemsChanged, [&] { texts.append(out.problems()); });
    wall += 2999;
    out.setOut(0, true, 0, 0, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(texts.isEmpty());
    wall += 1;
    out.setOut(0, true, 0, 0, 0, 0);
    // Cleared before the new worker reported the same failure again.
    ASSERT_TRUE(processEventsUntil([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts.value(0), QStringLiteral("{}"));
    EXPECT_FALSE(problemOf(out, 0).isEmpty());

    out.setOut(0, true, 0, 1920, 1080, 25);
    ASSERT_TRUE(eventually(
        [&] { return log.count(QStringLiteral("[ajaout 0] RUNNING 1920x1080 @ 25")) == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(out.problems(), QStringLiteral("{}"));
    out.stopFrom(0);
    EXPECT_EQ(callsOf(0).filter(QStringLiteral("task mode")),
              (QStringList{QStringLiteral("task mode 2"), QStringLiteral("task mode 1")}));
}

// Cards that can play out, numbered over themselves; the id opens that very card, also when a card
// that cannot play out comes first. Nothing is logged.
TEST_F(AjaOutTest, ListOutputsAndTheCardAnIdOpens)
{
    AjaOut out;
    EXPECT_TRUE(out.supported());
    EXPECT_TRUE(out.listOutputs().isEmpty());
    FakeAja::Card capture;
    capture.name = QStringLiteral("Io 4K capture");
    capture.canPlayOut = false;
    aja->addCard(capture);
    FakeAja::Card kona;
    kona.name = QStringLiteral("KONA 5");
    aja->addCard(kona);
    const QVariantList list = out.listOutputs();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toMap(), (QVariantMap{{QStringLiteral("name"), QStringLiteral("KONA 5")},
                                            {QStringLiteral("id"), 0}}));
    EXPECT_EQ(log.count(QStringLiteral("[aja")), 0);
    out.setOut(0, true, 0, 1920, 1080, 25);
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("[ajaout 0] RUNNING")) == 1; }));
    out.stopFrom(0);
    EXPECT_EQ(aja->with(1, [](FakeAja::Card &c) { return c.acquires; }), 1);
    EXPECT_EQ(aja->with(0, [](FakeAja::Card &c) { return c.acquires; }), 0);
}
