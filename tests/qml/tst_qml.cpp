#include "bake/proxystore.h"
#include "control/midirouter.h"
#include "control/oscserver.h"
#include "core/version.h"
#include "effects/countdownrecord.h"
#include "effects/effectopbuilder.h"
#include "effects/titlerecords.h"
#include "engine/deckcomposer.h"
#include "engine/enginerenderercount.h"
#include "engine/lyricstextservices.h"
#include "engine/view/engineview.h"
#include "lighting/artnetsender.h"
#include "lighting/dmxrouter.h"
#include "media/audioengine.h"
#include "ml/lyriclines.h"
#include "ml/lyricsrecord.h"
#include "outputs/actionpreviewprovider.h"
#include "platform/audio/fakeaudiobackend.h"
#include "platform/gfx/eglcurrentguard.h"
#include "platform/midi/loopbackmidibackend.h"
#include "slotpublisher.h"
#include "tests/engine/enginetestkit.h"

#include <QColor>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "platform/gfx/gfxdisplay.h"

// Publishes test frames for the engine views under test.
class TestProducer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE bool publishSolid(const QString &slot, const QColor &colour, int width, int height)
    {
        return publishSolidSlot(slot.toUtf8(), colour.red(), colour.green(), colour.blue(), width,
                                height);
    }
    Q_INVOKABLE int liveRenderers() const { return liveEngineRenderers(); }

    // The program as an output reads it: the mean colour of a rectangle in it, 0..255.
    Q_INVOKABLE QVariantMap readProg(int x0, int y0, int x1, int y1)
    {
        EglCurrentGuard guard;
        enginetest::ProgramReader &reader = progReader();
        if (!reader.readAnySize("prog") || x1 > reader.width() || y1 > reader.height() ||
            x0 >= x1 || y0 >= y1)
            return {{"ok", false}};
        double sum[3] = {0, 0, 0};
        int n = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) {
                const enginetest::Rgba p = reader.at(x, y);
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
                ++n;
            }
        return {{"ok", true},      {"w", reader.width()}, {"h", reader.height()},
                {"r", sum[0] / n}, {"g", sum[1] / n},     {"b", sum[2] / n}};
    }

    // The whole program as an output reads it, as the brightness of each pixel (row by row,
    // 0..255); empty when no program of that size is there.
    Q_INVOKABLE QVariantList progLuma(int width, int height)
    {
        EglCurrentGuard guard;
        enginetest::ProgramReader &reader = progReader();
        if (!reader.readAnySize("prog") || reader.width() != width || reader.height() != height)
            return {};
        QVariantList out;
        out.reserve(width * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const enginetest::Rgba p = reader.at(x, y);
                out.append((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
            }
        return out;
    }

    // The producer's reader of the program, on a device of its own; it goes with the producer,
    // before the application (a static one broke the heap at exit).
    enginetest::ProgramReader &progReader()
    {
        if (!m_progReader)
            m_progReader = std::make_unique<enginetest::ProgramReader>();
        return *m_progReader;
    }
    ~TestProducer() override
    {
        EglCurrentGuard guard;
        m_progReader.reset();
    }

    // A clip of one colour made with the ffmpeg program, in a folder that lives as long as the run.
    Q_INVOKABLE QString makeClip(const QString &name, const QString &colour, double seconds)
    {
        static QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("color=c=%1:s=320x180:r=25:d=%2").arg(colour).arg(seconds),
                      "-c:v", "libx264", "-pix_fmt", "yuv420p", path});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        return path;
    }
    // The control inputs as a desk sends them: OSC with liblo's oscsend, a MIDI message played
    // into a loopback input port, a DMX value from our own Art-Net sender to this machine.
    Q_INVOKABLE int freeUdpPort()
    {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 0))
            return -1;
        return probe.localPort();
    }
    Q_INVOKABLE bool oscSend(int port, const QString &address, const QStringList &typedArgs = {})
    {
        QProcess send;
        send.start(QStringLiteral("oscsend"),
                   QStringList{QStringLiteral("127.0.0.1"), QString::number(port), address} +
                       typedArgs);
        return send.waitForFinished(10000) && send.exitStatus() == QProcess::NormalExit &&
               send.exitCode() == 0;
    }
    Q_INVOKABLE void plugMidiInput(const QString &name) { midiLoopback()->plugInput(name); }
    Q_INVOKABLE bool playMidi(const QString &name, const QVariantList &bytes)
    {
        QByteArray raw;
        for (const QVariant &b : bytes)
            raw.append(char(b.toInt()));
        return midiLoopback()->play(name, raw);
    }
    Q_INVOKABLE bool sendArtNet(int universe, int channel, int value)
    {
        // The sender binds the Art-Net port on the loopback card and sends to another loopback
        // address, so the router listening on every address gets the datagram, not the sender.
        if (!m_artnet) {
            m_artnet = new ArtNetSender(udpDatagramSockets(), this);
            m_artnet->setAdapter(QStringLiteral("lo"));
            m_artnet->setTarget(QStringLiteral("127.0.0.2"));
            m_artnet->setActive(true);
        }
        QByteArray data(512, 0);
        data[channel - 1] = char(value);
        return m_artnet->sendUniverse(universe, data);
    }
    // Lives with the producer, so it closes before the application goes.
    ArtNetSender *m_artnet = nullptr;
    std::unique_ptr<enginetest::ProgramReader> m_progReader;

    static std::shared_ptr<LoopbackMidiBackend> midiLoopback()
    {
        static const auto loopback = std::make_shared<LoopbackMidiBackend>();
        return loopback;
    }

    Q_INVOKABLE QString newTempDir()
    {
        static QList<QTemporaryDir *> kept;
        kept.append(new QTemporaryDir);
        return kept.last()->path();
    }
};

