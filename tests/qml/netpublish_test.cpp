#include "netfakes.h"

#include "devices/decklinkout.h"
#include "devices/ndiout.h"
#include "platform/decklink/fakedecklink.h"
#include "platform/ndi/fakendi.h"
#include "qml/netpublishlogic.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using netfakes::callsOf;
using netfakes::display;
using netfakes::Fake;

namespace
{

struct PublishRig {
    QStringList journal;
    Fake win{QStringLiteral("win"), &journal};
    Fake net{QStringLiteral("net"), &journal};
    Fake outputs{QStringLiteral("outputs"), &journal};
    Fake remote{QStringLiteral("remote"), &journal};
    Fake sync{QStringLiteral("NetSync"), &journal};
    Fake comp{QStringLiteral("CompositorEngine"), &journal};
    Fake presenter{QStringLiteral("OutputPresenter"), &journal};
    Fake stats{QStringLiteral("SystemStats"), &journal};
    Fake ndi{QStringLiteral("NdiOut"), &journal};
    Fake sdi{QStringLiteral("DeckLinkOut"), &journal};
    Fake aja{QStringLiteral("AjaOut"), &journal};
    Fake spout{QStringLiteral("SpoutOut"), &journal};
    Fake pixel{QStringLiteral("PixelOut"), &journal};
    RowModel displays;
    RowModel slices;
    StepClock clock{1000};
    NetPublishLogic logic;

    PublishRig()
    {
        qmlTestApplication();
        displays.setSchema(netfakes::displaySchema());
        slices.setSchema(
            {{"disp", 0}, {"en", true}, {"sx", 0}, {"sy", 0}, {"sw", 100}, {"sh", 100}});
        win.part("net", &net)
            .part("outputs", &outputs)
            .part("remote", &remote)
            .with("visible", true)
            .with("currentTab", 0)
            .with("projectFps", 25.0);
        net.with("netEnabled", false).with("netRole", 0);
        outputs.with("nativeCfgDirty", false);
        outputs.answer = [this](const QString &fn, const QVariantList &args) {
            if (fn == QLatin1String("outIsMine"))
                return QVariant(QmlCall::row(&displays, args.value(0).toInt()).value("nodeOwner") ==
                                "");
            if (fn == QLatin1String("outEffDev"))
                return QmlCall::row(&displays, args.value(0).toInt()).value("dev");
            if (fn == QLatin1String("outEffMon"))
                return QmlCall::row(&displays, args.value(0).toInt()).value("mon");
            return QVariant();
        };
        stats.with("cpu", 12)
            .with("ram", 40)
            .with("gpu", 30)
            .with("frameAlert", 0)
            .with("gpuLoad", -1)
            .with("gpus", QVariantList{QVariantMap{{"render", false}, {"temp", 90}},
                                       QVariantMap{{"render", true}, {"temp", 0}}});
        remote.answers.insert("remoteRenderFps", 59.6);
        for (auto [name, fake] : {std::pair{"NetSync", &sync},
                                  {"CompositorEngine", &comp},
                                  {"OutputPresenter", &presenter},
                                  {"SystemStats", &stats},
                                  {"NdiOut", &ndi},
                                  {"DeckLinkOut", &sdi},
                                  {"AjaOut", &aja},
                                  {"SpoutOut", &spout},
                                  {"PixelOut", &pixel}})
            logic.setService(QLatin1String(name), fake);
        logic.setVersion(QStringLiteral("1.0.54"));
        logic.useClock(&clock);
        logic.setWin(&win);
        logic.setProperty("outDisplays", QVariant::fromValue<QObject *>(&displays));
        logic.setProperty("outSlices", QVariant::fromValue<QObject *>(&slices));
        journal.clear();
    }
    QVariantMap lastStats()
    {
        const QString line = callsOf(journal, "NetSync.setMachineStats").value(0);
        return QJsonDocument::fromJson(line.section('(', 1).chopped(1).toUtf8())
            .object()
            .toVariantMap();
    }
};

QList<NetPublishLogic::Screen> screens(int n)
{
    QList<NetPublishLogic::Screen> out;
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("DP-%1").arg(i), 1920 + i, 1080});
    return out;
}

} // namespace

