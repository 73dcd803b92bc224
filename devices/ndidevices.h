#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QVariantList>

// The NDI senders visible on the network, for the routing matrix.
class NdiDevices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit NdiDevices(QObject *parent = nullptr);
    Q_INVOKABLE QVariantList list();
};
