#include "onairfakes.h"

#include "devices/capturedevices.h"
#include "platform/capture/fakecaptureapi.h"
#include "qml/fxprobelogic.h"

#include <gtest/gtest.h>

#include <mutex>

// The effect load probe on the capture devices' fake cameras, with the real on-air logic taking
// its cues on air.

namespace
{

// The cue editor's parts the probe drives: they build cue rows as the editor saves them (one
// layer holding the dropped source, its effects beside it) and note every call.
class ProbeEditorFake : public QObject
{
    Q_OBJECT
public:
    ProbeEditorFake(QString name, QStringList *journal, RowModel *cues = nullptr)
        : m_name(std::move(name)), m_journal(journal), m_cues(cues)
    {
    }
    // Shared by the three parts: what the next saved cue holds.
    struct Pending {
        QString src;
        QStringList fx;
    };
    Pending *pending = nullptr;

    Q_INVOKABLE void newEmptyCue(const QVariant &quiet)
    {
        note("newEmptyCue", {quiet});
        *pending = {};
    }
    Q_INVOKABLE void dropToLayer(const QVariant &layer, const QVariant &t, const QVariant &src,
                                 const QVariant &name)
    {
        note("dropToLayer", {layer, t, src, name});
        pending->src = src.toString();
    }
    Q_INVOKABLE void fxAddToLayer(const QVariant &layer, const QVariant &fx)
    {
        note("fxAddToLayer", {layer, fx});
        pending->fx.append(fx.toString());
    }
    Q_INVOKABLE void saveLayerCue()
    {
        note("saveLayerCue", {});
        const QString n = QString::number(m_cues->count());
        m_cues->append(QVariantMap{
            {"name", "cue " + n},
            {"cid", "C" + n},
            {"snap", onairSnap({onairLayer(pending->src, {{"fx", pending->fx.join(',')}})})}});
    }
    Q_INVOKABLE void setCueField(const QVariant &row, const QVariant &key, const QVariant &value)
    {
        note("setCueField", {row, key, value});
        QmlCall::setField(m_cues, row.toInt(), key.toString(), value);
    }
    Q_INVOKABLE void newProject(const QVariant &fps, const QVariant &w, const QVariant &h)
    {
        note("newProject", {fps, w, h});
    }
    Q_INVOKABLE void stopAllShow() { note("stopAllShow", {}); }

private:
    void note(const char *fn, const QVariantList &args)
    {
        QStringList shown;
        for (const QVariant &a : args)
            shown.append(a.toString());
        m_journal->append(m_name + '.' + QLatin1String(fn) + '(' + shown.join(',') + ')');
    }
    QString m_name;
    QStringList *m_journal;
    RowModel *m_cues;
};

// The run log's "[fxprobe]" lines.
QStringList *g_probeLog = nullptr;
std::mutex g_probeLogMutex;

void keepProbeLines(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::lock_guard lock(g_probeLogMutex);
    if (g_probeLog && text.startsWith(QLatin1String("[fxprobe]")))
        g_probeLog->append(text);
}

class FxProbeCameraTest : public ::testing::Test, public OnAirHarness
{
protected:
    void SetUp() override
    {
        setCaptureApi(cameras);
        {
            std::lock_guard lock(g_probeLogMutex);
            g_probeLog = &log;
        }
        previous = qInstallMessageHandler(keepProbeLines);
        for (ProbeEditorFake *p : {&cuelist2, &tline2, &effects2})
            p->pending = &pending;
        probeWin.setProperty("layerCues", QVariant::fromValue<QObject *>(&cues));
        probeWin.setProperty("project", QVariant::fromValue<QObject *>(&project2));
        probeWin.setProperty("showctl", QVariant::fromValue<QObject *>(&showctl2));
        probeWin.setProperty("currentTab", 0);
        probeCue.setProperty("cuelist", QVariant::fromValue<QObject *>(&cuelist2));
        probeCue.setProperty("tline", QVariant::fromValue<QObject *>(&tline2));
        probeCue.setProperty("effects", QVariant::fromValue<QObject *>(&effects2));
        probeCue.setProperty("onair", QVariant::fromValue<QObject *>(&air));
        probeCue.setProperty("editMode", false);
        probe.setProperty("win", QVariant::fromValue<QObject *>(&probeWin));
        probe.setProperty("cue", QVariant::fromValue<QObject *>(&probeCue));
        probe.setService(QStringLiteral("CaptureDevices"), &devices);
        probe.setService(QStringLiteral("CompositorEngine"), nullptr);
        probe.useClock(&clock);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous);
        {
            std::lock_guard lock(g_probeLogMutex);
            g_probeLog = nullptr;
        }
        setCaptureApi(nullptr);
    }

    // The id the device list gives the camera of that name.
    QString idOf(const QString &name)
    {
        for (const QVariant &d : devices.list())
            if (d.toMap().value("name").toString() == name)
                return d.toMap().value("id").toString();
        return {};
    }
    QString layerOf(int row, const char *key)
    {
        const QJsonArray layers =
            QJsonDocument::fromJson(QmlCall::row(&cues, row).value("snap").toString().toUtf8())
                .array();
        return layers.isEmpty() ? QString() : layers.first().toObject().value(key).toString();
    }
    // The first layer's source of the live deck.
    QString deckSrcOnAir()
    {
        const QVariantList l = sink.layers[air.live()];
        return l.isEmpty() ? QString() : l.first().toMap().value("src").toString();
    }

