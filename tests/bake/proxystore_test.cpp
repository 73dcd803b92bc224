#include "bake/proxystore.h"
#include "baketestapp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

struct StartedConversion {
    QString src;
    QString fmt;
    QString out;
    QSize size;
};

// The store with the converter replaced: conversions are recorded, reports are sent by the test.
class FakeConverterStore : public ProxyStore
{
public:
    QList<StartedConversion> started;
    QStringList cancelled;

protected:
    void startConversion(const QString &src, const QString &fmt, double, const QString &outPath,
                         QSize size) override
    {
        started.append({src, fmt, outPath, size});
    }
    void cancelConversion(const QString &src) override { cancelled.append(src); }
    QString conversionError(const QString &) const override { return QStringLiteral("test failure"); }
};

void writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}


bool makeClip(const QString &path, int w, int h)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("color=c=red:s=%1x%2:d=0.1").arg(w).arg(h), "-c:v", "mpeg4", path});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

QJsonObject layerAt(const QString &src, double px, double py)
{
    return {{"src", src}, {"px", px}, {"py", py}};
}

// Canvas 640 x 720: the left half shows on a node's output, the lower right quarter on the
// master's.
QJsonObject twoScreenShow(const QJsonArray &layers)
{
    const auto slice = [](const char *name, int x, int y, int disp) {
        return QJsonObject{{"name", name}, {"sx", x},   {"sy", y},
                           {"sw", 320},    {"sh", 360}, {"disp", disp}};
    };
    QJsonObject s;
    s["comp"] = QJsonObject{{"w", 640}, {"h", 720}};
    s["displays"] = QJsonArray{QJsonObject{{"name", "OUT A"}, {"nodeOwner", "NODE_A"}},
                               QJsonObject{{"name", "OUT M"}}};
    s["slices"] = QJsonArray{slice("A1", 0, 0, 0), slice("M1", 320, 360, 1)};
    s["layerCues"] = QJsonArray{QJsonObject{
        {"snap", QString::fromUtf8(QJsonDocument(layers).toJson(QJsonDocument::Compact))}}};
    return s;
}

class ProxyStoreTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureBakeTestApp(); }
    void SetUp() override
    {
        resetProxyLookupForTest();
        ASSERT_TRUE(dir.isValid());
        project = dir.path() + "/show";
        QDir().mkpath(project);
        store.setProjectDir(project);
    }
    void TearDown() override { resetProxyLookupForTest(); }

    QString media(const QString &name)
    {
        const QString p = dir.path() + "/media/" + name;
        writeFile(p);
        return p;
    }
    ProxyState stateOf(const QString &path) const
    {
        return store.entries().value(QString::fromUtf8(proxySourceKey(path))).state;
    }
    void deliverQueued() { QCoreApplication::sendPostedEvents(nullptr, 0); }

    QTemporaryDir dir;
    QString project;
    FakeConverterStore store;
};

TEST(ProxySize, KeepsProportionsInMultiplesOfFour)
{
    struct Case {
        int w, h, p, outW, outH;
    };
    const Case cases[] = {{3840, 2160, 720, 1280, 720}, {864, 1080, 720, 576, 720},
                          {1366, 768, 480, 852, 480},   {1920, 1080, 1080, 0, 0},
                          {1920, 720, 1080, 0, 0},      {0, 1080, 720, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(proxySizeFor(c.w, c.h, c.p), QSize(c.outW, c.outH)) << c.w << "x" << c.h << "@" << c.p;
}

TEST(ProxyLookupShared, ReportsChangeTheCounterOnlyWhenTheSetsChange)
{
    resetProxyLookupForTest();
    const int before = proxyReportCounter();
    reportProxyUse(2, {"a"}, {"b"});
    EXPECT_EQ(proxyReportCounter(), before);
    reportProxyUse(0, {"a", "c"}, {});
    reportProxyUse(1, {}, {"a"});
    EXPECT_EQ(proxyReportCounter(), before + 2);
    reportProxyUse(0, {"c", "a"}, {});
    EXPECT_EQ(proxyReportCounter(), before + 2);
    EXPECT_EQ(proxyReportedState("a"), 1); // waiting on one deck wins over playing on the other
    EXPECT_EQ(proxyReportedState("c"), 2);
    EXPECT_EQ(proxyReportedState("d"), 0);
    EXPECT_EQ(proxySourceKey("file:///C:\\Show\\.\\A.MOV"), QByteArray("c:/show/a.mov"));
    EXPECT_EQ(proxySourceKey("file:///home/Show//x/../B.mov"), QByteArray("/home/show/b.mov"));
    EXPECT_EQ(proxySourceKey("/Show/B.mov"), QByteArray("/show/b.mov"));
    resetProxyLookupForTest();
}

TEST_F(ProxyStoreTest, CopyNameFollowsTheHeightAndTheOriginalsStamp)
{
    const QString src = media("Big Clip.mov");
    const QString path = store.proxyPathFor(src);
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(project) +
                                   "/PROXY/720/Big Clip_[0-9a-f]{10}\\.mov$")
                    .match(path)
                    .hasMatch())
        << path.toStdString();
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
    f.close();
    EXPECT_NE(store.proxyPathFor(src), path);

    store.setActive(true);
    EXPECT_TRUE(proxiesActive());
    store.setHeight(500);
    EXPECT_EQ(store.height(), 0);
    EXPECT_FALSE(proxiesActive());
    EXPECT_TRUE(store.proxyPathFor(src).isEmpty());
}

