#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "lighting/mvrreader.h"
#include "lighting/pixelmap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QtGui/private/qzipwriter_p.h>

#include <memory>

namespace
{

QString tempFile(const char *name)
{
    return QDir(QDir::tempPath()).filePath(QString::fromLatin1(name));
}

// Removes the file first, so that one left by an interrupted run changes nothing.
void writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &files)
{
    QFile::remove(path);
    QZipWriter zip(path, QIODevice::WriteOnly | QIODevice::Truncate);
    for (const auto &f : files)
        zip.addFile(f.first, f.second);
    zip.close();
}

const char *const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char *const unitOrientation = "{1,0,0}{0,1,0}{0,0,1}";

QByteArray containerScene()
{
    QByteArray x = declaration;
    x += "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\" provider=\"ZOMO selftest\" "
         "providerVersion=\"1\"><Scene><Layers><Layer name=\"LED wall\"><ChildList>";
    x += QByteArray("<Fixture uuid=\"11111111-1111-1111-1111-111111111111\" name=\"tile 1\">"
                    "<GDTFSpec>Generic RGB.gdtf</GDTFSpec><GDTFMode>Default</GDTFMode>"
                    "<FixtureID>7</FixtureID><UnitNumber>2</UnitNumber><Matrix>") +
         unitOrientation +
         "{1000,2000,500}</Matrix><Addresses><Address break=\"0\">2.13</Address></Addresses>"
         "</Fixture>";
    x += "<Fixture uuid=\"22222222-2222-2222-2222-222222222222\" name=\"tile 2\">"
         "<GDTFSpec>Generic RGB.gdtf</GDTFSpec><GDTFMode>Default</GDTFMode><FixtureID>8</FixtureID>"
         "<Addresses><Address>513</Address></Addresses></Fixture>";
    x += "<Fixture uuid=\"33333333-3333-3333-3333-333333333333\" name=\"not patched yet\">"
         "<GDTFSpec>Generic RGB.gdtf</GDTFSpec><GDTFMode>Default</GDTFMode>"
         "<Addresses><Address break=\"0\">0</Address></Addresses></Fixture>";
    x += "<Fixture uuid=\"44444444-4444-4444-4444-444444444444\" name=\"broken address\">"
         "<GDTFSpec>Generic RGB.gdtf</GDTFSpec><GDTFMode>Default</GDTFMode>"
         "<Addresses><Address break=\"0\">nonsense</Address></Addresses></Fixture>";
    x += "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n";
    return x;
}

QByteArray importScene()
{
    QByteArray x = declaration;
    x += "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\" provider=\"rig\" "
         "providerVersion=\"1\"><Scene><Layers><Layer name=\"wall\"><ChildList>";
    x += QByteArray("<Fixture uuid=\"a\" name=\"tile low\"><GDTFSpec>Tile.gdtf</GDTFSpec>"
                    "<GDTFMode>D</GDTFMode><FixtureID>1</FixtureID><Matrix>") +
         unitOrientation +
         "{0,0,0}</Matrix><Addresses><Address>1.1</Address></Addresses></Fixture>";
    x += QByteArray("<Fixture uuid=\"b\" name=\"tile high\"><GDTFSpec>Tile.gdtf</GDTFSpec>"
                    "<GDTFMode>D</GDTFMode><FixtureID>2</FixtureID><Matrix>") +
         unitOrientation +
         "{3200,0,6400}</Matrix><Addresses><Address>2.5</Address></Addresses></Fixture>";
    x += "<Fixture uuid=\"c\" name=\"spot\"><GDTFSpec>Spot.gdtf</GDTFSpec><GDTFMode>D</GDTFMode>"
         "<FixtureID>3</FixtureID><Addresses><Address>3.1</Address></Addresses></Fixture>";
    x += "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n";
    return x;
}

QByteArray tileDescription()
{
    QByteArray x = declaration;
    x += "<GDTF DataVersion=\"1.2\"><FixtureType Manufacturer=\"ACME\" Name=\"Tile\" "
         "ShortName=\"TL\"><DMXModes><DMXMode Name=\"Mode6\" Geometry=\"Base\"><DMXChannels>";
    const char *const rows[][3] = {{"Pixel1", "1", "ColorAdd_R"}, {"Pixel1", "2,3", "ColorAdd_G"},
                                   {"Pixel1", "4", "ColorAdd_B"}, {"Pixel2", "5", "ColorAdd_R"},
                                   {"Base", "6", "Dimmer"},       {"Base", "", "Control1"}};
    for (const auto &r : rows) {
        x += QByteArray("<DMXChannel DMXBreak=\"1\" Offset=\"") + r[1] + "\" Geometry=\"" + r[0] +
             "\"><LogicalChannel Attribute=\"" + r[2] + "\"/></DMXChannel>";
    }
    x += "</DMXChannels></DMXMode></DMXModes></FixtureType></GDTF>\n";
    return x;
}

