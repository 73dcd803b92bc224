#include "engine/decklayerblock.h"
#include "engine/renderthreadstate.h"
#include "engine/sourcebinding.h"
#include "media/iframesource.h"

#include <gtest/gtest.h>

namespace
{

class StubSource : public IFrameSource
{
public:
    bool latestFrameInfo(int &, int &, int &) override { return false; }
    void copyLatestFrame(void *, int, int, int) override {}
    int pixelFormat() override { return Rgba8; }
    int frameCounter() override { return 0; }
    bool isOffline() override { return false; }
};

DeckCommand commandOf(const QList<QByteArray> &urls, const QList<double> &clipStarts = {})
{
    QList<double> packed;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        DeckSlot slot;
        slot.clipStart = clipStarts.value(i, 0.0);
        slot.appendTo(packed);
    }
    DeckCommand cmd;
    cmd.setBlock(packed, urls, {});
    return cmd;
}

LayerState boundLayer(IFrameSource *source, const QString &url, double clipStart = 0)
{
    LayerState l;
    l.source = source;
    l.url = url;
    l.clipStart = clipStart;
    return l;
}

TEST(CompositorBinding, SourceFrameKeysAndHolderNames)
{
    EXPECT_EQ(SourceBinding::sourceFrameKey("a.mp4", 1.5, -0.25, 1, true),
              "a.mp4|1500|-250|1000|L");
    EXPECT_EQ(SourceBinding::sourceFrameKey("a.mp4", 0.0005, -0.0005, -2, false),
              "a.mp4|1|-1|-2000|-")
        << "halves round away from zero";
    EXPECT_TRUE(SourceBinding::sourceFrameKey("", 1, 2, 3, true).isEmpty());
    EXPECT_EQ(SourceBinding::holderNameFor("progA", "a.mp4", false, 1, 2, 1, true), "progA|a.mp4");
    EXPECT_EQ(SourceBinding::holderNameFor("progB", "a.mp4", true, 1, 2, 1, false),
              "progB|a.mp4|1000|2000|1000|-");
}

TEST(CompositorBinding, ReconcileKeepsSourcesAcrossReorderAndShrink)
{
    StubSource a, b, c;
    struct Case {
        const char *what;
        QList<LayerState> old;
        DeckCommand cmd;
        QList<IFrameSource *> kept;
        QList<bool> moved;
        int leftovers;
    };
    const QList<Case> cases = {
        {"same place",
         {boundLayer(&a, "a"), boundLayer(&b, "b")},
         commandOf({"a", "b"}),
         {&a, &b},
         {false, false},
         0},
        {"swapped layers keep their sources",
         {boundLayer(&a, "a"), boundLayer(&b, "b")},
         commandOf({"b", "a"}),
         {&b, &a},
         {true, true},
         0},
        {"a removed layer is left over",
         {boundLayer(&a, "a"), boundLayer(&b, "b"), boundLayer(&c, "c")},
         commandOf({"c"}),
         {&c},
         {true},
         2},
        {"a new clip time is a new key: the old record stays in place",
         {boundLayer(&a, "a")},
         commandOf({"a"}, {5.0}),
         {&a},
         {false},
         0},
        {"a new layer takes the unused record of its place",
         {boundLayer(nullptr, "")},
         commandOf({"x"}),
         {nullptr},
         {false},
         0},
    };
    for (const Case &c : cases) {
        DeckRuntime deck;
        deck.layers = c.old;
        std::vector<bool> moved;
        const QList<LayerState> left = SourceBinding::reconcileLayerStates(
            deck, DeckLayerBlock::slotCount(c.cmd.packed), c.cmd, &moved);
        ASSERT_EQ(deck.layers.size(), c.kept.size()) << c.what;
        for (qsizetype i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(deck.layers[i].source, c.kept[i]) << c.what << " layer " << i;
            EXPECT_EQ(moved[size_t(i)], c.moved[i]) << c.what << " layer " << i;
        }
        EXPECT_EQ(left.size(), c.leftovers) << c.what;
    }
}

TEST(CompositorBinding, EffectInputsCountLayersFromTheEnd)
{
    auto layer = [](int code, float a1, float a3, int parent = -1, bool adj = false) {
        LayerState l;
        l.parent = parent;
        l.adj = adj;
        if (code) {
            EffectOpRecord op;
            op.code = EffectOpCode(code);
            op.a1 = a1;
            op.a3 = a3;
            l.ops.append(op);
        }
        return l;
    };
    // Records 0..4; numbering from the end skips the adjustment layer (3) and the ghost (4):
    // record 2 is layer 1, record 1 layer 2, record 0 layer 3.
    QList<LayerState> layers = {layer(0, 0, 0), layer(63, 0, 3), layer(56, 0, 0),
                                layer(0, 0, 0, -1, true), layer(0, 0, 0, 2)};
    const std::vector<char> marks = SourceBinding::markEffectInputLayers(layers);
    EXPECT_EQ(marks, (std::vector<char>{1, 0, 0, 1, 0}))
        << "displacement map reads layer 3 = record 0; the track matte reads the next record";
    EXPECT_EQ(SourceBinding::layerFromEnd(layers, 1), 2);
    EXPECT_EQ(SourceBinding::layerFromEnd(layers, 4), -1);
    // An effect never marks its own layer.
    QList<LayerState> self = {layer(66, 1, 0)};
    EXPECT_EQ(SourceBinding::markEffectInputLayers(self), (std::vector<char>{0}));
}

} // namespace
