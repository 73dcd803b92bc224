#include "lighting/mvrinspection.h"
#include "lightingtesthelpers.h"
#include "mvrtestfiles.h"

#include <QTemporaryDir>
#include <QVariantList>

#include <gtest/gtest.h>

namespace
{

class MvrInspection : public ::testing::Test
{
protected:
    QString write(const char *name, const QByteArray &scene, const ZipFiles &more = {})
    {
        ZipFiles files{{QStringLiteral("GeneralSceneDescription.xml"), scene}};
        files += more;
        const QString p = m_dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeBytes(p, zipBytes(files)));
        return p;
    }
    static QByteArray tileGdtf()
    {
        return zipBytes({{QStringLiteral("description.xml"), sixChannelTileGdtf()}});
    }
    QTemporaryDir m_dir;
};

QStringList clashTexts(const QVariantMap &inspection, const char *kind)
{
    QStringList out;
    for (const QVariant &v : inspection.value(QStringLiteral("clashes")).toList()) {
        if (v.toMap().value(QStringLiteral("kind")).toString() == QLatin1String(kind))
            out.append(v.toMap().value(QStringLiteral("text")).toString());
    }
    return out;
}

TEST_F(MvrInspection, ClashesNeedTheFootprintOfTheGdtf)
{
    const QString file =
        write("clash.mvr",
              sceneXml({{"a",
                         "A",
                         "Tile.gdtf",
                         "Mode6",
                         "1",
                         unitMatrix(QStringLiteral("100,5,-50")),
                         "1.1",
                         {}},
                        {"b",
                         "B",
                         "Tile.gdtf",
                         "Mode6",
                         "2",
                         unitMatrix(QStringLiteral("-300,7,250")),
                         "1.4",
                         {}},
                        {"x", "X 50%2", "Tile.gdtf", "Mode6", {}, {}, "1.510", {}},
                        {"o", "other universe", "Tile.gdtf", "Mode6", {}, {}, "2.1", {}},
                        {"u", "unknown size", "Missing.gdtf", "M", {}, {}, "1.2", {}}}),
              {{QStringLiteral("Tile.gdtf"), tileGdtf()}});
    const QVariantMap r = inspectMvrFile(file);
    ASSERT_TRUE(r.value(QStringLiteral("ok")).toBool())
        << r.value(QStringLiteral("why")).toString().toStdString();
    EXPECT_EQ(r.value(QStringLiteral("fixtures")).toInt(), 5);
    EXPECT_EQ(clashTexts(r, "overlap"),
              (QStringList{QStringLiteral("'B' (0.4-9) overlaps 'A' (1-6)")}));
    EXPECT_EQ(clashTexts(r, "past-universe"),
              (QStringList{QStringLiteral("'X 50%2' starts at 0.510 and needs 6 channels - it runs "
                                          "past the end of the universe")}));
    EXPECT_EQ(r.value(QStringLiteral("clashes")).toList().size(), 2);
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("bboxW")).toDouble(), 400);
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("bboxH")).toDouble(), 300);

    const QVariantList types = r.value(QStringLiteral("types")).toList();
    ASSERT_EQ(types.size(), 2);
    const QVariantMap missing = types[0].toMap();
    EXPECT_EQ(missing, (QVariantMap{{QStringLiteral("key"), QStringLiteral("Missing.gdtf|M")},
                                    {QStringLiteral("spec"), QStringLiteral("Missing.gdtf")},
                                    {QStringLiteral("mode"), QStringLiteral("M")},
                                    {QStringLiteral("count"), 1},
                                    {QStringLiteral("gdtfNote"),
                                     QStringLiteral("'Missing.gdtf' is not inside this MVR")}}));
    const QVariantMap tile = types[1].toMap();
    EXPECT_EQ(tile.value(QStringLiteral("key")).toString(), QStringLiteral("Tile.gdtf|Mode6"));
    EXPECT_EQ(tile.value(QStringLiteral("count")).toInt(), 4);
    EXPECT_EQ(tile.value(QStringLiteral("footprint")).toInt(), 6);
    EXPECT_EQ(tile.value(QStringLiteral("channels")).toInt(), 6);
    EXPECT_EQ(tile.value(QStringLiteral("colorOrder")).toString(), QStringLiteral("RGB"));
    EXPECT_EQ(tile.value(QStringLiteral("colorCells")).toInt(), 2);
    EXPECT_EQ(tile.value(QStringLiteral("maker")).toString(), QStringLiteral("ACME Tile"));
    EXPECT_FALSE(tile.contains(QStringLiteral("gdtfNote")));
}

TEST_F(MvrInspection, TypesSortByCodeUnitsAndAMissingModeIsNamed)
{
    const QByteArray noMaker = zipBytes({{QStringLiteral("description.xml"),
                                          gdtfXml(QStringLiteral("Mode6"), {{"g", "1", "Dimmer"}},
                                                  QString(), QStringLiteral("Bare"))}});
    const QString file =
        write("types.mvr",
              sceneXml({{"1", "one", "b.gdtf", "M", {}, {}, "1.1", {}},
                        {"2", "two", "B.gdtf", "Mode6", {}, {}, "1.20", {}},
                        {"3", "three", "a.gdtf", "M", {}, {}, "1.30", {}},
                        {"4", "four", "Tile.gdtf", "mode6", {}, {}, "1.40", {}}},
                       QString()),
              {{QStringLiteral("Tile.gdtf"), tileGdtf()}, {QStringLiteral("B.gdtf"), noMaker}});
    const QVariantMap r = inspectMvrFile(file);
    ASSERT_TRUE(r.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(r.value(QStringLiteral("provider")).toString(), QStringLiteral("(not stated)"));
    EXPECT_EQ(r.value(QStringLiteral("version")).toString(), QStringLiteral("1.6"));
    EXPECT_EQ(r.value(QStringLiteral("layers")).toStringList(),
              QStringList{QStringLiteral("wall")});
    QStringList keys;
    for (const QVariant &t : r.value(QStringLiteral("types")).toList())
        keys.append(t.toMap().value(QStringLiteral("key")).toString());
    EXPECT_EQ(keys, (QStringList{QStringLiteral("B.gdtf|Mode6"), QStringLiteral("Tile.gdtf|mode6"),
                                 QStringLiteral("a.gdtf|M"), QStringLiteral("b.gdtf|M")}));
    const QVariantList types = r.value(QStringLiteral("types")).toList();
    EXPECT_EQ(types[0].toMap().value(QStringLiteral("maker")).toString(), QStringLiteral("Bare"));
    EXPECT_EQ(types[1].toMap().value(QStringLiteral("gdtfNote")).toString(),
              QStringLiteral("the GDTF has no mode 'mode6'"));
    EXPECT_TRUE(r.value(QStringLiteral("clashes")).toList().isEmpty());
}

TEST_F(MvrInspection, AnUnreadableFileGivesOnlyTheReason)
{
    const QString missing = m_dir.filePath(QStringLiteral("gone.mvr"));
    EXPECT_EQ(inspectMvrFile(missing),
              (QVariantMap{{QStringLiteral("ok"), false},
                           {QStringLiteral("why"), QStringLiteral("file not found: ") + missing}}));
    const QVariantMap empty = inspectMvrFile(write("empty.mvr", sceneXml({})));
    EXPECT_TRUE(empty.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(empty.value(QStringLiteral("fixtures")).toInt(), 0);
    EXPECT_DOUBLE_EQ(empty.value(QStringLiteral("bboxW")).toDouble(), 0);
    EXPECT_TRUE(empty.value(QStringLiteral("types")).toList().isEmpty());
}

} // namespace
