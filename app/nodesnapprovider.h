#pragma once

#include <QQuickImageProvider>

// "image://nodesnap/<output index>/<revision>": the latest preview a node machine sent for
// that output; the revision only makes the address change so that QML fetches anew.
class NodeSnapProvider : public QQuickImageProvider
{
public:
    NodeSnapProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    ~NodeSnapProvider() override = default;
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