QByteArray dimmerDescription()
{
    return "<GDTF><FixtureType Manufacturer=\"X\" Name=\"Y\"><DMXModes><DMXMode Name=\"m\">"
           "<DMXChannels><DMXChannel Offset=\"1\"><LogicalChannel Attribute=\"Dimmer1\"/>"
           "</DMXChannel><DMXChannel Offset=\"2\"><LogicalChannel Attribute=\"Dimmer2\"/>"
           "</DMXChannel></DMXChannels></DMXMode></DMXModes></FixtureType></GDTF>";
}

QByteArray overlapScene()
{
    return "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\" provider=\"t\" "
           "providerVersion=\"1\"><Scene><Layers><Layer name=\"L\"><ChildList>"
           "<Fixture uuid=\"x\" name=\"A\"><GDTFSpec>Tile.gdtf</GDTFSpec><GDTFMode>Mode6</GDTFMode>"
           "<FixtureID>1</FixtureID><Addresses><Address>1.1</Address></Addresses></Fixture>"
           "<Fixture uuid=\"y\" name=\"B\"><GDTFSpec>Tile.gdtf</GDTFSpec><GDTFMode>Mode6</GDTFMode>"
           "<FixtureID>2</FixtureID><Addresses><Address>1.4</Address></Addresses></Fixture>"
           "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
}

// What the scene reader and the inspection make of a file someone sent.
int reportOnFile(const QString &path)
{
    MvrScene scene;
    QString why;
    if (!readMvrScene(path, &scene, &why)) {
        qInfo("[selftest] MVR READ FAILED: %s", why.toLocal8Bit().constData());
        return 1;
    }
    qInfo("[selftest] MVR '%s'", qUtf8Printable(QFileInfo(path).fileName()));
    qInfo("[selftest]   written by: %s %s  (MVR %s)", qUtf8Printable(scene.provider),
          qUtf8Printable(scene.providerVersion), qUtf8Printable(scene.version));
    qInfo("[selftest]   layers: %d  fixtures: %d  unpatched: %d  warnings: %d",
          int(scene.layers.size()), int(scene.fixtures.size()), scene.unpatched,
          int(scene.warnings.size()));
    QSet<QString> typeKeys;
    QMap<int, int> perUniverse;
    for (const MvrFixture &f : scene.fixtures) {
        typeKeys.insert(f.gdtfSpec + QLatin1Char('|') + f.gdtfMode);
        ++perUniverse[f.universe];
    }
    qInfo("[selftest]   distinct fixture types: %d   universes used: %d", int(typeKeys.size()),
          int(perUniverse.size()));
    int shown = 0;
    for (auto it = perUniverse.cbegin(); it != perUniverse.cend() && shown < 8; ++it, ++shown)
        qInfo("[selftest]     universe %d: %d fixtures", it.key(), it.value());
    for (int i = 0; i < scene.fixtures.size() && i < 5; ++i) {
        const MvrFixture &f = scene.fixtures[i];
        qInfo("[selftest]     #%d '%s' u%d ch%d  [%s / %s]  xyz %.0f,%.0f,%.0f mm", f.fixtureId,
              qUtf8Printable(f.name), f.universe, f.channel, qUtf8Printable(f.gdtfSpec),
              qUtf8Printable(f.gdtfMode), f.x, f.y, f.z);
    }
    for (int i = 0; i < scene.warnings.size() && i < 5; ++i)
        qInfo("[selftest]   ! %s", qUtf8Printable(scene.warnings[i]));

    auto pixelmap = std::make_unique<Pixelmap>();
    const QVariantMap inspection = pixelmap->mvrInspect(path);
    for (const QVariant &v : inspection.value(QStringLiteral("types")).toList()) {
        const QVariantMap t = v.toMap();
        const QByteArray spec = t.value(QStringLiteral("spec")).toString().toUtf8();
        const QByteArray mode = t.value(QStringLiteral("mode")).toString().toUtf8();
        const int count = t.value(QStringLiteral("count")).toInt();
        if (t.contains(QStringLiteral("footprint"))) {
            const QString order = t.value(QStringLiteral("colorOrder")).toString();
            qInfo("[selftest]   type %s [%s] x%d -> %d channels%s%s", spec.constData(),
                  mode.constData(), count, t.value(QStringLiteral("footprint")).toInt(),
                  order.isEmpty() ? "  (the file says nothing about colour)" : "  colour ",
                  qUtf8Printable(order));
        } else {
            qInfo("[selftest]   type %s [%s] x%d -> size unknown: %s", spec.constData(),
                  mode.constData(), count,
                  qUtf8Printable(t.value(QStringLiteral("gdtfNote")).toString()));
        }
    }
    const QVariantList clashes = inspection.value(QStringLiteral("clashes")).toList();
    qInfo("[selftest]   address clashes: %d", int(clashes.size()));
    for (int i = 0; i < clashes.size() && i < 6; ++i) {
        qInfo("[selftest]     ! %s",
              qUtf8Printable(clashes[i].toMap().value(QStringLiteral("text")).toString()));
    }
    return 0;
}

} // namespace

