#include "engine/compositorengine.h"
#include "gpu/compshare.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "tests/ai/mcpsdkpeer.h"
#include "tests/qml/aifakes.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace aifakes;

// The MCP SDK's own client against the tool server, the assistant's logic and the whole catalogue:
// a picture of a headless output, a tool whose logic has not joined, and two calls that wait for
// the operator.
TEST(AiMcpSdkPeer, ListsTheCatalogueSnapshotsAnOutputAndWaitsForTheOperator)
{
    if (!mcpSdkInstalled())
        GTEST_SKIP() << "the MCP SDK is not installed (scripts/setup installs it)";
    Rig rig;
    rig.addCues({"Intro"});
    rig.outDisplays.append({{"name", "Stage"}, {"open", true}});
    // Output 0 publishes its picture as a headless output does, frame after frame while the
    // client runs: a picture published once goes stale before a slow client asks for it.
    GfxDevicePtr device;
    ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device), GfxOk);
    GfxContext *ctx = device->immediateContext();
    const auto publish = [&] {
        const GfxTexturePtr frame = CompShare::instance().beginWrite("out|0", device, ctx, 64, 36);
        GfxTextureViewPtr target;
        if (frame && device->createRenderTargetView(frame, &target) == GfxOk)
            ctx->clearRenderTargetView(target, {0, 0.5f, 1, 1});
        CompShare::instance().publish("out|0");
    };
    publish();
    QElapsedTimer sincePublished;
    sincePublished.start();
    CompositorEngine engine;
    rig.ai.setService("CompositorEngine", &engine);

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    rig.server.setPort(port);
    rig.server.setToken("peer-token");
    rig.ai.mcpSetup();
    rig.server.setEnabled(true);
    ASSERT_TRUE(rig.server.enabled());

    int decided = 0;
    const McpSdkPeerRun r =
        runMcpSdkPeer(port, "peer-token", "-",
                      {R"(snapshot_output={"index":0,"maxWidth":32})", "list_events",
                       R"(blackout={"on":true})", R"(blackout={"on":false})"},
                      [&] {
                          if (sincePublished.elapsed() >= 40) {
                              publish();
                              sincePublished.restart();
                          }
                          if (rig.ai.mcpPendingReq().isEmpty())
                              return;
                          // The first waiting call is allowed, the second denied.
                          if (decided++ == 0)
                              rig.ai.mcpConfirmAllow();
                          else
                              rig.ai.mcpConfirmDeny();
                      });
    CompShare::instance().remove("out|0");
    ASSERT_EQ(r.exitCode, 0) << r.step("failed").value("message").toString().toStdString();
    EXPECT_EQ(r.step("initialized").value("server").toObject().value("name").toString(), "ZOMO");
    EXPECT_EQ(r.step("listed").value("count").toInt(), 56);

    const QJsonObject snap = r.step("called", 0);
    EXPECT_FALSE(snap["isError"].toBool()) << snap["text"].toString().toStdString();
    const QJsonObject picture = QJsonDocument::fromJson(snap["text"].toString().toUtf8()).object();
    EXPECT_TRUE(picture["image"].toString().startsWith("data:image/jpeg;base64,"));
    EXPECT_EQ(picture["w"].toInt(), 32);

    const QJsonObject missing = r.step("called", 1);
    EXPECT_TRUE(missing["isError"].toBool());
    EXPECT_EQ(missing["text"].toString(), R"({"error":"unknown tool: list_events"})");

    EXPECT_EQ(decided, 2);
    const QJsonObject allowed = r.step("called", 2);
    EXPECT_FALSE(allowed["isError"].toBool());
    EXPECT_EQ(allowed["text"].toString(), R"({"blackout":true,"ok":true})");
    const QJsonObject denied = r.step("called", 3);
    EXPECT_TRUE(denied["isError"].toBool());
    EXPECT_EQ(denied["text"].toString(), R"({"error":"operator denied the request"})");
    EXPECT_TRUE(rig.showctl.blackout) << "the denied call changed nothing";
    EXPECT_FALSE(r.step("done").isEmpty());
}
