#include "bake/folderlistingsuffixes.h"

const QStringList listImageExtensions = {
    QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"),
    QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("jp2")};
const QStringList listVideoExtensions = {
    QStringLiteral("mov"),  QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mkv"),
    QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
    QStringLiteral("vob"),  QStringLiteral("ts"),  QStringLiteral("m2v"), QStringLiteral("wmv"),
    QStringLiteral("asf")};
