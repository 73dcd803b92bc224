#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

// What the engine reads of an interface list model: its rows in order, each a map of the row's
// fields. The cue editor's row model offers it, so the engine builds the editor's layer list
// from that model without knowing the class. GUI thread only, as the model is.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual const QList<QVariantMap> &rows() const = 0;
};

Q_DECLARE_INTERFACE(RowSource, "zomo.engine.RowSource/1")
