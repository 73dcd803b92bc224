#include "bake/conversioncommands.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace
{

// Media Foundation's H.264 and AAC encoders do not exist here; the x264 library and FFmpeg's
// own AAC encoder take their place with the same profile, rate and sound options.
const QString h264Encoder = QStringLiteral("libx264");
const QString aacEncoder = QStringLiteral("aac");
constexpr int h264LongestSide = 4096;
constexpr qsizetype errorTailChars = 1200;
constexpr qsizetype lastLineChars = 200;

QString deinterlacePrefix(int deint)
{
    if (deint == 1)
        return QStringLiteral("yadif=0:0,");
    if (deint == 2)
        return QStringLiteral("yadif=0:1,");
    return {};
}

QStringList h264VideoOptions(const ConvertSettings &settings)
{
    return {QStringLiteral("-c:v"),       h264Encoder,
            QStringLiteral("-profile:v"), QStringLiteral("high"),
            QStringLiteral("-b:v"),       QStringLiteral("%1M").arg(settings.mbps)};
}

int boxSide(int side)
{
    return side >= 1 && side < h264LongestSide ? side : h264LongestSide;
}

} // namespace

QString normaliseConverterPath(const QString &path)
{
    // "file:///D:/m" names a drive; on this system "file:///tmp/m" names the absolute path
    // "/tmp/m", whose slash must stay.
    const bool drive = path.size() > 9 && path.at(8).isLetter() && path.at(9) == QLatin1Char(':');
    if (path.startsWith(QLatin1String("file:///")) && drive)
        return path.mid(8);
    if (path.startsWith(QLatin1String("file://")))
        return path.mid(7);
    return path;
}

QString scaleIntoBox(int longSide, int shortSide)
{
    if (longSide < 1 || shortSide < 1)
        return {};
    const QString factor =
        QStringLiteral("min(1,min(%1/max(iw,ih),%2/min(iw,ih)))").arg(longSide).arg(shortSide);
    return QStringLiteral("scale='trunc(iw*%1/2+0.000001)*2':'trunc(ih*%1/2+0.000001)*2',")
        .arg(factor);
}

QString convertSuffix(const QString &fmt)
{
    if (fmt == QLatin1String("hap_alpha"))
        return QStringLiteral("_hapalpha");
    if (fmt == QLatin1String("hap_q"))
        return QStringLiteral("_hapq");
    return QStringLiteral("_hap");
}

QString convertExtension(const QString &fmt)
{
    return fmt == QLatin1String("h264") ? QStringLiteral("mp4") : QStringLiteral("mov");
}

QString convertOutputPath(const QString &normalisedSrc, const QString &fmt)
{
    const QFileInfo info(normalisedSrc);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + convertSuffix(fmt) +
           QStringLiteral(".mov");
}