TEST_F(ProxyStoreTest, JudgesEachSource)
{
    struct Case {
        const char *name;
        int h;
        bool exists;
        bool copyMade;
        ProxyState want;
    };
    const Case cases[] = {
        {"exact.mov", 720, true, false, ProxyState::Original},
        {"taller.mov", 722, true, false, ProxyState::Queued},
        {"UPPER.MOV", 2160, true, false, ProxyState::Queued},
        {"still.gif", 2160, true, false, ProxyState::Original},
        {"gone.mp4", 2160, false, false, ProxyState::Original},
        {"made.mkv", 2160, true, true, ProxyState::Ready},
    };
    store.setActive(true);
    QStringList queued;
    for (const Case &c : cases) {
        const QString src = c.exists ? media(c.name) : dir.path() + "/media/" + c.name;
        if (c.copyMade)
            writeFile(store.proxyPathFor(src));
        store.planSource(src, 1920, c.h);
        EXPECT_EQ(stateOf(src), c.want) << c.name;
        if (c.want == ProxyState::Queued)
            queued.append(QString::fromUtf8(proxySourceKey(src)));
        ProxyLookup l;
        ASSERT_TRUE(lookupProxy(proxySourceKey(src), l)) << c.name;
        EXPECT_EQ(l.state, int(c.want));
        EXPECT_EQ(l.proxyPath.isEmpty(), c.want != ProxyState::Ready) << c.name;
    }
    EXPECT_EQ(store.buildQueue(), queued);
    EXPECT_EQ(store.queued(), 2);

    // Judged once per copy name, also when the size offered differs.
    const QString taller = dir.path() + "/media/taller.mov";
    QSignalSpy changed(&store, &ProxyStore::changed);
    store.planSource(taller, 1920, 100);
    EXPECT_EQ(changed.count(), 0);

    // A height the copies are not taller than drops them all.
    store.setHeight(1080);
    EXPECT_EQ(store.queued(), 0);
    EXPECT_TRUE(store.buildQueue().isEmpty());
}

