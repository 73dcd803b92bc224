#include "services/gdtfcueexport.h"

#include "services/atomicfile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamWriter>
#include <QtGui/private/qzipwriter_p.h>

namespace
{

const QUuid &fixtureTypeNamespace()
{
    static const QUuid ns(QStringLiteral("{6f7c2a1e-8b5d-4c3a-9e2f-1d0b7a5c4e33}"));
    return ns;
}

// The thumbnail of a "data:" URI, or a null image when the text is not one or does not decode.
QImage thumbnailOf(const QString &thumb)
{
    const qsizetype comma = thumb.indexOf(QLatin1Char(','));
    if (comma < 0 || !thumb.startsWith(QLatin1String("data:")))
        return {};
    return QImage::fromData(QByteArray::fromBase64(thumb.mid(comma + 1).toLatin1()));
}

} // namespace

QString gdtfSafeName(const QString &text)
{
    QString s = text;
    for (QChar &c : s) {
        if (c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char(':'))
            c = QLatin1Char(' ');
    }
    s = s.simplified();
    return s.isEmpty() ? QStringLiteral("Cue") : s;
}

QString gdtfFixtureTypeId(const QString &fixtureName)
{
    return QUuid::createUuidV5(fixtureTypeNamespace(),
                               QStringLiteral("zomo-gdtf:%1").arg(fixtureName).toUtf8())
        .toString(QUuid::WithoutBraces)
        .toUpper();
}

