#pragma once

#include "core/qmltypes.h"
#include "qml/showclockinput.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Small rules of the main window that several documents share: map copies, the show log's
// line, the show clock's step, media path tidying, slice bounds and name colours. Stateless.
class WindowTools : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // A copy of o without key k; o is left as it was.
    Q_INVOKABLE static QVariantMap objWithout(const QVariantMap &o, const QString &k);
    // p without a trailing generation suffix ("#g" and digits only, not at the start).
    Q_INVOKABLE static QString mediaBasePath(const QString &p);
    // Whole seconds as hours (at least two digits, not wrapped), minutes and seconds.
    Q_INVOKABLE static QString clockHms(double seconds);
    Q_INVOKABLE QString showLogLine(const QString &what, const QString &detail,
                                    double showClock) const;
    static QString showLogLineAt(const QDateTime &local, const QString &what,
                                 const QString &detail, double showClock);
    Q_INVOKABLE static QColor hueColor(const QString &s, double sat, double val);
    static int nameHue(const QString &s);
    Q_INVOKABLE static double mapLo(double size) { return -size / 2; }
    Q_INVOKABLE static double mapHi(double space, double size) { return space + size / 2; }
    // Layers of a stored cue snapshot (JSON array) that are not adjustment layers.
    Q_INVOKABLE static int cueSnapCount(const QString &s);

    // The receivers among a show's peers, as the header names them: "BACKUP", "2 NODES",
    // "BACKUP + 3 NODES", or "SYNC" when there is none (peers: a list of maps with a role).
    Q_INVOKABLE static QString syncRecvLabel(const QVariant &peers);
    // Whether p lies inside folder dir, slashes and case aside; a folder is not inside itself.
    Q_INVOKABLE static bool pathInDir(const QString &p, const QString &dir);
    // The media files of a show that lie outside its folder dir, from the bin's paths and the
    // cue snapshots' layer and clip sources: no live or generated sources, no URLs, each file
    // once, reload marks dropped.
    Q_INVOKABLE static QStringList syncExtraFiles(const QStringList &paths,
                                                  const QStringList &snaps, const QString &dir);

    // The run-log lines of one hang-watch tick (lastMs 0: the first tick, nothing to judge).
    Q_INVOKABLE static QStringList hangWatchLines(double nowMs, double lastMs, bool diagLog,
                                                  const QString &tab);

    static ShowClockOutput advanceShowClock(const ShowClockInput &in);
    // The same for the window's timer: the map holds ShowClockInput's fields by name.
    Q_INVOKABLE static QVariantMap showClockStep(const QVariantMap &in);
};
