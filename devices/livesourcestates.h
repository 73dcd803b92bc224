#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

// The interface's view of the pooled live sources: {URL: {"held", "inUse", "open", "tw", "th",
// "fmt"}} from the pool's state texts ("111|1280x720|mode").
QVariantMap liveSourceStateOf(const QString &text);
QVariantMap decodeLiveSourceStates(const QList<QPair<QString, QString>> &states);
