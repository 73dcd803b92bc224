#include "lighting/mvrreader.h"

#include "lighting/zipcontainer.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>

namespace
{

void setProblem(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
}

bool fail(QString *problem, const QString &text)
{
    setProblem(problem, text);
    return false;
}

bool succeed(QString *problem)
{
    if (problem)
        problem->clear();
    return true;
}

// Element text with any child elements' text included, so markup inside a value is not a fault
// of the whole file.
QString elementText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

int decimalOrZero(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// Reads one fixture's element through its end; the reader stands on its start element.
void readFixture(QXmlStreamReader &xml, MvrScene &scene)
{
    MvrFixture f;
    f.uuid = xml.attributes().value(QLatin1String("uuid")).toString();
    f.name = xml.attributes().value(QLatin1String("name")).toString();
    int depth = 1;
    int nested = 0;
    bool addressed = false;
    bool sawAddress = false;
    QString lastProblem;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("Fixture")) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == QLatin1String("Fixture")) {
            ++depth;
            ++nested;
            continue;
        }
        if (depth > 1)
            continue;
        if (name == QLatin1String("GDTFSpec")) {
            f.gdtfSpec = elementText(xml);
        } else if (name == QLatin1String("GDTFMode")) {
            f.gdtfMode = elementText(xml);
        } else if (name == QLatin1String("FixtureID")) {
            f.fixtureId = decimalOrZero(elementText(xml));
        } else if (name == QLatin1String("UnitNumber")) {
            f.unitNumber = decimalOrZero(elementText(xml));
        } else if (name == QLatin1String("Matrix")) {
            parseMvrMatrix(elementText(xml), &f.x, &f.y, &f.z);
        } else if (name == QLatin1String("Address")) {
            sawAddress = true;
            f.dmxBreak = decimalOrZero(xml.attributes().value(QLatin1String("break")).toString());
            const QString text = elementText(xml);
            if (!addressed) {
                int universe = 0;
                int channel = 1;
                if (parseMvrAddress(text, &universe, &channel, &lastProblem)) {
                    f.universe = universe;
                    f.channel = channel;
                    addressed = true;
                }
            }
        }
    }
    if (xml.hasError())
        return;
    if (nested > 0) {
        qWarning("[mvr] fixture '%s' contains %d nested fixture(s) - only the parent is imported",
                 qUtf8Printable(f.name), nested);
    }
    if (addressed) {
        scene.fixtures.append(f);
    } else if (!sawAddress || lastProblem == QLatin1String("unpatched")) {
        ++scene.unpatched;
    } else {
        scene.warnings.append(
            QStringLiteral("fixture '%1': %2")
                .arg(f.name.isEmpty() ? QStringLiteral("(unnamed)") : f.name, lastProblem));
    }
}

bool isColourAttribute(const QString &attribute)
{
    return attribute.size() > 9 && (attribute.startsWith(QLatin1String("ColorAdd_")) ||
                                    attribute.startsWith(QLatin1String("ColorSub_")));
}

struct OpenMode {
    bool open = false;
    GdtfDmxMode mode;
    QSet<QChar> letters;
    QSet<QString> colourGeometries;
    QString channelGeometry;

    void close(GdtfFixtureType &type)
    {
        if (!open)
            return;
        mode.colorCells = int(colourGeometries.size());
        for (const char c : {'R', 'G', 'B', 'W'}) {
            if (letters.contains(QLatin1Char(c)))
                mode.colorOrder.append(QLatin1Char(c));
        }
        if (mode.colorOrder.isEmpty()) {
            for (const char c : {'C', 'M', 'Y'}) {
                if (letters.contains(QLatin1Char(c)))
                    mode.colorOrder.append(QLatin1Char(c));
            }
        }
        type.modes.append(mode);
        *this = OpenMode();
    }

    void takeColour(const QString &attribute, const QString &geometry)
    {
        if (!isColourAttribute(attribute))
            return;
        letters.insert(attribute.at(9));
        if (!geometry.isEmpty())
            colourGeometries.insert(geometry);
    }
};

} // namespace

