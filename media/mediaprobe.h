#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// What a media file is before it plays: a one-line description for the media bin, duration,
// picture size, frame rate and interlacing. Every call opens the file with FFmpeg, answers and
// closes it again; a file that blocks is given up after 5 s. Nothing is cached here.
//
// The same unit keeps the conform table: files that play at another frame rate than their own.
// A file with conform factor k plays k times its own speed (show time t is file time t * k);
// k is 1 for files not in the table.

struct MediaDescription {
    QString info;
    double duration = 0; // the file's own seconds, not conformed
};

// Reference as the interface passes it -> key of the conform table: reload tag removed, a
// leading "file:///" cut, backslashes as "/", ASCII letters lower-cased.
QString normaliseMediaPath(const QString &path);
// A "file:" URL becomes its local file path; other text is kept. Then the reload tag is removed.
QString localMediaPath(const QString &path);

// Conform factor of a file; 1 when not listed. Safe from any thread; lock-free while the table
// is empty.
double conformFactorFor(const QByteArray &utf8Path);
double conformFactorOf(const QString &path);
// The proxy file plays with the factor of the media file it stands for.
void setConformAlias(const QString &proxyPath, const QString &mediaPath);
// Show times a, b -> file times a * k, b * k.
void conformTimes(const QString &path, double a, double b, double *fileA, double *fileB);
// Replaces the whole table with already computed factors (normalised path -> k).
void replaceConformTable(QHash<QString, double> table);

// True unless the best video stream is known to have no alpha (HAP only for its alpha variants).
bool probeMayHaveAlpha(const QString &path);
MediaDescription describeMedia(const QString &path);
// Field order: 0 progressive or unknown, 1 top field first, 2 bottom field first.
void probeInterlace(const QString &path, bool *interlaced, int *fieldOrder);
// The frame rate as in MediaProbe::probeFps (0 for stills, unknown rates and files without video).
double probeFrameRate(const QString &path);
// "%1x%2" of the best video stream; empty when the file does not open or has no video stream.
QString probeMediaSize(const QString &path);

class MediaProbe : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MediaProbe(QObject *parent = nullptr);
    ~MediaProbe() override;

    Q_INVOKABLE QString probeInfo(const QString &path);
    // Container duration / conform factor; 0 when unknown.
    Q_INVOKABLE double probeDuration(const QString &path);
    Q_INVOKABLE QVariantMap probeMeta(const QString &path);
    Q_INVOKABLE QString probeSize(const QString &path);
    Q_INVOKABLE bool probeInterlaced(const QString &path);
    Q_INVOKABLE int probeFieldOrder(const QString &path);
    Q_INVOKABLE double probeFps(const QString &path);
    // Map path -> target frame rate; entries outside 1..240 fps or at the file's own rate are
    // left out.
    Q_INVOKABLE void setConformTable(const QVariantMap &pathToFps);
    Q_INVOKABLE double conformK(const QString &path);
};
