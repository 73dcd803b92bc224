#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "diagnostics/goldensourcecard.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "engine/compositorengine.h"
#include "engine/deckfxrecord.h"
#include "engine/decklayerblock.h"
#include "text/housefonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstdlib>
#include <functional>

// The regression net of the compositor: fixed scenes rendered offline, one hash per frame,
// recorded once and compared on every later run, after four twin checks that catch a setting
// with no effect or the wrong one.

namespace
{

struct GoldenLayer {
    DeckSlot slot;
    QString source;
    QVariantMap fx;
};

struct GoldenScene {
    QString name;
    QList<GoldenLayer> layers;
};

QTextStream *g_report = nullptr;

void goldenLog(const QString &line)
{
    qInfo("[golden] %s", qUtf8Printable(line));
    if (g_report) {
        *g_report << line << '\n';
        g_report->flush();
    }
}

GoldenLayer makeGoldenLayer(const QString &source)
{
    const QList<double> neutral = defaultPackedLayers();
    GoldenLayer l;
    l.slot = DeckSlot::fromNumbers(neutral.constData());
    l.slot.px = 1920.0 / 2;
    l.slot.py = 1080.0 / 2;
    l.source = source;
    return l;
}

QVariantMap op(int t, double a1, double a2 = 0, double a3 = 0, const QList<double> &cols = {},
               bool withArgs = true)
{
    QVariantMap m{{"t", t}, {"a1", a1}};
    if (withArgs) {
        m["a2"] = a2;
        m["a3"] = a3;
    }
    if (!cols.isEmpty()) {
        QVariantList list;
        for (double c : cols)
            list.append(c);
        m["cols"] = list;
    }
    return m;
}

QVariantMap fxops(const QVariantList &ops)
{
    return {{"fxops", ops}};
}

// One layer of a card with the listed changes.
GoldenLayer card(const QString &path, const std::function<void(DeckSlot &)> &set,
                 const QVariantMap &fx = {})
{
    GoldenLayer l = makeGoldenLayer(path);
    set(l.slot);
    l.fx = fx;
    return l;
}

void big(DeckSlot &s)
{
    s.sx = s.sy = 150;
}

void bigAtOrigin(DeckSlot &s)
{
    s.px = s.py = 0;
    s.sx = s.sy = 150;
}

QList<GoldenScene> goldenScenes(const QString &c0, const QString &c1, const QString &media)
{
    const QList<double> cropCols{0, 0, 0, 0, 0.25, 0.1, 0.15, 0.05};
    auto second = [&](double px, double py, double scale) {
        return card(c1, [=](DeckSlot &s) {
            s.px = px;
            s.py = py;
            s.sx = s.sy = scale;
        });
    };
    QList<GoldenScene> scenes;
    scenes.append({"S1-baseline", {card(c0, big)}});
    scenes.append({"S2-transform",
                   {card(c0,
                         [](DeckSlot &s) {
                             s.px = 640;
                             s.sx = s.sy = 60;
                             s.op = 60;
                             s.rot = 30;
                         }),
                    card(c1, [](DeckSlot &s) {
                        s.px = 1280;
                        s.sx = s.sy = 40;
                        s.op = 80;
                        s.rot = -15;
                        s.ax = 50;
                        s.ay = 100;
                    })}});
    scenes.append({"S3-blends",
                   {card(c0, big),
                    card(c1,
                         [](DeckSlot &s) {
                             s.px = 700;
                             s.sx = s.sy = 70;
                             s.op = 70;
                             s.blend = 1;
                         }),
                    card(c1,
                         [](DeckSlot &s) {
                             s.px = 1100;
                             s.sx = s.sy = 70;
                             s.op = 70;
                             s.blend = 2;
                         }),
                    card(c0, [](DeckSlot &s) {
                        s.py = 800;
                        s.sx = s.sy = 50;
                        s.op = 70;
                        s.blend = 3;
                    })}});
    scenes.append({"S4-crop-feather", {card(c0, [](DeckSlot &s) {
                       big(s);
                       s.crop[0] = 0.1;
                       s.crop[1] = 0.2;
                       s.crop[2] = 0.1;
                       s.crop[3] = 0.05;
                       for (double &f : s.feather)
                           f = 0.05;
                   })}});
    scenes.append({"S5-fx",
                   {card(
                        c0,
                        [](DeckSlot &s) {
                            s.px = 640;
                            s.sx = s.sy = 60;
                        },
                        fxops({op(100, 6, 0, 0, {}, false)})),
                    card(
                        c0,
                        [](DeckSlot &s) {
                            s.px = 1280;
                            s.sx = s.sy = 60;
                        },
                        fxops({op(17, 1, 0, 0, {0.1, 0, 0.2, 0.9, 0.5, 0.1, 1, 0.95, 0.8})}))}});
    const QVariantMap title{{"str", "ZOMO GOLDEN"},
                            {"font", houseUiFamily()},
                            {"size", 96},
                            {"color", "#ffcc33"},
                            {"align", "Center"},
                            {"x", 50},
                            {"y", 50},
                            {"op", 100}};
    scenes.append({"S6-text", {card(c0, big, {{"texts", QVariantList{title}}})}});
    scenes.append(
        {"S8-kaleido",
         {card(c0, big, fxops({op(20, 5, 1, 0)})), card(
                                                       c1,
                                                       [](DeckSlot &s) {
                                                           s.px = 1280;
                                                           s.sx = s.sy = 80;
                                                       },
                                                       fxops({op(20, 8, 1, 0.7853981634)}))}});
    scenes.append({"S7-adjustment",
                   {card(c0, big), card(
                                       QString(), [](DeckSlot &s) { s.adj = true; },
                                       fxops({op(100, 8, 0, 0, {}, false)}))}});
    if (!media.isEmpty())
        scenes.append({"V1-video",
                       {card(media,
                             [](DeckSlot &s) {
                                 s.px = 640;
                                 s.sx = s.sy = 50;
                                 s.sourceIn = 1;
                             }),
                        card(media, [](DeckSlot &s) {
                            s.px = 1280;
                            s.sx = s.sy = 50;
                            s.op = 75;
                            s.sourceIn = 3;
                        })}});
    scenes.append({"S9-crop-geom", {card(c0, [](DeckSlot &s) {
                       big(s);
                       s.crop[0] = 0.25;
                       s.crop[1] = 0.1;
                       s.crop[2] = 0.15;
                       s.crop[3] = 0.05;
                   })}});
    scenes.append({"S9-crop-pass", {card(c0, big, fxops({op(31, 0, 0, 0, cropCols)}))}});
    scenes.append(
        {"S9-crop-angle",
         {card(c0, big, fxops({op(31, 0, 0, 0, {30, 0, 0, 0, 0.25, 0.1, 0.15, 0.05})}))}});
    scenes.append({"S9-crop-rot-geom", {card(c0, [](DeckSlot &s) {
                       big(s);
                       s.rot = 30;
                       s.crop[0] = 0.25;
                       s.crop[1] = 0.1;
                       s.crop[2] = 0.15;
                       s.crop[3] = 0.05;
                   })}});
    auto rotated = [](DeckSlot &s) {
        big(s);
        s.rot = 30;
    };
    scenes.append({"S9-crop-rot-media", {card(c0, rotated, fxops({op(31, 0, 0, 0, cropCols)}))}});
    scenes.append({"S9-crop-rot-canvas", {card(c0, rotated, fxops({op(31, 1, 0, 0, cropCols)}))}});
    const QVariantMap fire = fxops({op(19, 1, 0.5, 1, {0.1, 0.2, 1, 0, 1})});
    scenes.append({"S12-fire", {card(c0, big, fire)}});
    scenes.append({"S12-fire-dup", {card(c0, big, fire)}});
    scenes.append(
        {"S12-fire-low", {card(c0, big, fxops({op(19, 1, 0.5, 1, {0.1, 0.2, 1, 0, 0.125})}))}});
    scenes.append(
        {"S10-zoomblur", {card(c0, big, fxops({op(16, 0.25, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0})}))}});
    scenes.append({"S10-zoomblur-low",
                   {card(c0, big, fxops({op(16, 0.25, 0, 0, {0.25, 0, 0, 0, 0, 0, 0, 0})}))}});
    scenes.append({"S13-strobe",
                   {card(
                        c0,
                        [](DeckSlot &s) {
                            s.px = 640;
                            s.sx = s.sy = 80;
                        },
                        fxops({op(49, 0.5, 4, 0, {1, 0.2, 0.1, 0})})),
                    card(
                        c1,
                        [](DeckSlot &s) {
                            s.px = 1280;
                            s.sx = s.sy = 80;
                        },
                        fxops({op(49, 0.6, 0, 1, {1, 1, 1, 0})}))}});
    scenes.append(
        {"S14-randzoom", {card(c0, big, fxops({op(50, 0.5, 0.25, 0, {0.3, 0.6, 0, 0})}))}});
    if (!media.isEmpty())
        scenes.append({"V2-randtime",
                       {card(
                           media,
                           [](DeckSlot &s) {
                               s.px = 640;
                               s.sx = s.sy = 50;
                           },
                           fxops({op(51, 2, 7, 0)}))}});
    scenes.append({"S15-mirror",
                   {card(c0, bigAtOrigin, fxops({op(52, 0, 0.5235987756, 0, {0.5, 0.5, 0, 0})}))}});
    scenes.append(
        {"S15-mirror-quad", {card(c0, bigAtOrigin, fxops({op(52, 1, 0, 1, {0.5, 0.5, 0, 0})}))}});
    scenes.append(
        {"S16-tile",
         {card(c0, bigAtOrigin, fxops({op(53, 0.5, 0.5, 0.5, {0.5, 0.5, 0.8, 1, 1, 0, 1, 0})}))}});
    scenes.append({"S17-mask",
                   {card(
                        c0,
                        [](DeckSlot &s) {
                            s.px = 500;
                            s.py = 300;
                            s.sx = s.sy = 60;
                            s.rot = 20;
                        },
                        fxops({op(54, 1, 0, 1, {0.5, 0.5, 0.6, 0.4, 40, 0})})),
                    card(
                        c1,
                        [](DeckSlot &s) {
                            s.px = 1200;
                            s.py = 500;
                            s.sx = s.sy = 50;
                        },
                        fxops({op(54, 0.5, 1, 0, {0.5, 0.5, 0.5, 0.5, 0, 10})}))}});
    const QVariantMap wave = op(14, 0.03, 12, 1);
    scenes.append({"S18-trails", {card(c0, bigAtOrigin, fxops({wave, op(55, 0.8, 1, 0)}))}});
    scenes.append({"S19-trackmatte",
                   {card(c0, bigAtOrigin, fxops({op(56, 2, 1, 0)})), second(400, 200, 80)}});
    scenes.append(
        {"S30-fx-fade",
         {card(c0, big), card(
                             c1,
                             [](DeckSlot &s) {
                                 big(s);
                                 s.op = 0;
                             },
                             fxops({op(47, 0, 0, 1, {1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0})}))}});
    scenes.append(
        {"S16b-tile-mirror-v",
         {card(c0, bigAtOrigin, fxops({op(53, 0.5, 0.5, 0, {0.5, 0.5, 1, 1, 0, 0, 1, 0})}))}});
    scenes.append(
        {"S20-echo", {card(c0, bigAtOrigin, fxops({wave, op(58, -0.04, 2, 0, {0.5, 1})}))}});
    scenes.append(
        {"S21-setmatte", {card(c0, bigAtOrigin, fxops({op(59, 4, 22, 1)})), second(400, 200, 80)}});
    scenes.append({"S22-posttime", {card(c0, bigAtOrigin, fxops({wave, op(60, 1, 0, 0)}))}});
    scenes.append({"S23-blinds",
                   {card(c0, bigAtOrigin, fxops({op(61, 0.4, 0.5235987755982988, 120, {20})}))}});
    scenes.append({"S24-turbulent",
                   {card(c0, bigAtOrigin, fxops({op(62, 40, 160, 0, {3, 0, 0.5, 0.5, 0, 0})}))}});
    scenes.append(
        {"S25-dispmap",
         {card(c0, bigAtOrigin, fxops({op(63, 148, 16, 1, {60, 0})})), second(400, 200, 80)}});
    scenes.append({"S26-timedisp",
                   {card(c0, bigAtOrigin, fxops({op(14, 0.03, 12, 10), op(64, 0.04, 16, 1, {25})})),
                    second(400, 200, 80)}});
    return scenes;
}

