#include "fakelogic.h"

#include "qml/configlogic.h"
#include "qml/lifecyclelogic.h"
#include "qml/workspacefile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A split view as the settings logic sees one: orientation, count, itemAt and moveItem over
// panes that carry their size, their preferred size and an optional pane identity.
class FakeSplit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int orientation MEMBER orientation)
    Q_PROPERTY(int count READ count)
public:
    FakeSplit(Qt::Orientation o, const QList<int> &sizes, const QStringList &pids = {})
        : orientation(o)
    {
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            auto pane = std::make_unique<QObject>();
            pane->setProperty(o == Qt::Horizontal ? "width" : "height", sizes.at(i) + 0.4);
            pane->setProperty(o == Qt::Horizontal ? "preferredWidth" : "preferredHeight", -1);
            if (i < pids.size())
                pane->setProperty("pid", pids.at(i));
            panes.push_back(std::move(pane));
        }
    }
    int count() const { return int(panes.size()); }
    Q_INVOKABLE QObject *itemAt(int i) const { return panes.at(size_t(i)).get(); }
    Q_INVOKABLE void moveItem(int from, int to)
    {
        auto pane = std::move(panes.at(size_t(from)));
        panes.erase(panes.begin() + from);
        panes.insert(panes.begin() + to, std::move(pane));
    }
    QVariantList preferred() const
    {
        QVariantList out;
        for (const auto &pane : panes)
            out.append(pane->property(orientation == Qt::Horizontal ? "preferredWidth" : "preferredHeight").toInt());
        return out;
    }
    QStringList pids() const
    {
        QStringList out;
        for (const auto &pane : panes)
            out.append(pane->property("pid").toString());
        return out;
    }

    int orientation;
    std::vector<std::unique_ptr<QObject>> panes;
};

namespace
{

QObject *asObject(QObject *o)
{
    return o;
}

struct Layout {
    explicit Layout(const QString &dataDir)
    {
        qmlTestApplication();
        config.setDataDir(dataDir);
        config.setProperty("win", QVariant::fromValue(asObject(&win)));
        config.setProperty("showPage", QVariant::fromValue(asObject(&showPage)));
        config.setProperty("outPage", QVariant::fromValue(asObject(&outPage)));
        config.setProperty("cueTop", QVariant::fromValue(asObject(&cueTop)));
        config.setProperty("cueVSplit", QVariant::fromValue(asObject(&cueV)));
        showPage.setProperty("showSplit", QVariant::fromValue(asObject(&show)));
        showPage.setProperty("showRightSplit", QVariant::fromValue(asObject(&showRight)));
        showPage.setProperty("showProgSplit", QVariant::fromValue(asObject(&showProg)));
        cueTop.setProperty("cueHSplit", QVariant::fromValue(asObject(&cueH)));
        outPage.setProperty("outSplit", QVariant::fromValue(asObject(&out)));
        outPage.setProperty("outRightSplit", QVariant::fromValue(asObject(&outRight)));
        outPage.setProperty("outMapSplit", QVariant::fromValue(asObject(&outMap)));
        outPage.setProperty("cvSplit", QVariant::fromValue(asObject(&cv)));
        win.setProperty("lifecycle", QVariant::fromValue(asObject(&lifecycle)));
        win.setProperty("currentTab", 3);
        win.setProperty("x", 40);
        win.setProperty("y", 50);
        win.setProperty("width", 1600);
        win.setProperty("height", 900);
        win.setProperty("visibility", 2);
        lifecycle.setProperty("win", QVariant::fromValue(asObject(&win)));
    }
    QList<FakeSplit *> splits()
    {
        return {&show, &showRight, &showProg, &cueV, &cueH, &out, &outRight, &outMap, &cv};
    }

