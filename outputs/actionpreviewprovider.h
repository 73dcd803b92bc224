#pragma once

#include "outputs/actionpreview.h"

#include <QQuickImageProvider>

// "image://actionpage/<n>": the action screen preview; the number only makes the interface ask
// again after each change. The QML engine owns it and calls it on its image-loading threads.
// Defined here in full, since the outputs library itself does not link Qt Quick.
class ActionPreviewProvider : public QQuickImageProvider
{
public:
    ActionPreviewProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &, QSize *size, const QSize &requestedSize) override
    {
        return actionPreviewImage(size, requestedSize);
    }
};
