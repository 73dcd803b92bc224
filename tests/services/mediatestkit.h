#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <memory>

// Shared by the media-kind, image and still tests: one GUI application object (fonts for the
// painters, an event loop for queued signals) and clips made on the spot with ffmpeg.

class MediaTestAppEnvironment : public ::testing::Environment
{
public:
    static std::unique_ptr<QGuiApplication> &holder()
    {
        static std::unique_ptr<QGuiApplication> app;
        return app;
    }
    // Font caches must not outlive the application object: it goes before static destruction.
    void TearDown() override { holder().reset(); }
};

inline const bool mediaTestAppEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new MediaTestAppEnvironment), true);

// The binary's GUI application, made (headless) on first use. Null when another test of the
// binary holds a plain core application right now.
inline QGuiApplication *ensureMediaTestApp()
{
    if (QCoreApplication::instance())
        return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto &app = MediaTestAppEnvironment::holder();
    static int argc = 1;
    static char name[] = "test_services";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
    return app.get();
}

// Runs ffmpeg (no shell) making `path` from a lavfi source graph; `codecArgs` go before the
// output. Returns ffmpeg's complaint, empty on success.
inline QString makeClip(const QString &path, const QString &graph, const QStringList &codecArgs)
{
    QProcess ffmpeg;
    QStringList args{QStringLiteral("-v"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     graph};
    args << codecArgs << path;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(30000))
        return QStringLiteral("ffmpeg did not finish: ") + ffmpeg.errorString();
    if (ffmpeg.exitCode() != 0)
        return QString::fromLocal8Bit(ffmpeg.readAllStandardError());
    return {};
}

// A 64x36, 25 fps, 1 s H.264 clip, every frame a key frame, lossless in its YUV planes.
inline QString makeH264Clip(const QString &path, const QString &graph)
{
    return makeClip(path, graph,
                    {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-qp"),
                     QStringLiteral("0"), QStringLiteral("-g"), QStringLiteral("1"),
                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

// Frame N is the flat grey 8 N: the grey level names the frame.
inline QString greyRampGraph()
{
    return QStringLiteral("nullsrc=s=64x36:r=25:d=1,format=rgb24,geq=r='8*N':g='8*N':b='8*N'");
}

// Every pixel within `tolerance` of one grey level.
inline ::testing::AssertionResult isFlatGrey(const QImage &image, int grey, int tolerance)
{
    if (image.isNull())
        return ::testing::AssertionFailure() << "null picture";
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            for (int channel : {qRed(p), qGreen(p), qBlue(p)}) {
                if (std::abs(channel - grey) > tolerance)
                    return ::testing::AssertionFailure()
                           << "pixel " << x << "," << y << " has " << channel << ", not " << grey;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Collects every message of the process while it lives (the services log "[tag] ..." lines).
class MediaLogCapture
{
public:
    MediaLogCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&MediaLogCapture::handler);
    }
    ~MediaLogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static MediaLogCapture *&current()
    {
        static MediaLogCapture *capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (MediaLogCapture *capture = current()) {
            const QMutexLocker lock(&capture->m_mutex);
            capture->m_lines.append(message);
        }
    }
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};