int zmRunMvrTest(const QStringList &args)
{
    const qsizetype option = args.indexOf(QStringLiteral("--mvrtest"));
    if (option >= 0 && option + 1 < args.size() &&
        !args[option + 1].startsWith(QLatin1String("--")))
        return reportOnFile(args[option + 1]);

    int failures = 0;
    const ClaimPrinter printer(QByteArray("[selftest] MVR    ok: %s"),
                               QByteArray("[selftest] MVR  FAIL: %s"), failures);
    const auto claim = [&printer](bool ok, const char *sentence) {
        return printer.failOnly(ok, QString::fromUtf8(sentence));
    };

    // Addresses: universes come out counted from 0, as Art-Net and the patch count them.
    const struct {
        const char *text;
        bool ok;
        int universe;
        int channel;
        const char *reason; // checked when not null: "=" exact, "~" contained
        const char *claim;
    } addresses[] = {
        {"3.45", true, 2, 45, nullptr,
         "MVR '3.45' is universe 3 channel 45 -> Art-Net universe 2 (MVR counts from 1, Art-Net "
         "from 0)"},
        {"1.1", true, 0, 1, nullptr, "the very first MVR universe is Art-Net universe 0"},
        {"1", true, 0, 1, nullptr, "absolute address 1 is universe 0 channel 1"},
        {"512", true, 0, 512, nullptr,
         "absolute 512 is still the FIRST universe, channel 512 (the edge that off-by-one breaks)"},
        {"513", true, 1, 1, nullptr, "absolute 513 rolls into universe 1, channel 1"},
        {"1024", true, 1, 512, nullptr, "absolute 1024 is universe 1, channel 512"},
        {"", false, 0, 0, nullptr, "an empty address is refused"},
        {"0", false, 0, 0, "=unpatched",
         "address 0 means UNPATCHED and says so by name - real exporters write it that way"},
        {"2.999", false, 0, 0, "~512", "a channel past 512 is refused, and the reason says so"},
        {"nonsense", false, 0, 0, nullptr, "a non-numeric address is refused"},
    };
    for (const auto &a : addresses) {
        int universe = -1;
        int channel = -1;
        QString reason;
        bool holds =
            parseMvrAddress(QString::fromLatin1(a.text), &universe, &channel, &reason) == a.ok;
        if (a.ok)
            holds = holds && universe == a.universe && channel == a.channel;
        if (a.reason && a.reason[0] == '=')
            holds = holds && reason == QLatin1String(a.reason + 1);
        if (a.reason && a.reason[0] == '~')
            holds = holds && reason.contains(QLatin1String(a.reason + 1));
        claim(holds, a.claim);
    }

    double x = 0, y = 0, z = 0;
    claim(parseMvrMatrix(QStringLiteral("{1,0,0}{0,1,0}{0,0,1}{1500,-250.5,3000}"), &x, &y, &z) &&
              qFuzzyCompare(x, 1500.0) && qFuzzyCompare(y, -250.5) && qFuzzyCompare(z, 3000.0),
          "the 4th triplet of the 4x3 matrix is the position, in millimetres");
    claim(!parseMvrMatrix(QStringLiteral("{1,0,0}{0,1,0}{0,0,1}"), &x, &y, &z),
          "three triplets are an orientation without a position - refused, not guessed");

    // The scene container.
    {
        const QString file = tempFile("zomo-selftest.mvr");
        writeZip(file, {{QStringLiteral("GeneralSceneDescription.xml"), containerScene()}});
        MvrScene scene;
        QString why;
        if (!claim(readMvrScene(file, &scene, &why), "a real .mvr container reads back"))
            qInfo("[selftest]   reason: %s", why.toLocal8Bit().constData());
        claim(scene.provider == QLatin1String("ZOMO selftest") &&
                  scene.version == QLatin1String("1.6"),
              "the container says who wrote it and in which version");
        claim(scene.layers == QStringList{QStringLiteral("LED wall")},
              "layer names come through - that is how the operator recognises his own wall");
        if (claim(scene.fixtures.size() == 2, "both addressed fixtures are read")) {
            const MvrFixture &f1 = scene.fixtures[0];
            const MvrFixture &f2 = scene.fixtures[1];
            claim(f1.name == QLatin1String("tile 1") && f1.fixtureId == 7 && f1.universe == 1 &&
                      f1.channel == 13,
                  "fixture 1: MVR universe 2 became Art-Net universe 1, channel 13");
            claim(qFuzzyCompare(f1.x, 1000.0) && qFuzzyCompare(f1.y, 2000.0),
                  "fixture 1 carries its position in millimetres");
            claim(f2.universe == 1 && f2.channel == 1,
                  "fixture 2: absolute address 513 became universe 1, channel 1");
            claim(f2.gdtfSpec == QLatin1String("Generic RGB.gdtf"),
                  "the fixture TYPE reference is kept - matching it to our profile is the "
                  "operator's call");
        }
        claim(scene.unpatched == 1,
              "a fixture with address 0 is counted as UNPATCHED, not as an error");
        claim(scene.warnings.size() == 2,
              "one named warning for the broken address + one summary line for the unpatched");
        claim(!scene.warnings.filter(QStringLiteral("broken address")).isEmpty(),
              "the fixture whose address could not be read is named");
        claim(!scene.warnings.filter(QStringLiteral("not patched")).isEmpty(),
              "and the unpatched ones get ONE calm line, not a crowd of identical shouts");
        QFile::remove(file);
    }

    // Import through a type mapping.
    {
        const QString file = tempFile("zomo-selftest-import.mvr");
        writeZip(file, {{QStringLiteral("GeneralSceneDescription.xml"), importScene()}});
        auto pixelmap = std::make_unique<Pixelmap>();
        if (!pixelmap
                 ->addProfile({{QStringLiteral("id"), QStringLiteral("tile")},
                               {QStringLiteral("name"), QStringLiteral("Tile")},
                               {QStringLiteral("cellsX"), 2},
                               {QStringLiteral("cellsY"), 2},
                               {QStringLiteral("color"), QStringLiteral("RGB")}})
                 .isEmpty())
            claim(false, "IMPORT SETUP: a profile to map onto exists");
        const QVariantMap inspection = pixelmap->mvrInspect(file);
        claim(inspection.value(QStringLiteral("ok")).toBool() &&
                  inspection.value(QStringLiteral("fixtures")).toInt() == 3,
              "inspect sees all three fixtures BEFORE anything is placed");
        claim(inspection.value(QStringLiteral("types")).toList().size() == 2,
              "inspect groups them into two types - that is exactly what the operator must map");
        claim(!pixelmap->mvrImport(file, {}).isEmpty() && pixelmap->fixtures().isEmpty(),
              "with no type mapping NOTHING is imported, and the refusal says why");
        const QVariantMap options{
            {QStringLiteral("mapping"),
             QVariantMap{{QStringLiteral("Tile.gdtf|D"), QStringLiteral("tile")}}},
            {QStringLiteral("mmPerCell"), 1600}};
        const QString why = pixelmap->mvrImport(file, options);
        if (!claim(why.isEmpty(), "with a mapping the import goes through"))
            qInfo("[selftest]   reason: %s", why.toLocal8Bit().constData());
        const QVariantList fixtures = pixelmap->fixtures();
        claim(fixtures.size() == 2,
              "only the mapped type is placed - the unmapped one is left alone");
        const QVariantMap summary = pixelmap->lastImport();
        claim(summary.value(QStringLiteral("imported")).toInt() == 2 &&
                  summary.value(QStringLiteral("inFile")).toInt() == 3,
              "the summary says BOTH numbers: how many were placed and how many were in the file");
        claim(summary.value(QStringLiteral("unmappedTypes")).toList().size() == 1,
              "and the type nobody mapped is reported, not silently forgotten");
        if (fixtures.size() == 2) {
            const QVariantMap f1 = fixtures[0].toMap();
            const QVariantMap f2 = fixtures[1].toMap();
            claim(f1.value(QStringLiteral("universe")).toInt() == 0 &&
                      f1.value(QStringLiteral("startChannel")).toInt() == 1,
                  "fixture 1 kept its address: MVR 1.1 -> universe 0 channel 1");
            claim(f2.value(QStringLiteral("universe")).toInt() == 1 &&
                      f2.value(QStringLiteral("startChannel")).toInt() == 5,
                  "fixture 2 kept its address: MVR 2.5 -> universe 1 channel 5");
            claim(f2.value(QStringLiteral("y")).toDouble() <
                      f1.value(QStringLiteral("y")).toDouble(),
                  "the fixture that sits HIGHER in the room gets the SMALLER canvas y (Z is up, "
                  "canvas y is down)");
            claim(qAbs(f2.value(QStringLiteral("x")).toDouble() - 2.0) < 0.001,
                  "3200 mm at 1600 mm per cell is 2 cells to the right");
        }
        QFile::remove(file);
    }

    // Fixture types.
    {
        GdtfFixtureType type;
        claim(parseGdtfDescription(tileDescription(), &type), "a GDTF description parses");
        claim(type.manufacturer == QLatin1String("ACME") && type.name == QLatin1String("Tile"),
              "the type says who makes it and what it is");
        if (const GdtfDmxMode *mode = type.modeByName(QStringLiteral("Mode6"))) {
            claim(mode->footprint == 6, "the footprint is the highest offset (16-bit takes two, a "
                                        "virtual channel takes none)");
            claim(mode->channels == 6,
                  "and the channel COUNT is a different number - six elements");
            claim(mode->colorOrder == QLatin1String("RGB"),
                  "the colour order is read when the file actually states it");
            claim(mode->colorCells == 2, "two geometries carry colour - that is two cells");
        } else {
            claim(false, "the named DMX mode is found");
        }
        GdtfFixtureType dimmers;
        const bool read = parseGdtfDescription(dimmerDescription(), &dimmers);
        const GdtfDmxMode *m = read ? dimmers.modeByName(QStringLiteral("m")) : nullptr;
        claim(m && m->colorOrder.isEmpty() && m->footprint == 2,
              "a file that says nothing about colour still gives an honest footprint (Capture "
              "writes such files)");
    }

    // A type inside the scene.
    {
        const QString typeFile = tempFile("zomo-selftest-type.gdtf");
        writeZip(typeFile, {{QStringLiteral("description.xml"), tileDescription()}});
        QByteArray gdtf;
        QFile in(typeFile);
        if (in.open(QIODevice::ReadOnly))
            gdtf = in.readAll();
        in.close();
        QFile::remove(typeFile);
        const QString file = tempFile("zomo-selftest-gdtf.mvr");
        writeZip(file, {{QStringLiteral("GeneralSceneDescription.xml"), overlapScene()},
                        {QStringLiteral("Tile.gdtf"), gdtf}});
        GdtfFixtureType type;
        QString why;
        claim(readGdtfType(file, QStringLiteral("Tile.gdtf"), &type, &why) &&
                  type.name == QLatin1String("Tile"),
              "a GDTF is read from INSIDE the MVR (a zip within a zip)");
        claim(!readGdtfType(file, QStringLiteral("Missing.gdtf"), &type, &why) &&
                  why.contains(QLatin1String("not inside")),
              "a type whose file is absent is stated as a fact, not an error - the desk may hold "
              "it instead");
        auto pixelmap = std::make_unique<Pixelmap>();
        const QVariantMap inspection = pixelmap->mvrInspect(file);
        const QVariantList types = inspection.value(QStringLiteral("types")).toList();
        claim(types.size() == 1 && types[0].toMap().value(QStringLiteral("footprint")).toInt() == 6,
              "inspect reports the footprint it got from the GDTF");
        const QVariantList clashes = inspection.value(QStringLiteral("clashes")).toList();
        claim(clashes.size() == 1 && clashes[0]
                                         .toMap()
                                         .value(QStringLiteral("text"))
                                         .toString()
                                         .contains(QLatin1String("overlaps")),
              "two 6-channel fixtures three channels apart are REPORTED as overlapping - MVR "
              "alone could not show this");
        QFile::remove(file);
    }

    // Refusals.
    {
        MvrScene scene;
        QString why;
        claim(!readMvrScene(tempFile("zomo-no-such-file.mvr"), &scene, &why) &&
                  why.contains(QLatin1String("not found")),
              "a missing file is refused by name");
        const QString file = tempFile("zomo-selftest-notmvr.zip");
        writeZip(file, {{QStringLiteral("readme.txt"), "hello"}});
        claim(!readMvrScene(file, &scene, &why) && why.contains(QLatin1String("not an MVR")),
              "a zip without GeneralSceneDescription.xml is refused as 'not an MVR'");
        QFile::remove(file);
    }

    return reportVerdict(
        "[selftest] MVR: reading a foreign patch (addresses, matrix, container) -> %s (%d failed)",
        failures);
}

ZM_SELF_TEST(zmRunMvrTest);
