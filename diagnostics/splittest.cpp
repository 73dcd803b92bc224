#include "bake/hapconverter.h"
#include "bake/showmediascanner.h"
#include "bake/splitfolders.h"
#include "bake/splitplanner.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "media/thumbnails.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <functional>
#include <optional>

namespace
{

const char mainMap[] = R"({"comp":{"w":640,"h":360,"fps":25},
 "displays":[{"name":"OUT 1"},{"name":"OUT 2"},{"name":"STAGE MGR","contentSrc":"action"}],
 "screenGroups":[{"gid":"G1","name":"WALL","members":["a","b"]}],
 "slices":[
  {"name":"LEFT","sid":"a","disp":0,"sx":0,"sy":0,"sw":160,"sh":360},
  {"name":"MID","sid":"b","disp":0,"sx":160,"sy":0,"sw":203,"sh":360},
  {"name":"RIGHT","sid":"c","disp":1,"sx":363,"sy":0,"sw":277,"sh":360},
  {"name":"OFF","sid":"d","disp":1,"sx":0,"sy":0,"sw":64,"sh":64,"en":false},
  {"name":"EDGE","sid":"e","disp":1,"sx":600,"sy":300,"sw":100,"sh":100},
  {"name":"TILT","sid":"f","disp":1,"sx":400,"sy":100,"sw":100,"sh":100,"inRot":45},
  {"name":"Q/TURN","sid":"g","disp":1,"sx":0,"sy":0,"sw":100,"sh":200,"inRot":90},
  {"name":"ACT","sid":"h","disp":2,"sx":0,"sy":0,"sw":640,"sh":360},
  {"name":"LEFT","sid":"i","disp":1,"sx":0,"sy":200,"sw":64,"sh":64},
  {"name":"POLY","sid":"p","disp":1,"sx":100,"sy":0,"sw":200,"sh":200,"polyOn":true,"polyN":3,
   "polyIn":"[0.25,0.25,0.75,0.25,0.5,0.75]"}]})";

const char twoScreenMap[] = R"({"comp":{"w":640,"h":360},"displays":[{"name":"OUT 1"}],"slices":[
  {"name":"LEFT","sid":"a","disp":0,"sx":0,"sy":0,"sw":160,"sh":360},
  {"name":"RIGHT","sid":"c","disp":0,"sx":363,"sy":0,"sw":277,"sh":360}]})";

const char ticksMap[] = R"({"comp":{"w":7728,"h":3328},"displays":[{"name":"OUT 1"}],"slices":[
  {"name":"CENTR_LEFT","sid":"a","disp":0,"sx":0,"sy":640,"sw":3864,"sh":2016},
  {"name":"CENTR_RIGHT","sid":"b","disp":0,"sx":3864,"sy":640,"sw":3864,"sh":2016},
  {"name":"CENTR_DOWN","sid":"c","disp":0,"sx":2016,"sy":2656,"sw":3696,"sh":672},
  {"name":"LB_LEFT","sid":"d","disp":0,"sx":2457,"sy":0,"sw":1408,"sh":640},
  {"name":"LB_LEFT_min","sid":"e","disp":0,"sx":1817,"sy":0,"sw":640,"sh":640}],
 "screenGroups":[{"gid":"G1","name":"MAIN","members":["a","c","b"]},{"gid":"G2","name":"LB","members":["d","e"]}]})";

const char fitMap[] = R"({"comp":{"w":1280,"h":360},"displays":[{"name":"OUT 1"}],"slices":[
  {"name":"ALL","sid":"a","disp":0,"sx":0,"sy":0,"sw":1280,"sh":360}]})";

const char h264Map[] = R"({"comp":{"w":4400,"h":360},"displays":[{"name":"OUT 1"}],"slices":[
  {"name":"BIG","sid":"a","disp":0,"sx":0,"sy":0,"sw":4400,"sh":360},
  {"name":"SMALL","sid":"b","disp":0,"sx":0,"sy":0,"sw":640,"sh":360}]})";

QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

std::optional<SplitPiece> findSplitPiece(const SplitPlan &plan, const QString &file)
{
    for (const SplitPiece &piece : plan.pieces) {
        if (piece.file == file)
            return piece;
    }
    return std::nullopt;
}

bool pieceRectIs(const std::optional<SplitPiece> &p, int x, int y, int w, int h, int cropW,
                 int cropH)
{
    return p && p->x == x && p->y == y && p->w == w && p->h == h && p->cropW == cropW &&
           p->cropH == cropH;
}

bool pieceMappingIs(const std::optional<SplitPiece> &p, int x, int y, int cropW, int cropH,
                    int scaleW, int scaleH, int padX, int padY, int w, int h)
{
    return p && p->x == x && p->y == y && p->cropW == cropW && p->cropH == cropH &&
           p->scaleW == scaleW && p->scaleH == scaleH && p->padX == padX && p->padY == padY &&
           p->w == w && p->h == h;
}

bool planNotesContain(const SplitPlan &plan, const QString &text)
{
    for (const QString &note : plan.notes) {
        if (note.contains(text))
            return true;
    }
    return false;
}

