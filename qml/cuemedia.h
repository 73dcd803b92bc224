#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

// What the cue list asks of media files and of the editor's canvas for thumbnails and cues
// made from media: the file services and the media probe in the program, a stand-in in tests.
class CueMedia
{
public:
    virtual ~CueMedia() = default;

    // Seconds; 0 when the file has no duration or cannot be read.
    virtual double probeDuration(const QString &path) = 0;
    virtual QString videoThumbDataUri(const QString &path, double startSec, double lenSec, int w,
                                      int h) = 0;
    virtual QString imageToDataUri(const QString &path) = 0;
    virtual bool remove(const QString &path) = 0;
    virtual QString appConfigDir() = 0;
    // Renders the item into an image of that size; `done` runs later on this thread with the
    // image (a null image when the item could not be grabbed). False when no grab started.
    virtual bool grab(QObject *item, QSize size, std::function<void(const QImage &)> done) = 0;
};
