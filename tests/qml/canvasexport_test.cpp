#include "fakelogic.h"
#include "launcherfakes.h"
#include "qml/canvasexport.h"
#include "qml/exportlogic.h"
#include "services/rowmodel.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace
{

CanvasScreen fullHd()
{
    return canvasScreenOf(QStringLiteral("SCREEN 1"), 0, 0, 1920, 1080, 1920, 1080,
                          QStringLiteral("#2f8df5"), true, false, 0, QStringLiteral("OUT 1"));
}

// Every element of an SVG text with its attributes in document order, and the texts.
struct Element {
    QString name;
    QStringList attrs; // "name=value" in order
    QString text;
    int depth = 0;
};

QList<Element> readSvg(const QString &svg, QString *error)
{
    QList<Element> out;
    QXmlStreamReader xml(svg);
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            Element e;
            e.name = xml.name().toString();
            e.depth = depth++;
            for (const QXmlStreamAttribute &a : xml.attributes())
                e.attrs.append(a.qualifiedName().toString() + u'=' + a.value().toString());
            out.append(e);
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isCharacters() && !xml.isWhitespace() && !out.isEmpty()) {
            out.last().text += xml.text().toString();
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return out;
}

TEST(CanvasExport, LabelAndDensityOfAScreen)
{
    EXPECT_EQ(canvasLabel(fullHd()),
              "SCREEN 1   IN 1920×1080 @ 0,0   →   OUT 1 1920×1080 (100%)");
    EXPECT_EQ(canvasLabel(fullHd()).size(), 58);
    const CanvasScreen quarter = canvasScreenOf("Q", 0, 0, 960, 540, 3840, 2160, "#ffffff", true,
                                                false, 0, "OUT 2");
    EXPECT_EQ(quarter.dens, 25);
    const CanvasScreen odd = canvasScreenOf("R", -2.5, 2.5, 0.2, 10.5, 0, 0, "#ffffff", false,
                                            true, 89.5, "—");
    EXPECT_EQ(odd.x, -2);
    EXPECT_EQ(odd.y, 3);
    EXPECT_EQ(odd.w, 1);
    EXPECT_EQ(odd.h, 11);
    EXPECT_EQ(odd.ow, 1);
    EXPECT_EQ(canvasLabel(odd), "R   IN 1×11 @ -2,3   →   — 1×1 (100%)   ⟳90°   POLY   OFF");
}

TEST(CanvasExport, NumbersAreShortestDecimals)
{
    EXPECT_EQ(canvasNumber(960), "960");
    EXPECT_EQ(canvasNumber(960.5), "960.5");
    EXPECT_EQ(canvasNumber(29.97), "29.97");
    EXPECT_EQ(canvasNumber(-0.25), "-0.25");
    EXPECT_EQ(roundHalfUp(2.5), 3);
    EXPECT_EQ(roundHalfUp(-2.5), -2);
    EXPECT_EQ(roundHalfUp(-220.5), -220);
}

TEST(CanvasExport, SvgOfAFullHdScreenIsWellFormedWithItsGeometry)
{
    CanvasModel m;
    m.show = QStringLiteral("A <b> & c");
    m.fps = 29.97;
    m.screens = {fullHd()};
    const QString svg = canvasExportSvg(m, QStringLiteral("1.2.3"));
    EXPECT_TRUE(svg.endsWith(QStringLiteral("</svg>\n")));
    EXPECT_FALSE(svg.startsWith(QChar(0xFEFF)));
    const QStringList lines = svg.split(u'\n');
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(lines[1], "<!-- ZOMO 1.2.3 · canvas map of \"A &lt;b&gt; &amp; c\" · 1920×1080 @ "
                        "29.97 fps. Numbers are CANVAS pixels. -->");
    QString error;
    const QList<Element> e = readSvg(svg, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(e.size(), 7);
    EXPECT_EQ(e[0].name, "svg");
    EXPECT_EQ(lines[2], "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1920\" height=\"1080\" "
                        "viewBox=\"0 0 1920 1080\">");
    EXPECT_EQ(e[1].attrs, (QStringList{"width=1920", "height=1080", "fill=#0a0f18"}));
    EXPECT_EQ(e[2].name, "g");
    EXPECT_EQ(e[2].attrs, QStringList{"opacity=1"});
    EXPECT_EQ(e[3].attrs, (QStringList{"x=0", "y=0", "width=1920", "height=1080", "fill=#2f8df5",
                                       "fill-opacity=0.18", "stroke=#2f8df5", "stroke-width=2"}));
    EXPECT_EQ(e[4].attrs, (QStringList{"x=-220", "y=470", "width=2361", "height=141", "rx=30",
                                       "fill=#000000", "fill-opacity=0.72", "stroke=#2f8df5",
                                       "stroke-width=1"}));
    EXPECT_EQ(e[5].name, "text");
    EXPECT_EQ(e[5].attrs, (QStringList{"x=960", "y=566", "text-anchor=middle",
                                       "font-family=Consolas,monospace", "font-size=74",
                                       "fill=#ffffff"}));
    EXPECT_EQ(e[5].text, canvasLabel(fullHd()));
    EXPECT_EQ(e[5].depth, 2);
    EXPECT_EQ(e[6].attrs, (QStringList{"width=1920", "height=1080", "fill=none",
                                       "stroke=#2f8df5", "stroke-width=2"}));
    // Two spaces of indent per level.
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("    <rect x=\"0\"")));
}

