#include "services/fileio.h"
#include "services/imagetools.h"
#include "services/livestill.h"
#include "media/mediaprobe.h"
#include "media/thumbnails.h"
#include "tests/services/mediatestkit.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <atomic>

namespace
{

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QImage imageOfDataUri(const QString &uri, const char *prefix)
{
    if (!uri.startsWith(QLatin1String(prefix)))
        return {};
    return QImage::fromData(QByteArray::fromBase64(uri.mid(int(strlen(prefix))).toLatin1()));
}

struct FitCase {
    int w, h, longSide, shortSide;
    const char *expected;
};

class FitInBoxTest : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(FitInBoxTest, FitsTheTurnedBoxWithEvenSides)
{
    const FitCase &c = GetParam();
    FileIO io;
    EXPECT_EQ(io.fitInBox(c.w, c.h, c.longSide, c.shortSide), QString::fromLatin1(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FitInBoxTest,
    ::testing::Values(
        FitCase{1080, 1920, 1920, 1080, "1080x1920"}, FitCase{3840, 2160, 1920, 1080, "1920x1080"},
        FitCase{16000, 16000, 1920, 1080, "1080x1080"},
        FitCase{1920, 1080, 3840, 2160, "1920x1080"}, FitCase{1920, 1080, 854, 480, "852x480"},
        FitCase{3000, 2000, 1920, 1080, "1620x1080"}, FitCase{800, 600, 854, 480, "640x480"},
        FitCase{801, 601, 0, 0, "801x601"}, FitCase{801, 601, 854, -1, "801x601"},
        FitCase{801, 601, 4000, 4000, "801x601"}, FitCase{10000, 3, 100, 100, "100x2"},
        FitCase{0, 600, 854, 480, ""}, FitCase{600, -1, 854, 480, ""}));

class ImageFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ensureMediaTestApp()) << "needs the GUI application object";
        ASSERT_TRUE(m_dir.isValid());
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QStringList leftovers() const
    {
        QStringList parts;
        for (const QFileInfo &info : QDir(m_dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
            if (info.fileName().endsWith(".part"))
                parts << info.fileName();
        return parts;
    }

    // A picture whose left half is transparent and right half opaque orange.
    QString makeHalfTransparentPng(const QString &name, int w, int h)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(w / 2, 0, w - w / 2, h, QColor(240, 160, 32));
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }

    QString makeJpeg(const QString &name, int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(30, 90, 200));
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, "JPG", 90));
        return file;
    }

    QTemporaryDir m_dir;
    FileIO m_io;
};

TEST_F(ImageFilesTest, DataUriCarriesTheBytesWithTheSuffixType)
{
    const QByteArray bytes("\x00\x01picture bytes\xff", 17);
    struct Case {
        const char *name;
        const char *type;
    };
    for (const Case &c :
         {Case{"a.png", "image/png"}, Case{"b.WEBP", "image/webp"}, Case{"c.gif", "image/jpeg"},
          Case{"d.jpg", "image/jpeg"}, Case{"noext", "image/jpeg"}}) {
        ASSERT_TRUE(writeBytes(path(c.name), bytes));
        const QString prefix = QStringLiteral("data:%1;base64,").arg(c.type);
        const QString uri = m_io.imageToDataUri(QUrl::fromLocalFile(path(c.name)).toString());
        ASSERT_TRUE(uri.startsWith(prefix)) << c.name << " " << qPrintable(uri.left(40));
        EXPECT_EQ(QByteArray::fromBase64(uri.mid(prefix.size()).toLatin1()), bytes) << c.name;
        EXPECT_FALSE(uri.contains('\n'));
    }
    ASSERT_TRUE(writeBytes(path("empty.png"), {}));
    EXPECT_EQ(m_io.imageToDataUri(path("empty.png")), QString());
    EXPECT_EQ(m_io.imageToDataUri(path("missing.png")), QString());
    EXPECT_EQ(m_io.imageToDataUri(QString()), QString());
}