QString gdtfDescriptionXml(const QString &fixtureName, const QString &showName,
                           const CueExportList &entries)
{
    const QString safeFixture = gdtfSafeName(fixtureName);
    QString text;
    QXmlStreamWriter w(&text);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(4);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("GDTF"));
    w.writeAttribute(QStringLiteral("DataVersion"), QStringLiteral("1.2"));
    w.writeStartElement(QStringLiteral("FixtureType"));
    w.writeAttribute(QStringLiteral("Name"), safeFixture);
    w.writeAttribute(QStringLiteral("ShortName"), QStringLiteral("ZOMO"));
    w.writeAttribute(QStringLiteral("LongName"),
                     QStringLiteral("ZOMO Media Server - ") + safeFixture);
    w.writeAttribute(QStringLiteral("Manufacturer"), QStringLiteral("ZOMO"));
    w.writeAttribute(QStringLiteral("Description"),
                     QStringLiteral("Cue list of the ZOMO show \"%1\". One channel: Cue select - "
                                    "value n fires cue n of the exported list (0 = nothing). "
                                    "Re-export the file after the cue list changes.")
                         .arg(showName));
    w.writeAttribute(QStringLiteral("FixtureTypeID"), gdtfFixtureTypeId(fixtureName));
    w.writeAttribute(QStringLiteral("Thumbnail"), QStringLiteral("thumbnail"));
    w.writeAttribute(QStringLiteral("RefFT"), QString());
    w.writeAttribute(QStringLiteral("CanHaveChildren"), QStringLiteral("No"));

    w.writeStartElement(QStringLiteral("AttributeDefinitions"));
    w.writeEmptyElement(QStringLiteral("ActivationGroups"));
    w.writeStartElement(QStringLiteral("FeatureGroups"));
    w.writeStartElement(QStringLiteral("FeatureGroup"));
    w.writeAttribute(QStringLiteral("Name"), QStringLiteral("Video"));
    w.writeAttribute(QStringLiteral("Pretty"), QStringLiteral("Video"));
    w.writeEmptyElement(QStringLiteral("Feature"));
    w.writeAttribute(QStringLiteral("Name"), QStringLiteral("Video"));
    w.writeEndElement(); // FeatureGroup
    w.writeEndElement(); // FeatureGroups
    w.writeStartElement(QStringLiteral("Attributes"));
    w.writeEmptyElement(QStringLiteral("Attribute"));
    w.writeAttribute(QStringLiteral("Name"), QStringLiteral("MediaContent1"));
    w.writeAttribute(QStringLiteral("Pretty"), QStringLiteral("Cue"));
    w.writeAttribute(QStringLiteral("Feature"), QStringLiteral("Video.Video"));
    w.writeAttribute(QStringLiteral("PhysicalUnit"), QStringLiteral("None"));
    w.writeEndElement(); // Attributes
    w.writeEndElement(); // AttributeDefinitions

    w.writeStartElement(QStringLiteral("Wheels"));
    w.writeStartElement(QStringLiteral("Wheel"));
    w.writeAttribute(QStringLiteral("Name"), QStringLiteral("Cues"));
    w.writeEmptyElement(QStringLiteral("Slot"));
    w.writeAttribute(QStringLiteral("Name"), QStringLiteral("No cue"));
    for (int k = 1; k <= entries.size(); ++k) {
        w.writeEmptyElement(QStringLiteral("Slot"));
        w.writeAttribute(QStringLiteral("Name"), gdtfSafeName(entries[k - 1].name));
        w.writeAttribute(QStringLiteral("MediaFileName"), QStringLiteral("slot%1").arg(k));
    }
    w.writeEndElement(); // Wheel
    w.writeEndElement(); // Wheels

    w.writeEmptyElement(QStringLiteral("PhysicalDescriptions"));
    w.writeEmptyElement(QStringLiteral("Models"));
    w.writeStartElement(QStringLiteral("Geometries"));
    w.writeEmptyElement(QStringLiteral("Geometry"));
    w.writeAttribute(QStringLiteral("Name"), QStringLiteral("Base"));
    w.writeEndElement(); // Geometries

    w.writeStartElement(QStringLiteral("DMXModes"));
    w.writeStartElement(QStringLiteral("DMXMode"));
    w.writeAttribute(QStringLiteral("Name"), QStringLiteral("Cue select (1 ch)"));
    w.writeAttribute(QStringLiteral("Description"),
                     QStringLiteral("Value n = cue n of the exported list, 0 = nothing"));
    w.writeAttribute(QStringLiteral("Geometry"), QStringLiteral("Base"));
    w.writeStartElement(QStringLiteral("DMXChannels"));
    w.writeStartElement(QStringLiteral("DMXChannel"));
    w.writeAttribute(QStringLiteral("DMXBreak"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("Offset"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("Geometry"), QStringLiteral("Base"));
    w.writeStartElement(QStringLiteral("LogicalChannel"));
    w.writeAttribute(QStringLiteral("Attribute"), QStringLiteral("MediaContent1"));
    w.writeAttribute(QStringLiteral("Snap"), QStringLiteral("Yes"));
    w.writeAttribute(QStringLiteral("Master"), QStringLiteral("None"));
    w.writeStartElement(QStringLiteral("ChannelFunction"));
    w.writeAttribute(QStringLiteral("Name"), QStringLiteral("Cue"));
    w.writeAttribute(QStringLiteral("Attribute"), QStringLiteral("MediaContent1"));
    w.writeAttribute(QStringLiteral("OriginalAttribute"), QStringLiteral("Cue"));
    w.writeAttribute(QStringLiteral("DMXFrom"), QStringLiteral("0/1"));
    w.writeAttribute(QStringLiteral("Default"), QStringLiteral("0/1"));
    w.writeAttribute(QStringLiteral("PhysicalFrom"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("PhysicalTo"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("RealFade"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("Wheel"), QStringLiteral("Cues"));
    w.writeEmptyElement(QStringLiteral("ChannelSet"));
    w.writeAttribute(QStringLiteral("Name"), QStringLiteral("No cue"));
    w.writeAttribute(QStringLiteral("DMXFrom"), QStringLiteral("0/1"));
    w.writeAttribute(QStringLiteral("WheelSlotIndex"), QStringLiteral("1"));
    for (int k = 1; k <= entries.size(); ++k) {
        w.writeEmptyElement(QStringLiteral("ChannelSet"));
        w.writeAttribute(QStringLiteral("Name"), gdtfSafeName(entries[k - 1].name));
        w.writeAttribute(QStringLiteral("DMXFrom"), QStringLiteral("%1/1").arg(k));
        w.writeAttribute(QStringLiteral("WheelSlotIndex"), QString::number(k + 1));
    }
    w.writeEndDocument();
    return text;
}

QByteArray cueSlotImage(const QImage &picture, int number, int size)
{
    const int s = qMax(1, size);
    QImage canvas(s, s, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (picture.isNull()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(28, 34, 48));
            p.drawEllipse(QRectF(2, 2, s - 4, s - 4));
            QFont font = QGuiApplication::font();
            font.setPixelSize(qMax(1, int(s * 0.42)));
            font.setWeight(QFont::Bold);
            p.setFont(font);
            p.setPen(QColor(230, 236, 245));
            p.drawText(QRect(0, 0, s, s), Qt::AlignCenter, QString::number(number));
        } else {
            const QImage fitted = picture.convertToFormat(QImage::Format_ARGB32)
                                      .scaled(s, s, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            p.drawImage(QPoint((s - fitted.width()) / 2, (s - fitted.height()) / 2), fitted);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    canvas.save(&buffer, "PNG");
    return png;
}

QString exportCuesGdtf(const QString &path, const QString &fixtureName, const QString &showName,
                       const CueExportList &entries)
{
    if (entries.isEmpty())
        return QStringLiteral("the cue list is empty - nothing to export");
    if (entries.size() > maxExportedCues)
        return QStringLiteral("more than 255 cues - one DMX channel addresses at most 255");
    // Written beside the target and moved over it, so a failed export keeps the earlier file.
    const QString temp = path + QLatin1String(partTempSuffix);
    QString problem;
    {
        QZipWriter zip(temp, QIODevice::WriteOnly | QIODevice::Truncate);
        if (!zip.isWritable()) {
            QFile::remove(temp);
            return QStringLiteral("cannot create ") + path;
        }
        zip.setCompressionPolicy(QZipWriter::AutoCompress);
        zip.addFile(QStringLiteral("description.xml"),
                    gdtfDescriptionXml(fixtureName, showName, entries).toUtf8());
        zip.addFile(QStringLiteral("thumbnail.png"), cueSlotImage(QImage(), 0, 256));
        for (int k = 1; k <= entries.size(); ++k) {
            zip.addFile(QStringLiteral("wheels/slot%1.png").arg(k),
                        cueSlotImage(thumbnailOf(entries[k - 1].thumb), k, 256));
        }
        zip.close();
        if (zip.status() != QZipWriter::NoError)
            problem = QStringLiteral("zip write failed for ") + path;
    }
    if (problem.isEmpty() && !moveFileReplace(temp, path))
        problem = QStringLiteral("cannot create ") + path;
    if (!problem.isEmpty())
        QFile::remove(temp);
    return problem;
}
