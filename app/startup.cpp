#include "app/startup.h"

#include "app/nodesnapprovider.h"
#include "app/singleinstance.h"
#include "app/splashctl.h"
#include "app/splashwindow.h"
#include "app/vectortool.h"
#include "app/winspy.h"
#include "bake/hapframefeed.h"
#include "control/audioltccapture.h"
#include "core/crashreport.h"
#include "core/runlog.h"
#include "core/shutdowntrace.h"
#include "core/version.h"
#include "devices/ndifinder.h"
#include "devices/outputslotloop.h"
#include "diagnostics/selftest.h"
#include "effects/countdownrecord.h"
#include "effects/effectopbuilder.h"
#include "effects/effectruntimes.h"
#include "effects/titlerecords.h"
#include "engine/audioreactivehooks.h"
#include "engine/deckcomposer.h"
#include "engine/lyricstextservices.h"
#include "engine/renderthreadstate.h"
#include "gpu/devicechoice.h"
#include "gpu/framecounters.h"
#include "gpu/gpufindings.h"
#include "gpu/gpuinventory.h"
#include "gpu/gpureport.h"
#include "lighting/pixelout.h"
#include "media/audioengine.h"
#include "media/decoderservices.h"
#include "media/liveinputs.h"
#include "media/thumbprovider.h"
#include "media/wavecache.h"
#include "media/waveprovider.h"
#include "ml/lyriclines.h"
#include "ml/lyricsrecord.h"
#include "ml/lyricswork.h"
#include "ml/speechlyricswork.h"
#include "outputs/actionpreviewprovider.h"
#include "platform/crash/crashhandlers.h"
#include "platform/gfx/gfxdisplay.h"
#include "services/livestill.h"
#include "services/pendingreplacements.h"
#include "services/sharelock.h"
#include "services/userdatadir.h"
#include "text/housefontqml.h"
#include "text/housefonts.h"
#include "text/titlerenderjobs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QSurfaceFormat>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QString g_themeFontFamily;
int g_quitSignalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char c = 1;
    (void)!::write(g_quitSignalPipe[1], &c, 1);
}

