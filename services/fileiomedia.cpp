// The media half of FileIO: media kinds and lists, pictures, stills, solids and test cards.
// Each member turns "file:" URLs into local paths and hands over to the behaviour code, which
// other components call directly.

#include "services/fileio.h"

#include "services/backgroundjobs.h"
#include "services/imagetools.h"
#include "services/mediakinds.h"
#include "services/pathtools.h"
#include "services/stillcards.h"

QString FileIO::imageToDataUri(const QString &path)
{
    return imageFileDataUri(localPathOf(path));
}

QString FileIO::videoThumbDataUri(const QString &path, double startSec, double lenSec, int w, int h)
{
    return videoThumbnailDataUri(localPathOf(path), startSec, lenSec, w, h);
}

QString FileIO::saveVideoFrame(const QString &path, double sec, const QString &outPng)
{
    return saveVideoStill(localPathOf(path), sec, localPathOf(outPng));
}

QString FileIO::fitInBox(int w, int h, int longSide, int shortSide) const
{
    return fitInBoxText(w, h, longSide, shortSide);
}

QString FileIO::resizeImage(const QString &src, const QString &out, int longSide, int shortSide)
{
    return resizeImageCopy(localPathOf(src), localPathOf(out), longSide, shortSide);
}

void FileIO::resizeImageAsync(const QString &src, const QString &out, int longSide, int shortSide)
{
    startBackgroundJob(
        this,
        [src, out, longSide, shortSide] {
            return resizeImageCopy(localPathOf(src), localPathOf(out), longSide, shortSide);
        },
        [src, out](FileIO *self, const QString &result) {
            emit self->imageResized(src, out, result);
        });
}

QString FileIO::saveLiveFrame(const QString &src, const QString &outPng)
{
    // The live source URL is an input's name, not a file: it goes on unconverted.
    return saveLiveStill(src, localPathOf(outPng));
}

QString FileIO::fontSubstitute(const QString &family)
{
    return substituteFontFamily(family);
}

QString FileIO::makeSolidPng(const QString &outPng, const QString &hex, int w, int h)
{
    return makeSolidFile(localPathOf(outPng), hex, w, h);
}

QVariantMap FileIO::solidInfo(const QString &path)
{
    return readSolidInfo(localPathOf(path));
}

QString FileIO::makeTestCardPng(const QString &outPng, int pattern, int w, int h, int cellW,
                                int cellH, const QString &colA, const QString &colB,
                                const QString &label)
{
    return makeTestCardFile(localPathOf(outPng), pattern, w, h, cellW, cellH, colA, colB, label);
}

QVariantMap FileIO::testCardInfo(const QString &path)
{
    return readTestCardInfo(localPathOf(path));
}

bool FileIO::isVectorFile(const QString &path)
{
    return isVectorPath(localPathOf(path));
}

QStringList FileIO::mediaExtensions(const QString &kinds)
{
    return mediaExtensionsOf(kinds);
}

QStringList FileIO::mediaNameFilters(const QString &kinds)
{
    return mediaNameFiltersOf(kinds);
}

QString FileIO::mediaGlob(const QString &kinds, const QString &sep)
{
    return mediaGlobOf(kinds, sep);
}

QStringList FileIO::mediaFilterSpecWin()
{
    return mediaFilterSpec();
}

bool FileIO::isMediaFile(const QString &path)
{
    return isMediaPath(localPathOf(path));
}

bool FileIO::isAudioFile(const QString &path)
{
    return isAudioPath(localPathOf(path));
}

bool FileIO::isAudioExt(const QString &ext)
{
    return isAudioExtension(ext);
}

QStringList FileIO::listMediaFiles(const QString &dir, bool recursive, int maxCount)
{
    return listMediaFilesIn(localPathOf(dir), recursive, maxCount);
}
