#include "fakedatagramsocket.h"
#include "lighting/artnetpackets.h"
#include "lighting/dmxrouter.h"
#include "lightingtesthelpers.h"

#include <gtest/gtest.h>

namespace
{

struct OemCode {
    explicit OemCode(quint16 code) : before(artNetOemCode) { artNetOemCode = code; }
    ~OemCode() { artNetOemCode = before; }
    quint16 before;
};

// With an OEM code assigned the router answers each poll once, after a delay below a second, to
// the poller's Art-Net port; an answer still pending when Art-Net IN closes is dropped.
TEST(DmxRouterPollAnswer, AnsweredOnceAfterADelayWhileTheSocketLasts)
{
    ensureLightingTestApp();
    const OemCode oem(0x1234);
    auto net = std::make_shared<FakeNetwork>();
    QList<QPair<int, std::function<void()>>> scheduled;
    DmxRouter router(
        fakeSockets(net), [] { return qint64(0); },
        [&scheduled](int ms, std::function<void()> call) {
            scheduled.append({ms, std::move(call)});
        });
    router.setArtnetOn(true);
    const QString poller = QStringLiteral("198.18.0.2");
    net->deliver(buildArtPoll(), poller);
    ASSERT_EQ(scheduled.size(), 1);
    EXPECT_GE(scheduled.at(0).first, 0);
    EXPECT_LT(scheduled.at(0).first, 1000);
    EXPECT_TRUE(net->sent.isEmpty());
    scheduled.at(0).second();
    ASSERT_EQ(net->sent.size(), 1);
    const SentDatagram &reply = net->sent.at(0);
    EXPECT_EQ(reply.to, poller);
    EXPECT_EQ(reply.port, artNetPort);
    ASSERT_EQ(reply.bytes.size(), artPollReplySize);
    EXPECT_EQ(byteAt(reply.bytes, 20), 0x12);
    EXPECT_EQ(byteAt(reply.bytes, 21), 0x34);
    EXPECT_EQ(router.repliesSent(), 1);

    net->deliver(buildArtPoll(), poller);
    ASSERT_EQ(scheduled.size(), 2);
    router.setArtnetOn(false);
    router.setArtnetOn(true);
    scheduled.at(1).second();
    EXPECT_EQ(net->sent.size(), 1);
    EXPECT_EQ(router.repliesSent(), 1);
    EXPECT_EQ(router.pollsSeen(), 2);
}

} // namespace
