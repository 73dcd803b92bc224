#include "bake/folderlisting.h"
#include "bake/hapconverter.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "media/thumbnails.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace
{

const QByteArray oldContent = QByteArrayLiteral("OLD-GOOD-CONVERSION");

// Runs the event loop until `done` holds or `limitMs` have passed; the converter's processes
// report through it. A wait that runs out says nothing: the claims after it see the state.
void waitFor(const std::function<bool()> &done, int limitMs)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString movList(const QDir &dir)
{
    return dir.entryList({QStringLiteral("*.mov")}, QDir::Files, QDir::Name).join(QLatin1Char(','));
}

QByteArray hapSection(const QByteArray &payload)
{
    QByteArray frame;
    const int n = int(payload.size());
    frame.append(char(n & 0xff)).append(char((n >> 8) & 0xff)).append(char((n >> 16) & 0xff));
    frame.append(char(0xBB));
    return frame + payload;
}

struct Bookkeeping {
    QHash<QString, int> progress;
    QHash<QString, int> finished;
    QHash<QString, bool> ok;
    void clearEnds()
    {
        finished.clear();
        ok.clear();
    }
};

} // namespace

int zmRunHapConvTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("hapconvtest"), failures);
    const QString ffmpeg = ffmpegProgramPath();
    if (ffmpeg.isEmpty()) {
        qInfo("[hapconvtest] FAIL: %s", ffmpegMissingSentence);
        return 1;
    }

    QTemporaryDir temp;
    const QDir dir(temp.path());
    const QString frames = dir.filePath(QStringLiteral("frames"));
    QDir().mkpath(frames);
    for (int n = 1; n <= 25; ++n) {
        QImage picture(320, 180, QImage::Format_RGBA8888);
        picture.fill(QColor(12, 18, 28));
        QPainter painter(&picture);
        painter.fillRect(12 * (n - 1), 0, 24, 180, QColor(240, 200, 40));
        painter.end();
        picture.save(
            QDir(frames).filePath(QStringLiteral("f%1.png").arg(n, 4, 10, QLatin1Char('0'))));
    }
    const QString src = dir.filePath(QStringLiteral("src.mov"));
    // libx264 stands in for Windows' H.264 encoder here.
    runProgram(ffmpeg,
               {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                QStringLiteral("error"), QStringLiteral("-framerate"), QStringLiteral("25"),
                QStringLiteral("-i"), QDir(frames).filePath(QStringLiteral("f%04d.png")),
                QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                QStringLiteral("yuv420p"), QStringLiteral("-y"), src},
               120000);
    claim(QFileInfo(src).size() > 0, QStringLiteral("setup: the source clip was made"));

    const QString srcB = dir.filePath(QStringLiteral("srcB.mov"));
    QFile::copy(src, srcB);
    HapConverter converter;
    Bookkeeping book;
    QObject::connect(&converter, &HapConverter::progress,
                     [&](const QString &s, double, double) { ++book.progress[s]; });
    QObject::connect(&converter, &HapConverter::finished,
                     [&](const QString &s, const QString &, bool ok) {
                         ++book.finished[s];
                         book.ok[s] = ok;
                     });

    // Cancellation.
    const QString srcHap = dir.filePath(QStringLiteral("src_hap.mov"));
    writeBytes(srcHap, oldContent);
    converter.convertTo(src, QStringLiteral("hap"), 1.0, srcHap, 0,
                        {QStringLiteral("-stream_loop"), QStringLiteral("-1")});
    waitFor([&] { return book.progress.value(src) > 0; }, 20000);
    waitFor([] { return false; }, 800);
    converter.cancel(src);
    waitFor([&] { return book.finished.value(src) > 0; }, 20000);
    qInfo("[hapconvtest]   cancel: progress=%d finished=%d ok=%d, old file now %lld bytes, .mov in "
          "folder: %s",
          book.progress.value(src), book.finished.value(src), int(book.ok.value(src)),
          qlonglong(QFileInfo(srcHap).size()), qUtf8Printable(movList(dir)));
    claim(book.progress.value(src) > 0 && book.finished.value(src) == 1 && !book.ok.value(src),
          QStringLiteral("setup: the conversion was running and the cancel stopped it"));
    claim(readBytes(srcHap) == oldContent,
          QStringLiteral(
              "L83: a cancelled conversion leaves the file that was already there untouched"));
    claim(movList(dir) == QStringLiteral("src.mov,srcB.mov,src_hap.mov"),
          QStringLiteral("and leaves no half-written file behind"));

    // Success.
    book.clearEnds();
    converter.convertTo(src, QStringLiteral("hap"), 1.0, srcHap, 0, {});
    waitFor([&] { return book.finished.value(src) > 0; }, 60000);
    const QByteArray converted = readBytes(srcHap);
    qInfo("[hapconvtest]   success: ok=%d, file %lld bytes, .mov in folder: %s",
          int(book.ok.value(src)), qlonglong(converted.size()), qUtf8Printable(movList(dir)));
    claim(book.ok.value(src) && converted.size() > 1000 && converted.left(19) != oldContent,
          QStringLiteral("a finished conversion puts the new HAP file in place of the old one"));
    claim(dir.entryList({QStringLiteral("*.mov")}, QDir::Files).size() == 3,
          QStringLiteral("and no temporary file is left next to it"));

    // Competing output name.
    book = {};
    const QString same = dir.filePath(QStringLiteral("same_hap.mov"));
    converter.convertTo(src, QStringLiteral("hap"), 1.0, same, 0,
                        {QStringLiteral("-stream_loop"), QStringLiteral("-1")});
    converter.convertTo(srcB, QStringLiteral("hap"), 1.0, same, 0, {});
    waitFor([&] { return book.finished.value(srcB) > 0; }, 3000);
    qInfo("[hapconvtest]   same output: second finished=%d ok=%d why='%s'",
          book.finished.value(srcB), int(book.ok.value(srcB)),
          qUtf8Printable(converter.lastError(srcB)));
    claim(book.finished.value(srcB) == 1 && !book.ok.value(srcB) &&
              !converter.lastError(srcB).isEmpty(),
          QStringLiteral("L82: a second file is never converted into the name another conversion "
                         "is writing - it is "
                         "refused with a reason"));
    converter.cancel(src);
    converter.cancel(srcB);
    waitFor([&] { return book.finished.value(src) > 0; }, 20000);
    book.clearEnds();

    // Failed conversion.
    const QString junk = dir.filePath(QStringLiteral("junk.mp4"));
    const QString junkHap = dir.filePath(QStringLiteral("junk_hap.mov"));
    writeBytes(junk, QByteArrayLiteral("this is not a video"));
    writeBytes(junkHap, oldContent);
    converter.convertTo(junk, QStringLiteral("hap"), 1.0, junkHap, 0, {});
    waitFor([&] { return book.finished.value(junk) > 0; }, 30000);
    claim(book.finished.value(junk) == 1 && !book.ok.value(junk) &&
              readBytes(junkHap) == oldContent && !converter.lastError(junk).isEmpty(),
          QStringLiteral("a failed conversion keeps the existing file and says why"));
    claim(QFileInfo::exists(junk) && QFileInfo::exists(src),
          QStringLiteral("the source files are never touched"));

    // Output sizes.
    struct SizeCase {
        const char *output;
        const char *fmt;
        int longSide, shortSide, mbps;
    };
    const SizeCase cases[] = {{"res_box_hap.mov", "hap", 256, 144, 20},
                              {"res_noup_hap.mov", "hap", 1280, 720, 20},
                              {"res_h264.mp4", "h264", 0, 0, 10},
                              {"res_box_h264.mp4", "h264", 256, 144, 10}};
    QStringList results;
    for (const SizeCase &c : cases) {
        converter.setMaxSize(c.longSide, c.shortSide);
        converter.setH264Mbps(c.mbps);
        book.clearEnds();
        const QString out = dir.filePath(QLatin1String(c.output));
        converter.convertTo(src, QLatin1String(c.fmt), 1.0, out, 0, {});
        waitFor([&] { return book.finished.value(src) > 0; }, 60000);
        results << (book.ok.value(src) ? probeVideoInfo(ffmpeg, out)
                                       : QStringLiteral("FAILED: ") + converter.lastError(src));
    }
    converter.setMaxSize(0, 0);
    converter.setH264Mbps(20);
    qInfo("[hapconvtest]   resolution: box 256x144 -> %s \u00b7 box 1280x720 on 320x180 -> %s "
          "\u00b7 H.264 original -> %s "
          "\u00b7 H.264 box -> %s \u00b7 hw %d",
          qUtf8Printable(results[0]), qUtf8Printable(results[1]), qUtf8Printable(results[2]),
          qUtf8Printable(results[3]), int(converter.h264Hardware()));
    claim(results[0] == QStringLiteral("hap 256x144"),
          QStringLiteral(
              "1.1: a chosen resolution scales the file into that frame, proportions kept"));
    claim(results[1] == QStringLiteral("hap 320x180"),
          QStringLiteral("1.1: a frame bigger than the file never enlarges it"));
    claim(results[2] == QStringLiteral("h264 320x180") &&
              results[3] == QStringLiteral("h264 256x144"),
          QStringLiteral(
              "1.1: H.264 writes a real .mp4 at the original size or into the chosen frame"));
    claim(dir.entryList({QStringLiteral("*.part.*")}, QDir::Files).isEmpty(),
          QStringLiteral("and no temporary file is left behind"));

    // Dropped URLs.
    const QString spaced = dir.filePath(QStringLiteral("a b"));
    QDir().mkpath(spaced);
    writeBytes(QDir(spaced).filePath(QStringLiteral("clip.mov")), QByteArrayLiteral("x"));
    const QString url =
        QString::fromUtf8(QUrl::fromLocalFile(spaced).toEncoded(QUrl::FullyEncoded));
    const QString listed = listFolderWithSequences({url}, 5000);
    qInfo("[hapconvtest]   L118 %s -> %s", qUtf8Printable(url), qUtf8Printable(listed.left(160)));
    claim(listed.contains(QStringLiteral("clip.mov")),
          QStringLiteral("a dropped folder URL with a space (%20) is found, not silently skipped"));
    const QString unc = dropUrlToPath(QStringLiteral("file://server/share/clip.mov"));
    qInfo("[hapconvtest]   L118 file://server/share/clip.mov -> %s", qUtf8Printable(unc));
    claim(unc == QStringLiteral("//server/share/clip.mov"),
          QStringLiteral("a network-share URL becomes a UNC path, not 'server/share/...'"));

    // Scan cap.
    const QString seq = dir.filePath(QStringLiteral("seq"));
    QDir().mkpath(seq);
    for (int n = 1; n <= 8; ++n)
        writeBytes(seq + QStringLiteral("/f%1.png").arg(n, 4, 10, QLatin1Char('0')),
                   QByteArrayLiteral("x"));
    const QString whole = listFolderWithSequences({seq}, 5000);
    const QString cut = listFolderWithSequences({seq}, 5);
    qInfo("[hapconvtest]   L119 cap 5000 -> %s", qUtf8Printable(whole.left(200)));
    qInfo("[hapconvtest]   L119 cap 5    -> %s", qUtf8Printable(cut.left(200)));
    claim(
        whole.contains(QStringLiteral("\"count\":8")) &&
            !whole.contains(QStringLiteral("truncated")),
        QStringLiteral(
            "SETUP: below the cap the 8-frame sequence is found whole and nothing says truncated"));
    claim(cut.contains(QStringLiteral("\"type\":\"truncated\"")),
          QStringLiteral("over the cap the result SAYS the scan was cut short"));
    claim(!cut.contains(QStringLiteral("\"type\":\"seq\"")),
          QStringLiteral("and a half-scanned folder is not offered as a shorter whole sequence"));

    // Short Snappy sections.
    const bool whole8 =
        hapFrameDecodes(hapSection(QByteArray("\x08\x1c", 2) + QByteArray(8, 'A')), 4, 4);
    const bool sizeOnly = hapFrameDecodes(hapSection(QByteArray("\x08", 1)), 4, 4);
    const bool oneOfEight = hapFrameDecodes(hapSection(QByteArray("\x08\x00"
                                                                  "A",
                                                                  3)),
                                            4, 4);
    const bool cutVarint = hapFrameDecodes(hapSection(QByteArray("\x88", 1)), 4, 4);
    qInfo("[hapconvtest]   L17 snappy BC1 4x4: whole %d \u00b7 size only %d \u00b7 1 of 8 bytes %d "
          "\u00b7 cut varint %d",
          int(whole8), int(sizeOnly), int(oneOfEight), int(cutVarint));
    claim(whole8, QStringLiteral("CONTROL: a whole 8-byte Snappy frame parses"));
    claim(!sizeOnly && !oneOfEight && !cutVarint,
          QStringLiteral("L17: a Snappy frame that gives fewer bytes than it declares (or a cut "
                         "size) is rejected, "
                         "not shown"));

    qInfo("[selftest] HAPCONVTEST %s", verdictWord(failures));
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunHapConvTest);
