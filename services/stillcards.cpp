#include "services/stillcards.h"

#include "services/imagetools.h"
#include "services/testpatterns.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

const QString solidKey = QStringLiteral("zomoSolid");
const QString testCardKey = QStringLiteral("zomoTestCard");

constexpr int solidMaxSide = 16384;
constexpr int cardMinSide = 16;
constexpr int cardMaxSide = 16384;

bool makeFolderFor(const QString &path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

// The recipe text and the picture size, from the file's header and text chunks only.
QString readRecipe(const QString &path, const QString &key, QSize *size)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QString text = reader.text(key);
    if (!text.isEmpty())
        *size = reader.size();
    return text;
}

} // namespace

QString makeSolidFile(const QString &outPng, const QString &hex, int w, int h)
{
    const QColor colour = QColor::fromString(hex);
    if (outPng.isEmpty() || !colour.isValid())
        return QStringLiteral("no file or no colour");
    if (w < 1 || h < 1 || w > solidMaxSide || h > solidMaxSide)
        return QStringLiteral("the size must be 1..16384 px on each side");
    if (!makeFolderFor(outPng))
        return QStringLiteral("cannot create the SOLIDS folder");
    QImage solid(w, h, QImage::Format_RGB32);
    if (solid.isNull())
        return QStringLiteral("not enough memory for a solid this big");
    const QColor opaque(colour.red(), colour.green(), colour.blue());
    solid.fill(opaque);
    solid.setText(solidKey, opaque.name(QColor::HexRgb).toUpper());
    if (!writeImageFile(solid, outPng, "PNG"))
        return QStringLiteral("cannot write ") + QFileInfo(outPng).fileName();
    qInfo("[solid] %s %dx%d -> %s", qUtf8Printable(opaque.name(QColor::HexRgb)), w, h,
          qUtf8Printable(outPng));
    return {};
}

QVariantMap readSolidInfo(const QString &path)
{
    QSize size;
    const QString hex = readRecipe(path, solidKey, &size);
    if (hex.isEmpty())
        return {};
    return {{QStringLiteral("hex"), hex},
            {QStringLiteral("w"), size.width()},
            {QStringLiteral("h"), size.height()}};
}

QString makeTestCardFile(const QString &outPng, int pattern, int w, int h, int cellW, int cellH,
                         const QString &colA, const QString &colB, const QString &label)
{
    if (outPng.isEmpty())
        return QStringLiteral("no file");
    if (w < cardMinSide || h < cardMinSide || w > cardMaxSide || h > cardMaxSide)
        return QStringLiteral("the size must be 16..16384 px on each side");
    if (!makeFolderFor(outPng))
        return QStringLiteral("cannot create the TESTCARDS folder");
    QImage card = pattern < 1 ? drawTestCard(w, h, label)
                              : drawTestPattern(w, h, pattern, cellW, cellH, colA, colB, label);
    if (card.isNull())
        return QStringLiteral("not enough memory for a card this big");
    const QJsonObject recipe{
        {QStringLiteral("pattern"), pattern}, {QStringLiteral("cellW"), cellW},
        {QStringLiteral("cellH"), cellH},     {QStringLiteral("colA"), colA},
        {QStringLiteral("colB"), colB},       {QStringLiteral("label"), label}};
    card.setText(testCardKey,
                 QString::fromUtf8(QJsonDocument(recipe).toJson(QJsonDocument::Compact)));
    if (!writeImageFile(card, outPng, "PNG"))
        return QStringLiteral("cannot write ") + QFileInfo(outPng).fileName();
    qInfo("[testcard] pattern %d %dx%d cell %dx%d -> %s", pattern, w, h, cellW, cellH,
          qUtf8Printable(outPng));
    return {};
}

QVariantMap readTestCardInfo(const QString &path)
{
    QSize size;
    const QString recipe = readRecipe(path, testCardKey, &size);
    if (recipe.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(recipe.toUtf8());
    QVariantMap info = document.isObject() ? document.object().toVariantMap() : QVariantMap();
    info.insert(QStringLiteral("w"), size.width());
    info.insert(QStringLiteral("h"), size.height());
    return info;
}
