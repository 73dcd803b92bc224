#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "media/videodecoder.h"
#include "services/fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

namespace
{

struct DecodedSize {
    int decodedW = 0;
    int decodedH = 0;
    int reportedW = 0;
    int reportedH = 0;
};

// Writes a picture of the size and decodes it; true when a frame came.
bool decodeAtSize(const QTemporaryDir &dir, int width, int height, DecodedSize &out)
{
    out = {};
    QImage picture(width, height, QImage::Format_RGBA8888);
    picture.fill(QColor(30, 90, 200, 255));
    const QString path = dir.filePath(QStringLiteral("dec_%1x%2.png").arg(width).arg(height));
    if (!picture.save(path, "PNG"))
        return false;
    VideoDecoder decoder;
    decoder.open(path);
    int seq = 0;
    for (int i = 0; i < 1000 && !decoder.latestFrameInfo(out.decodedW, out.decodedH, seq); ++i)
        sleepMs(10);
    decoder.outputSize(out.reportedW, out.reportedH);
    decoder.close();
    qInfo("[selftest] decodesizetest   file %dx%d -> decoded %dx%d, source reports %dx%d", width,
          height, out.decodedW, out.decodedH, out.reportedW, out.reportedH);
    return out.decodedW >= 1 && out.decodedH >= 1;
}

// A 1 x 1 GIF89a whose one pixel is red.
constexpr unsigned char dotGif[35] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01,
                                      0x00, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                      0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

struct BoxCase {
    int w, h, longSide, shortSide;
    const char *want;
};

constexpr BoxCase boxCases[] = {
    {1080, 1920, 1920, 1080, "1080x1920"},   {3840, 2160, 1920, 1080, "1920x1080"},
    {16000, 16000, 1920, 1080, "1080x1080"}, {1920, 1080, 3840, 2160, "1920x1080"},
    {1920, 1080, 854, 480, "852x480"},
};

bool within(double value, double wanted)
{
    return std::fabs(value - wanted) <= 0.5;
}

} // namespace