QString hex(quint64 v)
{
    return QString::number(v, 16);
}

// The four twin checks; the first failure's line, or empty when all pass.
QString twinChecks(const QStringList &tags, const BakeJob &job)
{
    auto hashOf = [&](const char *tag, quint64 *out) {
        const qsizetype i = tags.indexOf(QLatin1String(tag));
        if (i < 0 || size_t(i) >= job.frameHashes.size())
            return false;
        *out = job.frameHashes[size_t(i)];
        return true;
    };
    quint64 geom = 0, pass = 0, angled = 0;
    if (!hashOf("S9-crop-geom#0", &geom) || !hashOf("S9-crop-pass#0", &pass) ||
        !hashOf("S9-crop-angle#0", &angled))
        return QStringLiteral("FAIL crop: the twin scenes are missing - the check would prove "
                              "nothing");
    goldenLog(QStringLiteral("crop: geometry=%1 pass=%2 angled=%3")
                  .arg(hex(geom), hex(pass), hex(angled)));
    if (pass != geom)
        return QStringLiteral("FAIL crop: the card in the stack MOVES the cut (geometry != pass)");
    if (pass == angled)
        return QStringLiteral("FAIL crop: an angle on a side changes nothing");

    quint64 full = 0, low = 0;
    if (!hashOf("S10-zoomblur#0", &full) || !hashOf("S10-zoomblur-low#0", &low))
        return QStringLiteral("FAIL zoom blur: the twin scenes are missing - the check would prove "
                              "nothing");
    goldenLog(QStringLiteral("zoom blur: full=%1 low=%2").arg(hex(full), hex(low)));
    if (full == low)
        return QStringLiteral("FAIL zoom blur: the quality knob changes nothing - the pass is not "
                              "running");

    quint64 fire = 0, dup = 0, fireLow = 0;
    if (!hashOf("S12-fire#0", &fire) || !hashOf("S12-fire-dup#0", &dup) ||
        !hashOf("S12-fire-low#0", &fireLow))
        return QStringLiteral("FAIL fire: the twin scenes are missing - the check would prove "
                              "nothing");
    goldenLog(QStringLiteral("fire quality: full=%1 dup=%2 low=%3")
                  .arg(hex(fire), hex(dup), hex(fireLow)));
    if (dup != fire)
        return QStringLiteral("FAIL fire: two identical cards render differently - the effect "
                              "reads a constant-buffer slot nobody wrote");
    if (fireLow == fire)
        return QStringLiteral("FAIL fire: the Quality knob changes nothing - the engine does not "
                              "hand it to the shader");

    quint64 rotGeom = 0, rotMedia = 0, rotCanvas = 0;
    const int geomFrame = int(tags.indexOf(QStringLiteral("S9-crop-rot-geom#0")));
    const int mediaFrame = int(tags.indexOf(QStringLiteral("S9-crop-rot-media#0")));
    const auto geomPixels = job.capturedFrames.find(geomFrame);
    const auto mediaPixels = job.capturedFrames.find(mediaFrame);
    if (!hashOf("S9-crop-rot-geom#0", &rotGeom) || !hashOf("S9-crop-rot-media#0", &rotMedia) ||
        !hashOf("S9-crop-rot-canvas#0", &rotCanvas) || geomPixels == job.capturedFrames.end() ||
        mediaPixels == job.capturedFrames.end())
        return QStringLiteral("FAIL crop rotated: the twin scenes (or their pixels) are missing - "
                              "the check would prove nothing");
    const qint64 pixels = qint64(job.w) * job.h;
    qint64 differing = pixels;
    const QByteArray &a = geomPixels->second;
    const QByteArray &b = mediaPixels->second;
    if (a.size() == pixels * 4 && b.size() == pixels * 4) {
        differing = 0;
        const auto *pa = reinterpret_cast<const uchar *>(a.constData());
        const auto *pb = reinterpret_cast<const uchar *>(b.constData());
        for (qint64 p = 0; p < pixels; ++p) {
            for (int k = 0; k < 4; ++k) {
                if (std::abs(int(pa[p * 4 + k]) - int(pb[p * 4 + k])) > 8) {
                    ++differing;
                    break;
                }
            }
        }
    }
    const double share = double(differing) * 100.0 / double(pixels);
    goldenLog(QStringLiteral("crop rotated: media-vs-geometry differ in %1 px (%2%) · media=%3 "
                             "canvas=%4")
                  .arg(differing)
                  .arg(share, 0, 'f', 3)
                  .arg(hex(rotMedia), hex(rotCanvas)));
    if (share > 1.0)
        return QStringLiteral("FAIL crop rotated: MEDIA cut does not follow the layer - the pass "
                              "rotates around a different pivot than the layer itself");
    if (rotMedia == rotCanvas)
        return QStringLiteral("FAIL crop rotated: MEDIA and CANVAS give the same frame - the "
                              "switch changes nothing on a rotated layer");
    return {};
}