TEST_F(ImageFilesTest, PngCopyKeepsTransparencyAndTheSource)
{
    const QString src = makeHalfTransparentPng("wide.png", 3000, 2000);
    const QByteArray before = readAll(src);
    const QString out = path("copies/deeper/wide-small.png");
    MediaLogCapture log;

    EXPECT_EQ(m_io.resizeImage(QUrl::fromLocalFile(src).toString(), out, 1920, 1080), QString());

    QImageReader reader(out);
    EXPECT_EQ(reader.format(), "png");
    const QImage copy = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(copy.size(), QSize(1620, 1080));
    EXPECT_EQ(qAlpha(copy.pixel(100, 500)), 0);
    EXPECT_EQ(copy.pixel(1500, 500), qRgba(240, 160, 32, 255));
    EXPECT_EQ(readAll(src), before);
    EXPECT_TRUE(leftovers().isEmpty()) << qPrintable(leftovers().join(' '));
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("[resize] wide.png 3000x2000 -> %1 1620x1080").arg(out)))
        << qPrintable(log.lines().join('\n'));
}

TEST_F(ImageFilesTest, JpegCopyKeptWhenSmallEnoughAndOnlyKnownFormats)
{
    const QString src = makeJpeg("photo.jpg", 800, 600);
    EXPECT_EQ(m_io.resizeImage(src, path("small.jpg"), 854, 480), QString());
    QImageReader reader(path("small.jpg"));
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(640, 480));

    EXPECT_EQ(m_io.resizeImage(src, path("same.jpg"), 3840, 2160), "kept");
    EXPECT_FALSE(QFileInfo::exists(path("same.jpg")));
    EXPECT_EQ(m_io.resizeImage(src, path("same.jpg"), 0, 480), "kept");

    EXPECT_EQ(m_io.resizeImage(src, path("small.bmp"), 854, 480), QString());
    EXPECT_EQ(QImageReader(path("small.bmp")).format(), "bmp");
    EXPECT_EQ(m_io.resizeImage(src, path("small.gif"), 854, 480),
              "a copy can be saved as .png, .jpg or .bmp");
    EXPECT_FALSE(QFileInfo::exists(path("small.gif")));
}

TEST_F(ImageFilesTest, ResizeFailuresAreSentences)
{
    const QString src = makeJpeg("photo.jpg", 800, 600);
    ASSERT_TRUE(writeBytes(path("notes.txt"), "not a picture"));
    ASSERT_TRUE(writeBytes(path("blocker"), "a file where a folder should be"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("taken.png"));
    struct Case {
        QString src, out, expected;
    };
    const QList<Case> cases{
        {QString(), path("x.png"), "no file"},
        {src, QString(), "no file"},
        {path("missing.jpg"), path("x.png"), "the file is not on disk"},
        {path("notes.txt"), path("x.png"), "cannot read the size of notes.txt"},
        {src, path("blocker/x.png"), "cannot create the folder for the copy"},
        // A folder in the target's place cannot be replaced by a file.
        {src, path("taken.png"), "cannot write taken.png"},
    };
    const MediaLogCapture log;
    for (const Case &c : cases)
        EXPECT_EQ(m_io.resizeImage(c.src, c.out, 854, 480), c.expected) << qPrintable(c.out);
    EXPECT_TRUE(log.lines().isEmpty()) << "failures are answers, not log lines";
    EXPECT_TRUE(leftovers().isEmpty()) << qPrintable(leftovers().join(' '));
}

TEST_F(ImageFilesTest, AsyncResizeAnswersWithTheArgumentsAsPassed)
{
    const QString src = QUrl::fromLocalFile(makeJpeg("photo.jpg", 800, 600)).toString();
    const QString out = QUrl::fromLocalFile(path("async.png")).toString();
    struct Answer {
        QString src, out, result;
    };
    QList<Answer> answers;
    QEventLoop loop;
    QObject::connect(&m_io, &FileIO::imageResized, &loop,
                     [&](const QString &s, const QString &o, const QString &r) {
                         answers.append({s, o, r});
                         if (answers.size() == 3)
                             loop.quit();
                     });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);

    m_io.resizeImageAsync(src, out, 854, 480);
    m_io.resizeImageAsync(src, path("kept.png"), 3840, 2160);
    m_io.resizeImageAsync(src, path("x.gif"), 854, 480);
    loop.exec();

    ASSERT_EQ(answers.size(), 3);
    std::sort(answers.begin(), answers.end(),
              [](const Answer &a, const Answer &b) { return a.out < b.out; });
    EXPECT_EQ(answers[0].out, path("kept.png"));
    EXPECT_EQ(answers[0].result, "kept");
    EXPECT_EQ(answers[1].out, path("x.gif"));
    EXPECT_EQ(answers[1].result, "a copy can be saved as .png, .jpg or .bmp");
    EXPECT_EQ(answers[2].src, src);
    EXPECT_EQ(answers[2].out, out);
    EXPECT_EQ(answers[2].result, QString());
    EXPECT_EQ(QImageReader(path("async.png")).size(), QSize(640, 480));
}