void logSplitPieces(const char *label, const SplitPlan &plan)
{
    QStringList parts;
    for (const SplitPiece &p : plan.pieces) {
        parts << QStringLiteral("%1 crop %2,%3 %4x%5 -> %6x%7 at %8,%9 in %10x%11")
                     .arg(p.name)
                     .arg(p.x)
                     .arg(p.y)
                     .arg(p.cropW)
                     .arg(p.cropH)
                     .arg(p.scaleW)
                     .arg(p.scaleH)
                     .arg(p.padX)
                     .arg(p.padY)
                     .arg(p.w)
                     .arg(p.h);
    }
    qInfo("[splittest]   %s: %s", label, qUtf8Printable(parts.join(QStringLiteral(" | "))));
}

bool pixelNearColor(const QColor &pixel, const QColor &colour)
{
    return std::abs(pixel.red() - colour.red()) < 45 &&
           std::abs(pixel.green() - colour.green()) < 45 &&
           std::abs(pixel.blue() - colour.blue()) < 45;
}

int greyOf(const QColor &c)
{
    return (c.red() * 11 + c.green() * 16 + c.blue() * 5) / 32;
}

void touchTestFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
}

QStringList filesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QColor pixelOf(const QImage &image, int x, int y)
{
    return image.isNull() || x >= image.width() || y >= image.height() ? QColor(0, 0, 0)
                                                                       : image.pixelColor(x, y);
}

struct FinishedRecord {
    int count = 0;
    bool ok = false;
    QString outPath;
};

// Runs the event loop (the converter's processes report through it) until `done` holds or
// the limit has passed.
void waitForSplit(const std::function<bool()> &done, int limitMs = 119999)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > limitMs)
            loop.quit();
    });
    check.start(20);
    if (!done())
        loop.exec();
}

