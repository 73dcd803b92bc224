#include "engine/layerstate.h"
#include "engine/proxysubstitution.h"
#include "media/proxylookup.h"

#include <gtest/gtest.h>

namespace
{

const QString original = QStringLiteral("/show/media/Big.mov");
const QString copy = QStringLiteral("/show/PROXY/720/Big_0123456789.mov");
// The machine shows the right half of a 1920-wide canvas.
const QList<QRectF> regions{QRectF(960, 0, 960, 1080)};

class ProxySubstitutionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetProxyLookupForTest();
        setProxiesActive(true);
        layer.url = original;
        layer.pxOk = true;
        layer.px = 0;
        layer.py = 0;
        layer.ax = layer.ay = 0;
        layer.sx = layer.sy = 10; // 384 x 216 of a 3840 x 2160 file
        layer.bindAttempted = true;
        layer.positioned = true;
    }
    void TearDown() override { resetProxyLookupForTest(); }

    void publish(ProxyState state)
    {
        ProxyLookup l;
        l.proxyPath = state == ProxyState::Ready ? copy : QString();
        l.origWidth = 3840;
        l.origHeight = 2160;
        l.state = int(state);
        publishProxyMap({{proxySourceKey(original), l}});
    }
    bool decide(bool permitted = true, int sw = 0, int sh = 0)
    {
        used.clear();
        awaited.clear();
        return decideProxy(layer, permitted, regions, 1920, sw, sh, used, awaited);
    }

    LayerState layer;
    QByteArrayList used;
    QByteArrayList awaited;
};

TEST_F(ProxySubstitutionTest, ReadyCopyPlaysOnlyOutsideTheMachinesRegions)
{
    publish(ProxyState::Ready);
    layer.px = 800; // reaches into the shown half
    EXPECT_FALSE(decide());
    EXPECT_TRUE(layer.effectiveUrl.isEmpty());
    EXPECT_TRUE(layer.bindAttempted);

    const quint64 before = proxySubstitutionCount();
    layer.px = 100;
    EXPECT_TRUE(decide());
    EXPECT_EQ(layer.effectiveUrl, copy);
    EXPECT_EQ(layer.decodeW, 3840);
    EXPECT_EQ(layer.decodeH, 2160);
    EXPECT_FALSE(layer.bindAttempted);
    EXPECT_FALSE(layer.positioned);
    EXPECT_EQ(used, QByteArrayList{proxySourceKey(original)});
    EXPECT_EQ(proxySubstitutionCount(), before + 1);

    layer.bindAttempted = true;
    EXPECT_FALSE(decide()) << "an unchanged decision binds nothing again";
    EXPECT_EQ(proxySubstitutionCount(), before + 1);

    // Back to the original when the layer moves into view: no substitution counted.
    layer.px = 800;
    EXPECT_TRUE(decide());
    EXPECT_TRUE(layer.effectiveUrl.isEmpty());
    EXPECT_EQ(layer.decodeW, 0);
    EXPECT_EQ(layer.decodeH, 0);
    EXPECT_FALSE(layer.bindAttempted);
    EXPECT_EQ(proxySubstitutionCount(), before + 1);
}

TEST_F(ProxySubstitutionTest, UnknownSourceIsRequestedEveryTickAndPlaysItsOriginal)
{
    for (int tick = 0; tick < 2; ++tick) {
        EXPECT_FALSE(decide(true, 3840, 2160));
        EXPECT_TRUE(layer.effectiveUrl.isEmpty());
        EXPECT_EQ(takeProxyRequests(), ProxyKeySet{proxySourceKey(original)});
    }
    // Without a size from the store or a bound source nothing is asked.
    EXPECT_FALSE(decide());
    EXPECT_TRUE(takeProxyRequests().isEmpty());
}

TEST_F(ProxySubstitutionTest, CopyBeingMadeHoldsTheOriginalThenRebinds)
{
    publish(ProxyState::Queued);
    EXPECT_FALSE(decide());
    EXPECT_TRUE(layer.proxyHold);
    EXPECT_EQ(awaited, QByteArrayList{proxySourceKey(original)});
    EXPECT_TRUE(layer.effectiveUrl.isEmpty());

    publish(ProxyState::Ready);
    EXPECT_TRUE(decide());
    EXPECT_FALSE(layer.proxyHold);
    EXPECT_EQ(layer.effectiveUrl, copy);
    EXPECT_TRUE(awaited.isEmpty());
}

TEST_F(ProxySubstitutionTest, LayersThatNeverPlayACopy)
{
    publish(ProxyState::Ready);
    struct Case {
        const char *what;
        void (*apply)(LayerState &);
        bool permitted;
    };
    const Case cases[] = {
        {"corner pin", [](LayerState &l) { l.cpOn = true; }, true},
        {"adjustment", [](LayerState &l) { l.adj = true; }, true},
        {"effect pending", [](LayerState &l) { l.fxPending = true; }, true},
        {"split piece", [](LayerState &l) { l.splitMode = SplitMode::Piece; }, true},
        {"no pxOk", [](LayerState &l) { l.pxOk = false; }, true},
        {"node or no role", [](LayerState &) {}, false},
        {"original wanted",
         [](LayerState &) { setProxyOriginalPublished(proxySourceKey(original), true); }, true},
        {"proxies off", [](LayerState &) { setProxiesActive(false); }, true},
    };
    for (const Case &c : cases) {
        SetUp();
        publish(ProxyState::Ready);
        c.apply(layer);
        EXPECT_FALSE(decide(c.permitted)) << c.what;
        EXPECT_TRUE(layer.effectiveUrl.isEmpty()) << c.what;
        EXPECT_TRUE(used.isEmpty()) << c.what;
    }
}

} // namespace
