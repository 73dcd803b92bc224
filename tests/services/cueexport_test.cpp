#include "fileiotestsupport.h"
#include "mediatestkit.h"

#include "lighting/mvrreader.h"
#include "lighting/zipcontainer.h"
#include "services/fileio.h"
#include "services/gdtfcueexport.h"
#include "services/hogcueexport.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace
{

using fileiotest::LogCapture;

CueExportList cues(int n)
{
    CueExportList list;
    for (int i = 1; i <= n; ++i)
        list.append({QStringLiteral("Q%1 cue").arg(i), QStringLiteral("c%1").arg(i), {}});
    return list;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every element's attributes as "Element@attr=value" lines, in document order.
QStringList attributeLines(const QString &xml, const QString &element)
{
    QStringList out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != element)
            continue;
        QStringList parts;
        for (const QXmlStreamAttribute &a : r.attributes())
            parts.append(a.qualifiedName().toString() + QLatin1Char('=') + a.value().toString());
        out.append(parts.join(QLatin1Char(' ')));
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

QString pngDataUri(const QImage &image)
{
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

class CueExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ensureMediaTestApp())
            GTEST_SKIP() << "a plain core application is running";
    }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

TEST(CueExportNames, SafeNamesAndFixtureIds)
{
    const struct {
        const char *in;
        const char *out;
    } rows[] = {
        {"1.5: Opening, part 2", "1 5 Opening part 2"},
        {" .,: :, ", "Cue"},
        {"", "Cue"},
        {"ZOMO A.B", "ZOMO A B"},
        {"  a\t\nb  ", "a b"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(gdtfSafeName(QString::fromUtf8(r.in)), QString::fromUtf8(r.out)) << r.in;
    // Version 5 UUIDs of fixed namespaces: the same on every export and every machine.
    EXPECT_EQ(gdtfFixtureTypeId(QStringLiteral("ZOMO Gala")),
              QStringLiteral("9E833001-2178-555F-A0DF-F3BFD74F694E"));
    EXPECT_NE(gdtfFixtureTypeId(QStringLiteral("ZOMO Gala2")),
              gdtfFixtureTypeId(QStringLiteral("ZOMO Gala")));
    EXPECT_EQ(hogTypeUuid(QStringLiteral("ZOMO Gala.final")),
              QStringLiteral("ed0bb18b-fba7-5c9c-864e-1efed87da786"));
}

TEST_F(CueExportTest, OneCueGivesThreeEntriesThatOurReaderReadsBack)
{
    const QString file = path("show.gdtf");
    ASSERT_EQ(exportCuesGdtf(file, QStringLiteral("ZOMO A.B"), QStringLiteral("A.B"),
                             {{QStringLiteral("Intro"), QStringLiteral("c1"), {}}}),
              QString());
    ZipContainer zip;
    ASSERT_TRUE(zip.openFile(file));
    QStringList names;
    for (const auto &e : zip.entries())
        names.append(e.path);
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("description.xml"), QStringLiteral("thumbnail.png"),
                           QStringLiteral("wheels/slot1.png")}));
    const QByteArray description = zip.read(0);
    GdtfFixtureType type;
    QString problem;
    ASSERT_TRUE(parseGdtfDescription(description, &type, &problem)) << problem.toStdString();
    EXPECT_EQ(type.manufacturer, QStringLiteral("ZOMO"));
    EXPECT_EQ(type.name, QStringLiteral("ZOMO A B"));
    EXPECT_EQ(type.shortName, QStringLiteral("ZOMO"));
    ASSERT_EQ(type.modes.size(), 1);
    EXPECT_EQ(type.modes[0].name, QStringLiteral("Cue select (1 ch)"));
    EXPECT_EQ(type.modes[0].channels, 1);
    EXPECT_EQ(type.modes[0].footprint, 1);

    const QString xml = QString::fromUtf8(description);
    EXPECT_TRUE(
        xml.startsWith(QStringLiteral("<?xml version=\"1.0\"?>\n<GDTF DataVersion=\"1.2\">\n"
                                      "    <FixtureType Name=\"ZOMO A B\"")))
        << xml.left(120).toStdString();
    const QStringList fixtureType = attributeLines(xml, QStringLiteral("FixtureType"));
    ASSERT_EQ(fixtureType.size(), 1);
    EXPECT_EQ(fixtureType[0],
              QStringLiteral("Name=ZOMO A B ShortName=ZOMO LongName=ZOMO Media Server - ZOMO A B "
                             "Manufacturer=ZOMO Description=Cue list of the ZOMO show \"A.B\". One "
                             "channel: Cue select - value n fires cue n of the exported list (0 = "
                             "nothing). Re-export the file after the cue list changes. "
                             "FixtureTypeID=") +
                  gdtfFixtureTypeId(QStringLiteral("ZOMO A.B")) +
                  QStringLiteral(" Thumbnail=thumbnail RefFT= CanHaveChildren=No"));
    EXPECT_EQ(attributeLines(xml, QStringLiteral("Slot")),
              (QStringList{QStringLiteral("Name=No cue"),
                           QStringLiteral("Name=Intro MediaFileName=slot1")}));
    EXPECT_EQ(attributeLines(xml, QStringLiteral("ChannelSet")),
              (QStringList{QStringLiteral("Name=No cue DMXFrom=0/1 WheelSlotIndex=1"),
                           QStringLiteral("Name=Intro DMXFrom=1/1 WheelSlotIndex=2")}));
    EXPECT_EQ(attributeLines(xml, QStringLiteral("DMXChannel")),
              QStringList{QStringLiteral("DMXBreak=1 Offset=1 Geometry=Base")});
    EXPECT_TRUE(xml.contains(QStringLiteral("<ActivationGroups/>")));

    const QImage thumb = QImage::fromData(zip.read(1));
    ASSERT_EQ(thumb.size(), QSize(256, 256));
    EXPECT_EQ(thumb.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(thumb.pixelColor(128, 20), QColor(28, 34, 48));
}

TEST_F(CueExportTest, AWideThumbnailIsFittedAndCentredAndABrokenOneGetsTheNumberedDisc)
{
    QImage wide(400, 100, QImage::Format_ARGB32);
    wide.fill(QColor(200, 10, 10));
    const QString file = path("thumbs.gdtf");
    ASSERT_EQ(exportCuesGdtf(file, QStringLiteral("F"), QStringLiteral("S"),
                             {{QStringLiteral("a"), {}, pngDataUri(wide)},
                              {QStringLiteral("b"), {}, QStringLiteral("data:image/png;base64")},
                              {QStringLiteral("c"), {}, QStringLiteral("DATA:x,AAAA")}}),
              QString());
    ZipContainer zip;
    ASSERT_TRUE(zip.openFile(file));
    const QImage slot1 =
        QImage::fromData(zip.read(zip.findCaseless(QStringLiteral("wheels/slot1.png"))));
    ASSERT_EQ(slot1.size(), QSize(256, 256));
    EXPECT_EQ(slot1.pixelColor(128, 95).alpha(), 0);
    EXPECT_EQ(slot1.pixelColor(128, 96), QColor(200, 10, 10));
    EXPECT_EQ(slot1.pixelColor(0, 159), QColor(200, 10, 10));
    EXPECT_EQ(slot1.pixelColor(128, 160).alpha(), 0);
    for (const char *slot : {"wheels/slot2.png", "wheels/slot3.png"}) {
        const QImage disc = QImage::fromData(zip.read(zip.findCaseless(QString::fromLatin1(slot))));
        EXPECT_EQ(disc.pixelColor(128, 20), QColor(28, 34, 48)) << slot;
        EXPECT_EQ(disc.pixelColor(1, 1).alpha(), 0) << slot;
    }
    EXPECT_NE(zip.read(zip.findCaseless(QStringLiteral("wheels/slot2.png"))),
              zip.read(zip.findCaseless(QStringLiteral("wheels/slot3.png"))))
        << "each disc shows its own number";
}

TEST_F(CueExportTest, TheCountOfCuesIsCheckedBeforeAnyFileIsTouched)
{
    const QString gdtf = path("limit.gdtf");
    ASSERT_EQ(exportCuesGdtf(gdtf, QStringLiteral("F"), QStringLiteral("S"), cues(255)), QString());
    ZipContainer zip;
    ASSERT_TRUE(zip.openFile(gdtf));
    EXPECT_EQ(zip.entries().size(), 2 + 255);
    const QStringList sets =
        attributeLines(QString::fromUtf8(zip.read(0)), QStringLiteral("ChannelSet"));
    ASSERT_EQ(sets.size(), 256);
    EXPECT_EQ(sets.last(), QStringLiteral("Name=Q255 cue DMXFrom=255/1 WheelSlotIndex=256"));

    const QByteArray before = fileBytes(gdtf);
    const QString hog = path("limit.xml");
    ASSERT_TRUE(fileiotest::writeBytes(hog, "old"));
    const struct {
        int n;
        const char *problem;
    } rows[] = {{0, "the cue list is empty - nothing to export"},
                {256, "more than 255 cues - one DMX channel addresses at most 255"}};
    for (const auto &r : rows) {
        EXPECT_EQ(exportCuesGdtf(gdtf, QStringLiteral("F"), QStringLiteral("S"), cues(r.n)),
                  QString::fromLatin1(r.problem));
        EXPECT_EQ(exportCuesHog(hog, QStringLiteral("T"), QStringLiteral("S"), cues(r.n),
                                QStringLiteral("1.0")),
                  QString::fromLatin1(r.problem));
    }
    EXPECT_EQ(fileBytes(gdtf), before);
    EXPECT_EQ(fileBytes(hog), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(hogCueNamesPath(hog)));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file is left";
}

TEST_F(CueExportTest, AnUnwritableTargetIsReportedAndLeavesNothingBehind)
{
    const QString inMissingFolder = path("no/such/folder/x.gdtf");
    EXPECT_EQ(exportCuesGdtf(inMissingFolder, QStringLiteral("F"), QStringLiteral("S"), cues(1)),
              QStringLiteral("cannot create ") + inMissingFolder);
    const QString hog = path("no/such/folder/x.xml");
    EXPECT_EQ(exportCuesHog(hog, QStringLiteral("T"), QStringLiteral("S"), cues(1), {}),
              QStringLiteral("cannot create ") + hog);
}

TEST_F(CueExportTest, TheHogDriverAndItsCueNamesList)
{
    const QString xmlPath = path("Gala.final.xml");
    const CueExportList two{{QStringLiteral("Q1 Opening"), QStringLiteral("a"), {}},
                            {QStringLiteral("Q2 Finale & bow"), QStringLiteral("b"), {}}};
    ASSERT_EQ(exportCuesHog(xmlPath, QStringLiteral("ZOMO Gala.final"), QStringLiteral("Gala"), two,
                            QStringLiteral("9.8.7")),
              QString());
    const QString namesPath = path("Gala.final - cue names.txt");
    EXPECT_EQ(hogCueNamesPath(xmlPath), namesPath);
    EXPECT_EQ(QString::fromUtf8(fileBytes(namesPath)),
              QStringLiteral(
                  "ZOMO cue list for the Hog fixture type \"ZOMO Gala.final\" (show \"Gala\")\n"
                  "Name the slots in the Media Picker: slot n = DMX value n = cue n. Value 0 "
                  "fires nothing.\n\nvalue\tcue\n1\tQ1 Opening\n2\tQ2 Finale & bow\n"));

    const QString xml = QString::fromUtf8(fileBytes(xmlPath));
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\"?>\n<Hog xmlns:n1=")))
        << xml.left(80).toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("\n  <Creator name=\"ZOMO\" version=\"9.8.7\"/>\n")));
    // Namespace declarations are ordinary attributes here, in their written order.
    EXPECT_TRUE(xml.contains(QStringLiteral(
        "<Hog xmlns:n1=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns=\"http://www.highend.com/Driver\" n1:schemaLocation=\"http://www.highend.com/Driver "
        "http://www.highend.com/driver.xsd\">\n")));
    EXPECT_EQ(attributeLines(xml, QStringLiteral("Type")),
              QStringList{QStringLiteral("name=ZOMO Gala.final mode=cue select revisionid=0 "
                                         "status=User uuid=ed0bb18b-fba7-5c9c-864e-1efed87da786")});
    EXPECT_TRUE(xml.contains(
        QStringLiteral(
            "\n            <History xmlns=\"http://www.highend.com/Common\" revision=\"0\" "
            "author=\"ZOMO\" date=\"") +
        QDate::currentDate().toString(Qt::ISODate) +
        QStringLiteral(
            "\" comment=\"Cue list of the ZOMO show &quot;Gala&quot;: value n fires cue n "
            "(0 = nothing). Slot names: see the cue-names list exported with this "
            "file.\"/>\n")))
        << xml.toStdString();
    EXPECT_EQ(
        attributeLines(xml, QStringLiteral("Range")),
        (QStringList{
            QStringLiteral("dmxstart=1 dmxend=1 function=Gobo Offset feature=Offset start=0"),
            QStringLiteral("dmxstart=2 dmxend=2 function=Gobo Offset feature=Offset start=0")}));
    EXPECT_EQ(attributeLines(xml, QStringLiteral("Qualifier")),
              (QStringList{QStringLiteral("function=Gobo feature=Slots start=gobo 1"),
                           QStringLiteral("function=Gobo feature=Slots start=gobo 2")}));
    EXPECT_EQ(attributeLines(xml, QStringLiteral("Default")),
              QStringList{QStringLiteral("function=Gobo feature=Slots value=gobo 1")});
    EXPECT_EQ(attributeLines(xml, QStringLiteral("Dmxfootprint")),
              QStringList{QStringLiteral("size=1")});
    EXPECT_TRUE(xml.contains(
        QStringLiteral("<Origin xmlns=\"http://www.highend.com/Common\">User</Origin>")));
}