// A worker that outlives its service must neither answer through a dangling pointer nor crash.
TEST_F(ImageFilesTest, ServiceGoneMeanwhileIsNotAnswered)
{
    const QString src = makeJpeg("photo.jpg", 800, 600);
    auto io = std::make_unique<FileIO>();
    int answers = 0;
    QObject::connect(io.get(), &FileIO::imageResized, [&answers] { ++answers; });
    io->resizeImageAsync(src, path("late.png"), 854, 480);
    io.reset();
    // The first worker has usually finished (or given up) by the time a second one answers.
    QEventLoop loop;
    FileIO second;
    QObject::connect(&second, &FileIO::imageResized, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    second.resizeImageAsync(src, path("later.png"), 854, 480);
    loop.exec();
    EXPECT_EQ(answers, 0);
}

TEST_F(ImageFilesTest, WriteImageFileReplacesTheTargetOrLeavesIt)
{
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString target = path("pic.png");
    ASSERT_TRUE(writeBytes(target, "old"));
    EXPECT_TRUE(writeImageFile(image, target, "PNG"));
    EXPECT_EQ(QImage(target).size(), QSize(4, 2));

    ASSERT_TRUE(QDir(m_dir.path()).mkdir("dir.png"));
    EXPECT_FALSE(writeImageFile(image, path("dir.png"), "PNG"));
    EXPECT_TRUE(QFileInfo(path("dir.png")).isDir());
    EXPECT_FALSE(writeImageFile(QImage(), target, "PNG"));
    EXPECT_EQ(QImage(target).size(), QSize(4, 2));
    EXPECT_TRUE(leftovers().isEmpty()) << qPrintable(leftovers().join(' '));
}

struct FrameCase {
    const char *name;
    QImage image;
    bool informative;
};

QImage flat(QColor colour)
{
    QImage image(16, 16, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

QImage checker(int dark, int light, int cell)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int v = ((x / cell + y / cell) % 2) ? light : dark;
            image.setPixel(x, y, qRgb(v, v, v));
        }
    return image;
}

TEST(InformativeFrameTest, SkipsBlackWhiteAndFlatFrames)
{
    const QList<FrameCase> cases{
        {"black", flat(Qt::black), false},
        {"white", flat(Qt::white), false},
        {"flat grey", flat(QColor(128, 128, 128)), false},
        {"checker", checker(30, 220, 4), true},
        {"dark checker", checker(0, 40, 4), false},           // mean 20
        {"bright checker", checker(220, 255, 4), false},      // mean 237.5
        {"low contrast", checker(110, 140, 4), false},        // deviation 15
        {"just enough contrast", checker(100, 134, 4), true}, // deviation 17
        {"null", QImage(), false},
    };
    for (const FrameCase &c : cases)
        EXPECT_EQ(isInformativeFrame(c.image), c.informative) << c.name;

    QImage stripes(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    EXPECT_FALSE(isInformativeFrame(stripes)) << "every sample is a black pixel";
}

class VideoFramesTest : public ImageFilesTest
{
protected:
    static void SetUpTestSuite()
    {
        s_clips = std::make_unique<QTemporaryDir>();
        s_ramp = s_clips->filePath("ramp.mp4");
        s_error = makeH264Clip(s_ramp, greyRampGraph());
        // Flat grey until 0.2 s, a checkerboard until 0.4 s, then flat light grey.
        s_textured = s_clips->filePath("textured.mp4");
        if (s_error.isEmpty())
            s_error = makeH264Clip(
                s_textured,
                "nullsrc=s=64x36:r=25:d=1,format=rgb24,geq="
                "r='if(lt(N,5),128,if(lt(N,10),if(mod(floor(X/8)+floor(Y/8),2),30,220),200))':"
                "g='if(lt(N,5),128,if(lt(N,10),if(mod(floor(X/8)+floor(Y/8),2),30,220),200))':"
                "b='if(lt(N,5),128,if(lt(N,10),if(mod(floor(X/8)+floor(Y/8),2),30,220),200))'");
        // Fully transparent for the first half second, then opaque white.
        s_fadeIn = s_clips->filePath("fadein.mov");
        if (s_error.isEmpty())
            s_error = makeClip(s_fadeIn,
                               "color=c=white:s=32x18:r=25:d=1,format=rgba,"
                               "geq=r=255:g=255:b=255:a='if(lt(N,12),0,255)'",
                               {"-c:v", "png"});
    }
    static void TearDownTestSuite() { s_clips.reset(); }

    void SetUp() override
    {
        ImageFilesTest::SetUp();
        ASSERT_TRUE(s_error.isEmpty()) << qPrintable(s_error);
    }

    static inline std::unique_ptr<QTemporaryDir> s_clips;
    static inline QString s_ramp;
    static inline QString s_textured;
    static inline QString s_fadeIn;
    static inline QString s_error;
};

TEST_F(VideoFramesTest, ProbeGivesTheVideoSize)
{
    EXPECT_EQ(probeMediaSize(s_ramp), "64x36");
    EXPECT_EQ(probeMediaSize(makeJpeg("photo.jpg", 80, 60)), "80x60");
    ASSERT_TRUE(writeBytes(path("notes.txt"), "words"));
    EXPECT_EQ(probeMediaSize(path("notes.txt")), QString());
    EXPECT_EQ(probeMediaSize(path("missing.mp4")), QString());
}

TEST_F(VideoFramesTest, ExactFrameIsTheLastOneShownAtTheTime)
{
    struct Case {
        double seconds;
        int frame;
    };
    for (const Case &c :
         {Case{0, 0}, Case{-1, 0}, Case{0.5, 12}, Case{0.555, 13}, Case{0.96, 24}, Case{5, 24}}) {
        const QImage image = Thumbnails::decodeFrameImage(s_ramp, c.seconds);
        ASSERT_EQ(image.size(), QSize(64, 36)) << c.seconds;
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
        EXPECT_TRUE(isFlatGrey(image, 8 * c.frame, 2)) << "at " << c.seconds;
    }
    EXPECT_TRUE(Thumbnails::decodeFrameImage(path("missing.mp4"), 0).isNull());
    EXPECT_EQ(Thumbnails::decodeFrameImage(makeJpeg("photo.jpg", 80, 60), 0).size(), QSize(80, 60))
        << "a still picture is a one-frame video";
}

TEST_F(VideoFramesTest, ThumbnailOfAClipThatFadesInShowsItsMiddle)
{
    const QImage thumbnail = Thumbnails::decodeThumbnail(s_fadeIn, 0, 16, 9);
    ASSERT_EQ(thumbnail.size(), QSize(16, 9));
    EXPECT_EQ(qAlpha(thumbnail.pixel(8, 4)), 255);
    EXPECT_EQ(qAlpha(Thumbnails::decodeThumbnail(s_fadeIn, 0.2, 16, 9).pixel(8, 4)), 0)
        << "a later time is taken as asked";
}

TEST_F(VideoFramesTest, StillOfAVideoFrameAtFullSize)
{
    const QString out = path("STILLS/ramp_0.500.png");
    MediaLogCapture log;
    EXPECT_EQ(m_io.saveVideoFrame(QUrl::fromLocalFile(s_ramp).toString(), 0.5,
                                  QUrl::fromLocalFile(out).toString()),
              QString());
    const QImage still(out);
    ASSERT_EQ(still.size(), QSize(64, 36));
    EXPECT_TRUE(isFlatGrey(still, 96, 2));
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("[still] ramp.mp4 @ 0.500 s -> %1 (64x36)").arg(out)))
        << qPrintable(log.lines().join('\n'));

    // The name records the frame: an existing still is not made again.
    ASSERT_TRUE(writeBytes(out, "placeholder"));
    EXPECT_EQ(m_io.saveVideoFrame(s_ramp, 0.9, out), QString());
    EXPECT_EQ(readAll(out), "placeholder");
}