bool parseMvrAddress(const QString &text, int *universe, int *channel, QString *problem)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return fail(problem, QStringLiteral("empty address"));
    qint64 mvrUniverse = 0;
    qint64 dmxChannel = 0;
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        bool ok = false;
        const qint64 n = t.toLongLong(&ok, 10);
        if (!ok) {
            return fail(problem, QStringLiteral("address '%1' is neither a number nor "
                                                "Universe.Address")
                                     .arg(t));
        }
        if (n == 0)
            return fail(problem, QStringLiteral("unpatched"));
        if (n < 0)
            return fail(problem, QStringLiteral("absolute address %1 is below 1").arg(n));
        mvrUniverse = (n - 1) / 512 + 1;
        dmxChannel = (n - 1) % 512 + 1;
    } else {
        bool okU = false;
        bool okC = false;
        mvrUniverse = t.left(dot).toInt(&okU, 10);
        dmxChannel = t.mid(dot + 1).toInt(&okC, 10);
        if (!okU || !okC)
            return fail(problem, QStringLiteral("address '%1' is not Universe.Address").arg(t));
    }
    if (mvrUniverse <= 0) {
        return fail(problem, QStringLiteral("universe %1 is below 1 (MVR counts universes from 1)")
                                 .arg(mvrUniverse));
    }
    // A huge absolute address would wrap into a small universe if it were cut to 32 bits.
    if (mvrUniverse - 1 > std::numeric_limits<int>::max())
        return fail(problem, QStringLiteral("universe %1 is too large").arg(mvrUniverse));
    if (dmxChannel < 1 || dmxChannel > 512)
        return fail(problem, QStringLiteral("channel %1 is outside 1..512").arg(dmxChannel));
    if (universe)
        *universe = int(mvrUniverse - 1);
    if (channel)
        *channel = int(dmxChannel);
    return succeed(problem);
}

bool parseMvrMatrix(const QString &text, double *x, double *y, double *z)
{
    QStringList groups;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0)
            break;
        groups.append(text.mid(open + 1, close - open - 1));
        from = close + 1;
    }
    if (groups.size() < 4)
        return false;
    const QStringList parts = groups.last().split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return false;
    double v[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toDouble(&ok);
        // A position of NaN or infinity would poison every extent computed from it.
        if (!ok || !std::isfinite(v[i]))
            return false;
    }
    if (x)
        *x = v[0];
    if (y)
        *y = v[1];
    if (z)
        *z = v[2];
    return true;
}

bool parseMvrSceneXml(const QByteArray &bytes, MvrScene *scene, QString *problem)
{
    MvrScene s;
    s.version = QStringLiteral(".");
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == QLatin1String("GeneralSceneDescription")) {
            const QXmlStreamAttributes a = xml.attributes();
            s.provider = a.value(QLatin1String("provider")).toString();
            s.providerVersion = a.value(QLatin1String("providerVersion")).toString();
            s.version = a.value(QLatin1String("verMajor")).toString() + QLatin1Char('.') +
                        a.value(QLatin1String("verMinor")).toString();
        } else if (name == QLatin1String("Layer")) {
            const QString layer = xml.attributes().value(QLatin1String("name")).toString();
            if (!layer.isEmpty())
                s.layers.append(layer);
        } else if (name == QLatin1String("Fixture")) {
            readFixture(xml, s);
        }
    }
    if (scene)
        *scene = s;
    if (xml.hasError()) {
        return fail(problem, QStringLiteral("XML error at line %1: %2")
                                 .arg(xml.lineNumber())
                                 .arg(xml.errorString()));
    }
    return succeed(problem);
}