    std::shared_ptr<FakeCaptureApi> cameras = std::make_shared<FakeCaptureApi>();
    CaptureDevices devices;
    QStringList log;
    QtMessageHandler previous = nullptr;
    ProbeEditorFake::Pending pending;
    ProbeEditorFake cuelist2{"cuelist", &journal, &cues};
    ProbeEditorFake tline2{"tline", &journal};
    ProbeEditorFake effects2{"effects", &journal};
    ProbeEditorFake project2{"project", &journal};
    ProbeEditorFake showctl2{"showctl", &journal};
    OnAirFake probeWin{"probeWin", &journal};
    OnAirFake probeCue{"probeCue", &journal};
    FxProbeLogic probe;
};

} // namespace

TEST_F(FxProbeCameraTest, PutsTheCameraOnAirWithAndWithoutEffectsInTurn)
{
    struct Case {
        const char *mode;
        QStringList cameras;
        QString chosen;
        QString size;
        bool fx, xf;
    };
    const Case cases[] = {
        {"xf@3840x2160",
         {"Integrated Webcam", "USB CAMERA 2.0"},
         "USB CAMERA 2.0",
         "3840,2160",
         true,
         true},
        {"nofx",
         {"Integrated Webcam", "Capture Card"},
         "Integrated Webcam",
         "1920,1080",
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        cameras = std::make_shared<FakeCaptureApi>();
        setCaptureApi(cameras);
        int n = 0;
        for (const QString &name : c.cameras)
            cameras->addDevice(name, QStringLiteral("/dev/video%1").arg(2 * n++));
        const QString id = idOf(c.chosen);
        ASSERT_FALSE(id.isEmpty());
        const int before = cues.count();
        log.clear();
        journal.clear();

        probe.fxLeakProbeStart(QLatin1String(c.mode));
        ASSERT_GE(log.size(), 3);
        EXPECT_EQ(log[0],
                  QStringLiteral("[fxprobe] start mode=%1 camera=%2 %3").arg(c.mode, c.chosen, id));
        EXPECT_TRUE(journal.contains("project.newProject(25," + c.size + ")"));
        const int a = probe.cueA(), b = probe.cueB();
        EXPECT_EQ(a, before);
        EXPECT_EQ(b, before + 1);
        EXPECT_EQ(layerOf(a, "src"), id);
        EXPECT_EQ(layerOf(b, "src"), id);
        EXPECT_EQ(layerOf(a, "fx"), c.fx ? "particles,fire" : "");
        EXPECT_EQ(layerOf(b, "fx"), "");
        for (int row : {a, b}) {
            EXPECT_EQ(QmlCall::row(&cues, row).value("transition").toInt(), c.xf ? 1 : 0);
            EXPECT_EQ(QmlCall::row(&cues, row).value("transDur").toDouble(), c.xf ? 1.0 : 0.0);
        }
        EXPECT_EQ(probeWin.property("currentTab").toInt(), 0) << "back on the SHOW tab";

        // The phases take the camera cues on air in turn, 20 seconds apart.
        advance(19980);
        EXPECT_NE(air.progLayerCue(), a) << "idle before the first GO";
        advance(20);
        EXPECT_EQ(air.progLayerCue(), a);
        advance(2000); // past a cross-fade
        EXPECT_EQ(deckSrcOnAir(), id);
        advance(18000);
        EXPECT_EQ(air.progLayerCue(), b);
        advance(2000);
        EXPECT_EQ(deckSrcOnAir(), id);
        EXPECT_FALSE(journal.contains("showctl.stopAllShow()"));
        advance(18000);
        EXPECT_TRUE(journal.contains("showctl.stopAllShow()"));
        advance(40000);
        QStringList phases, stats;
        for (const QString &l : log) {
            if (l.startsWith(QLatin1String("[fxprobe] PHASE ")))
                phases.append(l.section(' ', 2, 2));
            if (l.startsWith(QLatin1String("[fxprobe]   stat: ")))
                stats.append(l);
        }
        EXPECT_EQ(phases,
                  (QStringList{"idle-before-go", "A-on-air", "B-on-air", "stop-all", "end"}));
        ASSERT_EQ(stats.size(), 5) << "one statistics line 10 seconds into each phase";
        EXPECT_TRUE(stats[1].contains(QStringLiteral("progLayerCue=%1").arg(a)))
            << stats[1].toStdString();
        EXPECT_TRUE(stats[2].contains(QStringLiteral("progLayerCue=%1").arg(b)))
            << stats[2].toStdString();
        EXPECT_EQ(probe.property("fxProbeStep").toInt(), 5);
    }
}

TEST_F(FxProbeCameraTest, WithoutACameraOnlyTheStartLineIsWritten)
{
    probe.fxLeakProbeStart(QStringLiteral("xf"));
    EXPECT_EQ(log, QStringList{"[fxprobe] start mode=xf camera=NONE"});
    EXPECT_TRUE(journal.isEmpty()) << journal.join(' ').toStdString();
    EXPECT_EQ(cues.count(), 0);
    advance(100000);
    EXPECT_EQ(air.progLayerCue(), -1);
}

#include "fxprobecamera_test.moc"
