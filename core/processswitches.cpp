#include "core/processswitches.h"

#include <QtGlobal>

bool envSwitchOn(const char *name)
{
    return qEnvironmentVariableIntValue(name) != 0;
}

std::atomic<bool> atlasEnabled{!envSwitchOn("ZOMO_NO_ATLAS")};
std::atomic<bool> fxBoundsEnabled{!envSwitchOn("ZOMO_NO_FX_BOUNDS")};
std::atomic<bool> fxTilesEnabled{!envSwitchOn("ZOMO_NO_FX_TILES")};
std::atomic<bool> inlineCcEnabled{!envSwitchOn("ZOMO_NO_INLINE_CC")};
std::atomic<bool> smallPreviewEnabled{envSwitchOn("ZOMO_SMALL_PV")};
std::atomic<quint64> effectPassCount{0};
std::atomic<quint64> boxedEffectLayers{0};
std::atomic<qint64> fxBufferBytes{0};

const QString houseMonoFamilyName = QStringLiteral("IBM Plex Mono");
const QString houseUiFamilyName = QStringLiteral("Inter");

const QString consoleDriverNamespace = QStringLiteral("http://www.highend.com/Driver");
const QString consoleCommonNamespace = QStringLiteral("http://www.highend.com/Common");
const QString xmlSchemaInstanceNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

const QStringList listImageExtensions = {
    QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"),
    QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("jp2")};
const QStringList listVideoExtensions = {
    QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mkv"),
    QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
    QStringLiteral("vob"), QStringLiteral("ts"), QStringLiteral("m2v"), QStringLiteral("wmv"),
    QStringLiteral("asf")};
