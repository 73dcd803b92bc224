#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The operator's preview of the crew action screen. The interface hands it the same status map
// the ACTION output gets; the "actionpage" image provider then draws it with the output's own
// painter. The state lives in one process-wide record, so the service object holds nothing.
class ActionPreview : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ActionPreview(QObject *parent = nullptr);

    // Stores the parsed map and its "rot", truncated to a quarter turn and reduced into 0..359.
    Q_INVOKABLE void setData(const QVariantMap &map);
};

// The preview picture: 1280 x 720 (laid out 720 x 1280 and turned when the stored rotation is a
// quarter turn), STOPPED before any data. `size` receives that size; a valid, non-empty
// requestedSize scales the picture to fit inside it, smoothly. Any thread.
QImage actionPreviewImage(QSize *size, const QSize &requestedSize);