TEST_F(VideoFramesTest, StillFailuresAreSentences)
{
    ASSERT_TRUE(writeBytes(path("blocker"), "file"));
    EXPECT_EQ(m_io.saveVideoFrame(QString(), 0, path("a.png")), "no file");
    EXPECT_EQ(m_io.saveVideoFrame(s_ramp, 0, QString()), "no file");
    EXPECT_EQ(m_io.saveVideoFrame(path("missing.mov"), 0, path("STILLS/m.png")),
              "cannot read a frame from missing.mov");
    EXPECT_FALSE(QFileInfo::exists(path("STILLS/m.png")));
    EXPECT_EQ(m_io.saveVideoFrame(s_ramp, 0, path("blocker/s.png")),
              "cannot create the STILLS folder");
}

TEST_F(VideoFramesTest, ThumbnailTakesTheFirstInformativePoint)
{
    const char *prefix = "data:image/jpeg;base64,";
    const QImage textured =
        imageOfDataUri(m_io.videoThumbDataUri(s_textured, 0, 1, 32, 18), prefix);
    ASSERT_EQ(textured.size(), QSize(32, 18));
    EXPECT_TRUE(isInformativeFrame(textured)) << "the 25 % point, not the flat 10 % or 50 %";
}

TEST_F(VideoFramesTest, ThumbnailFallsBackToTheLastPointDecoded)
{
    const char *prefix = "data:image/jpeg;base64,";
    struct Case {
        double start, length;
        int frame;
    };
    // Points at start + length x 0.1, 0.25, 0.5; all frames are flat, so the last one counts.
    for (const Case &c : {Case{0, 1, 12}, Case{0.21, 0.4, 10}, Case{0.21, -1, 5}}) {
        const QImage thumbnail =
            imageOfDataUri(m_io.videoThumbDataUri(QUrl::fromLocalFile(s_ramp).toString(), c.start,
                                                  c.length, 32, 18),
                           prefix);
        ASSERT_EQ(thumbnail.size(), QSize(32, 18)) << c.start << " " << c.length;
        EXPECT_TRUE(isFlatGrey(thumbnail, 8 * c.frame, 4)) << c.start << " " << c.length;
    }
    EXPECT_EQ(m_io.videoThumbDataUri(s_ramp, 0, 1, 0, 18), QString());
    EXPECT_EQ(m_io.videoThumbDataUri(QString(), 0, 1, 32, 18), QString());
    EXPECT_EQ(m_io.videoThumbDataUri(path("missing.mp4"), 0, 1, 32, 18), QString());
}

