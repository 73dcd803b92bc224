#include "lighting/pixelmap.h"
#include "lightingtesthelpers.h"
#include "pixelprint.h"

#include <QJSEngine>
#include <gtest/gtest.h>

namespace {

// The page hands the service script values: numbers that may be whole or not, booleans and
// nested maps. They must arrive as the patch's own types.
TEST(PixelmapScript, ScriptValuesReachThePatchAsTheirTypes)
{
    ensureLightingTestApp();
    Pixelmap pm;
    QJSEngine engine;
    engine.globalObject().setProperty(QStringLiteral("Pixelmap"), engine.newQObject(&pm));
    QJSEngine::setObjectOwnership(&pm, QJSEngine::CppOwnership);
    const QJSValue answers = engine.evaluate(QStringLiteral(R"(
        var said = [];
        Pixelmap.loadStarterProfiles();
        said.push(Pixelmap.addProfile({id: "bar", name: "Bar", cellsX: 4, color: "grb", gamma: 2.2, filter: "anamorphic", filterY: 0.5}));
        said.push(Pixelmap.generate({profileId: "bar", countX: 3, countY: 2, snake: true, applyFixtureRotation: true, startCorner: "TopRight"}));
        said.push(Pixelmap.addFixture({profileId: "rgb-tape", cells: 10}));
        said.push(Pixelmap.updateFixture(7, {x: 2.5, y: -1, rotation: -90, disabled: true}));
        said.push(Pixelmap.updateFixture(1, {universe: 1.5}));
        said.push(Pixelmap.setCeiling(Math.round(7.6)));
        said.push(Pixelmap.addNode(" wall ", "10.0.0.9 ", 1, 2));
        said.push(Pixelmap.updateNode(0, {uniCount: 3, enabled: false}));
        Pixelmap.sampleScale = 12;
        said.push(String(Pixelmap.sampleScale));
        said.push(String(Pixelmap.maxUniverses));
        said.join("|");
    )"));
    ASSERT_FALSE(answers.isError()) << answers.toString().toStdString();
    EXPECT_EQ(answers.toString(), QStringLiteral("||||||||8|8"));

    const PixelPatch &p = pm.patch();
    const PixelProfile *bar = p.profileById(QStringLiteral("bar"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->color, int(PixelColorOrder::GRB));
    EXPECT_EQ(bar->filter, int(PixelFilter::Anamorphic));
    EXPECT_EQ(bar->gamma, 2.2);
    EXPECT_EQ(bar->filterY, 0.5);
    ASSERT_EQ(p.fixtures.size(), 7);
    EXPECT_EQ(p.fixtures[0].x, 8.0);   // TopRight: fixture 1 at the right end of the top row
    EXPECT_EQ(p.fixtures[0].universe, 0) << "a fractional universe reads as the default";
    EXPECT_EQ(p.fixtures[3].rotation, 180);
    const PixelFixture &tape = p.fixtures[6];
    EXPECT_EQ(tape.fixtureId, 7);
    EXPECT_EQ(tape.cells, 10);
    EXPECT_EQ(tape.startChannel, 73);
    EXPECT_EQ(tape.x, 2.5);
    EXPECT_EQ(tape.y, -1.0);
    EXPECT_EQ(tape.rotation, -90);
    EXPECT_TRUE(tape.disabled);
    ASSERT_EQ(p.nodes.size(), 1);
    EXPECT_EQ(p.nodes[0].name, QStringLiteral("wall"));
    EXPECT_EQ(p.nodes[0].addr, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(p.nodes[0].uniCount, 3);
    EXPECT_FALSE(p.nodes[0].enabled);
    EXPECT_EQ(p.sampleScale, 8);

    const QJSValue rows = engine.evaluate(QStringLiteral(
        "var f = Pixelmap.fixtures()[6]; [f.channels, f.endChannel, f.cellCount, f.freeform, f.out, f.locked].join(',')"));
    EXPECT_EQ(rows.toString(), QStringLiteral("30,102,10,true,0,false"));
}

} // namespace