bool parseGdtfDescription(const QByteArray &bytes, GdtfFixtureType *type, QString *problem)
{
    GdtfFixtureType t;
    OpenMode mode;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("DMXModes")) {
            mode.close(t);
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        if (name == QLatin1String("FixtureType")) {
            t.manufacturer = a.value(QLatin1String("Manufacturer")).toString();
            t.name = a.value(QLatin1String("Name")).toString();
            t.shortName = a.value(QLatin1String("ShortName")).toString();
        } else if (name == QLatin1String("DMXMode")) {
            mode.close(t);
            mode.open = true;
            mode.mode.name = a.value(QLatin1String("Name")).toString();
        } else if (mode.open && name == QLatin1String("DMXChannel")) {
            ++mode.mode.channels;
            mode.channelGeometry = a.value(QLatin1String("Geometry")).toString();
            const QStringList offsets = a.value(QLatin1String("Offset"))
                                            .toString()
                                            .split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &part : offsets) {
                bool ok = false;
                const int offset = part.trimmed().toInt(&ok, 10);
                if (ok && offset > mode.mode.footprint)
                    mode.mode.footprint = offset;
            }
            mode.takeColour(a.value(QLatin1String("Attribute")).toString(), mode.channelGeometry);
        } else if (mode.open && name == QLatin1String("LogicalChannel")) {
            mode.takeColour(a.value(QLatin1String("Attribute")).toString(), mode.channelGeometry);
        }
    }
    mode.close(t);
    if (type)
        *type = t;
    if (xml.hasError()) {
        return fail(problem, QStringLiteral("GDTF XML error at line %1: %2")
                                 .arg(xml.lineNumber())
                                 .arg(xml.errorString()));
    }
    if (t.modes.isEmpty())
        return fail(problem, QStringLiteral("the GDTF describes no DMX modes"));
    return succeed(problem);
}

bool readMvrScene(const QString &path, MvrScene *scene, QString *problem)
{
    if (scene)
        *scene = MvrScene();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return fail(problem, QStringLiteral("file not found: %1").arg(path));
    ZipContainer zip;
    if (!zip.openFile(path))
        return fail(problem, QStringLiteral("not a readable zip container (MVR is a zip)"));
    const int entry = zip.findCaseless(QStringLiteral("GeneralSceneDescription.xml"));
    if (entry < 0) {
        return fail(problem, QStringLiteral("no GeneralSceneDescription.xml inside \u2014 this is "
                                            "a zip, but not an MVR"));
    }
    const QByteArray xml = zip.read(entry);
    if (xml.isEmpty()) {
        return fail(problem, QStringLiteral("GeneralSceneDescription.xml is empty or could not be "
                                            "decompressed"));
    }
    MvrScene s;
    if (!parseMvrSceneXml(xml, &s, problem))
        return false;
    if (s.unpatched > 0) {
        s.warnings.append(QStringLiteral("%1 fixture(s) carry no DMX address yet - they are in "
                                         "the scene but not patched in the file they came from")
                              .arg(s.unpatched));
    }
    if (s.fixtures.isEmpty() && s.unpatched == 0 && s.warnings.isEmpty())
        s.warnings.append(QStringLiteral("the scene has no fixtures at all"));
    if (scene)
        *scene = s;
    return succeed(problem);
}

bool readGdtfType(const QString &mvrPath, const QString &gdtfSpec, GdtfFixtureType *type,
                  QString *problem)
{
    if (type)
        *type = GdtfFixtureType();
    ZipContainer mvr;
    if (!mvr.openFile(mvrPath))
        return fail(problem, QStringLiteral("cannot open the MVR container"));
    const int entry = mvr.findCaseless(gdtfSpec);
    const QByteArray gdtf = entry < 0 ? QByteArray() : mvr.read(entry);
    if (gdtf.isEmpty())
        return fail(problem, QStringLiteral("'%1' is not inside this MVR").arg(gdtfSpec));
    // Unpacked through a file of its own, as a GDTF file on disk would be read; the file goes
    // with the call.
    QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/zomo-gdtf-XXXXXX.zip"));
    if (!temp.open())
        return fail(problem, QStringLiteral("cannot open a temporary file to unpack the GDTF"));
    const bool written = temp.write(gdtf) == gdtf.size() && temp.flush();
    temp.close();
    if (!written)
        return fail(problem, QStringLiteral("cannot open a temporary file to unpack the GDTF"));
    ZipContainer zip;
    if (!zip.openFile(temp.fileName())) {
        return fail(
            problem,
            QStringLiteral("'%1' is not a readable GDTF (it should be a zip)").arg(gdtfSpec));
    }
    const int description = zip.findCaseless(QStringLiteral("description.xml"));
    const QByteArray xml = description < 0 ? QByteArray() : zip.read(description);
    if (xml.isEmpty())
        return fail(problem, QStringLiteral("'%1' has no description.xml").arg(gdtfSpec));
    return parseGdtfDescription(xml, type, problem);
}