TEST(NetPublish, TheDisplayListHasEightScreensAtMostAndMarksTheInterfaceScreen)
{
    PublishRig r;
    r.logic.setScreens(screens(9));
    r.outputs.answers.insert("uiMonIndex", 2);
    const QJsonArray list = QJsonDocument::fromJson(r.logic.displayListJson().toUtf8()).array();
    ASSERT_EQ(list.size(), 8);
    EXPECT_EQ(list.at(2).toObject(),
              QJsonObject({{"n", "DP-2"}, {"w", 1922}, {"h", 1080}, {"u", 1}}));
    EXPECT_FALSE(list.at(0).toObject().contains("u"));
    r.win.setProperty("visible", false);
    for (const QJsonValue &e : QJsonDocument::fromJson(r.logic.displayListJson().toUtf8()).array())
        EXPECT_FALSE(e.toObject().contains("u"));
}

TEST(NetPublish, StatisticsNameOnlyWhatIsKnown)
{
    PublishRig r;
    r.displays.append(display("MAIN", "", true));
    r.displays.append(display("OFF", "", false));
    r.displays.append(display("NODE", "N1", true));
    r.presenter.answer = [](const QString &fn, const QVariantList &args) {
        return fn == QLatin1String("outputFps") ? QVariant(args.value(0).toInt() == 0 ? -3 : 60)
                                                : QVariant();
    };
    r.win.setProperty("visible", false);
    r.logic.netPublishStats();
    QVariantMap s = r.lastStats();
    EXPECT_EQ(
        QJsonDocument(QJsonObject::fromVariantMap(s)).toJson(QJsonDocument::Compact),
        R"({"cpu":12,"fa":0,"fps":60,"o":[["MAIN",0]],"ram":40,"ui":0,"ver":"1.0.54","vr":30})");
    r.journal.clear();
    r.stats.setProperty("gpuLoad", 0);
    r.stats.setProperty("gpus",
                        QVariantList{QVariantMap{{"render", true}, {"temp", 71}, {"tempWarn", 0}}});
    r.logic.netPublishStats();
    s = r.lastStats();
    EXPECT_EQ(s.value("gl").toInt(), 0);
    EXPECT_EQ(s.value("t").toInt(), 71);
    EXPECT_EQ(s.value("tw").toInt(), 83);
}

TEST(NetPublish, APeersLoadReadsAsOneLineWithTwoWarnings)
{
    struct Case {
        QVariant s;
        const char *line;
        bool hot, drop;
    };
    const Case cases[] = {
        {QVariantMap{{"t", 83}}, "83°C", true, false},
        {QVariantMap{{"t", 83}, {"tw", 90}}, "83°C", false, false},
        {QVariantMap{{"fa", 2}}, "", false, true},
        {QVariantMap{{"fa", 1}}, "", false, true},
        {QVariant(), "", false, false},
        {QStringLiteral("nonsense"), "", false, false},
        {QVariantMap{{"gl", 0}}, "GPU 0%", false, false},
        {QVariantMap{{"cpu", 12},
                     {"vr", 30},
                     {"gl", 55},
                     {"t", 64},
                     {"fps", 60},
                     {"o", QVariantList{QVariantList{"LED", 59.9}}},
                     {"ver", "1.0.54"},
                     {"ui", 1}},
         "GPU 55% · 64°C · VRAM 30% · CPU 12% · render 60 fps · LED 59.9 fps · ZOMO 1.0.54", false,
         false},
        {QVariantMap{{"ver", ""}, {"o", "x"}}, "", false, false},
    };
    for (const Case &c : cases) {
        const QVariantMap info = NetPublishLogic::netSysInfo(c.s);
        EXPECT_EQ(info.value("line").toString(), QString::fromUtf8(c.line)) << c.line;
        EXPECT_EQ(info.value("hot").toBool(), c.hot) << c.line;
        EXPECT_EQ(info.value("drop").toBool(), c.drop) << c.line;
    }
}

