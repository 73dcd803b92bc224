#include "qml/servicecuemedia.h"

#include "qml/qmlcall.h"

#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QSharedPointer>

QObject *ServiceCueMedia::fileIo() const
{
    return QmlCall::service(m_context, QStringLiteral("FileIO"));
}

double ServiceCueMedia::probeDuration(const QString &path)
{
    QObject *probe = QmlCall::service(m_context, QStringLiteral("MediaProbe"));
    const auto d = QmlCall::call(probe, "probeDuration", {path});
    return d ? d->toDouble() : 0;
}

QString ServiceCueMedia::videoThumbDataUri(const QString &path, double startSec, double lenSec,
                                           int w, int h)
{
    const auto uri = QmlCall::call(fileIo(), "videoThumbDataUri", {path, startSec, lenSec, w, h});
    return uri ? uri->toString() : QString();
}

QString ServiceCueMedia::imageToDataUri(const QString &path)
{
    const auto uri = QmlCall::call(fileIo(), "imageToDataUri", {path});
    return uri ? uri->toString() : QString();
}

bool ServiceCueMedia::remove(const QString &path)
{
    const auto done = QmlCall::call(fileIo(), "remove", {path});
    return done && done->toBool();
}

QString ServiceCueMedia::appConfigDir()
{
    const auto dir = QmlCall::call(fileIo(), "appConfigDir");
    return dir ? dir->toString() : QString();
}

bool ServiceCueMedia::grab(QObject *item, QSize size, std::function<void(const QImage &)> done)
{
    auto *quick = qobject_cast<QQuickItem *>(item);
    if (!quick || !quick->window())
        return false;
    const QSharedPointer<QQuickItemGrabResult> result = quick->grabToImage(size);
    if (!result)
        return false;
    QObject::connect(
        result.data(), &QQuickItemGrabResult::ready, quick,
        [result, done = std::move(done)] { done(result->image()); }, Qt::SingleShotConnection);
    return true;
}
