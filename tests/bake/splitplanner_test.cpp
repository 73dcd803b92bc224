#include "bake/screensetup.h"
#include "bake/splitfolders.h"
#include "bake/splitplanner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace
{

QJsonObject slice(const QString &name, double x, double y, double w, double h, int disp,
                  const QString &sid = QString())
{
    return {{"name", name}, {"sx", x},      {"sy", y},   {"sw", w},
            {"sh", h},      {"disp", disp}, {"sid", sid}};
}

// Canvas 640 x 360; OUT 1, OUT 2 and a third output showing the ACTION page.
QJsonObject setup(const QJsonArray &slices, const QJsonArray &groups = {})
{
    QJsonObject o{
        {"comp", QJsonObject{{"w", 640}, {"h", 360}}},
        {"displays", QJsonArray{QJsonObject{{"name", "OUT 1"}}, QJsonObject{{"name", "OUT 2"}},
                                QJsonObject{{"name", "ACT"}, {"contentSrc", "action"}}}},
        {"slices", slices}};
    if (!groups.isEmpty())
        o["screenGroups"] = groups;
    return o;
}

const QJsonArray threeScreens{slice("LEFT", 0, 0, 160, 360, 0, "l"),
                              slice("MID", 160, 0, 203, 360, 0, "m"),
                              slice("RIGHT", 363, 0, 277, 360, 1, "r")};

const SplitPiece *pieceNamed(const SplitPlan &plan, const QString &name)
{
    for (const SplitPiece &p : plan.pieces)
        if (p.name == name)
            return &p;
    return nullptr;
}

struct Expect {
    const char *name;
    int x, y, w, h, cropW, cropH, scaleW, scaleH, padX, sliceW;
};

void expectPiece(const SplitPlan &plan, const Expect &e)
{
    const SplitPiece *p = pieceNamed(plan, QLatin1String(e.name));
    ASSERT_TRUE(p) << e.name;
    EXPECT_EQ(
        QList<int>(
            {p->x, p->y, p->w, p->h, p->cropW, p->cropH, p->scaleW, p->scaleH, p->padX, p->sliceW}),
        QList<int>({e.x, e.y, e.w, e.h, e.cropW, e.cropH, e.scaleW, e.scaleH, e.padX, e.sliceW}))
        << e.name;
}

TEST(ScreenSetup, SlicesBecomeBoxes)
{
    const SetupSlice empty = readSetupSlice({});
    EXPECT_EQ(empty.name, "SCREEN");
    EXPECT_EQ(empty.box.maxX, 1920);
    EXPECT_EQ(empty.box.maxY, 1080);
    EXPECT_TRUE(empty.note.isEmpty());
    EXPECT_EQ(readSetupSlice({{"name", "  A  "}}).name, "  A  ");

    QJsonObject turned = slice("T", 400, 100, 100, 100, 0);
    turned["inRot"] = 45;
    const SetupSlice t = readSetupSlice(turned);
    EXPECT_NEAR(t.box.minX, 379.29, 0.01);
    EXPECT_NEAR(t.box.maxY, 220.71, 0.01);
    EXPECT_EQ(t.note, QStringLiteral("is turned by 45°"));
    turned["inRot"] = 12.5;
    EXPECT_EQ(readSetupSlice(turned).note, QStringLiteral("is turned by 12.5°"));

    for (double quarter : {90.0, 180.0, -90.0, 90.0005}) {
        QJsonObject q = slice("Q", 0, 0, 100, 200, 0);
        q["inRot"] = quarter;
        const SetupSlice s = readSetupSlice(q);
        EXPECT_EQ(QRectF(QPointF(s.box.minX, s.box.minY), QPointF(s.box.maxX, s.box.maxY)),
                  QRectF(0, 0, 100, 200))
            << quarter;
        EXPECT_TRUE(s.note.isEmpty()) << quarter;
    }

    QJsonObject poly = slice("P", 100, 0, 200, 200, 0);
    poly["polyOn"] = true;
    poly["polyIn"] = "[0.25,0.25,0.75,0.25,0.5,0.75]";
    EXPECT_EQ(setupSliceRect(poly), QRectF(QPointF(150, 50), QPointF(250, 150)));
    EXPECT_EQ(readSetupSlice(poly).note, "is a polygon");
    poly["inRot"] = 30;
    EXPECT_EQ(readSetupSlice(poly).note, "is a tilted polygon");
    poly.remove("inRot");
    for (const char *text : {"[0.1,0.1,0.9,0.9]", "not json"}) {
        poly["polyIn"] = text;
        EXPECT_EQ(setupSliceRect(poly), QRectF(100, 0, 200, 200)) << text;
    }
    poly["polyIn"] = "[0.25,0.25,0.75,0.25,0.5,0.75,7]";
    EXPECT_EQ(setupSliceRect(poly), QRectF(QPointF(150, 50), QPointF(250, 150)));

    const QJsonArray displays{QJsonObject{{"contentSrc", "action"}},
                              QJsonObject{{"contentSrc", "Action"}}};
    EXPECT_TRUE(displayShowsAction(displays, 0));
    EXPECT_FALSE(displayShowsAction(displays, 1));
    EXPECT_FALSE(displayShowsAction(displays, -1));
    EXPECT_FALSE(displayShowsAction(displays, 2));
}

TEST(SplitPlanner, PerScreenOnTheCanvasSize)
{
    QJsonArray slices = threeScreens;
    slices.append(slice("EDGE", 600, 300, 100, 100, 0));
    slices.append(slice("ACTION", 0, 0, 100, 100, 2));
    const SplitPlan plan = planSplit(setup(slices), 0, 640, 360, "CUE", 0, {});
    EXPECT_TRUE(plan.error.isEmpty());
    expectPiece(plan, {"LEFT", 0, 0, 160, 360, 160, 360, 160, 360, 0, 160});
    expectPiece(plan, {"MID", 160, 0, 204, 360, 204, 360, 204, 360, 0, 203});
    expectPiece(plan, {"RIGHT", 363, 0, 280, 360, 277, 360, 277, 360, 0, 277});
    expectPiece(plan, {"EDGE", 600, 300, 40, 60, 40, 60, 40, 60, 0, 40});
    EXPECT_FALSE(pieceNamed(plan, "ACTION"));
    EXPECT_EQ(plan.notes,
              (QStringList{"ACTION shows the ACTION page, not the picture - skipped.",
                           "EDGE goes past the edge of the video - cut to the frame."}));
    EXPECT_EQ(pieceNamed(plan, "LEFT")->file, "CUE_LEFT");
    EXPECT_EQ(plan.tgtW, 640);
}

TEST(SplitPlanner, GroupsOutputsAndNotes)
{
    const QJsonArray groups{
        QJsonObject{{"name", "WALL"}, {"members", QJsonArray{"l", "m", "gone"}}}};
    const SplitPlan perGroup = planSplit(setup(threeScreens, groups), 1, 640, 360, "", 0, {});
    ASSERT_EQ(perGroup.pieces.size(), 1);
    expectPiece(perGroup, {"WALL", 0, 0, 364, 360, 364, 360, 364, 360, 0, 363});

    EXPECT_EQ(planSplit(setup(threeScreens), 1, 640, 360, "", 0, {}).error,
              "This setup has no screen groups. Make one in TO SCREEN: right-click a screen > "
              "Create group.");

    // OUT 2 holds two screens far apart: the box is 334 x 100, the screens 2 x 100 x 100.
    QJsonArray apart = threeScreens;
    apart.append(slice("FAR1", 0, 200, 100, 100, 1));
    apart.append(slice("FAR2", 234, 200, 100, 100, 1));
    apart.removeAt(2);
    const SplitPlan perOutput = planSplit(setup(apart), 2, 640, 360, "", 0, {});
    ASSERT_EQ(perOutput.pieces.size(), 2);
    EXPECT_EQ(perOutput.pieces[0].name, "OUT 1");
    EXPECT_EQ(
        perOutput.notes,
        QStringList{
            "OUT 2: its screens are far apart, so the piece also carries 67% more picture than the "
            "screens."});
}

TEST(SplitPlanner, FittingAnotherVideoSize)
{
    const QJsonArray two{slice("LEFT", 0, 0, 160, 360, 0), slice("RIGHT", 363, 0, 277, 360, 0)};
    const SplitPlan doubled = planSplit(setup(threeScreens), 0, 1280, 720, "", 0, {});
    expectPiece(doubled, {"LEFT", 0, 0, 160, 360, 320, 720, 160, 360, 0, 160});
    ASSERT_FALSE(doubled.notes.isEmpty());
    EXPECT_EQ(doubled.notes.first(),
              "The video is 1280x720 and the screen setup is 640x360. Fit: the whole video, "
              "centred - screens outside it stay black. Each piece is the size of its screen.");

    const SplitPlan fit = planSplit(setup(two), 0, 360, 360, "", 0, {});
    expectPiece(fit, {"LEFT", 0, 0, 160, 360, 20, 360, 20, 360, 140, 160});
    expectPiece(fit, {"RIGHT", 223, 0, 280, 360, 137, 360, 137, 360, 0, 277});
    const SplitPlan fill = planSplit(setup(two), 0, 360, 360, "", 1, {});
    expectPiece(fill, {"LEFT", 0, 78, 160, 360, 90, 204, 160, 360, 0, 160});
    EXPECT_EQ(pieceNamed(planSplit(setup(two), 0, 360, 360, "", 2, {}), "LEFT")->cropW, 90);
    EXPECT_EQ(pieceNamed(planSplit(setup(two), 0, 360, 360, "", 2, {}), "LEFT")->cropH, 360);
    const SplitPlan oneToOne = planSplit(setup(two), 0, 360, 360, "", 3, {});
    EXPECT_EQ(pieceNamed(oneToOne, "LEFT")->cropW, 160);
    EXPECT_TRUE(oneToOne.notes.contains("RIGHT falls outside the video - skipped."));

    const SplitPlan ticked = planSplit(setup(two), 0, 320, 720, "", 0, {"RIGHT"});
    EXPECT_EQ(ticked.tgtW, 160);
    EXPECT_EQ(ticked.notes.first(),
              "The video is 320x720 and goes on the ticked screens, 160x360. Fit: the whole "
              "video, centred - screens outside it stay black. Each piece is the size of its "
              "screen.");
    expectPiece(ticked, {"LEFT", 0, 0, 160, 360, 320, 720, 160, 360, 0, 160});
    const SplitPiece *skipped = pieceNamed(ticked, "RIGHT");
    ASSERT_TRUE(skipped);
    EXPECT_TRUE(skipped->skip);
    EXPECT_EQ(skipped->w, 280);
    EXPECT_EQ(skipped->cropW, 0);

    const SplitPlan sameShape = planSplit(setup(two), 0, 640, 360, "", 0, {"RIGHT"});
    expectPiece(sameShape, {"LEFT", 0, 0, 160, 360, 160, 360, 160, 360, 0, 160});
    EXPECT_TRUE(sameShape.notes.isEmpty());
    EXPECT_EQ(planSplit(setup(two), 0, 640, 360, "", 0, {"LEFT", "RIGHT"}).notes,
              QStringList{"Every piece is unticked - nothing to write."});
}

TEST(SplitPlanner, ErrorsAndSetupWithoutCanvas)
{
    EXPECT_EQ(planSplit(setup(threeScreens), 0, 0, 360, "", 0, {}).error,
              "The size of the video is not known.");
    EXPECT_EQ(planSplit(setup({}), 0, 640, 360, "", 0, {}).error,
              "This file has no screens to split by.");
    const SplitPlan noCanvas =
        planSplit(QJsonObject{{"slices", threeScreens}}, 0, 640, 360, "", 0, {});
    EXPECT_EQ(noCanvas.compW, 0);
    EXPECT_EQ(noCanvas.pieces.size(), 3);
    EXPECT_EQ(planSplit(setup({slice("FAR", 2000, 2000, 10, 10, 0)}), 0, 640, 360, "", 0, {}).error,
              "Nothing to split: no screen of this setup falls on the video.");
    EXPECT_EQ(planFromJson("[1]", 0, 640, 360, "", 0, {}).error,
              "This is not a ZOMO show or screen map file.");
    const QByteArray json = QJsonDocument(setup(threeScreens)).toJson();
    EXPECT_EQ(planToMap(planFromJson("\xEF\xBB\xBF" + json, 0, 640, 360, "", 0, {})),
              planToMap(planFromJson(json, 0, 640, 360, "", 0, {})));
    EXPECT_EQ(planToMap(planFromJson(json, 0, 640, 360, "", 0, {})).size(), 7);
}

TEST(SplitPlanner, PieceNamesAreCleanAndUnique)
{
    QSet<QString> used;
    EXPECT_EQ(pieceFileName(used, "CUE", "LEFT"), "CUE_LEFT");
    EXPECT_EQ(pieceFileName(used, "CUE", "LEFT"), "CUE_LEFT_2");
    EXPECT_EQ(pieceFileName(used, "CUE", "LEFT"), "CUE_LEFT_3");
    EXPECT_EQ(pieceFileName(used, " ", "Q/TURN"), "Q_TURN");
    QSet<QString> noCase;
    EXPECT_EQ(pieceFileName(noCase, "", "Left"), "Left");
    EXPECT_EQ(pieceFileName(noCase, "", "LEFT"), "LEFT_2");

    struct Case {
        QString in, out;
    };
    for (const Case &c :
         {Case{" a<b>:c. ", "a_b__c"}, Case{"CON", "_CON"}, Case{"con.txt", "_con.txt"},
          Case{"LPT9.x", "_LPT9.x"}, Case{"COM10", "COM10"}, Case{"...", "piece"},
          Case{"", "piece"}, Case{QString(200, 'n'), QString(120, 'n')}})
        EXPECT_EQ(cleanPieceName(c.in), c.out) << c.in.toStdString();
}

TEST(SplitFolders, FreeNamesAndPurges)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    root.mkpath("pano");
    root.mkpath("pano_2");
    EXPECT_EQ(freeSplitFolder(dir.path(), "pano"), root.filePath("pano_3"));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("pano_3")));

    const auto touch = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    for (const char *name : {"media", "CUE_render"}) {
        root.mkpath(name);
        touch(root.filePath(QString(name) + "/a.mov"));
        EXPECT_EQ(purgeSplitVersion(root.filePath(name), {}), 0) << name;
    }
    root.mkpath("CUE_split/sub");
    for (const char *name :
         {"CUE_split/a.mov", "CUE_split/b.MOV", "CUE_split/s.wav", "CUE_split/keep.mov",
          "CUE_split/note.txt", "CUE_split/sub/c.mov", "outside.mov"})
        touch(root.filePath(name));
    EXPECT_EQ(purgeSplitVersion(root.filePath("CUE_split"), {root.filePath("CUE_split/keep.mov")}),
              3);
    EXPECT_EQ(QDir(root.filePath("CUE_split")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"keep.mov", "note.txt", "sub"}));
    EXPECT_TRUE(QFileInfo::exists(root.filePath("outside.mov")));

    root.mkpath("CUE_split_2");
    touch(root.filePath("CUE_split_2/x.mov"));
    EXPECT_EQ(purgeSplitVersion(root.filePath("CUE_split_2"), {}), 1);
    EXPECT_FALSE(QFileInfo::exists(root.filePath("CUE_split_2")));
}

} // namespace
