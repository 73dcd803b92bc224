#include "lighting/mvrreader.h"
#include "lighting/zipcontainer.h"
#include "lightingtesthelpers.h"
#include "mvrtestfiles.h"

#include <QDataStream>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace
{

struct AddressRow {
    const char *text;
    bool ok;
    int universe;
    int channel;
    const char *problem;
};

TEST(MvrAddress, UniverseDotChannelAndAbsoluteFormsAndTheirRefusals)
{
    const AddressRow rows[] = {
        {"1.1", true, 0, 1, ""},
        {"3.45", true, 2, 45, ""},
        {"2.13", true, 1, 13, ""},
        {" 2.13 ", true, 1, 13, ""},
        {"1", true, 0, 1, ""},
        {"512", true, 0, 512, ""},
        {"513", true, 1, 1, ""},
        {"1024", true, 1, 512, ""},
        {"", false, 0, 0, "empty address"},
        {"   ", false, 0, 0, "empty address"},
        {"0", false, 0, 0, "unpatched"},
        {"2.999", false, 0, 0, "channel 999 is outside 1..512"},
        {"2.0", false, 0, 0, "channel 0 is outside 1..512"},
        {"0.5", false, 0, 0, "universe 0 is below 1 (MVR counts universes from 1)"},
        {"0.999", false, 0, 0, "universe 0 is below 1 (MVR counts universes from 1)"},
        {"word", false, 0, 0, "address 'word' is neither a number nor Universe.Address"},
        {"1.x", false, 0, 0, "address '1.x' is not Universe.Address"},
        {"1.2.3", false, 0, 0, "address '1.2.3' is not Universe.Address"},
        {"-3", false, 0, 0, "absolute address -3 is below 1"},
        // Cut to 32 bits this would wrap into universe 0.
        {"2199023255553", false, 0, 0, "universe 4294967297 is too large"},
    };
    for (const AddressRow &r : rows) {
        int universe = -7;
        int channel = -7;
        QString problem = QStringLiteral("stale");
        const bool ok = parseMvrAddress(QString::fromLatin1(r.text), &universe, &channel, &problem);
        EXPECT_EQ(ok, r.ok) << r.text;
        EXPECT_EQ(problem, QString::fromLatin1(r.problem)) << r.text;
        if (r.ok) {
            EXPECT_EQ(universe, r.universe) << r.text;
            EXPECT_EQ(channel, r.channel) << r.text;
        } else {
            EXPECT_EQ(universe, -7) << r.text;
            EXPECT_EQ(channel, -7) << r.text;
        }
    }
}

TEST(MvrMatrix, OnlyAFourthGroupOfThreeFiniteNumbersIsAPosition)
{
    struct Row {
        const char *text;
        bool ok;
        double x, y, z;
    } rows[] = {
        {"{1,0,0}{0,1,0}{0,0,1}{1500,-250.5,3000}", true, 1500, -250.5, 3000},
        {"{1,0,0} {0,1,0} {0,0,1} { 1 , 2 , 3 }", true, 1, 2, 3},
        {"{1,0,0}{0,1,0}{0,0,1}{,1,,2,3,}", true, 1, 2, 3},
        {"{1,0,0}{0,1,0}{0,0,1}", false, 9, 9, 9},
        {"{1,0,0}{0,1,0}{0,0,1}{1,2}", false, 9, 9, 9},
        {"{1,0,0}{0,1,0}{0,0,1}{1,2,x}", false, 9, 9, 9},
        {"{1,0,0}{0,1,0}{0,0,1}{1,nan,3}", false, 9, 9, 9},
        {"{1,0,0}{0,1,0}{0,0,1}{1,2,inf}", false, 9, 9, 9},
        {"{1,0,0}{0,1,0}{0,0,1}{1,2,3", false, 9, 9, 9},
        {"", false, 9, 9, 9},
    };
    for (const Row &r : rows) {
        double x = 9, y = 9, z = 9;
        EXPECT_EQ(parseMvrMatrix(QString::fromLatin1(r.text), &x, &y, &z), r.ok) << r.text;
        EXPECT_DOUBLE_EQ(x, r.x) << r.text;
        EXPECT_DOUBLE_EQ(y, r.y) << r.text;
        EXPECT_DOUBLE_EQ(z, r.z) << r.text;
    }
}

class MvrFiles : public ::testing::Test
{
protected:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString writeZip(const char *name, const ZipFiles &files,
                     QZipWriter::CompressionPolicy policy = QZipWriter::AlwaysCompress)
    {
        const QByteArray bytes = zipBytes(files, policy);
        keepFuzzSeed("zip", bytes);
        const QString p = path(name);
        EXPECT_TRUE(writeBytes(p, bytes));
        return p;
    }
    QString writeScene(const char *name, const QByteArray &xml, const ZipFiles &more = {})
    {
        keepFuzzSeed("mvrxml", xml);
        ZipFiles files{{QStringLiteral("GeneralSceneDescription.xml"), xml}};
        files += more;
        return writeZip(name, files);
    }

    QTemporaryDir m_dir;
};

TEST_F(MvrFiles, ASceneKeepsAddressedFixturesCountsUnpatchedOnesAndNamesBrokenOnes)
{
    const QByteArray xml =
        sceneXml({{"u1",
                   "tile 1",
                   "Generic RGB.gdtf",
                   "Default",
                   "7",
                   unitMatrix(QStringLiteral("1000,2000,500")),
                   "2.13",
                   {}},
                  {"u2", "tile 2", "Generic RGB.gdtf", "Default", {}, {}, "513", {}},
                  {"u3", "not patched yet", "Generic RGB.gdtf", "Default", {}, {}, "0", {}},
                  {"u4", "broken address", "Generic RGB.gdtf", "Default", {}, {}, "nonsense", {}}},
                 QStringLiteral("ZOMO selftest"), QStringLiteral("LED wall"));
    MvrScene scene;
    QString problem;
    ASSERT_TRUE(readMvrScene(writeScene("a.mvr", xml), &scene, &problem)) << problem.toStdString();
    EXPECT_TRUE(problem.isEmpty());
    EXPECT_EQ(scene.provider, QStringLiteral("ZOMO selftest"));
    EXPECT_EQ(scene.providerVersion, QStringLiteral("1"));
    EXPECT_EQ(scene.version, QStringLiteral("1.6"));
    EXPECT_EQ(scene.layers, QStringList{QStringLiteral("LED wall")});
    ASSERT_EQ(scene.fixtures.size(), 2);
    const MvrFixture &a = scene.fixtures[0];
    EXPECT_EQ(a.uuid, QStringLiteral("u1"));
    EXPECT_EQ(a.name, QStringLiteral("tile 1"));
    EXPECT_EQ(a.gdtfSpec, QStringLiteral("Generic RGB.gdtf"));
    EXPECT_EQ(a.gdtfMode, QStringLiteral("Default"));
    EXPECT_EQ(a.fixtureId, 7);
    EXPECT_EQ(a.universe, 1);
    EXPECT_EQ(a.channel, 13);
    EXPECT_DOUBLE_EQ(a.x, 1000);
    EXPECT_DOUBLE_EQ(a.y, 2000);
    EXPECT_DOUBLE_EQ(a.z, 500);
    const MvrFixture &b = scene.fixtures[1];
    EXPECT_EQ(b.fixtureId, 0);
    EXPECT_EQ(b.universe, 1);
    EXPECT_EQ(b.channel, 1);
    EXPECT_DOUBLE_EQ(b.x, 0);
    EXPECT_EQ(scene.unpatched, 1);
    EXPECT_EQ(
        scene.warnings,
        (QStringList{QStringLiteral("fixture 'broken address': address 'nonsense' is neither "
                                    "a number nor Universe.Address"),
                     QStringLiteral("1 fixture(s) carry no DMX address yet - they are in "
                                    "the scene but not patched in the file they came from")}));
}

TEST_F(MvrFiles, TheFirstAddressThatReadsWinsAndLaterOnesOnlyChangeTheBreak)
{
    const QByteArray xml =
        "<GeneralSceneDescription><Layer name=\"\"/><Fixture uuid=\"x\">"
        "<Addresses><Address break=\"1\">word</Address><Address break=\"2\">1.5</Address>"
        "<Address break=\"99999999999\">3.3</Address></Addresses>"
        "<FixtureID>12</FixtureID><FixtureID> 13 </FixtureID><UnitNumber>x</UnitNumber>"
        "</Fixture></GeneralSceneDescription>";
    MvrScene scene;
    QString problem;
    ASSERT_TRUE(parseMvrSceneXml(xml, &scene, &problem));
    ASSERT_EQ(scene.fixtures.size(), 1);
    EXPECT_EQ(scene.fixtures[0].universe, 0);
    EXPECT_EQ(scene.fixtures[0].channel, 5);
    EXPECT_EQ(scene.fixtures[0].dmxBreak, 0); // too large for 32 bits
    EXPECT_EQ(scene.fixtures[0].fixtureId, 13);
    EXPECT_EQ(scene.fixtures[0].unitNumber, 0);
    EXPECT_TRUE(scene.warnings.isEmpty());
    EXPECT_TRUE(scene.layers.isEmpty());
    EXPECT_TRUE(scene.provider.isEmpty());
    EXPECT_EQ(scene.version, QStringLiteral("."));
}

TEST_F(MvrFiles, NestedFixturesAreSkippedAndLoggedOnce)
{
    static QStringList lines;
    lines.clear();
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &m) { lines.append(m); });
    const QByteArray xml =
        sceneXml({{"p",
                   "parent",
                   "P.gdtf",
                   "M",
                   "3",
                   {},
                   "1.1",
                   sceneFixtureXml({"c1", "child 1", "C.gdtf", "M", {}, {}, "1.100", {}}) +
                       sceneFixtureXml({"c2",
                                        "child 2",
                                        "C.gdtf",
                                        "M",
                                        {},
                                        {},
                                        "9.9",
                                        "<Matrix>{}{}{}{5,5,5}</Matrix>"})},
                  {"n", "next", "P.gdtf", "M", {}, {}, "1.7", {}}});
    MvrScene scene;
    const bool ok = parseMvrSceneXml(xml, &scene);
    qInstallMessageHandler(old);
    ASSERT_TRUE(ok);
    ASSERT_EQ(scene.fixtures.size(), 2);
    EXPECT_EQ(scene.fixtures[0].name, QStringLiteral("parent"));
    EXPECT_EQ(scene.fixtures[0].channel, 1);
    EXPECT_DOUBLE_EQ(scene.fixtures[0].x, 0);
    EXPECT_EQ(scene.fixtures[1].name, QStringLiteral("next"));
    EXPECT_EQ(lines.filter(QStringLiteral("[mvr]")),
              QStringList{QStringLiteral("[mvr] fixture 'parent' contains 2 nested fixture(s) - "
                                         "only the parent is imported")});
}

