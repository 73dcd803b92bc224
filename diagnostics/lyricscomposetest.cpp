#include "diagnostics/lyriccomposefixtures.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "engine/compositorengine.h"
#include "services/rowmodel.h"
#include "text/titlechain.h"
#include "text/titleglyphstates.h"
#include "text/titleimage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <memory>

namespace
{

QString g6(double v)
{
    return QString::number(v, 'g', 6);
}

const QString W1 = QStringLiteral("[[\"Hello\",6.0,6.4,0.9],[\"world.\",6.5,7.0,0.9],[\"Next\",20."
                                  "0,20.5,0.9],[\"line\",20.6,21.0,0.9]]");
const QString W2 = QStringLiteral(
    "[[\"So\",6.0,6.3,1,0,\"a\"],[\"go\",6.4,6.6,1,0,\"a\"],[\"Further\",6.7,7.0,0.5,1,\"f\"]]");
const QString W3 = QStringLiteral(
    "[[\"So\",6.0,6.3,1,0,\"a\"],[\"go\",6.4,6.6,1,0,\"a\",{\"c\":\"#ff0000\",\"z\":200,"
    "\"b\":1}],[\"Further\",6.7,7.0,0.5,1,\"f\"]]");
const QString W4 = QStringLiteral(
    "[[\"Hello\",6.0,6.2,1,0,\"a\"],[\"a\",6.25,6.3,1,0,\"a\"],[\"big\",6.35,6.5,1,0,\"a\"],"
    "[\"world\",6.55,6.9,1,0,\"a\"]]");

QString lyricsFx(const QString &words)
{
    return QStringLiteral("[{\"type\":\"lyrics\",\"on\":true,\"params\":{\"source\":{\"v\":\"SRC\"}"
                          ",\"words\":{\"v\":%1},"
                          "\"size\":{\"v\":60},\"color\":{\"v\":\"#ffffff\"},\"align\":{\"v\":"
                          "\"Center\"},\"x\":{\"v\":50},"
                          "\"y\":{\"v\":80},\"opacity\":{\"v\":100},\"boxopacity\":{\"v\":80}}}]")
        .arg(jsonStringLiteral(words));
}

QVariantMap withFx(QVariantMap layer, const QString &fx)
{
    layer.insert(QStringLiteral("fx"), fx);
    return layer;
}

double ph(double fileTime)
{
    return (fileTime - 5.0) * 0.5 + 12.0;
}

QJsonArray jsonArray(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

// The ink box of pixels whose colour passes the test.
template <typename Test> QRect colourBox(const QImage &image, Test test)
{
    const QImage img = image.convertToFormat(QImage::Format_RGBA8888);
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y) {
        const uchar *p = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x, p += 4)
            if (test(p[0], p[1], p[2], p[3])) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

TextStyle parsed(const QVariantMap &map)
{
    TextStyle s;
    parseTextStyle(map, s);
    return s;
}

QRectF glyphUnion(const TitleAtlas &atlas, const QList<int> &glyphs)
{
    QRectF u;
    for (const int i : glyphs)
        if (i >= 0 && i < atlas.glyphs.size())
            u = u.isNull() ? atlas.glyphs.at(i).box : u.united(atlas.glyphs.at(i).box);
    return u;
}

QList<int> allGlyphs(const TitleAtlas &atlas)
{
    QList<int> all;
    for (int i = 0; i < atlas.glyphs.size(); ++i)
        all << i;
    return all;
}

bool shown(const TitleGlyph &g, const GlyphAnimState &s)
{
    return !g.blank && s.opacity > 0.0;
}

struct Run {
    CompositorEngine &engine;
    const ClaimPrinter &claim;
    QVariantMap txt;
    QVariantMap src;
    QString fxW1;

    QString airText(double at, int *count = nullptr)
    {
        return composedTitleText(engine, at, count);
    }
    QVariantMap titleAt(double at) { return composedTitleStyle(engine, at); }
    void load(const QVariantList &layers) { engine.setDeckLayers(0, layers); }
    QVariantMap textLayerWith(const QString &words)
    {
        QString fx = fxW1;
        fx.replace(jsonStringLiteral(W1), jsonStringLiteral(words));
        return withFx(txt, fx);
    }
};

void timingAndEdits(Run &run)
{
    const struct {
        double ph;
        const char *line;
        const char *note;
    } rows[] = {
        {9.9, "", "before the source clip starts"},
        {10.6, "Hello world.", "t = 6.2 s in the file (trimmed in at 5 s, SPEED 200 %)"},
        {10.75, "Hello world.", "t = 6.5 s, the second word"},
        {11.2, "Hello world.", "0.4 s after the last word - the line holds"},
        {11.5, "", "t = 8 s - silence between lines"},
        {17.6, "Next line", "t = 20.2 s - the next line"},
        {30.5, "", "after the source clip ends"},
    };
    for (const auto &r : rows) {
        int count = 0;
        const QString got = run.airText(r.ph, &count);
        const QString want = QLatin1String(r.line);
        run.claim(got == want && (count > 0) == !want.isEmpty(),
                  QStringLiteral("ON AIR ph %1 s: '%2' (%3) - got '%4', %5 title(s)")
                      .arg(g6(r.ph), want, QLatin1String(r.note), got)
                      .arg(count));
    }

    run.src.insert(QStringLiteral("start"), 12.0);
    run.load({run.txt, run.src});
    run.claim(run.airText(10.6).isEmpty() && run.airText(12.6) == QLatin1String("Hello world."),
              QStringLiteral("source clip moved +2 s: the line moves with the voice (10.6 empty, "
                             "12.6 'Hello world.')"));

    QVariantMap unlinked = run.src;
    unlinked.insert(QStringLiteral("audioLinked"), false);
    unlinked.insert(QStringLiteral("audioSrc"), QStringLiteral("voice.wav"));
    unlinked.insert(QStringLiteral("aStart"), 2.0);
    unlinked.insert(QStringLiteral("aLen"), 30.0);
    unlinked.insert(QStringLiteral("aSourceIn"), 0.0);
    run.load({run.txt, unlinked});
    run.claim(
        run.airText(8.2) == QLatin1String("Hello world.") &&
            run.airText(22.3) == QLatin1String("Next line"),
        QStringLiteral("unlinked audio of the source layer: its own window (aStart 2 s, speed 1)"));

    QString goneFx = run.fxW1;
    goneFx.replace(QStringLiteral("\"SRC\""), QStringLiteral("\"GONE\""));
    run.load({withFx(run.txt, goneFx), run.src});
    int count = -1;
    run.airText(12.6, &count);
    run.claim(count == 0,
              QStringLiteral("source layer deleted: no title at all (no empty backing box)"));
}

void previewAndRuns(Run &run, RowModel &model)
{
    QVariantMap schema = run.txt;
    schema.insert(QStringLiteral("audioLinked"), true);
    schema.insert(QStringLiteral("audioSrc"), QString());
    schema.insert(QStringLiteral("aStart"), 0.0);
    schema.insert(QStringLiteral("aLen"), 0.0);
    schema.insert(QStringLiteral("aSourceIn"), 0.0);
    model.setSchema(schema);
    model.append(run.txt);
    model.append(run.src);
    run.engine.setEditorModel(&model);
    run.engine.editorTouched();
    run.load({run.txt, run.src});
    QString diffs;
    for (const double at : {9.9, 12.6, 12.75, 13.5, 19.6, 33.0}) {
        const QVariantList recs = run.engine.buildClipTexts(run.fxW1, at, 0, 60);
        const QString preview = recs.isEmpty()
                                    ? QString()
                                    : recs.first().toMap().value(QStringLiteral("str")).toString();
        const QString air = run.airText(at);
        if (preview != air)
            diffs += QStringLiteral(" ph %1: preview '%2' / air '%3'").arg(g6(at), preview, air);
    }
    run.claim(diffs.isEmpty(),
              QStringLiteral("EDIT preview shows the same line as ON AIR at every point") + diffs);

    run.load({run.textLayerWith(W2), run.src});
    const QString a = run.airText(12.75);
    const QString b = run.airText(12.9);
    run.claim(
        a == QLatin1String("So go") && b == QLatin1String("Further"),
        QStringLiteral("operator's lines: '%1' at t 6.5 / '%2' at t 6.8 (want 'So go' / 'Further')")
            .arg(a, b));

    const QVariantMap w3Layer = run.textLayerWith(W3);
    run.load({w3Layer, run.src});
    const QVariantMap T = run.titleAt(12.75);
    const QVariantList runs = T.value(QStringLiteral("runs")).toList();
    const QVariantMap r0 = runs.value(0).toMap();
    run.claim(T.value(QStringLiteral("str")).toString() == QLatin1String("So go") &&
                  runs.size() == 1 && r0.value(QStringLiteral("from")).toInt() == 3 &&
                  r0.value(QStringLiteral("len")).toInt() == 2 &&
                  std::abs(r0.value(QStringLiteral("size")).toDouble() - 120) <= 1e-6 &&
                  r0.value(QStringLiteral("color")).toString() == QLatin1String("#ff0000") &&
                  r0.value(QStringLiteral("bold")).toInt() == 1,
              QStringLiteral("styled word: ON AIR title 'So go' has one run [3,5) size 120 red "
                             "bold - got %1 run(s), from %2 len "
                             "%3 size %4 %5")
                  .arg(runs.size())
                  .arg(r0.value(QStringLiteral("from")).toInt())
                  .arg(r0.value(QStringLiteral("len")).toInt())
                  .arg(g6(r0.value(QStringLiteral("size")).toDouble()),
                       r0.value(QStringLiteral("color")).toString()));
    run.claim(run.titleAt(12.9).value(QStringLiteral("runs")).toList().isEmpty(),
              QStringLiteral("the next line (no style) has no runs"));

    model.clear();
    model.append(w3Layer);
    model.append(run.src);
    run.engine.editorTouched();
    const QVariantList preview =
        run.engine.buildClipTexts(w3Layer.value(QStringLiteral("fx")).toString(), 12.75, 0, 60);
    run.claim(!preview.isEmpty() &&
                  preview.first().toMap().value(QStringLiteral("runs")).toList() == runs,
              QStringLiteral("EDIT preview carries the same runs as ON AIR"));
    run.engine.setEditorModel(nullptr);

    const TextStyle A = parsed({{QStringLiteral("str"), QStringLiteral("So go")},
                                {QStringLiteral("size"), 60},
                                {QStringLiteral("color"), QStringLiteral("#ffffff")}});
    const TextStyle B = parsed(T);
    run.claim(
        !A.key.contains(QLatin1String("|R")) && B.key.contains(QLatin1String("|R")),
        QStringLiteral("hash: a title without runs keeps its old hash (golden); runs change it"));

    const TitleImage bImage = renderTitleImage(B, 1920, 1080);
    const QRect red = colourBox(bImage.image, [](int r, int g, int b, int a) {
        return a > 199 && r > 200 && g < 60 && b < 60;
    });
    const QRect white = colourBox(bImage.image, [](int r, int g, int b, int a) {
        return a > 199 && r > 200 && g > 200 && b > 200;
    });
    run.claim(!red.isEmpty() && !white.isEmpty() && white.right() < red.left() &&
                  red.height() > 1.4 * white.height(),
              QStringLiteral("raster: red ink right of white ('So' white, 'go' red), red taller "
                             "(red %1x%2 at x %3, white %4x%5 to x %6)")
                  .arg(red.width())
                  .arg(red.height())
                  .arg(red.left())
                  .arg(white.width())
                  .arg(white.height())
                  .arg(white.right()));
    const TitleImage aImage = renderTitleImage(A, 1920, 1080);
    run.claim(
        bImage.rect.height() > 1.4 * aImage.rect.height() && bImage.glyphRects.size() == 5,
        QStringLiteral("the line grows to the bigger word: box %1 px vs %2 px plain; %3 cells")
            .arg(g6(bImage.rect.height()), g6(aImage.rect.height()))
            .arg(bImage.glyphRects.size()));

    const TitleAtlas bAtlas = renderTitleAtlas(B, 1920, 1080);
    const QRectF go = glyphUnion(bAtlas, {3, 4});
    const QRectF moved = QRectF(red).translated(bImage.rect.topLeft());
    bool isRed = false;
    if (bAtlas.glyphs.size() > 3) {
        const QRect cell = bAtlas.glyphs.at(3).fill;
        const QImage raster = bAtlas.raster.convertToFormat(QImage::Format_RGBA8888);
        QColor c;
        for (int y = cell.top(); y <= cell.bottom() && !c.isValid(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (raster.pixelColor(x, y).alpha() > 200) {
                    c = raster.pixelColor(x, y);
                    break;
                }
        if (!c.isValid() && !cell.isEmpty())
            c = raster.pixelColor(cell.center());
        isRed = c.isValid() && c.red() > 200 && c.green() < 60;
    }
    run.claim(bAtlas.glyphs.size() == 5 && std::abs(go.left() - moved.left()) <= 4 &&
                  std::abs(go.right() - moved.right()) <= 4 &&
                  std::abs(go.top() - moved.top()) <= 4 && isRed,
              QStringLiteral(
                  "glyph atlas: 'go' at the block's place (atlas %1..%2, block %3..%4) and red")
                  .arg(g6(go.left()), g6(go.right()), g6(moved.left()), g6(moved.right())));

    const TitleImage wrapped = renderTitleImage(
        parsed({{QStringLiteral("str"),
                 QStringLiteral("one two three four five six seven eight nine ten")},
                {QStringLiteral("size"), 60},
                {QStringLiteral("wrap"), 20},
                {QStringLiteral("runs"), QVariantList{QVariantMap{{QStringLiteral("from"), 4},
                                                                  {QStringLiteral("len"), 3},
                                                                  {QStringLiteral("size"), 90}}}}}),
        1920, 1080);
    run.claim(!wrapped.image.isNull() && wrapped.rect.height() > 180 && wrapped.rect.width() < 504,
              QStringLiteral("wrap with runs: %1 x %2 px (narrow, several lines)")
                  .arg(g6(wrapped.rect.width()), g6(wrapped.rect.height())));
}

void wordListOperations(Run &run)
{
    const QString words = QStringLiteral(
        "[[\"a\",1,1.2,0.9],[\"b\",1.3,1.5,0.9],[\" \",1.5,1.6,0.1],[\"c\",1.6,1.8,0.9]]");
    const QString R = run.engine.lyricsSetStyles(
        words, {QVariantMap(), QVariantMap{{QStringLiteral("c"), QStringLiteral("#00ff00")}},
                QVariantMap()});
    const QVariantList L = run.engine.lyricsWordList(R);
    const QJsonArray entries = jsonArray(R);
    run.claim(L.size() == 3 && entries.at(1).toArray().size() == 7 &&
                  entries.at(1).toArray().at(4).toInt() == -1 &&
                  entries.at(0).toArray().size() == 4 &&
                  L.value(1)
                          .toMap()
                          .value(QStringLiteral("st"))
                          .toMap()
                          .value(QStringLiteral("c"))
                          .toString() == QLatin1String("#00ff00") &&
                  L.value(2).toMap().value(QStringLiteral("t")).toString() == QLatin1String("c"),
              QStringLiteral("lyricsSetStyles: 'b' gets [.., -1, \"\", {c}], the blank word is "
                             "skipped, others untouched: %1")
                  .arg(R));
    const QVariantList lines = run.engine.lyricsLines(R);
    run.claim(lines.size() == 1 && lines.first().toMap().value(QStringLiteral("text")).toString() ==
                                       QLatin1String("a b c"),
              QStringLiteral("a styled word without a line number keeps the heuristic lines"));
    const QString cleared =
        run.engine.lyricsSetStyles(R, {QVariantMap(), QVariantMap(), QVariantMap()});
    run.claim(jsonArray(cleared).at(1).toArray().size() == 6,
              QStringLiteral("clearing the style drops it"));
    const QVariantList carried = run.engine.lyricsCarryStyles(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
        {QVariantMap(), QVariantMap{{QStringLiteral("c"), QStringLiteral("#f00")}},
         QVariantMap{{QStringLiteral("b"), 1}}},
        {QStringLiteral("a"), QStringLiteral("new"), QStringLiteral("b"), QStringLiteral("cc")});
    run.claim(
        carried.size() == 4 && carried.at(0).toMap().isEmpty() && carried.at(1).toMap().isEmpty() &&
            carried.at(2).toMap().value(QStringLiteral("c")).toString() == QLatin1String("#f00") &&
            carried.at(3).toMap().isEmpty(),
        QStringLiteral("carry: a word inserted before 'b' - its style stays on 'b'; corrected "
                       "'c'->'cc' loses it"));
}

void karaokeAndPunch(Run &run, const LyricComposeFixture &fx)
{
    const QString c = QStringLiteral("color");
    const QString sz = QStringLiteral("size");
    setLyricsMode(fx, QStringLiteral("Karaoke"),
                  QStringLiteral("\"hlcolor\":{\"v\":\"#00ff00\"},\"bigsize\":{\"v\":150},"));
    const QVariantMap K1 = run.titleAt(12.6);
    const QVariantMap K2 = run.titleAt(12.75);
    {
        const QVariantMap r0 = runStartingAt(K1, 0), r3 = runStartingAt(K1, 3),
                          r6 = runStartingAt(K1, 6);
        run.claim(K1.value(QStringLiteral("str")).toString() == QLatin1String("So\nSo go") &&
                      r0.value(c).toString() == QLatin1String("#00ff00") &&
                      std::abs(r0.value(sz).toDouble() - 90) <= 1e-6 &&
                      r3.value(c).toString() == QLatin1String("#00ff00") &&
                      r3.value(QStringLiteral("len")).toInt() == 2 &&
                      r6.value(c).toString() == QLatin1String("#ff0000"),
                  QStringLiteral("KARAOKE t 6.2: big 'So' (90 px, highlight) over 'So go', 'So' "
                                 "highlighted, 'go' keeps the "
                                 "operator's red - got '%1', big %2 %3, line %4 / %5")
                      .arg(titleTextOf(K1), g6(r0.value(sz).toDouble()), r0.value(c).toString(),
                           r3.value(c).toString(), r6.value(c).toString()));
    }
    {
        const QVariantMap r0 = runStartingAt(K2, 0), r6 = runStartingAt(K2, 6);
        run.claim(K2.value(QStringLiteral("str")).toString() == QLatin1String("go\nSo go") &&
                      r0.value(c).toString() == QLatin1String("#00ff00") &&
                      r0.value(QStringLiteral("bold")).toInt() == 1 &&
                      r6.value(c).toString() == QLatin1String("#00ff00") &&
                      std::abs(r6.value(sz).toDouble() - 120) <= 1e-6 &&
                      runStartingAt(K2, 3).isEmpty(),
                  QStringLiteral("KARAOKE t 6.5: big 'go' bold highlight; in the line 'go' "
                                 "highlight (not red) at the operator's "
                                 "200 %, 'So' plain - got '%1'")
                      .arg(titleTextOf(K2)));
    }
    {
        const TitleImage i1 = renderTitleImage(parsed(K1), 1920, 1080);
        const TitleImage i2 = renderTitleImage(parsed(K2), 1920, 1080);
        run.claim(!i1.image.isNull() && std::abs(i1.rect.bottom() - i2.rect.bottom()) <= 2,
                  QStringLiteral(
                      "KARAOKE: the line stays put when the highlight moves (bottom %1 / %2 px)")
                      .arg(g6(i1.rect.bottom()), g6(i2.rect.bottom())));
    }
    setLyricsMode(fx, QStringLiteral("Karaoke"), QStringLiteral("\"bigsize\":{\"v\":0},"));
    {
        const QVariantMap k = run.titleAt(12.6);
        run.claim(k.value(QStringLiteral("str")).toString() == QLatin1String("So go") &&
                      runStartingAt(k, 0).value(c).toString() == QLatin1String("#ffd400"),
                  QStringLiteral("KARAOKE with Sung word size 0: only the line, 'So' in the "
                                 "default highlight #ffd400"));
    }

    setLyricsMode(fx, QStringLiteral("Punch"), QStringLiteral("\"punchwidth\":{\"v\":60},"));
    const QVariantMap P1 = run.titleAt(12.6), P2 = run.titleAt(12.75), P3 = run.titleAt(12.9);
    const QString s1 = P1.value(QStringLiteral("str")).toString(),
                  s2 = P2.value(QStringLiteral("str")).toString(),
                  s3 = P3.value(QStringLiteral("str")).toString();
    run.claim(s1 == QLatin1String("SO") && s2 == QLatin1String("GO") &&
                  s3 == QLatin1String("FURTHER") &&
                  runStartingAt(P2, 0).value(c).toString() == QLatin1String("#ff0000") &&
                  std::abs(P1.value(QStringLiteral("fit")).toDouble() - 60) <= 1e-6,
              QStringLiteral("PUNCH: one word at a time, capitals (Letters: Auto) - 'SO' / 'GO' "
                             "(operator's red) / 'FURTHER', fit "
                             "60 % - got '%1' / '%2' / '%3'")
                  .arg(s1, s2, s3));
    run.claim(run.airText(11.5).isEmpty(), QStringLiteral("PUNCH: silence = no word"));
    {
        const TitleImage p2 = renderTitleImage(parsed(P2), 1920, 1080);
        const double top = p2.rect.top() + 864, bottom = p2.rect.bottom() + 864;
        run.claim(!p2.image.isNull() && top >= 0 && bottom <= 1080,
                  QStringLiteral(
                      "PUNCH at Pos Y 80 %: the word stays inside the frame (%1..%2 px of 1080)")
                      .arg(g6(top), g6(bottom)));
    }
    {
        QVariantMap centred = P3;
        centred.insert(QStringLiteral("y"), 50);
        const TextStyle style = parsed(centred);
        const TitleImage p3 = renderTitleImage(style, 1920, 1080);
        run.claim(!p3.image.isNull() && std::abs(p3.rect.width() - 1152) <= 76.8,
                  QStringLiteral("PUNCH: the word fills 60 % of the frame width (%1 px of 1152)")
                      .arg(g6(p3.rect.width())));
        const TitleAtlas atlas = renderTitleAtlas(style, 1920, 1080);
        const QRectF u = glyphUnion(atlas, allGlyphs(atlas));
        run.claim(atlas.glyphs.size() == 7 && std::abs(u.width() - p3.rect.width()) <= 8,
                  QStringLiteral("PUNCH: glyph atlas fits the same width (%1 / %2 px)")
                      .arg(g6(u.width()), g6(p3.rect.width())));
    }
}

void stack(Run &run, const LyricComposeFixture &fx)
{
    double flatAt = 0, turnedAt = 0;
    for (int i = 0; i < 40 && (flatAt <= 0 || turnedAt <= 0); ++i) {
        const double t = 6 + 0.1 * i;
        loadStackSong(fx, t);
        const double rot = run.titleAt(ph(t + 1.4)).value(QStringLiteral("rot")).toDouble();
        if (flatAt <= 0 && std::abs(rot) <= 0.01)
            flatAt = t;
        if (turnedAt <= 0 && std::abs(rot + 90) <= 0.01)
            turnedAt = t;
    }
    run.claim(
        flatAt > 0 && turnedAt > 0,
        QStringLiteral("STACK: some lines stay flat, some turn -90 (flat at %1, turned at %2)")
            .arg(g6(flatAt), g6(turnedAt)));
    const double t = flatAt > 0 ? flatAt : 6;
    loadStackSong(fx, t);
    const QVariantMap S1 = run.titleAt(ph(t + 1.1));
    const QVariantMap S2 = run.titleAt(ph(t + 1.95));
    run.claim(titleTextOf(S1) == QLatin1String("IN THE|NIGHT I|CALL") &&
                  titleTextOf(S2) == QLatin1String("IN THE|NIGHT I|CALL FOR|YOU"),
              QStringLiteral("STACK rows like the reference (<= 8 letters, live): '%1' then '%2'")
                  .arg(titleTextOf(S1), titleTextOf(S2)));
    const int len2 = runStartingAt(S2, 2).value(QStringLiteral("len")).toInt();
    run.claim(
        len2 == 4 && runStartingAt(S2, 0).value(QStringLiteral("len")).toInt() == 2,
        QStringLiteral(
            "STACK: the space between words in a row grows with them (run ' THE' from 2, %1 chars)")
            .arg(len2));
    const double sx = S2.value(QStringLiteral("x")).toDouble(),
                 sy = S2.value(QStringLiteral("y")).toDouble();
    run.claim(
        std::abs(sx - 50) <= 1e-6 && std::abs(sy - 50) <= 1e-6,
        QStringLiteral(
            "STACK at the effect's default Pos (50 / 80) stands in the frame centre (%1 / %2)")
            .arg(g6(sx), g6(sy)));

    const QVariantMap popping = run.titleAt(ph(t + 1.22));
    const QVariantMap pop = popping.value(QStringLiteral("pop")).toMap();
    const double p = pop.value(QStringLiteral("p")).toDouble();
    run.claim(
        pop.value(QStringLiteral("run")).toInt() == 5 && p > 0 && p < 0.5 &&
            !run.titleAt(ph(t + 1.35)).contains(QStringLiteral("pop")),
        QStringLiteral(
            "STACK: the new word 'FOR' pops in (run %1, p %2), settled 0.15 s after it appeared")
            .arg(pop.value(QStringLiteral("run")).toInt())
            .arg(g6(p)));
    {
        const TextStyle style = parsed(popping);
        const TitleAtlas atlas = renderTitleAtlas(style, 1920, 1080);
        const QList<GlyphAnimState> st = titleGlyphStatesFor(style, atlas);
        int forGlyphs = 0;
        double forScale = 0, forOpacity = 100, others = 100;
        bool othersUntouched = true;
        for (int i = 0; i < atlas.glyphs.size() && i < st.size(); ++i) {
            if (!shown(atlas.glyphs[i], st[i]))
                continue;
            if (atlas.glyphs[i].wordIndex == 5) {
                ++forGlyphs;
                forScale = st[i].scaleX;
                forOpacity = std::min(forOpacity, st[i].opacity);
            } else if (std::abs(st[i].scaleX - 100) > 1e-6) {
                othersUntouched = false;
                others = st[i].scaleX;
            }
        }
        run.claim(style.hasGlyphEffects && forGlyphs == 3 && forScale > 120 && forOpacity < 100 &&
                      othersUntouched,
                  QStringLiteral("STACK pop on screen: 'FOR' scaled %1 %, opacity %2 %; the other "
                                 "words untouched (%3 %)")
                      .arg(g6(forScale), g6(forOpacity), g6(others)));
    }
    const double e = t + 1.9;
    const QVariantMap holding = run.titleAt(ph(e + 0.5));
    const QVariantMap exiting = run.titleAt(ph(e + 0.95));
    const double exit = exiting.value(QStringLiteral("exit")).toDouble();
    const QString gone = composedTitleText(run.engine, ph(e + 1.06));
    run.claim(
        !holding.value(QStringLiteral("str")).toString().isEmpty() &&
            !holding.contains(QStringLiteral("exit")) && exit > 0 && exit < 1 && gone.isEmpty(),
        QStringLiteral(
            "STACK holds 1 s after the last word, then exits (exit %1 at +0.95 s, gone at +1.06 s)")
            .arg(g6(exit)));
    {
        const TextStyle style = parsed(exiting);
        const TitleAtlas atlas = renderTitleAtlas(style, 1920, 1080);
        const QList<GlyphAnimState> st = titleGlyphStatesFor(style, atlas);
        bool shrinking = !atlas.glyphs.isEmpty();
        for (int i = 0; i < atlas.glyphs.size() && i < st.size(); ++i)
            if (shown(atlas.glyphs[i], st[i]))
                shrinking = shrinking && st[i].scaleX < 100 && st[i].opacity < 100;
        run.claim(shrinking,
                  QStringLiteral("STACK exit on screen: every letter smaller and fading"));
    }
    if (turnedAt > 0) {
        loadStackSong(fx, turnedAt);
        const double r1 = run.titleAt(ph(turnedAt + 0.3)).value(QStringLiteral("rot")).toDouble();
        const double r2 = run.titleAt(ph(turnedAt + 0.45)).value(QStringLiteral("rot")).toDouble();
        const double r3 = run.titleAt(ph(turnedAt + 0.7)).value(QStringLiteral("rot")).toDouble();
        run.claim(std::abs(r1) <= 0.01 && r2 > -89 && r2 < -1 && std::abs(r3 + 90) <= 0.01,
                  QStringLiteral("STACK turn: flat with one row (%1), turning as the 2nd row "
                                 "starts (%2), -90 after (%3)")
                      .arg(g6(r1), g6(r2), g6(r3)));
        const TitleImage block =
            renderTitleImage(parsed(run.titleAt(ph(turnedAt + 1.95))), 1920, 1080);
        run.claim(
            !block.image.isNull() && block.rect.width() <= 932.8 && block.rect.height() <= 1920,
            QStringLiteral(
                "STACK turned block fits the frame on its side (%1 px long, frame height 1080)")
                .arg(g6(block.rect.width())));
    }
    {
        const TitleAtlas atlas =
            renderTitleAtlas(parsed({{QStringLiteral("str"), QStringLiteral("Wonderful")},
                                     {QStringLiteral("size"), 60},
                                     {QStringLiteral("y"), 50},
                                     {QStringLiteral("stack"), 50},
                                     {QStringLiteral("runs"),
                                      QVariantList{QVariantMap{{QStringLiteral("from"), 0},
                                                               {QStringLiteral("len"), 9}}}}}),
                             1920, 1080);
        const double w = glyphUnion(atlas, allGlyphs(atlas)).width();
        run.claim(std::abs(w - 960) <= 57.6,
                  QStringLiteral("STACK: a row that fits is exactly Stack width (%1 of 960 px)")
                      .arg(g6(w)));
    }
    {
        QVariantMap still = S2;
        still.remove(QStringLiteral("pop"));
        still.remove(QStringLiteral("exit"));
        const TextStyle style = parsed(still);
        const TitleAtlas atlas = renderTitleAtlas(style, 1920, 1080);
        const QList<GlyphAnimState> st = titleGlyphStatesFor(style, atlas);
        QList<QRectF> rows(4);
        for (int i = 0; i < atlas.glyphs.size(); ++i) {
            const TitleGlyph &g = atlas.glyphs[i];
            if (g.lineIndex < 0 || g.lineIndex > 3 ||
                !shown(g, i < st.size() ? st[i] : GlyphAnimState()))
                continue;
            rows[g.lineIndex] =
                rows[g.lineIndex].isNull() ? g.box : rows[g.lineIndex].united(g.box);
        }
        QString widths;
        bool even = rows[0].width() > 0;
        for (const QRectF &r : rows) {
            widths += QStringLiteral(" %1").arg(r.width(), 0, 'f', 0);
            even = even && std::abs(r.width() - rows[0].width()) <= 0.08 * rows[0].width();
        }
        run.claim(even, QStringLiteral("STACK: every row as wide as the others:%1").arg(widths));
    }
}

int firstSeed(const std::function<bool(const QList<int> &)> &wanted)
{
    int seed = 1;
    for (; seed < 499; ++seed)
        if (wanted(chainTurns(seed, 4)))
            break;
    return seed;
}

void cameraChain(Run &run)
{
    QString fx = run.fxW1;
    fx.replace(jsonStringLiteral(W1), jsonStringLiteral(W4));
    fx.replace(QStringLiteral("\"boxopacity\""),
               QStringLiteral(
                   "\"mode\":{\"v\":\"Camera chain\"},\"chainfill\":{\"v\":90},\"boxopacity\""));
    run.load({withFx(run.txt, fx), run.src});
    const QVariantMap C1 = run.titleAt(12.7), C2 = run.titleAt(13), C3 = run.titleAt(13.25);
    const auto chainOf = [](const QVariantMap &c) {
        return c.value(QStringLiteral("chain")).toMap();
    };
    const QVariantMap k1 = chainOf(C1), k2 = chainOf(C2), k3 = chainOf(C3);
    const double p1 = k1.value(QStringLiteral("p")).toDouble();
    const double z3 = k3.value(QStringLiteral("z")).toDouble();
    run.claim(C2.value(QStringLiteral("str")).toString() == QLatin1String("HELLO\nA\nBIG\nWORLD") &&
                  C2.value(QStringLiteral("runs")).toList().size() == 4 &&
                  k1.value(QStringLiteral("vis")).toInt() == 2 &&
                  k1.value(QStringLiteral("k")).toInt() == 2 && p1 > 0.05 && p1 < 0.95 &&
                  k2.value(QStringLiteral("vis")).toInt() == 3 &&
                  std::abs(k2.value(QStringLiteral("p")).toDouble() - 1) <= 1e-6 &&
                  k2.value(QStringLiteral("z")).toDouble() < 1e-6 && std::abs(z3 - 1) <= 1e-6,
              QStringLiteral("CAMERA CHAIN: a word per row; t 6.4 flying to 'big' (p %1), t 7.0 on "
                             "'world', t 7.5 zoomed out (z %2) "
                             "- got '%3'")
                  .arg(g6(p1), g6(z3), titleTextOf(C2)));

    const int seed = firstSeed([](const QList<int> &t) { return t[3] != 0 && t[1] == 0; });
    const TextStyle s1 = styleWithChainSeed(C1, seed), s2 = styleWithChainSeed(C2, seed),
                    s3 = styleWithChainSeed(C3, seed);
    run.claim(s1.key == s2.key && s2.key == s3.key,
              QStringLiteral("CAMERA CHAIN: one raster per line (the hash does not change as words "
                             "appear or the camera moves)"));
    const int turn3 = chainTurns(seed, 4).value(3);
    {
        const TitleAtlas atlas = renderTitleAtlas(s2, 1920, 1080);
        const QList<LineMeasure> m = measureLineBoxes(atlas, s2);
        const QRectF w = m[3].rect;
        run.claim(atlas.glyphs.size() == 14 && std::abs(wrapDegrees(m[3].rotation)) <= 0.01 &&
                      std::abs(w.width() - 1728) <= 138.24 &&
                      std::abs(w.center().x() - 960) <= 60 &&
                      std::abs(w.center().y() - 540) <= 120 &&
                      std::abs(wrapDegrees(m[0].rotation + turn3)) <= 0.01,
                  QStringLiteral("CAMERA CHAIN on 'world' (turned %1 deg in the chain): it stands "
                                 "upright (%2), %3 px wide of 1728, "
                                 "centred (%4, %5); 'Hello' turned %6")
                      .arg(turn3)
                      .arg(g6(wrapDegrees(m[3].rotation)), g6(w.width()), g6(w.center().x()),
                           g6(w.center().y()), g6(wrapDegrees(m[0].rotation))));
    }
    {
        const QList<LineMeasure> m = measureLineBoxes(renderTitleAtlas(s1, 1920, 1080), s1);
        run.claim(
            m[2].opacity > 99 && m[3].opacity < 1,
            QStringLiteral(
                "CAMERA CHAIN at t 6.4: 'big' shown, 'world' (not sung yet) hidden (op %1 / %2)")
                .arg(g6(m[2].opacity), g6(m[3].opacity)));
    }
    const int flatSeed = firstSeed(
        [](const QList<int> &t) { return t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0; });
    {
        QVariantMap flat = C2;
        QVariantMap chain = chainOf(C2);
        chain.insert(QStringLiteral("seed"), flatSeed);
        flat.insert(QStringLiteral("chain"), chain);
        const TextStyle style = parsed(flat);
        const QList<LineMeasure> m = measureLineBoxes(renderTitleAtlas(style, 1920, 1080), style);
        const double gap = m[3].rect.top() - m[2].rect.bottom();
        run.claim(std::abs(m[3].rect.center().x() - 960) <= 40 &&
                      std::abs(m[3].rect.center().y() - 540) <= 40 && gap > -2 &&
                      gap < 0.12 * m[3].rect.height(),
                  QStringLiteral("CAMERA CHAIN like the reference: the word in the frame centre at "
                                 "Pos Y 80 % (%1, %2), rows tight "
                                 "(gap %3 px, word %4 px tall)")
                      .arg(g6(m[3].rect.center().x()), g6(m[3].rect.center().y()), g6(gap),
                           g6(m[3].rect.height())));

        chain.insert(QStringLiteral("r"), 0.4);
        flat.insert(QStringLiteral("chain"), chain);
        const TextStyle revealing = parsed(flat);
        const TitleAtlas atlas = renderTitleAtlas(revealing, 1920, 1080);
        const QList<GlyphAnimState> st = titleGlyphStatesFor(revealing, atlas);
        QList<double> ops;
        for (int i = 0; i < atlas.glyphs.size() && i < st.size(); ++i)
            if (atlas.glyphs[i].lineIndex == 3 && !atlas.glyphs[i].blank)
                ops << st[i].opacity;
        bool falling = ops.size() == 5 && ops.first() > 99 && ops.last() < 1;
        for (int i = 1; i < ops.size(); ++i)
            falling = falling && ops[i] <= ops[i - 1] + 1e-9;
        run.claim(falling, QStringLiteral("CAMERA CHAIN: the new word appears letter by letter, "
                                          "left to right (reveal 0.4: %1 %2 %3 %4 %5)")
                               .arg(g6(ops.value(0)), g6(ops.value(1)), g6(ops.value(2)),
                                    g6(ops.value(3)), g6(ops.value(4))));
    }
    {
        int changes = 0;
        bool level = true;
        for (int s = 1; s <= 300; ++s) {
            const QList<int> t = chainTurns(s, 10);
            for (int i = 0; i < t.size(); ++i) {
                level = level && std::abs(t[i]) <= 90;
                if (i > 0) {
                    level = level && std::abs(t[i] - t[i - 1]) <= 90;
                    changes += t[i] != t[i - 1];
                }
            }
        }
        run.claim(level && changes > 300,
                  QStringLiteral("CAMERA CHAIN turns: neighbours differ by 0 or 90 degrees only, "
                                 "never upside down (%1 turns in 300 chains)")
                      .arg(changes));
    }
    {
        int clashes = 0;
        QString firstClash;
        for (int s = 1; s <= 300; ++s) {
            QList<QSizeF> sizes;
            for (int i = 0; i < 12; ++i) {
                const int k = (s * 977 + i * 131) % 7;
                sizes << (k == 0 ? QSizeF(380, 760) : QSizeF(1600, 60 * k + 300));
            }
            const QList<int> turns = chainTurns(s, 12);
            const QList<QPointF> pos = chainWordPositions(sizes, turns);
            QList<QRectF> boxes;
            for (int i = 0; i < pos.size(); ++i) {
                const QSizeF z = turns[i] ? sizes[i].transposed() : sizes[i];
                boxes << QRectF(pos[i] - QPointF(z.width() / 2, z.height() / 2), z)
                             .adjusted(1, 1, -1, -1);
            }
            for (int i = 0; i < boxes.size(); ++i)
                for (int j = 0; j < i; ++j)
                    if (boxes[i].intersects(boxes[j])) {
                        if (clashes++ == 0)
                            firstClash =
                                QStringLiteral(", first: seed %1 words %2/%3").arg(s).arg(j).arg(i);
                    }
        }
        run.claim(clashes == 0,
                  QStringLiteral(
                      "CAMERA CHAIN: no word lies on another (300 chains x 12 words, %1 clashes%2)")
                      .arg(clashes)
                      .arg(firstClash));
    }
    {
        const QList<LineMeasure> m = measureLineBoxes(renderTitleAtlas(s3, 1920, 1080), s3);
        QRectF all;
        for (const LineMeasure &l : m)
            if (!l.rect.isNull())
                all = all.isNull() ? l.rect : all.united(l.rect);
        run.claim(
            !all.isNull() && all.left() >= -2 && all.right() <= 1922 && all.top() >= -2 &&
                all.bottom() <= 1082 && (all.width() > 768 || all.height() > 432),
            QStringLiteral("CAMERA CHAIN zoomed out: the whole chain is in the frame (%1,%2 %3x%4)")
                .arg(g6(all.left()), g6(all.top()), g6(all.width()), g6(all.height())));
    }
}

void lettersAndFonts(Run &run, const LyricComposeFixture &fx)
{
    const auto titleIn = [&](const char *mode, const char *extra) {
        setLyricsMode(fx, QLatin1String(mode), QLatin1String(extra));
        return run.titleAt(12.75);
    };
    const QVariantMap line = titleIn("Line", "");
    run.claim(line.value(QStringLiteral("str")).toString() == QLatin1String("So go") &&
                  !line.contains(QStringLiteral("fit")),
              QStringLiteral("Line (default) - as before, letters as sung"));
    run.claim(
        titleIn("Line", "\"caps\":{\"v\":\"All caps\"},").value(QStringLiteral("str")).toString() ==
            QLatin1String("SO GO"),
        QStringLiteral("Letters: All caps works in Line too"));
    const QVariantMap punch = titleIn("Punch", "");
    const QVariantMap regular = titleIn("Punch", "\"weight\":{\"v\":\"Regular\"},");
    const QVariantMap plainLine = titleIn("Line", "");
    run.claim(punch.value(QStringLiteral("bold")).toInt() == 1 &&
                  regular.value(QStringLiteral("bold")).toInt() == 0 &&
                  regular.value(QStringLiteral("weight")).toInt() == 400 &&
                  plainLine.value(QStringLiteral("bold")).toInt() == 0,
              QStringLiteral("Bold by default in Punch / Stack / Camera chain; the operator's "
                             "Weight Regular wins; Line stays as it was"));

    const QString condensed = QStringLiteral("Bahnschrift Condensed");
    const char32_t cyr[] = {0x41D, 0x415, 0x414, 0x410, 0x41B, 0x406};
    const QString letters = QString::fromUcs4(cyr, 6);
    int ref = 0;
    {
        QFont font(condensed);
        font.setPixelSize(300);
        font.setBold(true);
        font.setHintingPreference(QFont::PreferNoHinting);
        QPainterPath path;
        path.addText(20, 320, font, letters);
        path.setFillRule(Qt::WindingFill);
        QImage img(int(std::ceil(path.boundingRect().right())) + 40, 420, QImage::Format_RGBA8888);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(path, Qt::white);
        p.end();
        ref = opaquePixelCount(img);
    }
    const QVariantMap base = {{QStringLiteral("str"), letters},
                              {QStringLiteral("size"), 300},
                              {QStringLiteral("font"), condensed},
                              {QStringLiteral("bold"), 1},
                              {QStringLiteral("color"), QStringLiteral("#ffffff")}};
    QVariantMap withRuns = base;
    withRuns.insert(QStringLiteral("runs"), QVariantList{QVariantMap{{QStringLiteral("from"), 0},
                                                                     {QStringLiteral("len"), 6}}});
    const int plain = opaquePixelCount(renderTitleImage(parsed(base), 1920, 1080).image);
    const int runs = opaquePixelCount(renderTitleImage(parsed(withRuns), 1920, 1080).image);
    int atlasInk = 0;
    {
        const TitleAtlas atlas = renderTitleAtlas(parsed(base), 1920, 1080);
        for (const TitleGlyph &g : atlas.glyphs)
            if (!g.fill.isEmpty())
                atlasInk += opaquePixelCount(atlas.raster.copy(g.fill));
    }
    run.claim(ref > 0 && plain > 0.98 * ref && runs > 0.98 * ref && atlasInk > 0.98 * ref,
              QStringLiteral("bold Bahnschrift Condensed 'NEDALI' (Cyrillic) has no holes: ink "
                             "plain %1 / runs %2 / atlas %3 of %4 px "
                             "(filled by the non-zero rule)")
                  .arg(plain)
                  .arg(runs)
                  .arg(atlasInk)
                  .arg(ref));
    {
        QVariantMap i = base;
        i.insert(QStringLiteral("str"), QStringLiteral("I"));
        QVariantMap iRuns = i;
        iRuns.insert(QStringLiteral("runs"), QVariantList{QVariantMap{{QStringLiteral("from"), 0},
                                                                      {QStringLiteral("len"), 1}}});
        const double block = opaqueFillRatio(renderTitleImage(parsed(iRuns), 1920, 1080).image);
        const TitleAtlas atlas = renderTitleAtlas(parsed(iRuns), 1920, 1080);
        const double glyph = atlas.glyphs.size() == 1
                                 ? opaqueFillRatio(atlas.raster.copy(atlas.glyphs.first().fill))
                                 : 0.0;
        const double plainBlock = opaqueFillRatio(renderTitleImage(parsed(i), 1920, 1080).image);
        run.claim(block > 0.97 && glyph > 0.97 && plainBlock > 0.97,
                  QStringLiteral("bold Bahnschrift Condensed 'I' is solid: block with runs %1, "
                                 "glyph atlas %2, plain block %3 (no holes "
                                 "where outlines overlap)")
                      .arg(g6(block), g6(glyph), g6(plainBlock)));
    }
    const QString f1 = titleIn("Camera chain", "").value(QStringLiteral("font")).toString();
    const QString f2 = titleIn("Camera chain", "\"font\":{\"v\":\"Arial\"},")
                           .value(QStringLiteral("font"))
                           .toString();
    const QString f3 = titleIn("Line", "").value(QStringLiteral("font")).toString();
    run.claim(f1 == condensed && f2 == QLatin1String("Arial") && f3.isEmpty(),
              QStringLiteral("Narrow font by default in the kinetic modes (Bahnschrift Condensed, "
                             "in Windows 10/11); the operator's font "
                             "wins; Line as it was - got '%1' / '%2' / '%3'")
                  .arg(f1, f2, f3));
    run.claim(
        titleIn("Punch", "\"caps\":{\"v\":\"As sung\"},").value(QStringLiteral("str")).toString() ==
            QLatin1String("go"),
        QStringLiteral("Letters: As sung keeps the words as sung in Punch"));
}

} // namespace

// Composes the lyrics effect from timed words against a trimmed, sped-up source clip: lines on
// air and in the preview, word styles as runs and how they are drawn, the word-list operations,
// and the Karaoke, Punch, Stack and Camera chain modes with their letters, weights and fonts.
int zmRunLyricsComposeTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("lyricscompose"), failures);
    auto engine = std::make_unique<CompositorEngine>();
    auto model = std::make_unique<RowModel>();

    QVariantMap src = composeClipMap(QStringLiteral("song.mp3"), 10, 20);
    src.insert(QStringLiteral("lid"), QStringLiteral("SRC"));
    src.insert(QStringLiteral("sourceIn"), 5.0);
    src.insert(QStringLiteral("speed"), 200.0);
    QVariantMap txt = composeClipMap(QStringLiteral("solid://#000000"), 0, 60);
    txt.insert(QStringLiteral("lid"), QStringLiteral("TXT"));
    const QString fx = lyricsFx(W1);
    txt.insert(QStringLiteral("fx"), fx);

    Run run{*engine, claim, txt, src, fx};
    run.load({txt, src});
    timingAndEdits(run);
    previewAndRuns(run, *model);
    wordListOperations(run);

    LyricComposeFixture fixture;
    fixture.engine = engine.get();
    fixture.words = W3;
    fixture.fx = lyricsFx(W3);
    fixture.layer = run.txt;
    fixture.second = run.src;
    karaokeAndPunch(run, fixture);
    stack(run, fixture);
    cameraChain(run);
    lettersAndFonts(run, fixture);

    engine->setEditorModel(nullptr);
    engine.reset();
    return reportVerdict("[lyricscompose] LYRICSCOMPOSETEST %s (%d failures)", failures);
}
ZM_SELF_TEST(zmRunLyricsComposeTest);
