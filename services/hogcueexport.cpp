#include "services/hogcueexport.h"

#include "services/atomicfile.h"
#include "services/cueexportnamespaces.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QXmlStreamWriter>

namespace
{

const QUuid &typeNamespace()
{
    static const QUuid ns(QStringLiteral("{9b1e4c62-7d3a-4f85-a2c6-58e0d1b7f3a9}"));
    return ns;
}

// Writes the bytes through a finished sibling that then takes the target's place, so a failed
// export keeps the earlier file. "" on success, else the reason.
QString writeReplacing(const QString &path, const QByteArray &bytes)
{
    const QString temp = path + QLatin1String(partTempSuffix);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot create ") + path;
    const bool whole = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!whole || !moveFileReplace(temp, path)) {
        QFile::remove(temp);
        return QStringLiteral("write failed for ") + path;
    }
    return {};
}

} // namespace

QString hogTypeUuid(const QString &typeName)
{
    return QUuid::createUuidV5(typeNamespace(),
                               QStringLiteral("zomo-hog:%1").arg(typeName).toUtf8())
        .toString(QUuid::WithoutBraces)
        .toLower();
}

QString hogDriverXml(const QString &typeName, const QString &showName, const CueExportList &entries,
                     const QString &creatorVersion)
{
    QString text;
    QXmlStreamWriter w(&text);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Hog"));
    w.writeAttribute(QStringLiteral("xmlns:n1"), xmlSchemaInstanceNamespace);
    w.writeAttribute(QStringLiteral("xmlns"), consoleDriverNamespace);
    const QString schemaHost =
        consoleDriverNamespace.left(consoleDriverNamespace.lastIndexOf(QLatin1Char('/')));
    w.writeAttribute(QStringLiteral("n1:schemaLocation"), consoleDriverNamespace +
                                                              QLatin1Char(' ') + schemaHost +
                                                              QStringLiteral("/driver.xsd"));
    w.writeEmptyElement(QStringLiteral("Creator"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("ZOMO"));
    w.writeAttribute(QStringLiteral("version"), creatorVersion);
    w.writeStartElement(QStringLiteral("Library"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("5.0"));
    w.writeStartElement(QStringLiteral("Manufacturer"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("User Created"));
    w.writeStartElement(QStringLiteral("Product"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("ZOMO Media Server"));
    w.writeStartElement(QStringLiteral("Types"));
    w.writeStartElement(QStringLiteral("Type"));
    w.writeAttribute(QStringLiteral("name"), typeName);
    w.writeAttribute(QStringLiteral("mode"), QStringLiteral("cue select"));
    w.writeAttribute(QStringLiteral("revisionid"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("status"), QStringLiteral("User"));
    w.writeAttribute(QStringLiteral("uuid"), hogTypeUuid(typeName));
    w.writeEmptyElement(QStringLiteral("History"));
    w.writeAttribute(QStringLiteral("xmlns"), consoleCommonNamespace);
    w.writeAttribute(QStringLiteral("revision"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("author"), QStringLiteral("ZOMO"));
    w.writeAttribute(QStringLiteral("date"),
                     QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    w.writeAttribute(QStringLiteral("comment"),
                     QStringLiteral("Cue list of the ZOMO show \"%1\": value n fires cue n "
                                    "(0 = nothing). Slot names: see the cue-names list exported "
                                    "with this file.")
                         .arg(showName));
    w.writeStartElement(QStringLiteral("Origin"));
    w.writeAttribute(QStringLiteral("xmlns"), consoleCommonNamespace);
    w.writeCharacters(QStringLiteral("User"));
    w.writeEndElement(); // Origin
    w.writeEmptyElement(QStringLiteral("Icon"));
    w.writeAttribute(QStringLiteral("type"), QStringLiteral("media"));
    w.writeAttribute(QStringLiteral("size"), QStringLiteral("medium"));
    w.writeStartElement(QStringLiteral("Defaults"));
    w.writeEmptyElement(QStringLiteral("Default"));
    w.writeAttribute(QStringLiteral("function"), QStringLiteral("Gobo"));
    w.writeAttribute(QStringLiteral("feature"), QStringLiteral("Slots"));
    w.writeAttribute(QStringLiteral("value"), QStringLiteral("gobo 1"));
    w.writeEndElement(); // Defaults
    w.writeStartElement(QStringLiteral("Protocols"));
    w.writeStartElement(QStringLiteral("Protocol"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("DMX"));
    w.writeEmptyElement(QStringLiteral("Dmxfootprint"));
    w.writeAttribute(QStringLiteral("size"), QStringLiteral("1"));
    w.writeStartElement(QStringLiteral("Channels"));
    w.writeStartElement(QStringLiteral("Channel"));
    w.writeAttribute(QStringLiteral("number"), QStringLiteral("1"));
    w.writeStartElement(QStringLiteral("Ranges"));
    for (int k = 1; k <= entries.size(); ++k) {
        w.writeStartElement(QStringLiteral("Range"));
        w.writeAttribute(QStringLiteral("dmxstart"), QString::number(k));
        w.writeAttribute(QStringLiteral("dmxend"), QString::number(k));
        w.writeAttribute(QStringLiteral("function"), QStringLiteral("Gobo Offset"));
        w.writeAttribute(QStringLiteral("feature"), QStringLiteral("Offset"));
        w.writeAttribute(QStringLiteral("start"), QStringLiteral("0"));
        w.writeStartElement(QStringLiteral("Qualifiers"));
        w.writeAttribute(QStringLiteral("match"), QStringLiteral("all"));
        w.writeEmptyElement(QStringLiteral("Qualifier"));
        w.writeAttribute(QStringLiteral("function"), QStringLiteral("Gobo"));
        w.writeAttribute(QStringLiteral("feature"), QStringLiteral("Slots"));
        w.writeAttribute(QStringLiteral("start"), QStringLiteral("gobo %1").arg(k));
        w.writeEndElement(); // Qualifiers
        w.writeEndElement(); // Range
    }
    w.writeEndDocument();
    return text;
}

QString hogCueNamesText(const QString &typeName, const QString &showName,
                        const CueExportList &entries)
{
    QString text = QStringLiteral("ZOMO cue list for the Hog fixture type \"%1\" (show \"%2\")\n")
                       .arg(typeName, showName);
    text += QStringLiteral("Name the slots in the Media Picker: slot n = DMX value n = cue n. "
                           "Value 0 fires nothing.\n\n");
    text += QStringLiteral("value\tcue\n");
    for (int k = 1; k <= entries.size(); ++k)
        text += QString::number(k) + QLatin1Char('\t') + entries[k - 1].name + QLatin1Char('\n');
    return text;
}

QString hogCueNamesPath(const QString &xmlPath)
{
    const QFileInfo info(xmlPath);
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral(" - cue names.txt"));
}

QString exportCuesHog(const QString &path, const QString &typeName, const QString &showName,
                      const CueExportList &entries, const QString &creatorVersion)
{
    if (entries.isEmpty())
        return QStringLiteral("the cue list is empty - nothing to export");
    if (entries.size() > maxExportedCues)
        return QStringLiteral("more than 255 cues - one DMX channel addresses at most 255");
    const QString xmlProblem =
        writeReplacing(path, hogDriverXml(typeName, showName, entries, creatorVersion).toUtf8());
    if (!xmlProblem.isEmpty())
        return xmlProblem;
    // Text mode: line ends as the platform writes them.
    QString names = hogCueNamesText(typeName, showName, entries);
#ifdef Q_OS_WIN
    names.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    const QString namesPath = hogCueNamesPath(path);
    const QString namesProblem = writeReplacing(namesPath, names.toUtf8());
    if (namesProblem.startsWith(QLatin1String("write failed for ")))
        return QStringLiteral("cannot create ") + namesPath;
    return namesProblem;
}