TEST_F(MvrFiles, BrokenAndForeignArchivesAreRefusedWithTheirReasons)
{
    const QByteArray good = sceneXml({{"a", "A", "T.gdtf", "M", {}, {}, "1.1", {}}});
    QByteArray cut = good;
    cut.truncate(good.indexOf("</Fixture>") + 3);
    const QString missing = path("no-such.mvr");
    struct Row {
        QString file;
        QString problem;
    } rows[] = {
        {missing, QStringLiteral("file not found: ") + missing},
        {{}, QStringLiteral("file not found: ")},
        {[&] {
             const QString p = path("text.mvr");
             writeBytes(p, "this is no zip at all");
             return p;
         }(),
         QStringLiteral("not a readable zip container (MVR is a zip)")},
        {writeZip("notmvr.zip", {{QStringLiteral("readme.txt"), "hello"}}),
         QStringLiteral(
             "no GeneralSceneDescription.xml inside \u2014 this is a zip, but not an MVR")},
        {writeZip("nested.mvr", {{QStringLiteral("scene/GeneralSceneDescription.xml"), good}}),
         QStringLiteral(
             "no GeneralSceneDescription.xml inside \u2014 this is a zip, but not an MVR")},
        {writeZip("empty.mvr", {{QStringLiteral("GeneralSceneDescription.xml"), QByteArray()}}),
         QStringLiteral("GeneralSceneDescription.xml is empty or could not be decompressed")},
        {writeScene("cut.mvr", cut),
         QStringLiteral("XML error at line 2: Premature end of document.")},
    };
    for (const Row &r : rows) {
        MvrScene scene;
        scene.provider = QStringLiteral("stale");
        QString problem;
        EXPECT_FALSE(readMvrScene(r.file, &scene, &problem)) << r.file.toStdString();
        EXPECT_EQ(problem, r.problem) << r.file.toStdString();
        EXPECT_TRUE(scene.fixtures.isEmpty());
    }
}