TEST_F(VideoFramesTest, ResizingAVideoCopiesItsFirstFrame)
{
    EXPECT_EQ(m_io.resizeImage(s_ramp, path("first.png"), 32, 18), QString());
    const QImage copy(path("first.png"));
    ASSERT_EQ(copy.size(), QSize(32, 18));
    EXPECT_TRUE(isFlatGrey(copy, 0, 2));
}

class LiveStillTest : public ImageFilesTest
{
protected:
    void TearDown() override { setLiveStillSource({}); }
};

TEST_F(LiveStillTest, NoLiveInputMeansNoPicture)
{
    EXPECT_EQ(m_io.saveLiveFrame(QString(), path("live.png")), "no input");
    EXPECT_EQ(m_io.saveLiveFrame("ndi://CAM", QString()), "no input");
    // Not a live input at all, and a live input while no live source is installed.
    EXPECT_EQ(m_io.saveLiveFrame("rtsp://camera/1", path("live.png")),
              "the live input has no picture right now");
    EXPECT_EQ(m_io.saveLiveFrame("capture://0", path("live.png")),
              "the live input has no picture right now");
    EXPECT_FALSE(QFileInfo::exists(path("live.png")));
}

TEST_F(LiveStillTest, PollsUntilTheInputHasAPictureOrTimeRunsOut)
{
    std::atomic<int> looks{0};
    setLiveStillSource([&looks](const QByteArray &url, QByteArray *rgba, int *w, int *h) {
        if (++looks < 3 || url != "decklink://1")
            return false;
        *rgba = QByteArray(2 * 1 * 4, char(200));
        *w = 2;
        *h = 1;
        return true;
    });
    QByteArray rgba;
    int w = 0;
    int h = 0;
    EXPECT_TRUE(grabLiveStill("decklink://1", &rgba, &w, &h, 5000));
    EXPECT_EQ(looks.load(), 3);
    EXPECT_EQ(QSize(w, h), QSize(2, 1));

    looks = -1000;
    EXPECT_FALSE(grabLiveStill("decklink://1", &rgba, &w, &h, 40));
    EXPECT_GT(looks.load(), -1000 + 1) << "looked more than once within the time-out";
    EXPECT_TRUE(rgba.isEmpty());
    EXPECT_EQ(w, 0);
    looks = 0;
    EXPECT_FALSE(grabLiveStill("file:///x.png", &rgba, &w, &h, 40));
    EXPECT_EQ(looks.load(), 0) << "a URL that is not a live input is not even looked at";
}