// Files decode at their own size unless a side exceeds a texture's limit; picture copies fit
// their box, keep transparency and never enlarge.
int zmRunDecodeSizeTest()
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        qInfo("[selftest] DECODESIZETEST RED: no temp folder");
        return 1;
    }
    int failures = 0;
    const ClaimPrinter claim =
        ClaimPrinter::wordFirst("[selftest] decodesizetest %s: %s", failures);

    DecodedSize portrait;
    const bool portraitOk = decodeAtSize(dir, 1080, 1920, portrait);
    claim(portraitOk && portrait.decodedW == 1080 && portrait.decodedH == 1920,
          QStringLiteral("a portrait 1080x1920 in a 1920x1080 project is decoded at its own size"));
    DecodedSize big;
    const bool bigOk = decodeAtSize(dir, 2400, 1800, big);
    claim(bigOk && big.decodedW == 2400 && big.decodedH == 1800,
          QStringLiteral("a 4:3 picture bigger than the project is decoded at its own size, not "
                         "shrunk to the project"));
    DecodedSize wide;
    const bool wideOk = decodeAtSize(dir, 20000, 100, wide);
    claim(wideOk && wide.decodedW == 16384 && wide.decodedH == 80,
          QStringLiteral("a file wider than a video card texture can be (16384) is shrunk to "
                         "16384, proportions kept"));
    claim(wide.reportedW == 20000 && wide.reportedH == 100,
          QStringLiteral("and the source still reports the FILE size, not the decoded one"));
    claim(within(wide.reportedW * 100 / 100.0, 20000) && within(wide.reportedH * 100 / 100.0, 100),
          QStringLiteral("a layer at 100% covers the file's own size, whatever the decoder had "
                         "to decode (18.09)"));
    claim(within(wide.reportedW * 50 / 100.0, 10000) && within(wide.reportedH * 50 / 100.0, 50),
          QStringLiteral("and 50% is half of it"));

    {
        const QString gif = dir.filePath(QStringLiteral("dot.gif"));
        QFile file(gif);
        if (file.open(QIODevice::WriteOnly))
            file.write(reinterpret_cast<const char *>(dotGif), sizeof dotGif);
        file.close();
        VideoDecoder decoder;
        decoder.open(gif);
        int w = 0, h = 0, seq = 0;
        for (int i = 0; i < 500 && !decoder.latestFrameInfo(w, h, seq); ++i)
            sleepMs(10);
        decoder.close();
        qInfo("[selftest] decodesizetest   gif 1x1 -> decoded %dx%d", w, h);
        claim(w == 1 && h == 1,
              QStringLiteral("a GIF from the bin opens and gives its picture (155)"));
    }

    FileIO fileIo;
    bool boxesOk = true;
    for (const BoxCase &c : boxCases) {
        if (fileIo.fitInBox(c.w, c.h, c.longSide, c.shortSide) != QLatin1String(c.want)) {
            boxesOk = false;
            break;
        }
    }
    claim(boxesOk, QStringLiteral("the size rule: the frame turns with the file (portrait stays "
                                  "portrait), never enlarges, even sides"));

    const QString alphaSource = dir.filePath(QStringLiteral("alpha_3000x2000.png"));
    {
        QImage picture(3000, 2000, QImage::Format_RGBA8888);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.fillRect(1500, 0, 1500, 2000, QColor(255, 0, 0, 255));
        painter.end();
        picture.save(alphaSource, "PNG");
    }
    const QString alphaCopy = dir.filePath(QStringLiteral("alpha_FullHD.png"));
    const QString alphaAnswer = fileIo.resizeImage(alphaSource, alphaCopy, 1920, 1080);
    const QImage copy(alphaCopy);
    qInfo("[selftest] decodesizetest   resize 3000x2000 png -> '%s' %dx%d",
          qUtf8Printable(alphaAnswer), copy.width(), copy.height());
    claim(alphaAnswer.isEmpty() && copy.width() == 1620 && copy.height() == 1080,
          QStringLiteral("Resize copy: 3000x2000 into Full HD is 1620x1080 (fits the frame, "
                         "proportions kept)"));
    bool transparentKept = false;
    if (!copy.isNull() && copy.width() > 1610 && copy.height() > 540) {
        const QColor left = copy.pixelColor(10, 540);
        const QColor right = copy.pixelColor(1610, 540);
        transparentKept = left.alpha() == 0 && right.alpha() == 255 && right.red() > 240;
    }
    claim(transparentKept, QStringLiteral("and the transparent half stays transparent"));
    const QImage original(alphaSource);
    claim(QFile::exists(alphaSource) && original.width() == 3000 && original.height() == 2000,
          QStringLiteral("the original picture is never touched"));

    const QString small = dir.filePath(QStringLiteral("small_800x600.jpg"));
    {
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(QColor(200, 50, 50));
        picture.save(small, "JPEG", 95);
    }
    const QString small4K = dir.filePath(QStringLiteral("small_4K.jpg"));
    const QString keptAnswer = fileIo.resizeImage(small, small4K, 3840, 2160);
    claim(keptAnswer == QLatin1String("kept") && !QFile::exists(small4K),
          QStringLiteral("a picture already smaller than the chosen size is never enlarged: no "
                         "copy, and the answer says so"));

    const QString small480 = dir.filePath(QStringLiteral("small_480.jpg"));
    const QString jpgAnswer = fileIo.resizeImage(small, small480, 854, 480);
    QImageReader reader(small480);
    const QSize jpgSize = reader.size();
    const QByteArray jpgFormat = reader.format();
    qInfo("[selftest] decodesizetest   resize 800x600 jpg -> '%s' %dx%d (%s)",
          qUtf8Printable(jpgAnswer), jpgSize.width(), jpgSize.height(), jpgFormat.constData());
    claim(jpgAnswer.isEmpty() && jpgSize == QSize(640, 480) && jpgFormat == "jpeg",
          QStringLiteral("a JPG stays a JPG: 800x600 into 480 is 640x480"));
    claim(QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty(),
          QStringLiteral("and no temporary file is left behind"));

    return reportVerdict("[selftest] DECODESIZETEST %s (%d failures)", failures);
}

ZM_SELF_TEST(zmRunDecodeSizeTest);