TEST_F(MvrFiles, TheSceneEntryIsFoundInAnyLetterCaseStoredOrDeflated)
{
    const QByteArray xml = sceneXml({{"a", "A", "T.gdtf", "M", {}, {}, "1.1", {}}});
    for (const auto policy : {QZipWriter::NeverCompress, QZipWriter::AlwaysCompress}) {
        const QString p = writeZip("case.mvr",
                                   {{QStringLiteral("readme.txt"), "x"},
                                    {QStringLiteral("generalscenedescription.XML"), xml}},
                                   policy);
        MvrScene scene;
        QString problem;
        ASSERT_TRUE(readMvrScene(p, &scene, &problem)) << problem.toStdString();
        EXPECT_EQ(scene.fixtures.size(), 1);
    }
}

TEST_F(MvrFiles, ASceneWithoutFixturesSucceedsAndSaysSo)
{
    MvrScene scene;
    ASSERT_TRUE(readMvrScene(writeScene("none.mvr", sceneXml({})), &scene));
    EXPECT_EQ(scene.warnings, QStringList{QStringLiteral("the scene has no fixtures at all")});

    ASSERT_TRUE(readMvrScene(
        writeScene("unpatched.mvr", sceneXml({{"a", "A", "T", "M", {}, {}, "0", {}},
                                              {"b", "", "T", "M", {}, {}, "-", {}},
                                              {"c", "", "T", "M", {}, {}, "2.600", {}}})),
        &scene));
    EXPECT_EQ(scene.unpatched, 2);
    EXPECT_EQ(
        scene.warnings,
        (QStringList{QStringLiteral("fixture '(unnamed)': channel 600 is outside 1..512"),
                     QStringLiteral("2 fixture(s) carry no DMX address yet - they are in "
                                    "the scene but not patched in the file they came from")}));
}

