#pragma once

#include "engine/rowsource.h"

#include <QList>
#include <QObject>
#include <QVariantMap>

// A list model's rows as the engine sees them, without the services library.
class FakeRowSource : public QObject, public RowSource
{
    Q_OBJECT
    Q_INTERFACES(RowSource)

public:
    const QList<QVariantMap> &rows() const override { return list; }

    QList<QVariantMap> list;
};