QString convertTempPath(const QString &outPath, const QString &fmt, qint64 startMs)
{
    const QFileInfo info(outPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
           QStringLiteral(".%1.part.%2").arg(startMs).arg(convertExtension(fmt));
}

QStringList convertArguments(const QString &src, const QString &fmt, int deint,
                             const QStringList &inputOpts, const std::optional<FeedShape> &feed,
                             const ConvertSettings &settings, const QString &tempPath)
{
    QStringList args{QStringLiteral("-y")};
    if (feed) {
        args << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
             << QStringLiteral("rgba") << QStringLiteral("-s")
             << QStringLiteral("%1x%2").arg(feed->width).arg(feed->height)
             << QStringLiteral("-framerate") << feed->rate << QStringLiteral("-i")
             << QStringLiteral("pipe:0") << QStringLiteral("-i") << src << QStringLiteral("-map")
             << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("1:a?");
    } else {
        args << inputOpts << QStringLiteral("-i") << src;
    }

    const QString deinterlace = deinterlacePrefix(deint);
    if (fmt == QLatin1String("h264")) {
        const QString chain =
            deinterlace +
            scaleIntoBox(boxSide(settings.maxLongSide), boxSide(settings.maxShortSide)) +
            QStringLiteral("format=nv12");
        args << h264VideoOptions(settings) << QStringLiteral("-vf") << chain
             << QStringLiteral("-c:a") << aacEncoder << QStringLiteral("-b:a")
             << QStringLiteral("192k") << QStringLiteral("-movflags")
             << QStringLiteral("+faststart");
    } else {
        const bool exact = settings.fixedWidth >= 1 && settings.fixedHeight >= 1;
        const QString size =
            exact
                ? QStringLiteral("scale=%1:%2,").arg(settings.fixedWidth).arg(settings.fixedHeight)
                : scaleIntoBox(settings.maxLongSide, settings.maxShortSide);
        args << QStringLiteral("-c:v") << QStringLiteral("hap") << QStringLiteral("-format") << fmt
             << QStringLiteral("-chunks") << QStringLiteral("16") << QStringLiteral("-vf")
             << deinterlace + size + QStringLiteral("pad=ceil(iw/4)*4:ceil(ih/4)*4");
        if (exact)
            args << QStringLiteral("-an");
        else
            args << QStringLiteral("-c:a") << QStringLiteral("copy");
    }
    if (deint != 0)
        args << QStringLiteral("-field_order") << QStringLiteral("progressive");
    args << QStringLiteral("-progress") << QStringLiteral("pipe:1") << QStringLiteral("-nostats")
         << tempPath;
    return args;
}

SplitPieceCut splitPieceFromMap(const QVariantMap &piece)
{
    SplitPieceCut p;
    p.file = piece.value(QStringLiteral("file")).toString();
    p.x = piece.value(QStringLiteral("x")).toInt();
    p.y = piece.value(QStringLiteral("y")).toInt();
    p.w = piece.value(QStringLiteral("w")).toInt();
    p.h = piece.value(QStringLiteral("h")).toInt();
    p.cropW = piece.value(QStringLiteral("cropW")).toInt();
    p.cropH = piece.value(QStringLiteral("cropH")).toInt();
    p.scaleW = piece.value(QStringLiteral("scaleW"), p.cropW).toInt();
    p.scaleH = piece.value(QStringLiteral("scaleH"), p.cropH).toInt();
    p.padX = piece.value(QStringLiteral("padX")).toInt();
    p.padY = piece.value(QStringLiteral("padY")).toInt();
    return p;
}

bool splitPieceAcceptable(const SplitPieceCut &p)
{
    return !p.file.isEmpty() && p.w >= 1 && p.h >= 1 && p.w % 4 == 0 && p.h % 4 == 0 &&
           p.cropW >= 1 && p.cropH >= 1 && p.x >= 0 && p.y >= 0 && p.scaleW >= 1 && p.scaleH >= 1 &&
           p.padX >= 0 && p.padY >= 0 && qint64(p.padX) + p.scaleW <= p.w &&
           qint64(p.padY) + p.scaleH <= p.h;
}

QString splitPieceFilter(const SplitPieceCut &p)
{
    QString chain =
        QStringLiteral("crop=%1:%2:%3:%4:exact=1").arg(p.cropW).arg(p.cropH).arg(p.x).arg(p.y);
    if (p.scaleW != p.cropW || p.scaleH != p.cropH)
        chain += QStringLiteral(",scale=%1:%2").arg(p.scaleW).arg(p.scaleH);
    if (p.scaleW < p.w || p.scaleH < p.h)
        chain += QStringLiteral(",pad=%1:%2:%3:%4").arg(p.w).arg(p.h).arg(p.padX).arg(p.padY);
    return chain;
}

QStringList splitPieceArguments(const SplitPieceCut &p, const QString &fmt,
                                const ConvertSettings &settings, const QString &tempPath)
{
    QString chain = splitPieceFilter(p);
    QStringList args{QStringLiteral("-map"), QStringLiteral("0:v:0")};
    if (fmt == QLatin1String("h264")) {
        const int longest = std::max(p.w, p.h);
        if (longest > h264LongestSide) {
            const auto fitted = [longest](int side) {
                if (side == longest)
                    return h264LongestSide;
                const int whole = int(std::floor(double(side) * h264LongestSide / longest));
                return whole - whole % 2;
            };
            chain += QStringLiteral(",scale=%1:%2").arg(fitted(p.w)).arg(fitted(p.h));
        }
        args << h264VideoOptions(settings) << QStringLiteral("-vf")
             << chain + QStringLiteral(",format=nv12") << QStringLiteral("-an")
             << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    } else {
        args << QStringLiteral("-c:v") << QStringLiteral("hap") << QStringLiteral("-format") << fmt
             << QStringLiteral("-chunks") << QStringLiteral("16") << QStringLiteral("-vf") << chain
             << QStringLiteral("-an");
    }
    args << tempPath;
    return args;
}

std::optional<double> progressLineSeconds(const QString &trimmedLine)
{
    static const QLatin1String key("out_time=");
    if (!trimmedLine.startsWith(key))
        return std::nullopt;
    const QString rest = trimmedLine.mid(key.size());
    if (rest.isEmpty() || rest.startsWith(QLatin1String("N/A")))
        return std::nullopt;
    const QStringList parts = rest.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    bool okH = false, okM = false, okS = false;
    const double h = parts[0].toDouble(&okH);
    const double m = parts[1].toDouble(&okM);
    const double s = parts[2].toDouble(&okS);
    if (!okH || !okM || !okS)
        return std::nullopt;
    return h * 3600 + m * 60 + s;
}

QString explainEncoderFailure(const QString &text, int exitCode)
{
    if (text.contains(QLatin1String("ycgco"), Qt::CaseInsensitive))
        return QStringLiteral(
            "this file stores its colour as YCgCo, which cannot be converted here - export "
            "it without the high-quality option, or as ProRes 4444");
    if (text.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("not enough space"), Qt::CaseInsensitive))
        return QStringLiteral("the disk is full");
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (!line.isEmpty())
            return line.left(lastLineChars);
    }
    return QStringLiteral("ffmpeg stopped (exit %1) without saying why").arg(exitCode);
}

QString encoderErrorTail(const QString &text)
{
    if (text.size() <= errorTailChars)
        return text;
    return QStringLiteral("\u2026") + text.right(errorTailChars);
}