struct GdtfRow {
    const char *what;
    QList<GdtfChannel> channels;
    int channelCount;
    int footprint;
    const char *colorOrder;
    int colorCells;
};

TEST(GdtfDescription, FootprintChannelCountColourOrderAndCells)
{
    const GdtfRow rows[] = {
        {"pixel tile",
         {{"Pixel1", "1", "ColorAdd_R"},
          {"Pixel1", "2,3", "ColorAdd_G"},
          {"Pixel1", "4", "ColorAdd_B"},
          {"Pixel2", "5", "ColorAdd_R"},
          {"Base", "6", "Dimmer"},
          {"Base", "", "Control1"}},
         6,
         6,
         "RGB",
         2},
        {"dimmers only", {{"", "1", "Dimmer1"}, {"", "2", "Dimmer2"}}, 2, 2, "", 0},
        {"subtractive",
         {{"G", "1", "ColorSub_C"}, {"G", "2", "ColorSub_M"}, {"G", "3", "ColorSub_Y"}},
         3,
         3,
         "CMY",
         1},
        {"white wins over cyan",
         {{"G", "1", "ColorAdd_WW"}, {"H", "2", "ColorSub_C"}},
         2,
         2,
         "W",
         2},
        {"offsets that are not numbers",
         {{"G", "None", "ColorAdd_B"}, {"G", " , 7 ,x", "Pan"}},
         2,
         7,
         "B",
         1},
        {"prefix without a letter",
         {{"G", "1", "ColorAdd_"}, {"G", "2", "coloradd_R"}},
         2,
         2,
         "",
         0},
    };
    for (const GdtfRow &r : rows) {
        const QByteArray xml = gdtfXml(QStringLiteral("m"), r.channels);
        keepFuzzSeed("gdtfxml", xml);
        GdtfFixtureType type;
        QString problem;
        ASSERT_TRUE(parseGdtfDescription(xml, &type, &problem)) << r.what;
        EXPECT_EQ(type.manufacturer, QStringLiteral("ACME"));
        EXPECT_EQ(type.name, QStringLiteral("Tile"));
        EXPECT_EQ(type.shortName, QStringLiteral("TL"));
        const GdtfDmxMode *mode = type.modeByName(QStringLiteral("m"));
        ASSERT_NE(mode, nullptr) << r.what;
        EXPECT_EQ(mode->channels, r.channelCount) << r.what;
        EXPECT_EQ(mode->footprint, r.footprint) << r.what;
        EXPECT_EQ(mode->colorOrder, QString::fromLatin1(r.colorOrder)) << r.what;
        EXPECT_EQ(mode->colorCells, r.colorCells) << r.what;
        EXPECT_EQ(type.modeByName(QStringLiteral("M")), nullptr) << "mode names are exact";
    }
}