TEST_F(ProxyStoreTest, OriginalsAreKeptLowerCaseAndChangeOnce)
{
    store.setOriginals({dir.path() + "/Media/A.mov", QString()});
    EXPECT_EQ(store.originals(), QStringList{(dir.path() + "/media/a.mov").toLower()});
    EXPECT_TRUE(store.originalWanted(dir.path() + "/MEDIA/a.MOV"));
    EXPECT_TRUE(proxyOriginalWanted(proxySourceKey(dir.path() + "/media/A.mov")));

    QSignalSpy changed(&store, &ProxyStore::changed);
    store.setOriginalWanted(dir.path() + "/media/b.mov", true);
    store.setOriginalWanted(dir.path() + "/media/b.mov", true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(proxyOriginalWanted(proxySourceKey(dir.path() + "/media/b.mov")));

    store.setProjectDir(QDir::toNativeSeparators(project) + "/./");
    EXPECT_EQ(changed.count(), 1);
    store.setProjectDir(project + "/other");
    EXPECT_TRUE(store.originals().isEmpty());
    EXPECT_FALSE(proxyOriginalWanted(proxySourceKey(dir.path() + "/media/b.mov")));
}

TEST_F(ProxyStoreTest, BuildsOneCopyAtATimeAndPublishesIt)
{
    const QString a = media("a.mov");
    const QString b = media("b.mov");
    store.planSource(a, 3840, 2160);
    store.planSource(b, 1366, 768);
    store.onTick();
    EXPECT_TRUE(store.started.isEmpty()) << "nothing is built while the store is off";

    store.setActive(true);
    store.onTick();
    ASSERT_EQ(store.started.size(), 1);
    EXPECT_EQ(store.started[0].src, a);
    // The test files have no readable picture, so their alpha is unknown: the alpha variant.
    EXPECT_EQ(store.started[0].fmt, "hap_alpha");
    EXPECT_EQ(store.started[0].size, QSize(1280, 720));
    EXPECT_EQ(store.building(), a);
    EXPECT_TRUE(QFileInfo(QFileInfo(store.started[0].out).absolutePath()).isDir());
    store.onTick();
    EXPECT_EQ(store.started.size(), 1);

    store.onConvertProgress(a, 0.5, 1);
    EXPECT_DOUBLE_EQ(store.buildFrac(), 0.5);
    store.onConvertProgress(a.toUpper(), 0.504, 1);
    EXPECT_DOUBLE_EQ(store.buildFrac(), 0.5);
    store.onConvertProgress(a.toUpper(), 0.51, 1);
    EXPECT_DOUBLE_EQ(store.buildFrac(), 0.51);

    writeFile(store.started[0].out);
    QSignalSpy built(&store, &ProxyStore::built);
    store.onConvertFinished(a, store.started[0].out, true);
    EXPECT_EQ(built.count(), 1);
    EXPECT_TRUE(store.building().isEmpty());
    ProxyLookup l;
    ASSERT_TRUE(lookupProxy(proxySourceKey(a), l));
    EXPECT_EQ(l.state, int(ProxyState::Ready));
    EXPECT_EQ(l.proxyPath, store.started[0].out);
    EXPECT_EQ(store.started.size(), 1) << "the next build waits for the event loop";
    deliverQueued();
    ASSERT_EQ(store.started.size(), 2);
    EXPECT_EQ(store.started[1].src, b);
    EXPECT_EQ(store.started[1].size, QSize(1280, 720));

    // A conversion that ends without a file fails; the layer plays its original from then on.
    store.onConvertFinished(b, store.started[1].out, true);
    EXPECT_EQ(stateOf(b), ProxyState::Failed);
    ASSERT_TRUE(lookupProxy(proxySourceKey(b), l));
    EXPECT_TRUE(l.proxyPath.isEmpty());
}

TEST_F(ProxyStoreTest, PausingStopsTheBuildAndResumesTheSameFileFirst)
{
    const QString a = media("a.mov");
    const QString b = media("b.mov");
    store.setActive(true);
    store.planSource(a, 3840, 2160);
    store.planSource(b, 3840, 2160);
    store.onTick();
    ASSERT_EQ(store.started.size(), 1);

    store.setPaused(true);
    EXPECT_EQ(store.cancelled, QStringList{a});
    EXPECT_EQ(store.building(), a) << "building stays until the report arrives";
    store.onConvertFinished(a, store.started[0].out, false);
    EXPECT_EQ(stateOf(a), ProxyState::Queued);
    EXPECT_TRUE(store.building().isEmpty());
    deliverQueued();
    store.onTick();
    EXPECT_EQ(store.started.size(), 1);

    store.setPaused(false);
    store.onTick();
    ASSERT_EQ(store.started.size(), 2);
    EXPECT_EQ(store.started[1].src, a);

    // Switching off cancels too, and that report is a failure.
    store.setActive(false);
    EXPECT_EQ(store.cancelled.size(), 2);
    store.onConvertFinished(a, store.started[1].out, false);
    EXPECT_EQ(stateOf(a), ProxyState::Failed);
}

TEST_F(ProxyStoreTest, ReportForAnOldHeightDoesNotFailTheNewCopy)
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        GTEST_SKIP() << "no ffmpeg";
    // Taller than both heights, so the height change judges it again as a copy to make.
    const QString a = dir.path() + "/media/narrow.mp4";
    QDir().mkpath(dir.path() + "/media");
    ASSERT_TRUE(makeClip(a, 64, 500));
    store.setHeight(320);
    store.setActive(true);
    store.planSource(a, 0, 0);
    store.onTick();
    ASSERT_EQ(store.started.size(), 1);
    store.setHeight(480);
    EXPECT_EQ(store.cancelled, QStringList{a});
    EXPECT_EQ(stateOf(a), ProxyState::Queued);
    store.onConvertFinished(a, store.started[0].out, false);
    EXPECT_EQ(stateOf(a), ProxyState::Queued);
    store.onTick();
    ASSERT_EQ(store.started.size(), 2);
    EXPECT_EQ(store.started[1].size, QSize(60, 480));
    EXPECT_NE(store.started[1].out, store.started[0].out);
}