    QStringList journal;
    FakeLogic win{QStringLiteral("win"), &journal};
    QObject showPage, outPage, cueTop;
    FakeSplit show{Qt::Horizontal, {300, 900, 400}, {QStringLiteral("left"), QStringLiteral("mid"), QStringLiteral("showright")}};
    FakeSplit showRight{Qt::Vertical, {200, 500}};
    FakeSplit showProg{Qt::Vertical, {310, 320}};
    FakeSplit cueV{Qt::Vertical, {600, 280}};
    FakeSplit cueH{Qt::Horizontal, {250, 1000, 350}};
    FakeSplit out{Qt::Horizontal, {700, 900}};
    FakeSplit outRight{Qt::Vertical, {450, 450}};
    FakeSplit outMap{Qt::Horizontal, {800, 800}};
    FakeSplit cv{Qt::Vertical, {640, 260}};
    LifecycleLogic lifecycle;
    ConfigLogic config;
};

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    keepFuzzSeed("workspace", bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class WorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

} // namespace

// The layout travels to the file in its key order and comes back into a fresh interface: the
// scalars at once, split sizes and the waiting window geometry on the next turn of the loop.
TEST_F(WorkspaceTest, LayoutRoundTrips)
{
    {
        Layout before(dir.path());
        before.config.setProperty("tlGutter", 412);
        before.config.setProperty("ceSliceMap", false);
        before.config.setProperty("ceOffDim", 35);
        before.config.setProperty("cueFollowAir", false);
        before.config.setProperty("mxTileScale", 1.25);
        before.config.setProperty("mxOpH", 240);
        before.config.setProperty("mxCompact", true);
        before.config.setProperty("opScaleMode", 2);
        before.config.setProperty("opPvFps", 4);
        before.config.setProperty("cueRowScale", 0.8);
        before.config.setProperty("binRowScale", 1.5);
        before.win.answers.insert(QStringLiteral("dockStateObj"),
                                  QVariantMap{{QStringLiteral("panels"), QVariantMap{{QStringLiteral("bin"), QStringLiteral("left")}}}});
        ASSERT_TRUE(before.config.saveWorkspace());
        EXPECT_EQ(before.config.property("wsRev").toInt(), 1);
    }
    const QString text = fileText(path("workspace.json"));
    keepFuzzSeed("workspace", text.toUtf8());
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "{\"tab\":3,\"splits\":{\"show\":[300,900,400],\"showRight\":[200,500],\"showProg\":[310,320],"
        "\"cueV\":[600,280],\"cueH\":[250,1000,350],\"out\":[700,900],\"outRight\":[450,450],"
        "\"outMap\":[800,800],\"cvMap\":[640,260]},\"order\":{},\"dock\":{\"panels\":{\"bin\":\"left\"}},"
        "\"tlGutter\":412,\"ceMap\":false,\"offDim\":35,\"cueFollow\":false,\"mxTile\":1.25,\"mxOpH\":240,"
        "\"mxCompact\":true,\"opScale\":2,\"opFps\":4,\"cueRow\":0.8,\"binRow\":1.5,"
        "\"win\":{\"x\":40,\"y\":50,\"w\":1600,\"h\":900,\"max\":false}}")))
        << qPrintable(text);

    Layout after(dir.path());
    ASSERT_TRUE(after.config.loadWorkspace());
    EXPECT_EQ(after.config.property("tlGutter").toDouble(), 412);
    EXPECT_FALSE(after.config.property("ceSliceMap").toBool());
    EXPECT_EQ(after.config.property("ceOffDim").toInt(), 35);
    EXPECT_FALSE(after.config.property("cueFollowAir").toBool());
    EXPECT_EQ(after.config.property("mxTileScale").toDouble(), 1.25);
    EXPECT_EQ(after.config.property("mxOpH").toDouble(), 240);
    EXPECT_TRUE(after.config.property("mxCompact").toBool());
    EXPECT_EQ(after.config.property("opScaleMode").toInt(), 2);
    EXPECT_EQ(after.config.property("opPvFps").toInt(), 4);
    EXPECT_EQ(after.config.property("cueRowScale").toDouble(), 0.8);
    EXPECT_EQ(after.config.property("binRowScale").toDouble(), 1.5);
    EXPECT_EQ(after.journal.filter(QStringLiteral("win.applyDockState(")).size(), 1);
    // The tab of the saved layout is not restored.
    EXPECT_EQ(after.win.property("currentTab").toInt(), 3);

    EXPECT_EQ(after.show.preferred(), (QVariantList{-1, -1, -1}));
    EXPECT_FALSE(after.lifecycle.property("_wsW").isValid());
    settle();
    EXPECT_EQ(after.show.preferred(), (QVariantList{300, 900, 400}));
    EXPECT_EQ(after.cv.preferred(), (QVariantList{640, 260}));
    EXPECT_EQ(after.lifecycle.property("_wsX").toInt(), 40);
    EXPECT_EQ(after.lifecycle.property("_wsH").toInt(), 900);
    EXPECT_FALSE(after.lifecycle.property("_wsMax").toBool());
    // Before the end of start-up the geometry only waits.
    EXPECT_EQ(after.win.property("visibility").toInt(), 2);
    EXPECT_EQ(after.win.property("width").toInt(), 1600);
}

