#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Readers of the text lists that editors and playback tools export: times in their many
// written forms, CSV cells and marker exports (FCPXML, marker tables, free text). Pure
// functions over text and the project frame rate; nothing here throws or touches a file.

// Seconds of a time written as text, or -1 when it cannot be read. fps converts frame counts
// (floored at 1); "HH:MM:SS;FF" at 30 or 60 nominal fps is drop-frame.
double tcTextToSec(const QString &text, double fps);
// One line cut into cells at sep, honouring double quotes (a doubled quote inside quotes is
// one quote). Cells are not trimmed; an empty line is one empty cell.
QStringList csvSplit(const QString &line, QChar sep);
// Unicode white space at both ends removed, the byte-order mark counted as white space.
QString trimText(const QString &text);

struct MarkerEvent {
    double t = 0;
    QString name;
    QString note;
    double dur = 0;
    bool hasDur = false; // only table rows carry a duration
};

struct MarkerSkip {
    QString line; // at most 60 UTF-16 code units of what was not read
    QString why;
};

struct MarkerParse {
    QString format = QStringLiteral("text"); // "fcpxml", "premiere", "table" or "text"
    QList<MarkerEvent> events;
    QList<MarkerSkip> skipped;

    // {format, events: [{t, name, note[, dur]}], skipped: [{line, why}]}
    QVariantMap toVariant() const;
    static MarkerParse fromVariant(const QVariant &value);
};

MarkerParse parseMarkerText(const QString &raw, double fps);