TEST_F(ProxyStoreTest, RequestedKeysArePlannedOnTheTick)
{
    const QString a = media("Req.mov");
    requestProxy(proxySourceKey(a));
    store.onTick();
    EXPECT_TRUE(store.entries().isEmpty()) << "requests count only while proxies are offered";
    store.setActive(true);
    requestProxy(proxySourceKey(a));
    store.onTick();
    // The file holds no picture: its size is unknown and it plays the original.
    EXPECT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries().cbegin()->srcPath, a.toLower());
    EXPECT_EQ(stateOf(a), ProxyState::Original);

    QSignalSpy changed(&store, &ProxyStore::changed);
    reportProxyUse(0, {proxySourceKey(a)}, {});
    store.onTick();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.layerState(a), 2);
    EXPECT_EQ(store.layerState(QString()), 0);
}

TEST_F(ProxyStoreTest, PurgeDeletesOnlyUnnamedCopies)
{
    store.setHeight(480);
    const QString a = media("a.mov");
    store.planSource(a, 3840, 2160);
    const QString named = store.proxyPathFor(a);
    const QString root = project + "/PROXY";
    const QString unnamed480 = root + "/480/old_0123456789.mov";
    const QString text480 = root + "/480/notes.txt";
    const QString unnamed720 = root + "/720/gone_abcdef0123.MOV";
    const QString odd = root + "/cache/x_0123456789.mov";
    for (const QString &p : {named, unnamed480, text480, unnamed720, odd})
        writeFile(p);

    EXPECT_EQ(ProxyStore::purgeUnusedProxies(store), 2);
    EXPECT_TRUE(QFile::exists(named));
    EXPECT_FALSE(QFile::exists(unnamed480));
    EXPECT_TRUE(QFile::exists(text480));
    EXPECT_FALSE(QFileInfo::exists(root + "/720"));
    EXPECT_TRUE(QFile::exists(odd));
    EXPECT_TRUE(QFileInfo(root + "/480").isDir());
}

TEST_F(ProxyStoreTest, PurgeKeepsTheRunningConversionsTemporary)
{
    const QString a = media("a.mov");
    store.setActive(true);
    store.planSource(a, 3840, 2160);
    store.onTick();
    ASSERT_EQ(store.started.size(), 1);
    const QString out = store.started[0].out;
    const QString temp = out.left(out.size() - 4) + ".1234.part.mov";
    writeFile(temp);
    EXPECT_EQ(ProxyStore::purgeUnusedProxies(store), 0);
    EXPECT_TRUE(QFile::exists(temp));
}

TEST_F(ProxyStoreTest, PlansTheVideosOnlyNodesShowOnce)
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        GTEST_SKIP() << "no ffmpeg";
    QDir().mkpath(project + "/media");
    ASSERT_TRUE(makeClip(project + "/media/node.mp4", 320, 360));
    ASSERT_TRUE(makeClip(project + "/media/master.mp4", 320, 360));
    const QString showFile = project + "/show.json";
    QByteArray text = QJsonDocument(twoScreenShow(QJsonArray{layerAt("media/node.mp4", 0, 0),
                                                             layerAt("media/master.mp4", 320, 360)}))
                          .toJson();
    writeFile(showFile, "\xEF\xBB\xBF" + text);
    store.setHeight(320);
    store.setActive(true);

    const auto planToEnd = [&] {
        QDeadlineTimer deadline(30000);
        while (store.planning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    store.planFromShow(showFile);
    EXPECT_TRUE(store.planning());
    store.planFromShow(showFile);
    planToEnd();
    ASSERT_FALSE(store.planning());
    ASSERT_EQ(store.entries().size(), 1);
    const ProxyEntry e = *store.entries().cbegin();
    EXPECT_EQ(e.srcPath, project + "/media/node.mp4");
    EXPECT_EQ(QSize(e.width, e.height), QSize(320, 360));
    EXPECT_EQ(e.state, ProxyState::Queued);
    ASSERT_EQ(store.started.size(), 1);
    EXPECT_EQ(store.started[0].fmt, "hap");
    EXPECT_EQ(store.started[0].size, QSize(284, 320));

    // Unchanged show: no plan; a changed one plans again.
    store.planFromShow(showFile);
    EXPECT_FALSE(store.planning());
    QFile f(showFile);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime);
    f.close();
    store.planFromShow(showFile);
    EXPECT_TRUE(store.planning());
    planToEnd();
}

} // namespace