void writeToneWav(const QString &path)
{
    constexpr int samples = 96000;
    QByteArray data;
    data.reserve(samples * 4);
    for (int i = 0; i < samples; ++i) {
        const qint16 v = qint16(std::trunc(std::sin(i * 6283.1853 / 48000) * 8000));
        for (int channel = 0; channel < 2; ++channel) {
            data.append(char(v & 0xff));
            data.append(char((v >> 8) & 0xff));
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const auto little = [](quint32 v, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
        return out;
    };
    const auto u32 = [&little](quint32 v) { return little(v, 4); };
    const auto u16 = [&little](quint16 v) { return little(v, 2); };
    file.write("RIFF" + u32(quint32(data.size()) + 36) + "WAVEfmt " + u32(16) + u16(1) + u16(2) +
               u32(48000) + u32(192000) + u16(4) + u16(16) + "data" + u32(quint32(data.size())) +
               data);
}

QJsonObject splitLayer(const QString &src, int px, int py, const QString &extraKey = QString(),
                       const QJsonValue &extra = QJsonValue())
{
    QJsonObject layer{{"src", src},   {"px", px},    {"py", py},      {"sx", 100},
                      {"sy", 100},    {"rot", 0},    {"anchorX", 0},  {"anchorY", 0},
                      {"cropL", 0},   {"cropT", 0},  {"cropR", 0},    {"cropB", 0},
                      {"keys", ""},   {"fx", ""},    {"fxOn", true},  {"cpOn", false},
                      {"adj", false}, {"clips", ""}, {"audioSrc", ""}};
    if (!extraKey.isEmpty())
        layer[extraKey] = extra;
    return layer;
}

QString layerListAsJsonString(const QJsonArray &layers)
{
    return QString::fromUtf8(QJsonDocument(layers).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonValue &v)
{
    return QString::fromUtf8(
        QJsonDocument(v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
            .toJson(QJsonDocument::Compact));
}

void plannerCases(const ClaimPrinter &claim)
{
    const QJsonObject main = parsed(mainMap);
    claim(!main.isEmpty(), QStringLiteral("setup: the test map parses"));

    const SplitPlan a = planSplit(main, 0, 640, 360, QStringLiteral("CUE"), 0, {});
    QStringList slices;
    for (const SplitPiece &p : a.pieces)
        slices << QStringLiteral("%1 %2,%3 %4x%5 (%6x%7)")
                      .arg(p.file)
                      .arg(p.x)
                      .arg(p.y)
                      .arg(p.w)
                      .arg(p.h)
                      .arg(p.cropW)
                      .arg(p.cropH);
    qInfo("[splittest]   slices: %s", qUtf8Printable(slices.join(QStringLiteral(" | "))));
    for (const QString &note : a.notes)
        qInfo("[splittest]   note: %s", qUtf8Printable(note));
    const auto pa = [&a](const char *file) { return findSplitPiece(a, QLatin1String(file)); };
    claim(a.error.isEmpty() && a.pieces.size() == 9,
          QStringLiteral("by slice: 9 pieces (only the ACTION slice left out)"));
    claim(pieceRectIs(pa("CUE_OFF"), 0, 0, 64, 64, 64, 64),
          QStringLiteral("a switched-off slice still gets its piece - en is a live switch, the "
                         "operator turns it back on"));
    claim(pieceRectIs(pa("CUE_LEFT"), 0, 0, 160, 360, 160, 360),
          QStringLiteral("a slice already a multiple of 4 is cut exactly"));
    claim(pieceRectIs(pa("CUE_MID"), 160, 0, 204, 360, 204, 360),
          QStringLiteral("203 px wide becomes 204 - with real pixels of the frame, not black"));
    claim(pa("CUE_MID") && pa("CUE_MID")->sliceW == 203 && pa("CUE_RIGHT") &&
              pa("CUE_RIGHT")->sliceW == 277,
          QStringLiteral(
              "the plan still knows the true width (203, 277) - ZOMO crops the layer to it"));
    claim(pieceRectIs(pa("CUE_RIGHT"), 363, 0, 280, 360, 277, 360),
          QStringLiteral(
              "at the right edge of the frame 277 px is padded to 280 (the frame has no more)"));
    claim(pieceRectIs(pa("CUE_EDGE"), 600, 300, 40, 60, 40, 60) &&
              planNotesContain(a, QStringLiteral("EDGE goes past the edge")),
          QStringLiteral("a slice past the frame is cut to the frame, and the operator is told"));
    claim(pieceRectIs(pa("CUE_TILT"), 379, 79, 144, 144, 144, 144) &&
              planNotesContain(a, QStringLiteral("TILT is turned by 45")),
          QStringLiteral("a slice turned by 45 degrees gives the box around it, with a note"));
    claim(pieceRectIs(pa("CUE_Q_TURN"), 0, 0, 100, 200, 100, 200) &&
              !planNotesContain(a, QStringLiteral("TURN is turned")),
          QStringLiteral(
              "a quarter turn reads the same rectangle (no note); / in the name becomes _"));
    claim(pieceRectIs(pa("CUE_POLY"), 150, 50, 100, 100, 100, 100) &&
              planNotesContain(a, QStringLiteral("POLY is a polygon")),
          QStringLiteral("a polygon gives the box around its points, with a note"));
    claim(pieceRectIs(pa("CUE_LEFT_2"), 0, 200, 64, 64, 64, 64),
          QStringLiteral("two slices with one name get two files (_2), not one over the other"));
    claim(!planNotesContain(a, QStringLiteral("OFF ")) &&
              planNotesContain(a, QStringLiteral("ACT shows the ACTION page")),
          QStringLiteral("the operator is told the ACTION slice was skipped, and nothing about the "
                         "switched-off one"));

    const SplitPlan b = planSplit(main, 1, 640, 360, QStringLiteral("CUE"), 0, {});
    claim(b.pieces.size() == 1 &&
              pieceRectIs(findSplitPiece(b, QStringLiteral("CUE_WALL")), 0, 0, 364, 360, 364, 360),
          QStringLiteral("by screen: the group LEFT+MID is one piece around both"));
    const SplitPlan c = planSplit(main, 2, 640, 360, QStringLiteral("CUE"), 0, {});
    claim(
        c.pieces.size() == 2 &&
            pieceRectIs(findSplitPiece(c, QStringLiteral("CUE_OUT 1")), 0, 0, 364, 360, 364, 360) &&
            findSplitPiece(c, QStringLiteral("CUE_OUT 2")) &&
            !findSplitPiece(c, QStringLiteral("CUE_STAGE MGR")),
        QStringLiteral("by output: OUT 1 and OUT 2, the ACTION output left out"));
    const SplitPlan d = planSplit(main, 0, 1280, 720, QStringLiteral("CUE"), 0, {});
    claim(
        pieceRectIs(findSplitPiece(d, QStringLiteral("CUE_LEFT")), 0, 0, 160, 360, 320, 720) &&
            pieceRectIs(findSplitPiece(d, QStringLiteral("CUE_MID")), 320, 0, 204, 360, 408, 720) &&
            planNotesContain(d, QStringLiteral("the size of its screen")),
        QStringLiteral("a 1280x720 video on a 640x360 setup: each piece is the size of its screen "
                       "(taken from twice as "
                       "many video pixels), and the operator is told"));

    const QJsonObject two = parsed(twoScreenMap);
    SplitPlan e[4];
    for (int fit = 0; fit < 4; ++fit)
        e[fit] = planSplit(two, 0, 320, 320, QStringLiteral("F"), fit, {});
    const SplitPlan e4 = planSplit(two, 0, 640, 360, QStringLiteral("F"), 0, {});
    logSplitPieces("fit", e[0]);
    logSplitPieces("fill", e[1]);
    logSplitPieces("stretch", e[2]);
    logSplitPieces("1:1", e[3]);
    claim(pieceMappingIs(findSplitPiece(e[0], QStringLiteral("F_LEFT")), 0, 0, 18, 320, 20, 360,
                         140, 0, 160, 360) &&
              pieceMappingIs(findSplitPiece(e[0], QStringLiteral("F_RIGHT")), 198, 0, 122, 320, 137,
                             360, 0, 0, 280, 360) &&
              planNotesContain(e[0], QStringLiteral("Fit: the whole video")),
          QStringLiteral("Fit (the default): the whole video sits in the middle - LEFT gets its "
                         "last 20 px, the rest of "
                         "each piece is black"));
    claim(pieceMappingIs(findSplitPiece(e[1], QStringLiteral("F_LEFT")), 0, 70, 80, 180, 160, 360,
                         0, 0, 160, 360),
          QStringLiteral("Fill: the video covers the screens - top and bottom of it are cut"));
    claim(pieceMappingIs(findSplitPiece(e[2], QStringLiteral("F_LEFT")), 0, 0, 80, 320, 160, 360, 0,
                         0, 160, 360),
          QStringLiteral(
              "Stretch: the whole video height goes into the screen height (proportions change)"));
    claim(
        pieceMappingIs(findSplitPiece(e[3], QStringLiteral("F_LEFT")), 0, 0, 160, 320, 160, 320, 0,
                       0, 160, 360) &&
            !findSplitPiece(e[3], QStringLiteral("F_RIGHT")) &&
            planNotesContain(e[3], QStringLiteral("RIGHT falls outside the video")),
        QStringLiteral(
            "1:1: no scaling from the corner - RIGHT is past the video and skipped, with a note"));
    claim(pieceMappingIs(findSplitPiece(e4, QStringLiteral("F_RIGHT")), 363, 0, 277, 360, 277, 360,
                         0, 0, 280, 360),
          QStringLiteral("the same size as the setup: nothing is scaled or moved (Split for nodes "
                         "in ZOMO stays as it was)"));

    const QJsonObject ticks = parsed(ticksMap);
    const SplitPlan n1 =
        planSplit(ticks, 1, 4096, 1425, QStringLiteral("N"), 0, {QStringLiteral("LB")});
    const std::optional<SplitPiece> mainPiece = findSplitPiece(n1, QStringLiteral("N_MAIN"));
    const std::optional<SplitPiece> lb = findSplitPiece(n1, QStringLiteral("N_LB"));
    const SplitPiece m = mainPiece.value_or(
        SplitPiece{{}, {}, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, false});
    qInfo("[splittest]   ticks: MAIN crop %d,%d %dx%d -> %dx%d at %d,%d in %dx%d \u00b7 LB %s "
          "\u00b7 target %dx%d",
          m.x, m.y, m.cropW, m.cropH, m.scaleW, m.scaleH, m.padX, m.padY, m.w, m.h,
          !lb        ? "missing"
          : lb->skip ? "unticked"
                     : "TICKED",
          n1.tgtW, n1.tgtH);
    claim(mainPiece && m.x == 0 && m.y == 0 && m.cropW == 4096 && m.cropH == 1425 && m.padY == 0 &&
              m.scaleH == 2688 && m.w == 7728 && m.h == 2688 && n1.tgtW == 7728 && n1.tgtH == 2688,
          QStringLiteral("a video made for the main screen, lightboxes unticked: it goes on the "
                         "ticked screens and the "
                         "main piece takes all of it"));
    claim(lb && lb->skip,
          QStringLiteral(
              "an unticked piece stays in the list (to tick it back), marked as unticked"));
    const SplitPlan n2 = planSplit(ticks, 0, 4096, 1425, QStringLiteral("N"), 0,
                                   {QStringLiteral("LB_LEFT"), QStringLiteral("LB_LEFT_min")});
    const std::optional<SplitPiece> centreLeft = findSplitPiece(n2, QStringLiteral("N_CENTR_LEFT"));
    const std::optional<SplitPiece> centreDown = findSplitPiece(n2, QStringLiteral("N_CENTR_DOWN"));
    claim(centreLeft && centreLeft->x == 0 && centreLeft->y == 0 && centreLeft->padY == 0 &&
              centreLeft->w == 3864 && centreDown && centreDown->y + centreDown->cropH == 1425,
          QStringLiteral("the same with screens: CENTR_LEFT starts at the video's top-left corner, "
                         "CENTR_DOWN ends at "
                         "its bottom edge"));
    const SplitPlan n3 =
        planSplit(ticks, 1, 7728, 3328, QStringLiteral("N"), 0, {QStringLiteral("LB")});
    const std::optional<SplitPiece> whole = findSplitPiece(n3, QStringLiteral("N_MAIN"));
    claim(whole && whole->x == 0 && whole->y == 640 && whole->cropW == 7728 &&
              whole->cropH == 2688 && whole->scaleH == 2688 && whole->padY == 0,
          QStringLiteral("a panorama of the whole setup: unticking only chooses the files - the "
                         "main piece is still cut "
                         "from its place"));

    QJsonObject noComp = main;
    noComp.remove(QStringLiteral("comp"));
    const SplitPlan g = planSplit(noComp, 0, 1280, 720, QString(), 0, {});
    claim(pieceRectIs(findSplitPiece(g, QStringLiteral("MID")), 160, 0, 204, 360, 204, 360) &&
              !planNotesContain(g, QStringLiteral("scaled")),
          QStringLiteral("a map without the composition size: the video is the composition (no "
                         "prefix = the name alone)"));
    QJsonObject noGroups = main;
    noGroups.remove(QStringLiteral("screenGroups"));
    const SplitPlan h = planSplit(noGroups, 1, 640, 360, QStringLiteral("CUE"), 0, {});
    claim(h.pieces.isEmpty() && h.error.contains(QStringLiteral("Create group")),
          QStringLiteral("by screen with no groups: refused with words on how to make one"));
}

void namesNodesAndPurges(const ClaimPrinter &claim)
{
    claim(
        cleanPieceName(QStringLiteral("CON")) == QLatin1String("_CON") &&
            cleanPieceName(QStringLiteral(" a<b>:c. ")) == QLatin1String("a_b__c") &&
            cleanPieceName(QStringLiteral("...")) == QLatin1String("piece"),
        QStringLiteral(
            "file names: reserved Windows names, forbidden signs and trailing dots are made safe"));

    const QJsonArray c1{
        splitLayer("media/p_A1.mov", 0, 0),
        splitLayer("media/p_B1.mov", 320, 0),
        splitLayer("media/p_A2.mov", 0, 360),
        splitLayer("media/p_M.mov", 320, 360),
        splitLayer("media/moving.mov", 320, 360, "keys",
                   compact(QJsonObject{{"px", QJsonObject{{"on", true}, {"k", QJsonArray{}}}}})),
        splitLayer("media/fx.mov", 320, 360, "fx",
                   compact(QJsonArray{QJsonObject{{"type", "blur"}}})),
        splitLayer("media/matrix.mov", 320, 360),
        splitLayer("media/odd.mov", 320, 360),
        splitLayer("", 320, 360, "audioSrc", "media/sound.wav"),
        splitLayer("media/multi.mov", 320, 360, "clips",
                   compact(QJsonArray{QJsonObject{{"src", "media/clipX.mov"}}})),
        splitLayer("media/twice.mov", 320, 0),
    };
    const QJsonArray c2{splitLayer("media/twice.mov", 0, 0),
                        splitLayer("media/C1_DRAFT.mov", 0, 0, "split", "draft")};
    const auto slice = [](const char *name, const char *sid, int disp, int x, int y) {
        return QJsonObject{{"name", name}, {"sid", sid}, {"disp", disp}, {"sx", x},
                           {"sy", y},      {"sw", 320},  {"sh", 360}};
    };
    QJsonObject a2 = slice("A2", "a2", 0, 0, 360);
    a2["en"] = false;
    const QJsonObject showObject{
        {"comp", QJsonObject{{"w", 640}, {"h", 720}}},
        {"displays", QJsonArray{QJsonObject{{"name", "OUT A"}, {"nodeOwner", "NODE_A"}},
                                QJsonObject{{"name", "OUT B"}, {"nodeOwner", "NODE_B"}},
                                QJsonObject{{"name", "OUT M"}, {"nodeOwner", ""}}}},
        {"slices", QJsonArray{slice("A1", "a1", 0, 0, 0), a2, slice("B1", "b1", 1, 320, 0),
                              slice("M1", "m1", 2, 320, 360)}},
        {"media", QJsonArray{QJsonObject{{"n", "p_M.mov"}, {"path", "media/p_M.mov"}}}},
        {"matrixSrcs", QJsonArray{QJsonObject{{"src", "media/matrix.mov"}}}},
        {"layerCues",
         QJsonArray{QJsonObject{{"name", "C1"}, {"snap", layerListAsJsonString(c1)}},
                    QJsonObject{{"name", "C2"}, {"snap", layerListAsJsonString(c2)}}}}};
    const QJsonObject show = QJsonDocument::fromJson(QJsonDocument(showObject).toJson()).object();
    claim(show.value(QLatin1String("layerCues")).toArray().size() == 2,
          QStringLiteral("setup: the test show with two nodes parses"));
    const MediaSizeOf sizeOf = [](const QString &path) {
        return path.endsWith(QLatin1String("odd.mov")) ? QSize() : QSize(320, 360);
    };
    const QStringList nodeA = zmNodeSkipSrcs(show, QStringLiteral("NODE_A"), sizeOf);
    const QStringList nodeB = zmNodeSkipSrcs(show, QStringLiteral("NODE_B"), sizeOf);
    qInfo("[splittest]   node media: NODE_A does not need [%s], NODE_B does not need [%s]",
          qUtf8Printable(nodeA.join(QLatin1Char(','))),
          qUtf8Printable(nodeB.join(QLatin1Char(','))));
    claim(nodeA == QStringList{"media/C1_DRAFT.mov", "media/p_B1.mov", "media/p_M.mov"},
          QStringLiteral("NODE_A does not get B's piece, the master's piece and the draft (it "
                         "covers A, but nodes never "
                         "decode it) - and nothing else"));
    claim(nodeB == QStringList{"media/C1_DRAFT.mov", "media/p_A1.mov", "media/p_A2.mov",
                               "media/p_M.mov"},
          QStringLiteral("NODE_B does not get A's pieces - including the one on A's switched-off "
                         "slice (en is a live "
                         "switch on A, not B's business)"));
    claim(!nodeA.contains(QStringLiteral("media/p_A2.mov")),
          QStringLiteral(
              "A keeps the piece of its switched-off slice: the operator turns it back on"));
    claim(!nodeA.contains(QStringLiteral("media/twice.mov")) &&
              !nodeB.contains(QStringLiteral("media/twice.mov")),
          QStringLiteral("a file used in two cues - once on A, once on B - goes to both"));
    bool sent = true;
    for (const char *path : {"media/moving.mov", "media/fx.mov", "media/matrix.mov",
                             "media/odd.mov", "media/sound.wav", "media/clipX.mov"})
        sent = sent && !nodeA.contains(QLatin1String(path));
    claim(sent,
          QStringLiteral(
              "the negative half: keyframes, effects, a MATRIX source, an unknown size, sound and "
              "multi-clip layers are always sent"));
    claim(showNodeOwners(show) == QStringList{"NODE_A", "NODE_B"} &&
              zmNodeSkipSrcs(show, QStringLiteral("NOBODY"), sizeOf).isEmpty(),
          QStringLiteral("the node names come from the outputs; a machine with no outputs in the "
                         "show skips nothing"));

    QTemporaryDir purgeDir;
    const QDir t(purgeDir.path());
    for (const char *name :
         {"media/CUE_split/CUE_LEFT.mov", "media/CUE_split/CUE_RIGHT.mov",
          "media/CUE_split/CUE.wav", "media/CUE_split/notes.txt", "media/CUE_split/sub/CUE_X.mov",
          "media/original.mov", "media/CUE_render/a.mov"})
        touchTestFile(t.filePath(QLatin1String(name)));
    const int removed = purgeSplitVersion(t.filePath("media/CUE_split"),
                                          {t.filePath("media/CUE_split/CUE_RIGHT.mov")});
    claim(removed == 2 && !QFileInfo::exists(t.filePath("media/CUE_split/CUE_LEFT.mov")) &&
              !QFileInfo::exists(t.filePath("media/CUE_split/CUE.wav")) &&
              QFileInfo::exists(t.filePath("media/CUE_split/CUE_RIGHT.mov")) &&
              QFileInfo::exists(t.filePath("media/CUE_split/notes.txt")) &&
              QFileInfo::exists(t.filePath("media/CUE_split/sub/CUE_X.mov")) &&
              QFileInfo::exists(t.filePath("media/original.mov")),
          QStringLiteral("an old split version: only its own unused .mov/.wav go; a file a cue "
                         "still uses, other files, "
                         "subfolders and the ORIGINAL stay"));
    bool untouched = purgeSplitVersion(t.filePath("media/CUE_render"), {}) == 0 &&
                     QFileInfo::exists(t.filePath("media/CUE_render/a.mov"));
    untouched = untouched && purgeSplitVersion(t.filePath("media"), {}) == 0 &&
                QFileInfo::exists(t.filePath("media/CUE_render/a.mov")) &&
                QFileInfo::exists(t.filePath("media/original.mov"));
    claim(untouched,
          QStringLiteral(
              "a folder that is not a split folder (media itself, CUE_render) is never touched"));
    touchTestFile(t.filePath("media/CUE_split_2/CUE_A.mov"));
    claim(purgeSplitVersion(t.filePath("media/CUE_split_2"), {}) == 1 &&
              !QFileInfo::exists(t.filePath("media/CUE_split_2")),
          QStringLiteral("a split folder left empty goes too (_split_2)"));
}

} // namespace

int zmRunSplitTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("splittest"), failures);
    plannerCases(claim);
    namesNodesAndPurges(claim);

    const QString ffmpeg = ffmpegProgramPath();
    if (ffmpeg.isEmpty()) {
        qInfo("[splittest] FAIL: %s", ffmpegMissingSentence);
        return 1;
    }

    QTemporaryDir work;
    const QDir d(work.path());
    claim(freeSplitFolder(work.path(), QStringLiteral("pano")) == d.filePath("pano"),
          QStringLiteral("a free folder name is the source's name"));
    d.mkpath(QStringLiteral("pano"));
    claim(freeSplitFolder(work.path(), QStringLiteral("pano")) == d.filePath("pano_2"),
          QStringLiteral("a folder that is already there is not reused - pano_2"));

    const QString frames = d.filePath(QStringLiteral("frames"));
    QDir().mkpath(frames);
    for (int n = 0; n < 50; ++n) {
        QImage image(640, 360, QImage::Format_RGBA8888);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.fillRect(0, 0, 160, 360, QColor(220, 30, 30, 255));
        painter.fillRect(160, 0, 203, 360, QColor(30, 200, 40, 255));
        painter.fillRect(363, 0, 277, 360, QColor(30, 50, 220, 255));
        painter.fillRect(363, 0, 2, 360, Qt::white);
        painter.fillRect((n * 9) % 600, 170, 20, 20, Qt::white);
        painter.end();
        image.save(
            QDir(frames).filePath(QStringLiteral("f%1.png").arg(n + 1, 4, 10, QLatin1Char('0'))));
    }
    const QString tone = d.filePath(QStringLiteral("tone.wav"));
    writeToneWav(tone);
    const QString source = d.filePath(QStringLiteral("pano.mov"));
    // libx264 stands in for Windows' H.264 encoder here.
    const ProgramRun made =
        runProgram(ffmpeg,
                   {"-hide_banner", "-loglevel", "error", "-framerate", "25", "-i",
                    frames + "/f%04d.png", "-i", tone, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    "-c:a", "pcm_s16le", "-shortest", "-y", source},
                   120000);
    if (made.exitCode != 0)
        qInfo("[splittest]   ffmpeg (source): %s", qUtf8Printable(made.errorText));

    HapConverter converter;
    QHash<QString, FinishedRecord> record;
    QObject::connect(&converter, &HapConverter::finished,
                     [&](const QString &src, const QString &out, bool ok) {
                         FinishedRecord &r = record[src];
                         ++r.count;
                         r.ok = ok;
                         r.outPath = out;
                     });
    claim(QFileInfo(source).size() > 0,
          QStringLiteral("setup: the source panorama with sound was made"));

    const QVariantMap planMap = converter.splitPlanJson(QString::fromUtf8(mainMap), 0, 640, 360,
                                                        QStringLiteral("pano"), 0, {});
    QVariantList p;
    for (const QVariant &piece : planMap.value(QStringLiteral("pieces")).toList()) {
        const QString file = piece.toMap().value(QStringLiteral("file")).toString();
        if (file == QLatin1String("pano_LEFT") || file == QLatin1String("pano_MID") ||
            file == QLatin1String("pano_RIGHT"))
            p << piece;
    }
    claim(p.size() == 3, QStringLiteral("setup: splitPlanJson (the QML door) gives the same plan"));

    const QString o = converter.splitFreeDir(work.path(), QStringLiteral("pano"));
    QElapsedTimer onePass;
    onePass.start();
    converter.splitTo(source, QStringLiteral("hap"), 2.0, p, o,
                      QDir(o).filePath(QStringLiteral("pano.wav")));
    waitForSplit([&] { return record.value(source).count > 0; });
    const qint64 onePassMs = onePass.elapsed();
    qInfo("[splittest]   split: ok=%d in %lld ms, why='%s', files: %s",
          int(record.value(source).ok), qlonglong(onePassMs),
          qUtf8Printable(converter.lastError(source)),
          qUtf8Printable(filesOf(o).join(QLatin1Char(','))));
    claim(record.value(source).ok && record.value(source).outPath == o,
          QStringLiteral("one pass split the panorama (finished says the folder)"));
    claim(filesOf(o) == QStringList{"pano.wav", "pano_LEFT.mov", "pano_MID.mov", "pano_RIGHT.mov"},
          QStringLiteral(
              "the folder holds exactly the three pieces and the WAV - no temporary files"));

    struct Expected {
        const char *file;
        int w, h;
        QColor colour;
    };
    for (const Expected &e : {Expected{"pano_LEFT.mov", 160, 360, QColor(220, 30, 30)},
                              Expected{"pano_MID.mov", 204, 360, QColor(30, 200, 40)},
                              Expected{"pano_RIGHT.mov", 280, 360, QColor(30, 50, 220)}}) {
        const QImage image =
            Thumbnails::decodeFrameImage(QDir(o).filePath(QLatin1String(e.file)), 1.0);
        const QColor probe = pixelOf(image, image.width() / 4, 40);
        qInfo("[splittest]   %s: %dx%d, pixel (%d,%d,%d)", e.file, image.width(), image.height(),
              probe.red(), probe.green(), probe.blue());
        claim(image.width() == e.w && image.height() == e.h,
              QStringLiteral("%1 is %2x%3").arg(QLatin1String(e.file)).arg(e.w).arg(e.h));
        claim(pixelNearColor(probe, e.colour),
              QStringLiteral("%1 carries its own colour (the right part of the panorama)")
                  .arg(QLatin1String(e.file)));
        if (image.isNull())
            continue;
        if (QLatin1String(e.file) == QLatin1String("pano_MID.mov")) {
            claim(pixelNearColor(pixelOf(image, 1, 40), e.colour) &&
                      pixelNearColor(pixelOf(image, 201, 40), e.colour),
                  QStringLiteral("MID starts exactly at x=160: its first and its last own columns "
                                 "are green, not red"));
        }
        if (QLatin1String(e.file) == QLatin1String("pano_RIGHT.mov")) {
            const int grey0 = greyOf(pixelOf(image, 0, 40));
            const int grey2 = greyOf(pixelOf(image, 2, 40));
            qInfo("[splittest]   RIGHT columns 0/2: gray %d / %d", grey0, grey2);
            claim(grey0 > 170 && grey2 < 120,
                  QStringLiteral("RIGHT starts exactly at the odd x=363: column 0 is the white "
                                 "mark, column 2 is already "
                                 "blue (crop exact=1)"));
            const QColor pad = pixelOf(image, 279, 40);
            claim(pad.red() < 20 && pad.green() < 20 && pad.blue() < 20 &&
                      pixelNearColor(pixelOf(image, 275, 40), e.colour),
                  QStringLiteral(
                      "the 3 px of pad past the frame are black, the last real column is blue"));
        }
    }
    const qint64 wavBytes = QFileInfo(QDir(o).filePath(QStringLiteral("pano.wav"))).size();
    claim(wavBytes >= 364801 && wavBytes <= 407295,
          QStringLiteral("the WAV holds the 2 s of sound (%1 bytes)").arg(wavBytes));

    record.clear();
    QVariantMap wrong = p.value(0).toMap();
    wrong[QStringLiteral("w")] = 162;
    const QString bad = d.filePath(QStringLiteral("bad"));
    converter.splitTo(source, QStringLiteral("hap"), 2.0, {wrong}, bad, QString());
    waitForSplit([&] { return record.value(source).count > 0; }, 2999);
    qInfo("[splittest]   wrong piece: finished=%d ok=%d why='%s'", record.value(source).count,
          int(record.value(source).ok), qUtf8Printable(converter.lastError(source)));
    claim(record.value(source).count == 1 && !record.value(source).ok &&
              converter.lastError(source).contains(QStringLiteral("wrong size")),
          QStringLiteral("a piece of a wrong size is refused with words"));
    claim(filesOf(bad).isEmpty(), QStringLiteral("and nothing is written"));

    qint64 threePassesMs = 0;
    for (int i = 0; i < 3; ++i) {
        record.clear();
        QElapsedTimer pass;
        pass.start();
        converter.splitTo(source, QStringLiteral("hap"), 2.0, {p.value(i)},
                          d.filePath(QStringLiteral("sep%1").arg(i)), QString());
        waitForSplit([&] { return record.value(source).count > 0; });
        threePassesMs += pass.elapsed();
    }
    qInfo("[splittest]   time: one pass for 3 pieces %lld ms, three passes %lld ms (2 s of "
          "640x360; for the record, not "
          "a judge)",
          qlonglong(onePassMs), qlonglong(threePassesMs));

    const auto splitAndWait = [&](const std::function<void()> &call) {
        const int before = record.value(source).count;
        call();
        waitForSplit([&] { return record.value(source).count > before; });
    };
    const QVariantMap fitPlan = converter.splitPlanJson(QString::fromUtf8(fitMap), 0, 640, 360,
                                                        QStringLiteral("fit"), 0, {});
    splitAndWait([&] {
        converter.splitTo(source, QStringLiteral("hap"), 2.0,
                          fitPlan.value(QStringLiteral("pieces")).toList(),
                          d.filePath(QStringLiteral("fitdir")), QString());
    });
    const QImage fitImage =
        Thumbnails::decodeFrameImage(d.filePath(QStringLiteral("fitdir/fit_ALL.mov")), 1.0);
    const QColor x100 = pixelOf(fitImage, 100, 40), x400 = pixelOf(fitImage, 400, 40),
                 x1200 = pixelOf(fitImage, 1200, 40);
    qInfo("[splittest]   Fit render: ok=%d %dx%d, x100 (%d,%d,%d) x400 (%d,%d,%d) x1200 (%d,%d,%d) "
          "why='%s'",
          int(record.value(source).ok), fitImage.width(), fitImage.height(), x100.red(),
          x100.green(), x100.blue(), x400.red(), x400.green(), x400.blue(), x1200.red(),
          x1200.green(), x1200.blue(), qUtf8Printable(converter.lastError(source)));
    claim(record.value(source).ok && fitImage.width() == 1280 && fitImage.height() == 360,
          QStringLiteral("Fit: the piece is the size of its screen (1280x360)"));
    const auto black = [](const QColor &c) {
        return c.red() <= 19 && c.green() <= 19 && c.blue() <= 19;
    };
    claim(
        black(x100) && black(x1200) && pixelNearColor(x400, QColor(220, 30, 30)),
        QStringLiteral(
            "Fit: the video sits in the middle (red LEFT stripe at x 400), both sides are black"));

    const QVariantMap h264Plan = converter.splitPlanJson(QString::fromUtf8(h264Map), 0, 640, 360,
                                                         QStringLiteral("h"), 2, {});
    const QString h264Dir = d.filePath(QStringLiteral("h264dir"));
    splitAndWait([&] {
        converter.splitTo(source, QStringLiteral("h264"), 2.0,
                          h264Plan.value(QStringLiteral("pieces")).toList(), h264Dir, QString());
    });
    const QString big = probeVideoInfo(ffmpeg, QDir(h264Dir).filePath(QStringLiteral("h_BIG.mp4")));
    const QString small =
        probeVideoInfo(ffmpeg, QDir(h264Dir).filePath(QStringLiteral("h_SMALL.mp4")));
    qInfo("[splittest]   H.264 split: ok=%d BIG %s, SMALL %s, files %s, why='%s'",
          int(record.value(source).ok), qUtf8Printable(big), qUtf8Printable(small),
          qUtf8Printable(filesOf(h264Dir).join(QLatin1Char(','))),
          qUtf8Printable(converter.lastError(source)));
    claim(record.value(source).ok && small == QLatin1String("h264 640x360"),
          QStringLiteral("H.264 split: a piece up to 4096 px is a real .mp4 of its own size"));
    claim(
        big == QLatin1String("h264 4096x334"),
        QStringLiteral(
            "H.264 split: a 4400 px piece is scaled down to 4096 (proportions kept), not refused"));
    claim(filesOf(h264Dir).size() == 2,
          QStringLiteral("H.264 split: exactly the two .mp4 files, no temporary ones"));

    claim(converter.splitBaseName(QStringLiteral("F:/x/My Pano.v2.mp4")) ==
              cleanPieceName(QStringLiteral("My Pano.v2")),
          QStringLiteral("converter: the piece prefix is the source file's own name"));

    QString f1;
    splitAndWait([&] {
        f1 = converter.splitToFolder(source, QStringLiteral("hap"), 2.0, p, QString(), true);
    });
    const QStringList f1Files = filesOf(f1);
    qInfo("[splittest]   converter split: %s -> %s", qUtf8Printable(QFileInfo(f1).fileName()),
          qUtf8Printable(f1Files.join(QLatin1Char(','))));
    claim(record.value(source).ok && QFileInfo(f1).fileName() == QLatin1String("pano_3") &&
              QFileInfo(f1).absolutePath() == QFileInfo(source).absolutePath() &&
              f1Files == QStringList{"pano.wav", "pano_LEFT.mov", "pano_MID.mov", "pano_RIGHT.mov"},
          QStringLiteral("converter: pieces go to a NEW folder named after the source, next to it "
                         "(pano_3: earlier "
                         "folders are not overwritten), with its sound"));
    QString f2;
    const QString elsewhere = d.filePath(QStringLiteral("elsewhere"));
    splitAndWait([&] {
        f2 = converter.splitToFolder(source, QStringLiteral("hap"), 2.0, p, elsewhere, false);
    });
    const QStringList f2Files = filesOf(f2);
    claim(record.value(source).ok && f2 == QDir(elsewhere).filePath(QStringLiteral("pano")) &&
              f2Files.size() == 3 && !f2Files.contains(QStringLiteral("pano.wav")),
          QStringLiteral(
              "converter: into the chosen output folder, and with no sound track asked - no WAV"));

    qInfo("[selftest] SPLITTEST %s (%d failures)", verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunSplitTest);
