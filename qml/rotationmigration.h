#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Shows written before the rotation sense was unified stored a positive rotation as turning
// counter-clockwise. Reading such a show turns the sign of every layer's and clip's rotation
// and of its rotation keyframes; everything else of the snapshot text stays as written.
class RotationMigration
{
public:
    static constexpr int unifiedVersion = 65;

    struct Outcome {
        int layers = 0;   // layers visited
        int rows = 0;     // cue rows rewritten
        QString error;    // why the migration stopped early; "" when it went through
        bool ran = false; // the document was old enough to need it
    };

    // The "ver" of a document; a missing or non-numeric one counts as 0.
    static double versionOf(const QJsonObject &doc);

    // Migrates doc's "layerCues" snapshots in place when its version is below 65. Rows done
    // before an error stay done.
    static Outcome migrate(QJsonObject &doc);
    // Every row, whatever the version.
    static Outcome flipRows(QJsonObject &doc);
    // One snapshot text; nothing when it cannot be read as a list. layers counts its items.
    static std::optional<QString> flipSnap(const QString &snap, int *layers);
    // The log line for an outcome; "" when nothing is to be logged.
    static QString logLine(const Outcome &outcome);

    // A saved transform preset with its own "ver".
    static QJsonObject presetMigrate(QJsonObject preset);
    // The same on JSON text; "{}" when the text cannot be read.
    static QString gatePresetMigrate(const QString &json);
};