TEST(GdtfDescription, ModesAreKeptApartAndAFileWithoutModesIsRefused)
{
    const QByteArray two =
        "<GDTF><FixtureType Name=\"T\"><DMXModes>"
        "<DMXMode Name=\"a\"><DMXChannels><DMXChannel Offset=\"1\" Geometry=\"g\">"
        "<LogicalChannel Attribute=\"ColorAdd_R\"/></DMXChannel></DMXChannels></DMXMode>"
        "<DMXMode Name=\"b\"><DMXChannels><DMXChannel Offset=\"3\"/></DMXChannels></DMXMode>"
        "<DMXMode Name=\"a\"><DMXChannels/></DMXMode>"
        "</DMXModes><DMXChannel Offset=\"40\"/></FixtureType></GDTF>";
    GdtfFixtureType type;
    ASSERT_TRUE(parseGdtfDescription(two, &type));
    ASSERT_EQ(type.modes.size(), 3);
    EXPECT_EQ(type.modes[1].footprint, 3);
    EXPECT_EQ(type.modes[1].colorOrder, QString());
    EXPECT_EQ(type.modeByName(QStringLiteral("a")), &type.modes[0]);

    QString problem;
    EXPECT_FALSE(parseGdtfDescription("<GDTF><FixtureType Name=\"T\"/></GDTF>", &type, &problem));
    EXPECT_EQ(problem, QStringLiteral("the GDTF describes no DMX modes"));
    EXPECT_FALSE(
        parseGdtfDescription("<GDTF><FixtureType><DMXModes><DMXMode Name=\"m\">", &type, &problem));
    EXPECT_TRUE(problem.startsWith(QStringLiteral("GDTF XML error at line 1: ")))
        << problem.toStdString();
}

