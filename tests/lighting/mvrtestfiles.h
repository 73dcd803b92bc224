#pragma once

#include "lightingtesthelpers.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGui/private/qzipwriter_p.h>

// Zip archives, MVR scenes and GDTF descriptions that the MVR tests write on the spot.

using ZipFiles = QList<QPair<QString, QByteArray>>;

inline QByteArray zipBytes(const ZipFiles &files,
                           QZipWriter::CompressionPolicy policy = QZipWriter::AlwaysCompress)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QZipWriter zip(&buffer);
    zip.setCompressionPolicy(policy);
    for (const auto &f : files)
        zip.addFile(f.first, f.second);
    zip.close();
    keepFuzzSeed("zip", bytes);
    return bytes;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One fixture element; empty fields are left out.
struct SceneFixture {
    QString uuid;
    QString name;
    QString spec;
    QString mode;
    QString fixtureId;
    QString matrix;
    QString address; // the text of one Address element; "-" for none
    QString inner;   // raw XML placed inside the fixture, e.g. nested fixtures
};

inline QString sceneFixtureXml(const SceneFixture &f)
{
    QString x = QStringLiteral("<Fixture uuid=\"%1\" name=\"%2\">").arg(f.uuid, f.name);
    if (!f.spec.isEmpty())
        x += QStringLiteral("<GDTFSpec>%1</GDTFSpec>").arg(f.spec);
    if (!f.mode.isEmpty())
        x += QStringLiteral("<GDTFMode>%1</GDTFMode>").arg(f.mode);
    if (!f.fixtureId.isEmpty())
        x += QStringLiteral("<FixtureID>%1</FixtureID>").arg(f.fixtureId);
    if (!f.matrix.isEmpty())
        x += QStringLiteral("<Matrix>%1</Matrix>").arg(f.matrix);
    if (f.address != QLatin1String("-"))
        x += QStringLiteral("<Addresses><Address break=\"0\">%1</Address></Addresses>")
                 .arg(f.address);
    x += f.inner;
    x += QStringLiteral("</Fixture>");
    return x;
}

inline QByteArray sceneXml(const QList<SceneFixture> &fixtures,
                           const QString &provider = QStringLiteral("rig"),
                           const QString &layer = QStringLiteral("wall"))
{
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\" "
                               "provider=\"%1\" providerVersion=\"1\"><Scene><Layers>"
                               "<Layer name=\"%2\"><ChildList>")
                    .arg(provider, layer);
    for (const SceneFixture &f : fixtures)
        x += sceneFixtureXml(f);
    x += QStringLiteral("</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n");
    keepFuzzSeed("mvrxml", x.toUtf8());
    return x.toUtf8();
}

inline QString unitMatrix(const QString &position)
{
    return QStringLiteral("{1,0,0}{0,1,0}{0,0,1}{%1}").arg(position);
}

// One DMX channel of a GDTF mode: geometry, offset text and its logical channel's attribute.
struct GdtfChannel {
    QString geometry;
    QString offset;
    QString attribute;
};

inline QByteArray gdtfXml(const QString &modeName, const QList<GdtfChannel> &channels,
                          const QString &maker = QStringLiteral("ACME"),
                          const QString &name = QStringLiteral("Tile"))
{
    QString x =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\">"
                       "<FixtureType Manufacturer=\"%1\" Name=\"%2\" ShortName=\"TL\">"
                       "<DMXModes><DMXMode Name=\"%3\" Geometry=\"Base\"><DMXChannels>")
            .arg(maker, name, modeName);
    for (const GdtfChannel &c : channels) {
        x += QStringLiteral("<DMXChannel DMXBreak=\"1\" Offset=\"%1\" Geometry=\"%2\">"
                            "<LogicalChannel Attribute=\"%3\"/></DMXChannel>")
                 .arg(c.offset, c.geometry, c.attribute);
    }
    x += QStringLiteral("</DMXChannels></DMXMode></DMXModes></FixtureType></GDTF>\n");
    keepFuzzSeed("gdtfxml", x.toUtf8());
    return x.toUtf8();
}

// The six-channel pixel tile: two coloured cells, a 16-bit green, a dimmer and a virtual channel.
inline QByteArray sixChannelTileGdtf(const QString &modeName = QStringLiteral("Mode6"))
{
    return gdtfXml(modeName,
                   {{QStringLiteral("Pixel1"), QStringLiteral("1"), QStringLiteral("ColorAdd_R")},
                    {QStringLiteral("Pixel1"), QStringLiteral("2,3"), QStringLiteral("ColorAdd_G")},
                    {QStringLiteral("Pixel1"), QStringLiteral("4"), QStringLiteral("ColorAdd_B")},
                    {QStringLiteral("Pixel2"), QStringLiteral("5"), QStringLiteral("ColorAdd_R")},
                    {QStringLiteral("Base"), QStringLiteral("6"), QStringLiteral("Dimmer")},
                    {QStringLiteral("Base"), QString(), QStringLiteral("Control1")}});
}