TEST(NetPublish, CullAndProxyRegionsFollowRoleAndOwnOutputs)
{
    struct Case {
        const char *what;
        bool on;
        int role;
        const char *calls;
    };
    const Case cases[] = {
        {"network off", false, 1, "0|[]|[]"},
        {"standalone", true, 0, "0|[]|[]"},
        {"node", true, 3, R"(2|[{"h":100,"w":100,"x":0,"y":0}]|[])"},
        {"master", true, 1,
         R"(1|[{"h":100,"w":100,"x":0,"y":0}]|[{"h":100,"w":100,"x":0,"y":0},{"h":50,"w":50,"x":100,"y":0}])"},
    };
    for (const Case &c : cases) {
        PublishRig r;
        r.displays.append(display("MINE", "", true));
        r.displays.append(display("THEIRS", "N2", true));
        r.slices.append({{"disp", 0}, {"en", true}});
        r.slices.append({{"disp", 0}, {"en", false}, {"sx", 100}, {"sw", 50}, {"sh", 50}});
        r.slices.append({{"disp", 1}, {"en", true}, {"sx", 500}});
        r.net.setProperty("netEnabled", c.on);
        r.net.setProperty("netRole", c.role);
        r.logic.netPushCullRegions();
        const QStringList calls = callsOf(r.journal, "CompositorEngine.");
        const QString got = calls.value(0).section('(', 1).chopped(1) + '|' +
                            calls.value(1).section('(', 1).chopped(1) + '|' +
                            calls.value(2).section('(', 1).chopped(1);
        EXPECT_EQ(got, QString::fromUtf8(c.calls)) << c.what;
        EXPECT_TRUE(calls.value(0).startsWith("CompositorEngine.setCullRole(")) << c.what;
    }
}

TEST(NetPublish, HeadlessOutputsAndSendersFollowTheDisplaysAndThePage)
{
    struct Case {
        const char *what;
        int tab;
        const char *dev;
        bool open;
        const char *headless;
    };
    const Case cases[] = {
        {"matrix page, closed", 2, "mon", false, "OutputPresenter.openHeadless(0,1920,1080,true)"},
        {"outputs page, closed", 3, "mon", false,
         "OutputPresenter.openHeadless(0,1920,1080,false)"},
        {"cue editor, closed", 1, "mon", false, "OutputPresenter.closeHeadless(0)"},
        {"show page, NDI sender", 0, "ndi", true,
         "OutputPresenter.openHeadless(0,1920,1080,false)"},
        {"cue editor, NDI sender", 1, "ndi", true,
         "OutputPresenter.openHeadless(0,1920,1080,false)"},
        {"open on a monitor", 0, "mon", true, ""},
    };
    for (const Case &c : cases) {
        PublishRig r;
        r.logic.setScreens(screens(2));
        r.win.setProperty("currentTab", c.tab);
        r.displays.append({{"name", "LED"}, {"dev", c.dev}, {"open", c.open}, {"mon", 1}});
        r.logic.syncHeadlessPreviews();
        QStringList headless = callsOf(r.journal, "OutputPresenter.");
        EXPECT_EQ(headless.join(' '), QString::fromUtf8(c.headless)) << c.what;
        const bool ndi = QLatin1String(c.dev) == QLatin1String("ndi") && c.open;
        EXPECT_EQ(
            callsOf(r.journal, "NdiOut.setOut"),
            QStringList(
                {QStringLiteral("NdiOut.setOut(0,%1,ZOMO · LED,25)").arg(ndi ? "true" : "false")}))
            << c.what;
        EXPECT_EQ(callsOf(r.journal, "PixelOut.setOut"),
                  QStringList({"PixelOut.setOut(0,false,25)"}));
        EXPECT_TRUE(r.outputs.property("nativeCfgDirty").toBool());
    }
    // The last display removed: every sender of its index stops.
    PublishRig r;
    r.logic.syncHeadlessPreviews();
    QStringList stops;
    for (const QString &line : r.journal)
        if (line.contains(".stopFrom("))
            stops << line;
    EXPECT_EQ(stops,
              QStringList({"NdiOut.stopFrom(0)", "DeckLinkOut.stopFrom(0)", "AjaOut.stopFrom(0)",
                           "SpoutOut.stopFrom(0)", "PixelOut.stopFrom(0)"}));
}