class Setup : public QObject
{
    Q_OBJECT
public:
    // The interface draws with OpenGL on EGL in Qt's share group, as the program does, so engine
    // views can show their textures.
    Setup()
    {
        if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setVersion(4, 5);
        format.setProfile(QSurfaceFormat::CoreProfile);
        QSurfaceFormat::setDefaultFormat(format);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        // The compositor compiles effect chains and titles as in the program.
        DeckComposerServices services = DeckComposer::services();
        services.buildEffectOps = &buildEffectOps;
        services.titleRecord = &buildTitleRecord;
        services.countdownRecord = &buildCountdownRecord;
        services.lyricsRecord = &buildLyricsRecord;
        DeckComposer::setServices(services);
        LyricsTextServices lyrics;
        lyrics.lines = &lyricsLines;
        lyrics.wordList = &lyricsWordList;
        lyrics.setStyles = &lyricsSetStyles;
        lyrics.carryStyles = &lyricsCarryStyles;
        LyricsTextServices::install(lyrics);
        // No sound server on a test machine: the window's audio engine plays to the fake one.
        AudioEngine::setDefaultBackend(&makeFakeAudioBackend);
        // MIDI ports live in the process, so tests can play into the window's router.
        setSharedMidiBackend(TestProducer::midiLoopback());
    }

public slots:
    void applicationAvailable()
    {
        QOpenGLContext *share = QOpenGLContext::globalShareContext();
        auto *egl = share ? share->nativeInterface<QNativeInterface::QEGLContext>() : nullptr;
        if (egl)
            GfxDisplay::adoptQtDisplay(egl->display(), egl->nativeContext());
        else
            qWarning("tst_qml: no EGL share context - engine views cannot show their pictures");
    }
    // The program's documents import ZMApp from the resources, as the program does.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The program's context properties that the main window reads.
        engine->rootContext()->setContextProperty(QStringLiteral("ZM_VER"),
                                                  QString::fromLatin1(zmVersionText));
        engine->rootContext()->setContextProperty(QStringLiteral("testProducer"),
                                                  new TestProducer(engine));
        // The crew page preview, as the program registers it.
        engine->addImageProvider(QStringLiteral("actionpage"), new ActionPreviewProvider);
        // The view's library is loaded by the program; naming the type keeps it linked here.
        Q_UNUSED(EngineView::staticMetaObject);
        // So are the control services and the proxy store, which the main window connects.
        Q_UNUSED(OscServer::staticMetaObject);
        Q_UNUSED(MidiRouter::staticMetaObject);
        Q_UNUSED(DmxRouter::staticMetaObject);
        Q_UNUSED(ProxyStore::staticMetaObject);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(zmapp, Setup)

#include "tst_qml.moc"