TEST(CanvasExport, HostileNamesStayInsideTheirTextAndComment)
{
    CanvasModel m;
    m.show = QStringLiteral("a -- b --> <script>");
    CanvasScreen s = fullHd();
    s.name = QStringLiteral("</text><x a=\"1\">&\u0001\u001f");
    s.en = false;
    m.screens = {s};
    QString error;
    const QList<Element> e = readSvg(canvasExportSvg(m, QStringLiteral("9")), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(e.size(), 7);
    EXPECT_EQ(e[2].attrs, QStringList{"opacity=0.45"});
    EXPECT_TRUE(e[5].text.startsWith(QStringLiteral("</text><x a=\"1\">&   IN ")));
}

TEST(CanvasExport, ScriptBuildsOneGuideLayerPairPerScreenLastFirst)
{
    CanvasModel m;
    m.show = QStringLiteral("My \"Show\" \\ <1>");
    m.fps = 25;
    CanvasScreen off = canvasScreenOf("Side", 1920, 0, 960, 540, 3840, 2160, "#e05252", false,
                                      false, 0, "OUT 2");
    m.screens = {fullHd(), off};
    const QString jsx = canvasExportJsx(m, QStringLiteral("1.2.3"));
    ASSERT_TRUE(jsx.startsWith(QChar(0xFEFF)));
    const QStringList lines = jsx.mid(1).split(u'\n');
    EXPECT_EQ(lines[0], "// ZOMO 1.2.3 — canvas of the show \"My \\\"Show\\\" \\\\ <1>\"");
    EXPECT_EQ(lines[1], "// Run: After Effects → File → Scripts → Run Script File…");
    EXPECT_EQ(lines[5], "app.beginUndoGroup(\"ZOMO canvas\");");
    EXPECT_EQ(lines[6], "var c = app.project.items.addComp(\"CANVAS · My \\\"Show\\\" \\\\ <1>\", "
                        "1920, 1080, 1, 60, 25);");
    // The second screen comes first, switched off.
    EXPECT_EQ(lines[7], "var L1 = c.layers.addSolid([0.878,0.322,0.322], \"" + canvasLabel(off) +
                            "\", 960, 540, 1);");
    EXPECT_EQ(lines[8], "L1.property(\"Position\").setValue([2400, 270]);");
    EXPECT_EQ(lines[10], "L1.enabled = false;");
    EXPECT_EQ(lines[11], "var T1 = c.layers.addText(\"Side\" + \"\\r\" + \"960 x 540\" + \"\\r\" + "
                         "\"OUT 2  3840 x 2160  (25%)\");");
    EXPECT_EQ(lines[14], "  d1.resetCharStyle();");
    EXPECT_TRUE(lines.contains("T1.enabled = false;"));
    EXPECT_TRUE(lines.contains("var L0 = c.layers.addSolid([0.184,0.553,0.961], \"" +
                               canvasLabel(fullHd()) + "\", 1920, 1080, 1);"));
    EXPECT_TRUE(lines.contains("  d0.fontSize = 87; d0.applyFill = true; d0.fillColor = [1,1,1];"));
    EXPECT_TRUE(lines.contains("  d0.applyStroke = true; d0.strokeColor = [0,0,0]; d0.strokeWidth = 11;"));
    EXPECT_FALSE(lines.contains("T0.enabled = false;"));
    EXPECT_EQ(lines[lines.size() - 3], "c.openInViewer();");
    EXPECT_EQ(lines[lines.size() - 2], "app.endUndoGroup();");
    EXPECT_EQ(lines.last(), "");
    // Fourteen or sixteen lines per screen, seven of head and two of tail.
    EXPECT_EQ(lines.size() - 1, 7 + 15 + 17 + 2);
}

TEST(CanvasExport, LineBreaksInNamesCannotEscapeTheScriptStrings)
{
    CanvasModel m;
    m.show = QStringLiteral("x\nalert(1)\r\u2028");
    CanvasScreen s = fullHd();
    s.name = QStringLiteral("a\nb");
    m.screens = {s};
    const QString jsx = canvasExportJsx(m, QStringLiteral("1"));
    for (const QString &line : jsx.split(u'\n'))
        EXPECT_FALSE(line.startsWith(QStringLiteral("alert")) || line.startsWith(u'b'));
    EXPECT_FALSE(jsx.contains(QChar(0x2028)));
    EXPECT_TRUE(jsx.contains(QStringLiteral("\"x\\nalert(1)\\r\\u2028\"")));
}

TEST(CanvasExport, FileStemReplacesUnsafeCharacters)
{
    EXPECT_EQ(canvasFileStem(QStringLiteral("a<b>&c:\"d\"\\e/f*g?h|i")), "a_b_&c__d__e_f_g_h_i");
}

class ExportLogicTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    LauncherFakeRecorder config, saveDialog;
    LauncherFakeCuelist cuelist;
    LauncherFakeCue cue;
    LauncherFakeWin win;
    RowModel rows, slices, displays;
    ExportLogic exports;

    void SetUp() override
    {
        qmlTestApplication();
        win.config = &config;
        cue.cuelist = &cuelist;
        rows.setSchema({{"name", ""}});
        slices.setSchema({{"name", ""}, {"sx", 0}, {"sy", 0}, {"sw", 0}, {"sh", 0}, {"ow", 0},
                          {"oh", 0}, {"col", ""}, {"en", true}, {"polyOn", false}, {"inRot", 0},
                          {"disp", 0}});
        displays.setSchema({{"name", ""}});
        const QList<QPair<const char *, QObject *>> owners{
            {"win", &win}, {"cue", &cue}, {"layerCues", &rows}, {"outSlices", &slices},
            {"outDisplays", &displays}, {"saveDialog", &saveDialog}};
        for (const auto &[name, o] : owners)
            exports.setProperty(name, QVariant::fromValue(o));
        displays.append({{"name", "OUT 1"}});
        slices.append({{"name", "SCREEN 1"}, {"sx", 0}, {"sy", 0}, {"sw", 1920}, {"sh", 1080},
                       {"ow", 1920}, {"oh", 1080}, {"col", "#2F8DF5"}, {"disp", 0}});
        slices.append({{"name", "LOST"}, {"sx", 10.5}, {"sy", 0}, {"sw", 100}, {"sh", 100},
                       {"ow", 100}, {"oh", 100}, {"col", "#e05252"}, {"en", false},
                       {"polyOn", true}, {"inRot", 90}, {"disp", 7}});
    }
};

