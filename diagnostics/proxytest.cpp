#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "bake/proxystore.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "engine/decklayerblock.h"
#include "engine/proxysubstitution.h"
#include "media/mediaprobe.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace
{

constexpr int probeW = 640;
constexpr int probeH = 360;

// Runs the event loop until `done` holds or `limitMs` have passed: the stores' conversions and
// plans report through it.
void waitFor(const std::function<bool()> &done, int limitMs)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool makeSourceClip(const QString &ffmpeg, const QString &folder, const QString &out)
{
    const QString frames = folder + QStringLiteral("/frames");
    QDir().mkpath(frames);
    QImage picture(1280, 720, QImage::Format_RGBA8888);
    picture.fill(QColor(12, 18, 28));
    {
        QPainter p(&picture);
        p.fillRect(400, 200, 480, 320, QColor(240, 200, 40));
    }
    for (int i = 1; i <= 10; ++i) {
        if (!picture.save(frames + QStringLiteral("/f%1.png").arg(i, 4, 10, QLatin1Char('0'))))
            return false;
    }
    QDir().mkpath(QFileInfo(out).absolutePath());
    const ProgramRun run = runProgram(
        ffmpeg, {"-hide_banner", "-loglevel", "error", "-framerate", "25", "-i",
                 frames + QStringLiteral("/f%04d.png"), "-c:v", "hap", "-format", "hap",
                 "-pix_fmt", "rgba", "-y", out});
    return run.finished && run.exitCode == 0 && QFileInfo(out).size() > 0;
}

// One 640x360 frame of the clip at half scale in the top-left corner, rendered into memory.
QByteArray probeFrame(const QString &src, bool useProxies)
{
    BakeFrame frame;
    QList<double> slot = defaultPackedLayers();
    slot[SlotPx] = 0;
    slot[SlotPy] = 0;
    slot[SlotAx] = 0;
    slot[SlotAy] = 0;
    slot[SlotSx] = 50;
    slot[SlotSy] = 50;
    slot[SlotFxIndex] = 0;
    frame.packed = slot;
    frame.srcs.append(src.toUtf8());
    DeckFxRecord fx;
    fx.pxOk = true;
    frame.fx.append(fx);

    BakeJob job;
    job.w = probeW;
    job.h = probeH;
    job.fps = 25;
    job.verifyOnly = true;
    {
        QMutexLocker lock(&job.queueMutex);
        job.queue.push_back(std::move(frame));
    }
    job.totalFrames = 1;
    job.framesPushed.store(1);
    job.captureFrames.insert(0);
    setBakeUsesProxies(useProxies);
    bakeRenderLoop(job);
    setBakeUsesProxies(false);
    if (!job.ok.load() || !job.capturedFrames.count(0))
        return {};
    return job.capturedFrames[0];
}

QRect yellowBox(const QByteArray &rgba)
{
    if (rgba.size() < probeW * probeH * 4)
        return {};
    int minX = probeW, minY = probeH, maxX = -1, maxY = -1;
    const auto *p = reinterpret_cast<const uchar *>(rgba.constData());
    for (int y = 0; y < probeH; ++y) {
        for (int x = 0; x < probeW; ++x) {
            const uchar *px = p + (y * probeW + x) * 4;
            if (px[0] > 150 && px[1] > 110 && px[2] < 110) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0)
        return {};
    return QRect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

bool near1(const QRect &a, int x, int y, int w, int h)
{
    return !a.isEmpty() && std::abs(a.x() - x) <= 1 && std::abs(a.y() - y) <= 1 &&
           std::abs(a.width() - w) <= 1 && std::abs(a.height() - h) <= 1;
}

QByteArray planShow()
{
    const auto layer = [](const char *src, int px) {
        return QJsonObject{{"src", src},   {"px", px},       {"py", 0},         {"sx", 100},
                           {"sy", 100},    {"rot", 0},       {"anchorX", 0},    {"anchorY", 0},
                           {"keys", "{}"}, {"fx", "[]"}};
    };
    const QJsonArray layers{layer("media/own.mov", 0), layer("media/node.mov", 1280)};
    QJsonObject show;
    show["comp"] = QJsonObject{{"w", 2560}, {"h", 720}};
    show["displays"] =
        QJsonArray{QJsonObject{{"nodeOwner", ""}}, QJsonObject{{"nodeOwner", "NODE-T"}}};
    show["slices"] = QJsonArray{
        QJsonObject{{"disp", 0}, {"en", true}, {"sx", 0}, {"sy", 0}, {"sw", 1280}, {"sh", 720}},
        QJsonObject{{"disp", 1}, {"en", true}, {"sx", 1280}, {"sy", 0}, {"sw", 1280}, {"sh", 720}}};
    show["layerCues"] = QJsonArray{QJsonObject{
        {"name", "PLAN"},
        {"snap", QString::fromUtf8(QJsonDocument(layers).toJson(QJsonDocument::Compact))}}};
    return QJsonDocument(show).toJson(QJsonDocument::Indented);
}

} // namespace

int zmRunProxyTest(const QStringList &args)
{
    Q_UNUSED(args);
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("proxytest"), failures);
    const auto sizeText = [](QSize s) {
        return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
    };

    const QSize s4k = proxySizeFor(3840, 2160, 720);
    claim(s4k == QSize(1280, 720),
          QStringLiteral("4K at 720 -> %1 (want 1280x720)").arg(sizeText(s4k)));
    const QSize tall = proxySizeFor(864, 1080, 720);
    claim(tall == QSize(576, 720),
          QStringLiteral("a tall LED piece 864x1080 at 720 -> %1 (want 576x720)").arg(sizeText(tall)));
    const QSize wide = proxySizeFor(1366, 768, 480);
    claim(wide.width() % 4 == 0 && wide.height() == 480 && std::abs(wide.width() - 854) <= 4,
          QStringLiteral("1366x768 at 480 -> %1: both sides a multiple of 4, no padding")
              .arg(sizeText(wide)));
    const QSize same = proxySizeFor(1920, 1080, 1080);
    claim(same.width() == 0 && same.height() == 0,
          QStringLiteral("a file not taller than the proxy height gets no proxy"));

    const QString ffmpeg = ffmpegProgramPath();
    if (ffmpeg.isEmpty()) {
        claim(false, QString::fromLatin1(ffmpegMissingSentence));
        return reportVerdict("[selftest] PROXYTEST %s (%d failed)", failures);
    }

    QTemporaryDir first;
    const QString dir1 = QDir::cleanPath(first.path());
    const QString clip = dir1 + QStringLiteral("/media/node_layer.mov");
    makeSourceClip(ffmpeg, dir1, clip);
    claim(QFileInfo(clip).size() > 0, QStringLiteral("SETUP: the 1280x720 source clip exists"));

    {
        ProxyStore store;
        store.setProjectDir(dir1);
        store.setHeight(480);
        store.setActive(true);
        claim(store.height() == 480,
              QStringLiteral("SETUP: the proxy height is 480 (one of the offered heights)"));

        bool done = false;
        bool ok = false;
        QString proxyPath;
        QObject::connect(&store, &ProxyStore::built, &store,
                         [&](const QString &, const QString &path, bool good) {
                             proxyPath = path;
                             ok = good;
                             done = true;
                         });
        store.buildNow(clip);
        waitFor([&] { return done; }, 90000);
        claim(done && ok && QFileInfo(proxyPath).isFile(),
              QStringLiteral("the proxy is built: %1").arg(proxyPath));
        claim(QDir::cleanPath(proxyPath).startsWith(dir1 + QStringLiteral("/PROXY/480/")),
              QStringLiteral("it lies in the project's PROXY/480 folder"));

        MediaProbe probe;
        const QString got = probe.probeSize(proxyPath);
        claim(got == QStringLiteral("852x480"),
              QStringLiteral("its frame is exactly 852x480 - no black padding (got %1)").arg(got));

        const QByteArray a = probeFrame(clip, false);
        const quint64 c0 = proxyOpenCount();
        const QByteArray b = probeFrame(clip, true);
        const quint64 c1 = proxyOpenCount();
        const QRect boxA = yellowBox(a);
        const QRect boxB = yellowBox(b);
        qInfo("[proxytest]   original: yellow at %d,%d %dx%d · proxy: %d,%d %dx%d · proxy opens %u",
              boxA.x(), boxA.y(), boxA.width(), boxA.height(), boxB.x(), boxB.y(), boxB.width(),
              boxB.height(), unsigned(c1 - c0));
        claim(near1(boxA, 200, 100, 240, 160),
              QStringLiteral("SETUP: from the original the yellow box is where Scale 50 % puts it "
                             "(200,100 240x160)"));
        claim(c1 > c0, QStringLiteral("the second picture really came from the proxy"));
        claim(near1(boxB, boxA.x(), boxA.y(), boxA.width(), boxA.height()),
              QStringLiteral("from the proxy the same layer covers the SAME place of the canvas - "
                             "Scale and Position mean the same as on the node"));

        setProxyRegionRects({QRectF(0, 0, 640, 360)});
        const quint64 s0 = proxyOpenCount();
        const QByteArray own = probeFrame(clip, true);
        const quint64 s1 = proxyOpenCount();
        setProxyRegionRects({});
        claim(s1 == s0 && !own.isEmpty(),
              QStringLiteral("a layer on the master's own slice plays the original, never the copy "
                             "(copy opens %1)")
                  .arg(s1 - s0));

        const QString changed = dir1 + QStringLiteral("/media/changed.mov");
        QFile::copy(clip, changed);
        const QString builtPath = store.proxyPathFor(clip);
        claim(!builtPath.isEmpty() &&
                  (builtPath == QDir::cleanPath(proxyPath) || builtPath == proxyPath),
              QStringLiteral("SETUP: the proxy path of the built file is the built one"));
        const QString p0 = store.proxyPathFor(changed);
        bool timeSet = false;
        {
            QFile f(changed);
            timeSet = f.open(QIODevice::ReadWrite) &&
                      f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(120),
                                    QFileDevice::FileModificationTime);
        }
        claim(timeSet && !p0.isEmpty(), QStringLiteral("SETUP: the original's time really changed"));
        claim(store.proxyPathFor(changed) != p0,
              QStringLiteral("a changed original gets a new proxy name - the old copy is never "
                             "shown for it"));
        store.setActive(false);
    }

    QTemporaryDir second;
    const QString dir2 = QDir::cleanPath(second.path());
    QDir().mkpath(dir2 + QStringLiteral("/media"));
    QFile::copy(clip, dir2 + QStringLiteral("/media/own.mov"));
    QFile::copy(clip, dir2 + QStringLiteral("/media/node.mov"));
    writeBytes(dir2 + QStringLiteral("/PLAN.zomo"), planShow());
    const QString proxyRoot = dir2 + QStringLiteral("/PROXY");
    QDir().mkpath(proxyRoot + QStringLiteral("/480"));
    QDir().mkpath(proxyRoot + QStringLiteral("/720"));
    for (const char *name : {"/480/old_0123456789.mov", "/720/x_abcdef0123.mov", "/480/notes.txt"})
        writeBytes(proxyRoot + QLatin1String(name), "x");
    {
        ProxyStore store;
        store.setProjectDir(dir2);
        store.setHeight(480);
        store.setActive(true);
        bool done = false;
        QString builtSrc;
        QObject::connect(&store, &ProxyStore::built, &store,
                         [&](const QString &src, const QString &, bool good) {
                             if (good)
                                 builtSrc = QDir::cleanPath(src);
                             done = true;
                         });
        store.planFromShow(dir2 + QStringLiteral("/PLAN.zomo"));
        waitFor([&] { return done; }, 90000);
        const QString own = dir2 + QStringLiteral("/media/own.mov");
        const QString node = dir2 + QStringLiteral("/media/node.mov");
        const bool ownCopy = QFileInfo(store.proxyPathFor(own)).isFile();
        qInfo("[proxytest]   plan: built %s · own-screen copy exists %d",
              qUtf8Printable(QFileInfo(builtSrc).fileName()), ownCopy ? 1 : 0);
        claim(done && builtSrc.compare(node, Qt::CaseInsensitive) == 0,
              QStringLiteral("the plan from the show alone (no GO) builds the copy of the layer "
                             "that goes only to the node"));
        claim(!ownCopy, QStringLiteral("the layer on the master's own screen gets no copy - it "
                                       "plays the original"));

        const bool old480 = QFile::exists(proxyRoot + QStringLiteral("/480/old_0123456789.mov"));
        const bool old720 = QFile::exists(proxyRoot + QStringLiteral("/720/x_abcdef0123.mov"));
        const bool notes = QFile::exists(proxyRoot + QStringLiteral("/480/notes.txt"));
        const bool needed = QFileInfo(store.proxyPathFor(node)).isFile();
        qInfo("[proxytest]   purge: old copy %d, other height %d, foreign file %d, needed copy %d",
              old480 ? 1 : 0, old720 ? 1 : 0, notes ? 1 : 0, needed ? 1 : 0);
        claim(!old480 && !old720,
              QStringLiteral("copies no layer uses any more are removed (an old one of this height "
                             "and one of another height)"));
        claim(notes && needed, QStringLiteral("a file that is not a ZOMO copy stays, and so does the "
                                              "copy a layer needs"));
        store.setActive(false);
    }
    return reportVerdict("[selftest] PROXYTEST %s (%d failed)", failures);
}

ZM_SELF_TEST(zmRunProxyTest);
