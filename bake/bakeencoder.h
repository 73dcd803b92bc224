#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class QProcess;
struct BakeJob;

// The encoder process of one bake: the ffmpeg program started with an argument list, fed raw
// RGBA rows on its standard input and judged by its exit. It is driven only from the thread that
// started it, which needs no event loop: every wait is a blocking one.
class BakeEncoder
{
public:
    BakeEncoder();
    ~BakeEncoder();
    BakeEncoder(const BakeEncoder &) = delete;
    BakeEncoder &operator=(const BakeEncoder &) = delete;

    // "ffmpeg" in the application's folder when it is there and executable, else the one on
    // PATH, else the folder's path (so that a start failure names where it was looked for).
    static QString encoderProgramPath();

    // A frame rate with at most 6 significant digits, as short as possible: 25, 29.97, 23.976.
    static QString fpsText(double fps);

    // The whole argument list of a bake (normal or split) for the job; tempWav is the mixed
    // sound to carry, empty for none (a split bake never carries it).
    static QStringList bakeArguments(const BakeJob &job, const QString &tempWav);

    // The argument list of one recorded live input: raw UYVY or RGBA frames of w x h to H.264.
    static QStringList liveRecordArguments(bool uyvy, int w, int h, double fps, const QString &outPath);

    // Starts the program and waits up to 8 s for it to run. False when it did not start.
    bool start(const QString &program, const QStringList &args);

    // Writes rows of rowBytes each, pitch bytes apart, one write per row; waits (5 s at a time)
    // while more than 32 MiB are still pending, then collects the error output. False when the
    // process is no longer running.
    bool writeFrame(const uchar *data, qsizetype pitch, qsizetype rowBytes, int rows);

    // The error output collected so far, decoded from the local 8-bit encoding.
    QString tailText() const;

    // Ends the stream and waits for the program: empty when it finished with exit code 0, else
    // "bake: ffmpeg did not finish" or "bake: ffmpeg exit N: " with the end of its error output.
    QString finish();

    // Whether the program has been started and has not ended yet.
    bool running() const;

    // Test seam: how long finish waits for the program before it gives up (180 s).
    void setFinishTimeoutMsForTest(int ms) { m_finishTimeoutMs = ms; }

private:
    void collectErrorOutput(bool trim);
    void pushPendingWithoutBlocking();

    std::unique_ptr<QProcess> m_process;
    QByteArray m_tail;
    int m_finishTimeoutMs = 180000;
};
