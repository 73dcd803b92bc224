#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QVariantList>

// The Spout senders registered on this machine, for the routing matrix.
class SpoutDevices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SpoutDevices(QObject *parent = nullptr);
    Q_INVOKABLE QVariantList list();
};
