#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

// One coming timed action of the crew status page.
struct CueDisplayMarker {
    QString label; // "t": time label, or the next cue's label and offset
    QString name;
    QString note;
    QColor colour = QColor(0x8a, 0x99, 0xad); // "col"
    bool past = false;                        // behind the playhead
    double frac = -1;                         // progress through the pre-roll window, -1 = none
    double eta = 1e9;                         // seconds until the action
};

// The crew status page's state as the interface writes it twice a second; a plain record, so
// the output presenter can parse on the GUI thread and paint wherever it likes.
struct CueDisplayState {
    QString show;
    QString clock;
    QString tc;
    QString tcSrc;
    QString state; // "LIVE", "STOPPED", "BLACKOUT", "HOLD" or "PAUSED"
    QString nowNum;
    QString nowName;
    QString nowElapsed;
    QString nowRemain;
    double nowFrac = 0;
    bool nowOver = false; // the cue holds at its end
    QString nextNum;
    QString nextName;
    QString nextLen;
    QList<CueDisplayMarker> markers;
    bool blink = false;
    int skipped = 0;
    QString showPos;
    QString showLeft;
    QString msg;
    QString msgLeft;
    double scale = 1;
    bool ticking = true;
};

// Reads every key with its default, converting as variants convert; nothing is clamped here.
CueDisplayState parseCueDisplayState(const QVariantMap &map);
