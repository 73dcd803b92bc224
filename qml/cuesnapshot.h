#pragma once

#include <QJsonObject>
#include <QString>

// Comparing and repairing layer snapshot texts: where the editor's text differs from a cue's,
// and the snapshot with live control changes taken back. Pure code over text.
class CueSnapshot
{
public:
    // The log's account of where two snapshot texts differ (reload marks removed first).
    static QString dirtyDetail(const QString &saved, const QString &editor);
    // Entries of the live-change map ("layer|f|field", "layer|c|clip|field",
    // "layer|x|clip|effect|on", "layer|x|clip|effect|p|param", each {s, v}) whose value still
    // equals v get s back. The text comes back unchanged when nothing was taken back.
    static QString takeBackLive(const QString &snap, const QJsonObject &liveOv);
};