TEST_F(MvrFiles, AFixtureTypeIsReadFromInsideTheMvr)
{
    const QByteArray gdtf = zipBytes({{QStringLiteral("Description.XML"), sixChannelTileGdtf()}});
    const QString mvr =
        writeScene("types.mvr", sceneXml({}),
                   {{QStringLiteral("Tile.gdtf"), gdtf},
                    {QStringLiteral("NotZip.gdtf"), "plain text"},
                    {QStringLiteral("NoDesc.gdtf"), zipBytes({{QStringLiteral("model.3ds"), "x"}})},
                    {QStringLiteral("Empty.gdtf"),
                     zipBytes({{QStringLiteral("description.xml"), "<GDTF/>"}})}});
    GdtfFixtureType type;
    QString problem;
    ASSERT_TRUE(readGdtfType(mvr, QStringLiteral("tile.GDTF"), &type, &problem))
        << problem.toStdString();
    EXPECT_TRUE(problem.isEmpty());
    EXPECT_EQ(type.name, QStringLiteral("Tile"));
    ASSERT_NE(type.modeByName(QStringLiteral("Mode6")), nullptr);
    EXPECT_EQ(type.modeByName(QStringLiteral("Mode6"))->footprint, 6);

    struct Row {
        QString mvr;
        QString spec;
        QString problem;
    } rows[] = {
        {mvr, QStringLiteral("Missing.gdtf"),
         QStringLiteral("'Missing.gdtf' is not inside this MVR")},
        {mvr, QStringLiteral("NotZip.gdtf"),
         QStringLiteral("'NotZip.gdtf' is not a readable GDTF (it should be a zip)")},
        {mvr, QStringLiteral("NoDesc.gdtf"),
         QStringLiteral("'NoDesc.gdtf' has no description.xml")},
        {mvr, QStringLiteral("Empty.gdtf"), QStringLiteral("the GDTF describes no DMX modes")},
        {path("absent.mvr"), QStringLiteral("Tile.gdtf"),
         QStringLiteral("cannot open the MVR container")},
    };
    for (const Row &r : rows) {
        EXPECT_FALSE(readGdtfType(r.mvr, r.spec, &type, &problem)) << r.spec.toStdString();
        EXPECT_EQ(problem, r.problem);
    }
    // Nothing of the unpacked fixture types stays behind.
    EXPECT_TRUE(QDir(QDir::tempPath())
                    .entryList({QStringLiteral("zomo-gdtf-*.zip")}, QDir::Files)
                    .isEmpty());
}