// SIGTERM and SIGINT (a session ending, Ctrl+C in a terminal) quit the event loop the way
// closing the window does, so the teardown and its trace run.
void quitOnTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_quitSignalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_quitSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char c;
        (void)!::read(g_quitSignalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

quint64 luidSetting(const QJsonObject &config, const char *key)
{
    bool ok = false;
    const quint64 v = config.value(QLatin1String(key)).toString().toULongLong(&ok, 10);
    return ok ? v : 0;
}

void applyMachineSettings()
{
    QFile file(userDataDir() + QStringLiteral("/zomo.config"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();

    // The video cards: the render card is recorded here for every device created later; which
    // card shows the interface is the window system's choice on this platform.
    if (const quint64 render = luidSetting(config, "renderGpuLuid")) {
        setChosenRenderLuid(render);
        qInfo("[gpu] SETUP asks for the video card with LUID %llu",
              static_cast<unsigned long long>(render));
    }

    const QString uiFont = config.value(QStringLiteral("uiFont")).toString();
    if (uiFont.isEmpty())
        return;
    if (QFontDatabase::families().contains(uiFont, Qt::CaseSensitive)) {
        QFont f = QGuiApplication::font();
        f.setFamily(uiFont);
        QGuiApplication::setFont(f);
        g_themeFontFamily = uiFont;
        qInfo("[theme] interface font: %s", qUtf8Printable(uiFont));
    } else {
        qWarning("[theme] interface font '%s' is not available - the standard font stays",
                 qUtf8Printable(uiFont));
    }
}

// The media library links neither services nor the engine: the program hands it what its decoders
// and caches use of them, before the first decoder opens (self-tests included).
void installMediaServices()
{
    DecoderServices services;
    services.resolvePendingMedia = &resolvePendingMedia;
    services.holdShareLock = [](const QByteArray &utf8Path) -> std::shared_ptr<void> {
        return std::shared_ptr<ShareLock>(openWithShareLock(utf8Path));
    };
    services.decodedFrames = &decodedVideoFrames;
    services.diagLog = &diagLog;
    setDecoderServices(services);
    WaveCache::setUserDataFolder(userDataDir());
}

// The engine composes effect chains and titles, and answers about lyric lines, through the
// effect compiler, the title records and the lyric line model, which it does not link.
void installEffectServices()
{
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
}

void logDpiReport()
{
    // Qt scales every window by its own screen's factor: per-monitor awareness.
    qInfo("[dpi] process awareness = %s", "PerMonitorV2");
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        qInfo("[dpi] screen '%s' %dx%d @%d,%d  dpr=%.3f  logicalDpi=%.1f  physicalDpi=%.1f  "
              "(desktop scale ~%d%%)",
              qUtf8Printable(s->name()), g.width(), g.height(), g.x(), g.y(),
              s->devicePixelRatio(), s->logicalDotsPerInch(), s->physicalDotsPerInch(),
              int(std::lround(s->logicalDotsPerInch() / 96.0 * 100.0)));
    }
}

// The interactive run draws its interface with Qt Quick on EGL, and the engine's devices join
// Qt's share group so that engine views can show their textures without a copy.
void chooseInterfaceGraphics()
{
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void joinInterfaceShareGroup()
{
    QOpenGLContext *share = QOpenGLContext::globalShareContext();
    auto *egl = share ? share->nativeInterface<QNativeInterface::QEGLContext>() : nullptr;
    if (!egl) {
        qWarning("[gpu] the interface has no EGL context to share - engine pictures are copied "
                 "for the interface");
        return;
    }
    QString error;
    if (!GfxDisplay::adoptQtDisplay(egl->display(), egl->nativeContext(), &error))
        qWarning("[gpu] the engine could not join the interface's GPU context: %s",
                 qUtf8Printable(error));
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool anyOf(const QStringList &args, const QStringList &options)
{
    for (const QString &o : options)
        if (args.contains(o))
            return true;
    return false;
}

bool anyOf(int argc, char **argv, const QStringList &options)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return anyOf(args, options);
}

int runNotBuilt(const char *option)
{
    qInfo("[selftest] %s: this run is not part of this build -> RED", option);
    return 1;
}

} // namespace

const QStringList &selfTestOptions()
{
    static const QStringList options = {
        "--selftest", "--parktest", "--dmxtest", "--calibtest", "--artpolltest", "--pixtest",
        "--pixsendtest", "--mvrtest", "--pixperf", "--blendtest", "--wmtest", "--savetest",
        "--culltest", "--decodesizetest", "--decperf", "--decthreadtest", "--isftest",
        "--isfpasstest", "--isfknowtest", "--isfcheck", "--devlist", "--ndisrctest",
        "--ndiouttest", "--spoutsrctest", "--decksrctest", "--deckproftest", "--disptest",
        "--looptest", "--hapconvtest", "--splittest", "--lyricsperftest", "--filesafetest",
        "--freezetest", "--xadaptertest", "--xpresentbench", "--texttest", "--gputest",
        "--mtcouttest", "--msctest", "--delaytest", "--baketest", "--tctest", "--netsynctest",
        "--synctest", "--shadertest", "--fonttest", "--mltest", "--posetest", "--lyricstest",
        "--lyricsenginetest", "--lyricsaligntest", "--facetest", "--bodytracktest",
        "--alphatest", "--proxytest", "--colortest", "--multyscreentest", "--livedarktest",
        "--sliceechotest", "--stillframetest", "--liverectest", "--stilltest", "--phasetest",
        "--fxboundstest", "--xfadetest", "--reversetest", "--conformtest", "--vramledgertest",
        "--sharetear", "--outcroptest", "--smallpvtest", "--atlastest", "--framealerttest",
        "--gpuburn", "--seamtest", "--seamlooptest", "--pmattetest", "--uyvyscaletest",
        "--actiontest", "--mcptest", "--composetest", "--countdowntest", "--lyricscomposetest",
        "--textanimtest", "--slicetest", "--swstest", "--osctest", "--remotetest", "--ajatest"};
    return options;
}

namespace {
QElapsedTimer g_bootTimer;
} // namespace

qint64 bootElapsedMs()
{
    return g_bootTimer.isValid() ? g_bootTimer.elapsed() : -1;
}

void logBootMilestone(const QElapsedTimer &bootTimer, const char *step)
{
    qInfo("[boot] %s: %lld ms", step, static_cast<long long>(bootTimer.elapsed()));
}

int zmMain(int argc, char **argv)
{
    // A child run answers one question about a vector file and exits; nothing else runs.
    if (argc >= 2 && (qstrcmp(argv[1], "--vecinfo") == 0 || qstrcmp(argv[1], "--vecrender") == 0))
        return vectorToolMain(argc, argv);

    const QString logFolder = prepareLogFolder();
    QString runLog = openSessionLog(logFolder, QDateTime::currentDateTime());
    if (runLog.isEmpty())
        runLog = logFolder + QStringLiteral("/zomo.log");
    setSessionLogPath(runLog);
    const int pruned = pruneSessionLogs(logFolder, 100, runLog);

    const QString tracePath = logFolder + QStringLiteral("/shutdown-trace.txt");
    setShutdownTracePath(QFile::encodeName(tracePath).toStdString());
    QFile::remove(tracePath);

    installCrashHandlers(logFolder);
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--crashprobe") == 0)
            crashProbe(QString::fromLocal8Bit(argv[i + 1]));

    qInstallMessageHandler(logMessageHandler);
    qInfo("[log] this run's log: %s (%d run logs kept in this folder, %d oldest removed)",
          qUtf8Printable(QFileInfo(runLog).fileName()), int(listSessionLogs(logFolder).size()),
          pruned);
    reportPreviousCrash(logFolder, runLog);

    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    qputenv("QSG_RENDER_LOOP", "threaded");
    const bool selfTestRun = anyOf(argc, argv, selfTestOptions()) ||
                             anyOf(argc, argv, {"--golden", "--golden-write"});
    // Self-tests render headless through EGL and need no window system.
    if (selfTestRun && !hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // With a window system, self-tests join it as the program does, so that the output windows
    // they open can show engine pictures; without one they stay on the surfaceless display.
    const bool joinWindowSystem = !selfTestRun || hasDisplay();
    if (joinWindowSystem)
        chooseInterfaceGraphics();
    auto app = std::make_unique<QApplication>(argc, argv);
    if (joinWindowSystem)
        joinInterfaceShareGroup();
    loadHouseFonts();
    applyMachineSettings();
    installMediaServices();
    installEffectServices();
    // The pixel and device output workers log their frame rate while the engine's verbose switch
    // is on.
    PixelOut::setVerboseSwitch(&diagLog);
    OutputSlotLoop::setVerboseSwitch(&diagLog);
    // Conversions of YCgCo sources: the program decodes their video and feeds the encoder.
    zmInstallHapFeed();
    // Per-device effect runtimes: LUT textures, particles, lightning, lattices and ISF shaders.
    installEffectRuntimes();
    // Audio: effect ops read the audio engine's analysis.
    installAudioReactiveHooks();
    // The lyrics engine's speech recognition, model check and model download.
    LyricsWork::install(std::make_shared<SpeechLyricsWork>());
    // LTC: the reader captures from the sound server the audio engine uses.
    setLtcCaptureFactory(
        [] { return std::make_unique<AudioLtcCapture>(AudioEngine::defaultBackend()); });

    static WinSpy winSpy;
    if (qEnvironmentVariableIntValue("ZOMO_WINSPY") != 0) {
        app->installNativeEventFilter(&winSpy);
        qInfo("[winspy] ZOMO_WINSPY=1 - logging main-window state messages");
    }
    logDpiReport();

    const QStringList args = QCoreApplication::arguments();
    if (anyOf(args, selfTestOptions()))
        return zmRunSelfTests(args);
    if (anyOf(args, {"--golden", "--golden-write"}))
        return zmRunGoldenTest(args);
    const bool benchRun = args.contains("--aitooltest") || args.contains("--loadbench");

    // The graphics-card probe makes and drops a GPU device of its own, which takes tens of
    // milliseconds; it runs beside the single-instance check, the splash and the engine's
    // creation and is collected where its report and summary are due. It starts after the
    // machine settings, which name the render card it must test.
    auto gpuProbe = std::async(std::launch::async, [] { return probeGpuInventory(); });

    if (!benchRun && !SingleInstance::check())
        return 0;

    QQuickStyle::setStyle(QStringLiteral("Basic"));

    g_bootTimer.start();
    const QElapsedTimer &bootTimer = g_bootTimer;
    showSplash();
    logBootMilestone(bootTimer, "splash shown");

    int exitCode = 0;
    {
        auto engine = std::make_unique<QQmlApplicationEngine>();
        // Qt 6.4 does not yet look for modules in the resources by default.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        auto splashCtl = std::make_unique<SplashCtl>();
        static HouseFontQml houseFont;
        QQmlContext *ctx = engine->rootContext();
        ctx->setContextProperty(QStringLiteral("SplashCtl"), splashCtl.get());
        ctx->setContextProperty(QStringLiteral("ZM_VER"), QString::fromLatin1(zmVersionText));
        ctx->setContextProperty(QStringLiteral("HouseFont"), &houseFont);
        ctx->setContextProperty(QStringLiteral("ZM_THEME_FONT"), g_themeFontFamily);

        engine->addImageProvider(QStringLiteral("nodesnap"), new NodeSnapProvider);
        engine->addImageProvider(QStringLiteral("thumb"), new ThumbProvider);
        engine->addImageProvider(QStringLiteral("wave"), new WaveProvider);
        engine->addImageProvider(QStringLiteral("actionpage"), new ActionPreviewProvider);

        const GpuInventory inventory = gpuProbe.get();
        const QStringList findings = gpuFindings(inventory);
        setGpuReport(gpuReportJson(inventory, findings));
        logGpuSummary(inventory, findings);

        std::thread(warmNdiFinder).detach();
        // Live inputs: a still of a live input is the newest picture of its pooled source.
        setLiveStillSource([](const QByteArray &url, QByteArray *rgba, int *w, int *h) {
            return grabStill(QString::fromUtf8(url), *rgba, *w, *h, 1500);
        });
        logBootMilestone(bootTimer, "engine ready");

        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/ZMApp/Main.qml")));
        logBootMilestone(bootTimer, "QML loaded (Main.qml + Component.onCompleted)");
        if (!crashFilterStillArmed()) {
            rearmCrashFilter();
            qWarning("[crash] the exception filter was replaced during startup - re-armed");
        }

        QObject *root = engine->rootObjects().isEmpty() ? nullptr : engine->rootObjects().first();
        if (!root) {
            destroySplash();
            exitCode = -1;
        } else if (args.contains("--aitooltest")) {
            destroySplash();
            exitCode = runNotBuilt("--aitooltest");
        } else if (const qsizetype i = args.indexOf("--loadbench"); i >= 0) {
            destroySplash();
            if (i + 1 < args.size()) {
                exitCode = runNotBuilt("--loadbench");
            } else {
                qInfo("[loadbench] RED: --loadbench needs a path to a .zomo file");
                exitCode = 1;
            }
        } else {
            if (auto *window = qobject_cast<QQuickWindow *>(root)) {
                window->winId();
                setMainWindowHandle(window);
                setMainWindowCloaked(true);
            }
            SingleInstance::listen(root);
            QTimer::singleShot(10000, [] { revealFallback(); });
            if (qEnvironmentVariableIsSet("ZOMO_FXLEAK_PROBE")) {
                const QString probe = qEnvironmentVariable("ZOMO_FXLEAK_PROBE");
                QTimer::singleShot(15000, root, [root, probe] {
                    QMetaObject::invokeMethod(root, "fxLeakProbeStart",
                                              Q_ARG(QVariant, QVariant(probe)));
                });
            }
            QObject::connect(app.get(), &QCoreApplication::aboutToQuit, hushAudioOnQuit);
            quitOnTerminationSignals();

            exitCode = QCoreApplication::exec();

            qInfo("[shutdown] exec() returned %d - tearing down the QML engine and the engines "
                  "behind it",
                  exitCode);
            appendShutdownTrace("exec() returned - tearing down");
            std::thread([] { teardownWatchdog(); }).detach();
        }
        // A run stopped before the main window was revealed still shows the splash: it goes
        // while the application and its screens exist (a window hidden after them crashes).
        destroySplash();
        splashCtl.reset();
        engine.reset();
    }
    // Titles are painted with the application's fonts: the title worker stops before they go.
    TitleRenderJobs::instance().drain();
    app.reset();
    return exitCode;
}