TEST_F(CueExportTest, FileIoTakesUrlsAndMapsAndLogsTheOutcome)
{
    FileIO io;
    const QString gdtf = path("url.gdtf");
    QVariantList list{QVariantMap{{QStringLiteral("name"), QStringLiteral("One")},
                                  {QStringLiteral("cid"), QStringLiteral("x")}},
                      QVariantMap{{QStringLiteral("cid"), QStringLiteral("y")}}};
    {
        LogCapture log;
        EXPECT_EQ(io.exportGdtf(QUrl::fromLocalFile(gdtf).toString(), QStringLiteral("ZOMO S"),
                                QStringLiteral("S"), list),
                  QString());
        EXPECT_TRUE(LogCapture::lines().contains(
            QStringLiteral("I [gdtf] exported 2 cue(s) as fixture 'ZOMO S' -> ") + gdtf));
    }
    ZipContainer zip;
    ASSERT_TRUE(zip.openFile(gdtf));
    EXPECT_EQ(attributeLines(QString::fromUtf8(zip.read(0)), QStringLiteral("Slot")).last(),
              QStringLiteral("Name=Cue MediaFileName=slot2"))
        << "a cue without a name takes the safe name";

    const QString hog = path("url.xml");
    {
        LogCapture log;
        EXPECT_EQ(io.exportHog(QUrl::fromLocalFile(hog).toString(), QStringLiteral("ZOMO S"),
                               QStringLiteral("S"), list),
                  QString());
        EXPECT_TRUE(LogCapture::lines().contains(
            QStringLiteral("I [hog] exported 2 cue(s) as fixture type 'ZOMO S' -> ") + hog));
    }
    EXPECT_TRUE(fileBytes(hog).contains("version=\"" ZM_VERSION "\""));
    {
        LogCapture log;
        EXPECT_EQ(io.exportGdtf(gdtf, QStringLiteral("F"), QStringLiteral("S"), {}),
                  QStringLiteral("the cue list is empty - nothing to export"));
        EXPECT_EQ(io.exportHog(hog, QStringLiteral("F"), QStringLiteral("S"), {}),
                  QStringLiteral("the cue list is empty - nothing to export"));
        EXPECT_EQ(
            LogCapture::warnings(),
            (QStringList{
                QStringLiteral("[gdtf] export FAILED: the cue list is empty - nothing to export"),
                QStringLiteral("[hog] export FAILED: the cue list is empty - nothing to export")}));
    }
}

} // namespace
