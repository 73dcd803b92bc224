#pragma once

#include "qml/cuemedia.h"

#include <QPointer>

// The cue list's media calls going to the program's FileIO and MediaProbe services, found by
// name from the context of `context`, and to Qt Quick's item grab.
class ServiceCueMedia : public CueMedia
{
public:
    explicit ServiceCueMedia(QObject *context) : m_context(context) {}

    double probeDuration(const QString &path) override;
    QString videoThumbDataUri(const QString &path, double startSec, double lenSec, int w,
                              int h) override;
    QString imageToDataUri(const QString &path) override;
    bool remove(const QString &path) override;
    QString appConfigDir() override;
    bool grab(QObject *item, QSize size, std::function<void(const QImage &)> done) override;

private:
    QObject *fileIo() const;

    QPointer<QObject> m_context;
};
