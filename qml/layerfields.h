#pragma once

#include <QStringList>
#include <QVariant>

// The clip fields of a layer (its playback and its visual and audio settings), and the layer
// fields' defaults as the cue list's layer table gives them.
namespace layerfields
{

const QStringList &clipFields();
const QStringList &clipVisFields();
// The default of a layer field; unknown keys give an invalid value.
QVariant defaultOf(const QString &key);

} // namespace layerfields