// Title frames equal to the same card without the title: the title was not drawn.
QSet<int> undrawnTitleFrames(const QStringList &tags, const BakeJob &job)
{
    QSet<int> waiting;
    for (int k = 0; k < 2; ++k) {
        const qsizetype text = tags.indexOf(QStringLiteral("S6-text#%1").arg(k));
        const qsizetype plain = tags.indexOf(QStringLiteral("S1-baseline#%1").arg(k));
        if (text >= 0 && plain >= 0 && size_t(text) < job.frameHashes.size() &&
            job.frameHashes[size_t(text)] == job.frameHashes[size_t(plain)])
            waiting.insert(int(text));
    }
    return waiting;
}

QString mediaArgument(const QStringList &args, const QString &option)
{
    const qsizetype at = args.indexOf(option);
    for (qsizetype i = at + 1; at >= 0 && i < args.size(); ++i) {
        if (!args[i].startsWith(QLatin1String("--")))
            return args[i];
    }
    return {};
}

} // namespace

static int runGoldenFrames(const QStringList &args)
{
    const bool record = args.contains(QStringLiteral("--golden-write"));
    const bool dump = record || args.contains(QStringLiteral("--dump"));
    const QString media =
        mediaArgument(args, record ? QStringLiteral("--golden-write") : QStringLiteral("--golden"));
    if (!media.isEmpty() && !QFileInfo::exists(media)) {
        qInfo("[golden] RED: media missing: %s", qUtf8Printable(media));
        return 1;
    }
    const QString programDir = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    const QString logDir = programDir + QStringLiteral("/LOG");
    const QString goldenPath = QDir(programDir + QStringLiteral("/..")).absolutePath() +
                               QStringLiteral("/golden-frames.txt");
    QDir().mkpath(logDir);
    QFile reportFile(logDir + QStringLiteral("/golden-report.txt"));
    QTextStream report;
    if (reportFile.open(QIODevice::WriteOnly | QIODevice::Text)) {
        report.setDevice(&reportFile);
        g_report = &report;
    }
    struct Detach {
        ~Detach() { g_report = nullptr; }
    } detach;

    const QString card0 = GoldenSourceCard::writeGoldenSourcePng(logDir, 0);
    const QString card1 = GoldenSourceCard::writeGoldenSourcePng(logDir, 1);
    const QList<GoldenScene> scenes = goldenScenes(card0, card1, media);

    BakeJob job;
    job.w = 1920;
    job.h = 1080;
    job.fps = 25.0;
    job.verifyOnly = true;
    const QString pngDir = logDir + QStringLiteral("/golden");
    if (dump) {
        QDir().mkpath(pngDir);
        job.dumpDir = pngDir;
    }
    QStringList tags;
    {
        QMutexLocker lock(&job.queueMutex);
        for (const GoldenScene &scene : scenes) {
            for (int k = 0; k < 2; ++k) {
                BakeFrame frame;
                QList<DeckFxEntry> entries;
                for (const GoldenLayer &layer : scene.layers) {
                    DeckSlot slot = layer.slot;
                    if (!layer.fx.isEmpty()) {
                        slot.fxIndex = int(entries.size());
                        entries.append(CompositorEngine::deckFxEntryFromMap(layer.fx));
                    }
                    slot.appendTo(frame.packed);
                    frame.srcs.append(layer.source.toUtf8());
                }
                frame.fx = DeckFxRecord::fromEntries(entries);
                job.queue.push_back(frame);
                tags.append(QStringLiteral("%1#%2").arg(scene.name).arg(k));
            }
        }
    }
    job.totalFrames = int(tags.size());
    job.framesPushed.store(job.totalFrames);
    for (const char *kept : {"S9-crop-rot-geom#0", "S9-crop-rot-media#0"})
        job.captureFrames.insert(int(tags.indexOf(QLatin1String(kept))));
    goldenLog(QStringLiteral("ZOMO GOLDEN-FRAME — deterministic composite (%1 scenes · %2 frames "
                             "· media %3)")
                  .arg(scenes.size())
                  .arg(tags.size())
                  .arg(media.isEmpty() ? QStringLiteral("-") : media));
    bakeRenderLoop(job);
    if (!job.ok.load() || job.frameHashes.size() != size_t(tags.size())) {
        goldenLog(QStringLiteral("RED: render failed (%1; hashes %2/%3)")
                      .arg(job.errorText())
                      .arg(job.frameHashes.size())
                      .arg(tags.size()));
        return 1;
    }
    const QString twinFailure = twinChecks(tags, job);
    if (!twinFailure.isEmpty()) {
        goldenLog(twinFailure);
        return 1;
    }
    const QSet<int> undrawn = undrawnTitleFrames(tags, job);
    if (!undrawn.isEmpty()) {
        QList<int> inOrder(undrawn.begin(), undrawn.end());
        std::sort(inOrder.begin(), inOrder.end());
        for (int f : inOrder)
            goldenLog(QStringLiteral("FAIL %1: the title is not drawn - the frame equals the "
                                     "card without it")
                          .arg(tags[f]));
        return 1;
    }

    if (record) {
        QFile golden(goldenPath);
        if (!golden.open(QIODevice::WriteOnly | QIODevice::Text)) {
            goldenLog(QStringLiteral("RED: cannot write %1").arg(goldenPath));
            return 1;
        }
        QTextStream out(&golden);
        out << "# ZOMO golden frames v1 · "
            << "1920"
            << "x"
            << "1080"
            << " · fps 25 · media " << (media.isEmpty() ? QStringLiteral("-") : media) << '\n';
        int written = 0;
        for (int i = 0; i < tags.size(); ++i) {
            out << tags[i] << ' ' << hex(job.frameHashes[size_t(i)]) << '\n';
            ++written;
        }
        out.flush();
        golden.close();
        goldenLog(QStringLiteral("WROTE %1 golden hashes -> %2").arg(written).arg(goldenPath));
        goldenLog(QStringLiteral("reference PNGs -> %1").arg(pngDir));
        return 0;
    }

    QFile golden(goldenPath);
    if (!golden.open(QIODevice::ReadOnly | QIODevice::Text)) {
        goldenLog(
            QStringLiteral("RED: no goldens (%1). Run --golden-write first.").arg(goldenPath));
        return 1;
    }
    QHash<QString, QString> goldens;
    while (!golden.atEnd()) {
        const QString line = QString::fromUtf8(golden.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() == 2)
            goldens.insert(parts[0], parts[1]);
    }
    int failed = 0, missing = 0, checked = 0;
    for (int i = 0; i < tags.size(); ++i) {
        ++checked;
        const QString now = hex(job.frameHashes[size_t(i)]);
        const QString want = goldens.value(tags[i]);
        if (want.isEmpty()) {
            goldenLog(QStringLiteral("MISS %1 (no golden — rerun --golden-write?)").arg(tags[i]));
            ++missing;
        } else if (now != want) {
            goldenLog(QStringLiteral("FAIL %1: %2 != golden %3").arg(tags[i], now, want));
            ++failed;
        }
    }
    goldenLog(QStringLiteral("checked %1 frames: %2 fail · %3 missing")
                  .arg(checked)
                  .arg(failed)
                  .arg(missing));
    const bool red = failed > 0 || missing > 0;
    goldenLog(red ? QStringLiteral("VERDICT: RED") : QStringLiteral("VERDICT: GREEN"));
    return red ? 1 : 0;
}

ZM_GOLDEN_TEST(runGoldenFrames);
