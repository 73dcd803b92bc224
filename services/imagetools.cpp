#include "services/imagetools.h"

#include "media/mediaprobe.h"
#include "media/thumbnails.h"
#include "services/atomicfile.h"
#include "services/livestill.h"
#include "services/mediakinds.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImageWriter>

#include <cmath>
#include <cstring>

namespace
{

constexpr int liveStillTimeoutMs = 1500;
constexpr int thumbnailJpegQuality = 85;
constexpr int copyJpegQuality = 95;

bool saveToTemporary(const QImage &image, const QString &temporary, const char *format, int quality)
{
    // A leftover ".part" (or a link planted under that name) is never written through.
    QFile::remove(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QImageWriter writer(&file, format);
    writer.setQuality(quality);
    if (!writer.write(image) || !file.flush())
        return false;
    file.close();
    return file.error() == QFileDevice::NoError;
}

QString sizeText(int w, int h)
{
    return QStringLiteral("%1x%2").arg(w).arg(h);
}

bool readSizeText(const QString &text, int *w, int *h)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return false;
    bool okW = false;
    bool okH = false;
    *w = parts[0].toInt(&okW);
    *h = parts[1].toInt(&okH);
    return okW && okH && *w >= 1 && *h >= 1;
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

bool makeFolderFor(const QString &path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

} // namespace

bool writeImageFile(const QImage &image, const QString &target, const char *format, int quality)
{
    if (image.isNull() || target.isEmpty())
        return false;
    const QString temporary = target + QLatin1String(partTempSuffix);
    if (saveToTemporary(image, temporary, format, quality) && moveFileReplace(temporary, target))
        return true;
    QFile::remove(temporary);
    return false;
}

QString imageFileDataUri(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return {};
    const QString suffix = mediaSuffixOf(path);
    QString type = QStringLiteral("image/jpeg");
    if (suffix == QLatin1String("png"))
        type = QStringLiteral("image/png");
    else if (suffix == QLatin1String("webp"))
        type = QStringLiteral("image/webp");
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") +
           QString::fromLatin1(bytes.toBase64());
}

QString fitInBoxText(int w, int h, int longSide, int shortSide)
{
    if (w < 1 || h < 1)
        return {};
    if (longSide < 1 || shortSide < 1)
        return sizeText(w, h);
    const double scale =
        std::min({double(shortSide) / std::min(w, h), double(longSide) / std::max(w, h), 1.0});
    if (scale == 1.0)
        return sizeText(w, h);
    const auto evenSide = [scale](int side) {
        const int even = 2 * int(std::floor(side * scale * 0.5 + 0.000001));
        return std::max(even, 2);
    };
    return sizeText(evenSide(w), evenSide(h));
}

QString resizeImageCopy(const QString &src, const QString &out, int longSide, int shortSide)
{
    if (src.isEmpty() || out.isEmpty())
        return QStringLiteral("no file");
    if (!QFileInfo(src).isFile())
        return QStringLiteral("the file is not on disk");
    int srcW = 0;
    int srcH = 0;
    if (!readSizeText(probeMediaSize(src), &srcW, &srcH))
        return QStringLiteral("cannot read the size of ") + fileNameOf(src);
    const QString fitted = fitInBoxText(srcW, srcH, longSide, shortSide);
    if (fitted == sizeText(srcW, srcH))
        return QStringLiteral("kept");
    int newW = 0;
    int newH = 0;
    readSizeText(fitted, &newW, &newH);

    const QString suffix = mediaSuffixOf(out);
    const char *format = nullptr;
    int quality = -1;
    if (suffix == QLatin1String("png")) {
        format = "PNG";
    } else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        format = "JPG";
        quality = copyJpegQuality;
    } else if (suffix == QLatin1String("bmp")) {
        format = "BMP";
    } else {
        return QStringLiteral("a copy can be saved as .png, .jpg or .bmp");
    }

    const QImage picture = Thumbnails::decodeThumbnail(src, 0, newW, newH);
    if (picture.isNull())
        return QStringLiteral("cannot read a picture from ") + fileNameOf(src);
    if (!makeFolderFor(out))
        return QStringLiteral("cannot create the folder for the copy");
    if (!writeImageFile(picture, out, format, quality))
        return QStringLiteral("cannot write ") + fileNameOf(out);
    qInfo("[resize] %s %dx%d -> %s %dx%d", qUtf8Printable(fileNameOf(src)), srcW, srcH,
          qUtf8Printable(out), newW, newH);
    return {};
}

bool isInformativeFrame(const QImage &image)
{
    const QImage::Format format = image.format();
    const QImage pixels = (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                           format == QImage::Format_ARGB32_Premultiplied)
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    double sumOfSquares = 0;
    qint64 samples = 0;
    for (int y = 0; y < pixels.height(); y += 2) {
        const auto *row = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); x += 2) {
            const double luma =
                0.299 * qRed(row[x]) + 0.587 * qGreen(row[x]) + 0.114 * qBlue(row[x]);
            sum += luma;
            sumOfSquares += luma * luma;
            ++samples;
        }
    }
    if (samples == 0)
        return false;
    const double mean = sum / samples;
    const double variance = sumOfSquares / samples - mean * mean;
    const double deviation = variance > 0 ? std::sqrt(variance) : 0;
    return mean > 24 && mean < 236 && deviation > 16;
}

