#include "enginetestkit.h"

#include "engine/compositorengine.h"
#include "engine/renderthreadstate.h"
#include "gpu/compshare.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

using namespace enginetest;

const QString red = QStringLiteral("solid://#FF0000");
const QString blue = QStringLiteral("solid://#0000FF");

// A job of w x h showing the generated 1920 x 1080 picture scaled to `width` pixels wide at
// (px, py).
QVariantMap jobOf(const QString &key, const QString &src, int w, int h, double px, double width)
{
    const double scale = 100.0 * width / 1920.0;
    return {{"key", key}, {"src", src}, {"w", w},      {"h", h},
            {"px", px},   {"py", 0},    {"sx", scale}, {"sy", scale}};
}

class CompositorRoutesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.start(50, compW, compH);
        engine.setDeckLayers(0, {});
        engine.setMix(1, 0, false);
    }
    void TearDown() override { engine.stop(); }

    // Waits until the slot shows these colours at these points (and has that size).
    bool shows(const QByteArray &slot, int w, int h, const QList<std::pair<QPoint, Rgba>> &probes)
    {
        const bool ok = waitFor([&] {
            if (!reader.readAnySize(slot) || reader.width() != w || reader.height() != h)
                return false;
            for (const auto &[p, c] : probes) {
                if (!near(reader.at(p), c))
                    return false;
            }
            return true;
        });
        for (const auto &[p, c] : probes) {
            if (!ok)
                ADD_FAILURE() << slot.constData() << " " << reader.width() << "x" << reader.height()
                              << " at " << p.x() << "," << p.y() << " want " << text(c) << " got "
                              << text(reader.at(p));
        }
        return ok;
    }
    bool gone(const QByteArray &slot)
    {
        return waitFor([&] { return !reader.readAnySize(slot); });
    }

    CompositorEngine engine;
    ProgramReader reader;
};

} // namespace

TEST_F(CompositorRoutesTest, PublishesSourcesAndJobsAndRemovesThemWithTheirRoutes)
{
    engine.setRoutes({red, QString(), blue});
    // Left half red on transparent ground; the same source inverted fills a 1-pixel-high strip;
    // a job of a blue source 20000 wide is held to 8192.
    QVariantMap inverted = jobOf("inv", red, 16, 8, 0, 16);
    inverted["fxops"] = QVariantList{QVariantMap{{"t", 3}, {"a1", 1.0}}};
    engine.setRouteJobs({jobOf("half", red, 32, 16, 0, 16), inverted, jobOf("", blue, 8, 8, 0, 8),
                         jobOf("wide", blue, 20000, 1, 0, 8192)});

    EXPECT_TRUE(shows("route|" + red.toUtf8(), 1920, 1080, {{{5, 5}, {255, 0, 0, 255}}}))
        << "the route source at its own size";
    EXPECT_TRUE(
        shows("route|job|half", 32, 16, {{{4, 4}, {255, 0, 0, 255}}, {{24, 4}, {0, 0, 0, 0}}}))
        << "a job without effects keeps the transparency around its layer";
    EXPECT_TRUE(shows("route|job|inv", 16, 8, {{{4, 4}, {0, 255, 255, 255}}}))
        << "a job with effects runs them and is opaque";
    EXPECT_TRUE(shows("route|job|wide", 8192, 1, {{{8000, 0}, {0, 0, 255, 255}}}));

    engine.setRouteJobs({jobOf("half", red, 32, 16, 0, 16)});
    EXPECT_TRUE(gone("route|job|inv")) << "a job that leaves the list takes its texture along";
    engine.setRoutes({blue});
    EXPECT_TRUE(gone("route|" + red.toUtf8())) << "a route that goes takes its texture along";
    EXPECT_TRUE(shows("route|" + blue.toUtf8(), 1920, 1080, {{{5, 5}, {0, 0, 255, 255}}}));
    // The job's source is no longer routed: its last picture stays.
    EXPECT_TRUE(shows("route|job|half", 32, 16, {{{4, 4}, {255, 0, 0, 255}}}));
}

TEST_F(CompositorRoutesTest, ClipRoutesReportTheirMediaTime)
{
    engine.setRoutes({red, blue});
    QVariantMap clipped = jobOf("a", red, 8, 8, 0, 8);
    // Plays 0.1 s from 2 s without loop: ends at 2.1 s.
    clipped["clip"] = QVariantMap{{"in", 2.0}, {"out", 2.1}, {"loop", false}};
    // A second job of the same source with other clip settings: the first job's clip drives it.
    QVariantMap second = jobOf("b", red, 8, 8, 0, 8);
    second["clip"] = QVariantMap{{"in", 9.0}, {"loop", true}};
    engine.setRouteJobs({clipped, second, jobOf("c", blue, 8, 8, 0, 8)});
    QVariantMap times;
    const bool ended = waitFor([&] {
        times = engine.routeClipTimes();
        return times.value(red).toMap().value("ended").toBool();
    });
    ASSERT_TRUE(ended) << "the clip without loop ends";
    const QVariantMap t = times.value(red).toMap();
    EXPECT_NEAR(t.value("t").toDouble(), 2.1, 1e-9) << "held at its out point";
    EXPECT_FALSE(times.contains(blue)) << "a route without clip settings has no clip time";

    engine.setRouteJobs({jobOf("c", blue, 8, 8, 0, 8)});
    EXPECT_TRUE(waitFor([&] { return engine.routeClipTimes().isEmpty(); }))
        << "a clip that no job carries any more is forgotten";
}