TEST_F(ExportLogicTest, ModelFollowsSlicesAndDisplays)
{
    const QVariantMap m = exports.canvasExportModel();
    EXPECT_EQ(m.value("show").toString(), "Show");
    const QVariantList screens = m.value("screens").toList();
    ASSERT_EQ(screens.size(), 2);
    EXPECT_EQ(exports._cxLabel(screens[0]),
              "SCREEN 1   IN 1920×1080 @ 0,0   →   OUT 1 1920×1080 (100%)");
    EXPECT_EQ(screens[0].toMap().value("col").toString(), "#2f8df5");
    EXPECT_EQ(exports._cxLabel(screens[1]),
              "LOST   IN 100×100 @ 11,0   →   — 100×100 (100%)   ⟳90°   POLY   OFF");
    EXPECT_TRUE(exports.canvasExportSvg(m).contains("opacity=\"0.45\""));
    EXPECT_TRUE(exports.canvasExportJsx(m).contains("L1.enabled = false;"));
}

TEST_F(ExportLogicTest, WithoutAShowFolderNothingIsWrittenAndSaveAsOpens)
{
    EXPECT_EQ(exports.exportCanvas(), QString());
    EXPECT_EQ(config.calls, QStringList{"prjSay(Save the show first — the export goes into its "
                                        "folder,1,map)"});
    EXPECT_EQ(saveDialog.calls, QStringList{"open"});
}