TEST_F(WorkspaceTest, ValuesAreClamped)
{
    struct Case {
        const char *key;
        QJsonValue stored;
        const char *property;
        double expected;
    };
    const QList<Case> cases{
        {"tlGutter", 100, "tlGutter", 240},   {"tlGutter", 900, "tlGutter", 700},
        {"tlGutter", "x", "tlGutter", 300},   {"tlGutter", 333.6, "tlGutter", 334},
        {"offDim", 150, "ceOffDim", 100},     {"offDim", "x", "ceOffDim", 0},
        {"offDim", -3, "ceOffDim", 0},        {"mxOpH", -5, "mxOpH", 64},
        {"mxOpH", 5000, "mxOpH", 900},        {"mxTile", "big", "mxTileScale", 1},
        {"mxTile", 0.1, "mxTileScale", 0.5},  {"cueRow", 5, "cueRowScale", 2.0},
        {"binRow", 0, "binRowScale", 1},      {"binRow", 9, "binRowScale", 2.5},
        {"opFps", 13, "opPvFps", 0},          {"opFps", 12.4, "opPvFps", 12},
        {"opFps", "4", "opPvFps", 4},         {"opScale", 7, "opScaleMode", 3},
        {"opScale", "x", "opScaleMode", 0},   {"opScale", -2, "opScaleMode", 0},
        {"ceMap", 0, "ceSliceMap", 0},        {"cueFollow", "yes", "cueFollowAir", 1},
    };
    for (const Case &c : cases) {
        Layout layout(dir.path());
        layout.config.applyWorkspace(QJsonObject{{QLatin1String(c.key), c.stored}}.toVariantMap(), false);
        EXPECT_DOUBLE_EQ(layout.config.property(c.property).toDouble(), c.expected)
            << c.key << " " << qPrintable(QJsonDocument(QJsonArray{c.stored}).toJson(QJsonDocument::Compact));
    }
}

// Missing, empty and non-JSON files change nothing and answer false.
TEST_F(WorkspaceTest, UnreadableFilesChangeNothing)
{
    for (const QByteArray &bytes : {QByteArray(), QByteArray("  "), QByteArray("{\"tlGutter\":"),
                                    QByteArray("[1]"), QByteArray("null")}) {
        Layout layout(dir.path());
        QFile::remove(path("workspace.json"));
        if (!bytes.isNull())
            writeFile(path("workspace.json"), bytes);
        EXPECT_FALSE(layout.config.loadWorkspace()) << bytes.constData();
        EXPECT_FALSE(layout.config.loadWorkspaceFrom(path("workspace.json")));
        EXPECT_FALSE(layout.config.loadWorkspaceFrom(QString()));
        settle();
        EXPECT_EQ(layout.config.property("tlGutter").toDouble(), 300);
        EXPECT_TRUE(layout.journal.isEmpty());
        EXPECT_EQ(layout.show.preferred(), (QVariantList{-1, -1, -1}));
    }
}

// Dock ids this version does not know pass to the dock host untouched; unknown split members
// and keys are ignored and every known member still applies.
TEST_F(WorkspaceTest, UnknownDockIdsAndMembersDoNotStopTheRest)
{
    writeFile(path("workspace.json"),
              R"({"tab":4,"dock":{"hosts":{"gone-host":["nope-panel"]},"float":{"x-panel":{"x":1}}},
                  "splits":{"bogus":[1,2,3],"show":[10,"x",30],"cueV":"wide","out":[5,6]},
                  "order":{"show":["showright","nope","left"]},"future":{"a":1},"tlGutter":260})");
    Layout layout(dir.path());
    ASSERT_TRUE(layout.config.loadWorkspace());
    ASSERT_EQ(layout.journal.size(), 1);
    EXPECT_TRUE(layout.journal.first().startsWith(QStringLiteral("win.applyDockState(")));
    settle();
    // "left" is looked for from its own position on only, so it stays behind "mid"'s old place.
    EXPECT_EQ(layout.show.pids(), (QStringList{QStringLiteral("showright"), QStringLiteral("left"), QStringLiteral("mid")}));
    EXPECT_EQ(layout.show.preferred(), (QVariantList{10, -1, 30}));
    EXPECT_EQ(layout.cueV.preferred(), (QVariantList{-1, -1}));
    EXPECT_EQ(layout.out.preferred(), (QVariantList{5, 6}));
    EXPECT_EQ(layout.config.property("tlGutter").toDouble(), 260);
    EXPECT_EQ(layout.win.property("currentTab").toInt(), 3);

    // While the dock host gives no state, the dock arrangement read last is written back.
    layout.journal.clear();
    ASSERT_TRUE(layout.config.saveWorkspace());
    const QJsonObject saved = QJsonDocument::fromJson(fileText(path("workspace.json")).toUtf8()).object();
    EXPECT_EQ(saved.value(QStringLiteral("dock")).toObject().value(QStringLiteral("hosts")).toObject().keys(),
              QStringList{QStringLiteral("gone-host")});
}