QString videoThumbnailDataUri(const QString &path, double startSec, double lenSec, int w, int h)
{
    if (path.isEmpty() || w < 1 || h < 1)
        return {};
    QImage candidate;
    double lastTime = std::nan("");
    for (const double fraction : {0.1, 0.25, 0.5}) {
        const double time = startSec + std::max(lenSec, 0.0) * fraction;
        // The same time decodes to the same picture: a span of 0 tries one point, not three.
        if (time == lastTime)
            continue;
        lastTime = time;
        const QImage picture = Thumbnails::decodeThumbnail(path, time, w, h);
        if (picture.isNull())
            continue;
        candidate = picture;
        if (isInformativeFrame(candidate))
            break;
    }
    if (candidate.isNull())
        return {};
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!candidate.save(&buffer, "JPG", thumbnailJpegQuality) || jpeg.isEmpty())
        return {};
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

QString saveVideoStill(const QString &path, double sec, const QString &outPng)
{
    if (path.isEmpty() || outPng.isEmpty())
        return QStringLiteral("no file");
    if (QFileInfo::exists(outPng))
        return {};
    if (!makeFolderFor(outPng))
        return QStringLiteral("cannot create the STILLS folder");
    const QImage frame = Thumbnails::decodeFrameImage(path, sec);
    if (frame.isNull())
        return QStringLiteral("cannot read a frame from ") + fileNameOf(path);
    if (!writeImageFile(frame, outPng, "PNG"))
        return QStringLiteral("cannot write ") + fileNameOf(outPng);
    qInfo("[still] %s @ %.3f s -> %s (%dx%d)", qUtf8Printable(fileNameOf(path)), sec,
          qUtf8Printable(outPng), frame.width(), frame.height());
    return {};
}

QString saveLiveStill(const QString &src, const QString &outPng)
{
    if (src.isEmpty() || outPng.isEmpty())
        return QStringLiteral("no input");
    if (!makeFolderFor(outPng))
        return QStringLiteral("cannot create the STILLS folder");
    QByteArray rgba;
    int w = 0;
    int h = 0;
    if (!grabLiveStill(src.toUtf8(), &rgba, &w, &h, liveStillTimeoutMs))
        return QStringLiteral("the live input has no picture right now");
    QImage picture(w, h, QImage::Format_RGBA8888);
    if (picture.isNull())
        return QStringLiteral("cannot write ") + fileNameOf(outPng);
    for (int y = 0; y < h; ++y)
        memcpy(picture.scanLine(y), rgba.constData() + qsizetype(y) * w * 4, size_t(w) * 4);
    if (!writeImageFile(picture, outPng, "PNG"))
        return QStringLiteral("cannot write ") + fileNameOf(outPng);
    qInfo("[still] live %s -> %s (%dx%d)", qUtf8Printable(src), qUtf8Printable(outPng), w, h);
    return {};
}

QString substituteFontFamily(const QString &family)
{
    if (family.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    QFont font = QGuiApplication::font();
    font.setFamilies({family});
    return QFontInfo(font).family();
}