// The program's own device outputs take the calls as the window makes them: an output's device
// moves from NDI to an SDI card and back, and a removed display stops its workers.
TEST(NetPublish, TheDeviceOutputsFollowTheDisplaysDevice)
{
    auto ndiApi = std::make_shared<FakeNdi>();
    auto deckApi = std::make_shared<FakeDeckLink>();
    FakeDeckLink::Device card;
    card.name = QStringLiteral("DeckLink Mini");
    card.hasInput = false;
    card.hasOutput = true;
    deckApi->addDevice(card);
    setNdiApi(ndiApi);
    setDeckLinkApi(deckApi);
    {
        PublishRig r;
        NdiOut ndi;
        DeckLinkOut sdi;
        r.logic.setService(QStringLiteral("NdiOut"), &ndi);
        r.logic.setService(QStringLiteral("DeckLinkOut"), &sdi);
        r.logic.setScreens(screens(1));
        r.displays.append({{"name", "LED"}, {"dev", "ndi"}, {"open", true}, {"mon", 0}});
        const auto indexes = [](const std::map<int, bool> &workers) {
            std::vector<int> out;
            for (const auto &[i, failed] : workers)
                if (!failed)
                    out.push_back(i);
            return out;
        };

        r.logic.syncHeadlessPreviews();
        EXPECT_EQ(indexes(ndi.workers()), std::vector<int>{0});
        EXPECT_TRUE(indexes(sdi.workers()).empty());
        // Workers make their senders and enable their cards on threads of their own.
        const auto eventually = [](const std::function<bool()> &done) {
            for (QDeadlineTimer deadline(10000); !done() && !deadline.hasExpired();) {
                QEventLoop loop;
                QTimer::singleShot(2, &loop, &QEventLoop::quit);
                loop.exec();
            }
            return done();
        };
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(ndiApi->mutex);
            return ndiApi->senders.count("FAKEHOST (ZOMO · LED)") == 1;
        }));

        r.displays.setProperty(0, QStringLiteral("dev"), QStringLiteral("sdi"));
        r.logic.syncHeadlessPreviews();
        EXPECT_TRUE(indexes(ndi.workers()).empty());
        EXPECT_EQ(indexes(sdi.workers()), std::vector<int>{0});
        EXPECT_TRUE(eventually([&] {
            int enables = 0;
            deckApi->with(0, [&](FakeDeckLink::Device &d) { enables = d.outputEnables; });
            return enables == 1;
        }));
        EXPECT_EQ(sdi.problems(), QStringLiteral("{}"));

        r.displays.remove(0);
        r.logic.syncHeadlessPreviews();
        EXPECT_TRUE(ndi.workers().empty());
        EXPECT_TRUE(sdi.workers().empty());
    }
    setNdiApi(nullptr);
    setDeckLinkApi(nullptr);
}

TEST(NetPublish, DisplaysAndLoadArePublishedWhileTheNetworkIsOn)
{
    PublishRig r;
    r.logic.setScreens(screens(1));
    r.net.setProperty("netEnabled", true);
    r.logic.componentComplete();
    EXPECT_EQ(callsOf(r.journal, "NetSync.setDisplays").size(), 1);
    EXPECT_EQ(callsOf(r.journal, "NetSync.setMachineStats").size(), 1);
    r.clock.advance(5000);
    EXPECT_EQ(callsOf(r.journal, "NetSync.setDisplays").size(), 2);
    EXPECT_EQ(callsOf(r.journal, "NetSync.setMachineStats").size(), 6);
    r.net.setProperty("netEnabled", false);
    r.logic.componentComplete();
    r.journal.clear();
    r.clock.advance(10000);
    EXPECT_EQ(callsOf(r.journal, "NetSync.set"), QStringList());
}