TEST_F(WorkspaceTest, SplitSizesMigrateOnlyWhenTheyFit)
{
    ConfigLogic config;
    EXPECT_EQ(config.gateSplitMigrate(), QString());
    EXPECT_EQ(config.splitSizesMigrate(QVariantList{283, 286, 0, 2996, 230}, 4), (QVariantList{283, 286, 2996, 230}));
    EXPECT_EQ(config.splitSizesMigrate(QVariantList{283, -1, 0, 2996, 230}, 3), (QVariantList{283, 2996, 230}));
    EXPECT_EQ(config.splitSizesMigrate(QVariantList{283, 0, 230}, 3), (QVariantList{283, 0, 230}));
    EXPECT_EQ(config.splitSizesMigrate(QVariantList{283, 286, 100, 2996, 230}, 4),
              (QVariantList{283, 286, 100, 2996, 230}));
    EXPECT_FALSE(config.splitSizesMigrate(QVariant(), 4).isValid());

    Layout layout(dir.path());
    layout.config.applySplitSizes(&layout.show, QVariantList{283, 286});
    EXPECT_EQ(layout.show.preferred(), (QVariantList{283, 286, -1}));
    layout.config.applySplitSizes(&layout.show, QVariantList{11, 0, 33, 44});
    EXPECT_EQ(layout.show.preferred(), (QVariantList{11, 33, 44}));
    // Cannot be matched: applied as given, the 0 leaving its pane alone, the surplus ignored.
    layout.config.applySplitSizes(&layout.show, QVariantList{5, 0, 7, 0});
    EXPECT_EQ(layout.show.preferred(), (QVariantList{5, 33, 7}));
    EXPECT_EQ(layout.config.gateSplitApply(), QStringLiteral("ok"));
    EXPECT_EQ(layout.show.preferred(), (QVariantList{5, 33, 7}));
}

// At start the window always opens maximized, the saved geometry becoming its restore geometry;
// after start a loaded layout is applied at once.
TEST_F(WorkspaceTest, WindowGeometry)
{
    Layout layout(dir.path());
    writeFile(path("workspace.json"), R"({"win":{"x":10,"y":20,"w":1200,"h":700,"max":false}})");
    ASSERT_TRUE(layout.config.loadWorkspace());
    settle();
    layout.config.applyWinGeom(true);
    EXPECT_EQ(layout.win.property("visibility").toInt(), 4);
    EXPECT_EQ(layout.win.property("width").toInt(), 1200);
    EXPECT_EQ(layout.win.property("x").toInt(), 10);

    layout.lifecycle.setProperty("startupDone", true);
    writeFile(path("layout.json"), R"({"win":{"x":70,"y":80,"w":1000,"h":600,"max":false}})");
    ASSERT_TRUE(layout.config.loadWorkspaceFrom(path("layout.json")));
    settle();
    EXPECT_EQ(layout.win.property("visibility").toInt(), 2);
    EXPECT_EQ(layout.win.property("x").toInt(), 70);
    EXPECT_EQ(layout.win.property("height").toInt(), 600);

    writeFile(path("layout.json"), R"({"win":{"x":1,"y":2,"w":0,"h":600,"max":false}})");
    ASSERT_TRUE(layout.config.loadWorkspaceFrom(path("layout.json")));
    settle();
    EXPECT_EQ(layout.win.property("visibility").toInt(), 4);
    EXPECT_EQ(layout.win.property("x").toInt(), 70);

    // A show's layout never moves the window.
    layout.win.setProperty("visibility", 2);
    layout.config.applyWorkspace(QJsonObject{{QStringLiteral("win"), QJsonObject{{QStringLiteral("x"), 5},
                                                                                  {QStringLiteral("w"), 9},
                                                                                  {QStringLiteral("h"), 9}}}}.toVariantMap());
    settle();
    EXPECT_EQ(layout.win.property("x").toInt(), 70);
    EXPECT_EQ(layout.win.property("visibility").toInt(), 2);
}

// The reset brings back the factory splits and gutter, shows SHOW and deletes the file, also
// when there is no snapshot to go back to.
TEST_F(WorkspaceTest, ResetToStandard)
{
    Layout layout(dir.path());
    writeFile(path("workspace.json"), "{}");
    EXPECT_FALSE(layout.config.resetWorkspace());
    EXPECT_FALSE(QFile::exists(path("workspace.json")));
    EXPECT_EQ(layout.win.property("currentTab").toInt(), 0);

    layout.config.captureDefaultLayout();
    layout.config.applySplitSizes(&layout.show, QVariantList{1, 2, 3});
    layout.config.setProperty("tlGutter", 500);
    layout.config.setProperty("mxCompact", true);
    writeFile(path("workspace.json"), "{}");
    EXPECT_TRUE(layout.config.resetWorkspace());
    settle();
    EXPECT_EQ(layout.show.preferred(), (QVariantList{300, 900, 400}));
    EXPECT_EQ(layout.config.property("tlGutter").toDouble(), 300);
    EXPECT_TRUE(layout.config.property("mxCompact").toBool());
    EXPECT_FALSE(QFile::exists(path("workspace.json")));
    EXPECT_EQ(layout.config.property("wsRev").toInt(), 2);
}

#include "workspace_test.moc"