TEST_F(ExportLogicTest, WritesBothFilesIntoTheExportFolder)
{
    win.projectDir = dir.path();
    win.projectName = QStringLiteral("Tour: <2027>");
    const QString folder = dir.path() + "/export";
    EXPECT_EQ(exports.exportCanvas(), folder);
    EXPECT_EQ(config.calls, QStringList{"prjSay(✓ 2 screen(s) → Tour_ _2027__canvas.jsx (After "
                                        "Effects) + .svg — in " + folder + ",0,map)"});
    QFile svg(folder + "/Tour_ _2027__canvas.svg");
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray bytes = svg.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    QFile jsx(folder + "/Tour_ _2027__canvas.jsx");
    ASSERT_TRUE(jsx.open(QIODevice::ReadOnly));
    EXPECT_TRUE(jsx.readAll().startsWith("\xef\xbb\xbf// ZOMO "));
}

TEST_F(ExportLogicTest, AFolderThatCannotBeMadeIsReported)
{
    QFile blocker(dir.path() + "/export");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    win.projectDir = dir.path();
    EXPECT_EQ(exports.exportCanvas(), QString());
    EXPECT_EQ(config.calls, QStringList{"prjSay(✗ Could not create " + dir.path() + "/export,1,map)"});
}

TEST_F(ExportLogicTest, CueOrderGroupsByTabThenRow)
{
    for (int i = 0; i < 5; ++i)
        rows.append({{"name", QString::number(i)}});
    cuelist.tabOfRow = {2, 1, 2, 1, 9};
    EXPECT_EQ(exports.cueExportOrder(), (QVariantList{1, 3, 0, 2, 4}));
    EXPECT_TRUE(exports.cueTabs1());
    cuelist.cueTabs = {QVariantMap{{"tid", "a"}}, QVariantMap{{"tid", "b"}}};
    EXPECT_FALSE(exports.cueTabs1());
}

TEST_F(ExportLogicTest, RevealingAMissingPathAlerts)
{
    EXPECT_FALSE(exports.revealPath(QString()));
    EXPECT_FALSE(exports.revealPath(QStringLiteral("nowhere/at/all.mov")));
    ASSERT_EQ(win.alerts.size(), 2);
    EXPECT_EQ(win.alerts[0], "Could not show this in Explorer:\n\n(no path)\n\nIt is not there any "
                             "more — it was moved, renamed or the drive is disconnected.");
    EXPECT_TRUE(win.alerts[1].contains("\n\nnowhere/at/all.mov\n\n"));
}

} // namespace