TEST_F(LiveStillTest, LivePictureIsWrittenWithItsExactPixels)
{
    setLiveStillSource([](const QByteArray &, QByteArray *rgba, int *w, int *h) {
        // Two by two: red, green over blue, half-transparent white.
        *rgba = QByteArray::fromHex("ff0000ff"
                                    "00ff00ff"
                                    "0000ffff"
                                    "ffffff80");
        *w = 2;
        *h = 2;
        return true;
    });
    const QString out = path("STILLS/live 01.png");
    ASSERT_TRUE(QDir().mkpath(path("STILLS")));
    ASSERT_TRUE(writeBytes(out, "an older still of the same name"));
    MediaLogCapture log;
    EXPECT_EQ(m_io.saveLiveFrame("ndi://HOST (Cam 1)", QUrl::fromLocalFile(out).toString()),
              QString());
    const QImage still = QImage(out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(still.size(), QSize(2, 2));
    EXPECT_EQ(still.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(still.pixel(1, 0), qRgba(0, 255, 0, 255));
    EXPECT_EQ(still.pixel(0, 1), qRgba(0, 0, 255, 255));
    EXPECT_EQ(still.pixel(1, 1), qRgba(255, 255, 255, 128));
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("[still] live ndi://HOST (Cam 1) -> %1 (2x2)").arg(out)));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImageFilesTest, FontSubstituteNamesTheFamilyInUse)
{
    EXPECT_EQ(substituteFontFamily(QString()), QString());
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    const QString installed = families.contains("DejaVu Sans") ? "DejaVu Sans" : families.first();
    EXPECT_EQ(substituteFontFamily(installed), installed);
    EXPECT_FALSE(substituteFontFamily("No Such Family 12345").isEmpty());
    EXPECT_NE(substituteFontFamily("No Such Family 12345"), "No Such Family 12345");
}

} // namespace