// Patches little-endian fields of an archive made by the zip writer.
void put32(QByteArray &b, qsizetype at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

TEST(ZipContainerTest, ForgedAndDamagedEntriesGiveNoBytes)
{
    const QByteArray payload = QByteArray(3000, 'a') + "tail";
    const QByteArray archive = zipBytes({{QStringLiteral("x.txt"), payload}});
    const qsizetype dir = archive.indexOf(QByteArray::fromHex("504b0102"));
    ASSERT_GT(dir, 0);
    struct Row {
        const char *what;
        qsizetype at;
        quint32 value;
    } rows[] = {
        {"a size of nearly 4 GB", dir + 24, 0xFFFFFFF0u},
        {"a size one byte short", dir + 24, quint32(payload.size() - 1)},
        {"a size one byte long", dir + 24, quint32(payload.size() + 1)},
        {"a checksum that does not match", dir + 16, 0x12345678u},
        {"a compressed size past the end", dir + 20, 0x7FFFFFFFu},
        {"a local header that is not there", dir + 42, 5u},
    };
    ZipContainer good;
    ASSERT_TRUE(good.openBytes(archive));
    ASSERT_EQ(good.read(0), payload);
    for (const Row &r : rows) {
        QByteArray bad = archive;
        put32(bad, r.at, r.value);
        keepFuzzSeed("zip", bad);
        ZipContainer zip;
        ASSERT_TRUE(zip.openBytes(bad)) << r.what;
        EXPECT_TRUE(zip.read(0).isEmpty()) << r.what;
    }
    QByteArray encrypted = archive;
    encrypted[dir + 8] = char(encrypted[dir + 8] | 1);
    ZipContainer zip;
    ASSERT_TRUE(zip.openBytes(encrypted));
    EXPECT_TRUE(zip.read(0).isEmpty());
    EXPECT_TRUE(zip.read(1).isEmpty());
    EXPECT_TRUE(zip.read(-1).isEmpty());
}

TEST(ZipContainerTest, ACutOrCommentedArchiveIsJudgedByItsEndRecord)
{
    const QByteArray archive = zipBytes({{QStringLiteral("a"), "1"}, {QStringLiteral("b/c"), "22"}},
                                        QZipWriter::NeverCompress);
    ZipContainer zip;
    ASSERT_TRUE(zip.openBytes(archive));
    ASSERT_EQ(zip.entries().size(), 2);
    EXPECT_EQ(zip.entries()[1].path, QStringLiteral("b/c"));
    EXPECT_EQ(zip.read(zip.findCaseless(QStringLiteral("B/C"))), QByteArray("22"));
    EXPECT_EQ(zip.findCaseless(QStringLiteral("c")), -1);

    for (const qsizetype keep :
         {qsizetype(0), qsizetype(10), archive.size() - 1, archive.size() - 23}) {
        EXPECT_FALSE(zip.openBytes(archive.left(keep))) << keep;
        EXPECT_TRUE(zip.entries().isEmpty());
    }
    // A comment is allowed after the end record once its length says so.
    QByteArray commented = archive;
    commented[commented.size() - 2] = 5;
    commented += "hello";
    EXPECT_TRUE(zip.openBytes(commented));
    commented += "!";
    EXPECT_FALSE(zip.openBytes(commented));
}

// A one-entry archive whose sizes, offsets and counts all stand in the ZIP64 records, as some
// writers put them even for small files.
QByteArray zip64Archive(const QByteArray &name, const QByteArray &data)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    quint32 crc32v = 0xFFFFFFFFu;
    for (const char c : data) {
        crc32v ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc32v = (crc32v >> 1) ^ (0xEDB88320u & (0u - (crc32v & 1u)));
    }
    crc32v ^= 0xFFFFFFFFu;
    const quint64 size = quint64(data.size());
    s << quint32(0x04034b50) << quint16(45) << quint16(0) << quint16(0) << quint16(0) << quint16(0)
      << crc32v << quint32(0xFFFFFFFF) << quint32(0xFFFFFFFF) << quint16(name.size())
      << quint16(20);
    s.writeRawData(name.constData(), int(name.size()));
    s << quint16(1) << quint16(16) << size << size;
    s.writeRawData(data.constData(), int(data.size()));
    const quint64 dirAt = quint64(out.size());
    s << quint32(0x02014b50) << quint16(45) << quint16(45) << quint16(0) << quint16(0) << quint16(0)
      << quint16(0) << crc32v << quint32(0xFFFFFFFF) << quint32(0xFFFFFFFF) << quint16(name.size())
      << quint16(28) << quint16(0) << quint16(0) << quint16(0) << quint32(0) << quint32(0xFFFFFFFF);
    s.writeRawData(name.constData(), int(name.size()));
    s << quint16(1) << quint16(24) << size << size << quint64(0);
    const quint64 dirSize = quint64(out.size()) - dirAt;
    const quint64 end64At = quint64(out.size());
    s << quint32(0x06064b50) << quint64(44) << quint16(45) << quint16(45) << quint32(0)
      << quint32(0) << quint64(1) << quint64(1) << dirSize << dirAt;
    s << quint32(0x07064b50) << quint32(0) << end64At << quint32(1);
    s << quint32(0x06054b50) << quint16(0) << quint16(0) << quint16(0xFFFF) << quint16(0xFFFF)
      << quint32(0xFFFFFFFF) << quint32(0xFFFFFFFF) << quint16(0);
    return out;
}

TEST(ZipContainerTest, SizesAndOffsetsInZip64RecordsAreRead)
{
    const QByteArray archive = zip64Archive("GeneralSceneDescription.xml", "<G/>");
    keepFuzzSeed("zip", archive);
    ZipContainer zip;
    ASSERT_TRUE(zip.openBytes(archive));
    ASSERT_EQ(zip.entries().size(), 1);
    EXPECT_EQ(zip.entries()[0].size, 4);
    EXPECT_EQ(zip.read(0), QByteArray("<G/>"));

    // A locator that points nowhere, and one whose record claims more entries than fit.
    QByteArray lost = archive;
    put32(lost, lost.size() - 22 - 20 + 8, 3);
    EXPECT_FALSE(zip.openBytes(lost));
    QByteArray crowded = archive;
    const qsizetype end64 = crowded.indexOf(QByteArray::fromHex("504b0606"));
    put32(crowded, end64 + 32, 0x7FFFFFFF);
    EXPECT_FALSE(zip.openBytes(crowded));
}

} // namespace
