#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The show network logic's decisions that need nothing but their arguments: the show name's
// hash, positions after a GO, start and hot-key rules, node output wishes, the master record's
// clock and speed, the matrix state a master publishes, and the words and sizes of the sync
// status. Script values come in as plain variants (lists, maps, numbers, texts).
class NetRules
{
public:
    enum Role { Standalone = 0, Master = 1, Backup = 2, Node = 3 };

    // FNV-1a over the UTF-16 code units, top bit cleared.
    static int showHash(const QString &s);

    // A position and the steady-clock time it held at.
    struct Stamp {
        double pos = 0;
        double atMs = 0;
    };
    // In the first second after a GO the engine may still report the previous cue or a frame
    // from before the GO: such a report becomes the GO's own position and time.
    static Stamp stampAfterGo(double pos, double atMs, double goPos, double goAtMs, double speed);

    static QString nodeStartProblem(const QVariant &role, bool pinOk, const QVariant &folder);
    static bool startupAsReceiverFor(bool enabled, int role, const QString &folder, bool pinOk);
    // "", "top" or "under".
    static QString uiHotkeyDecision(int role, bool onTop, bool shown);
    static bool uiHotkeyWanted(bool enabled, int role);

    // Node outputs: the master's list of [node, display, lit] for rows of {name, nodeOwner, open}.
    static QVariantList nodeOutsFor(const QVariantList &displays);
    // {want, set}; nullopt unless this is a node with a list and a name.
    static std::optional<QVariantMap> nodeOutDecision(int role, const QVariant &list,
                                                      const QString &me,
                                                      const QVariantList &displays,
                                                      const QVariantMap &prev);
    static QVariantList nodeForeignOpen(const QVariantList &rows, const QString &me);
    // darr with each row taking the machine's own fields of the live row at its place, when
    // that row has the same name.
    static QVariantList dispRowsKeepLive(const QVariantList &darr, const QVariantList &cur);

    // The master's record as the peer table gives it.
    static bool masterHasClock(const QVariantMap &m);
    static std::optional<double> masterSpeed(const QVariantMap &m);
    // The age of the master's position, 0..1000 ms.
    static double masterAgeMs(const QVariantMap &m);
    static double masterPosNow(const QVariantMap &m, bool playing, double steadyNowMs);

    // {"r": [[sid, routed]...], "o": [[iid, opacity]...]} as compact JSON, 32 pairs each at most.
    static QString mxState(const QVariantList &slices, const QVariantList &sources);

    // Sync status of the receivers (peer records) from their status records by address.
    static QVariantMap syncAgg(const QVariantList &targets, const QVariantMap &status);
    static QString syncStateText(bool queueRunning, double prog, const QVariantMap &agg);
    enum class Tone { Sending, Dim, Amber, Error, Muted, Green };
    static Tone syncStateTone(bool queueRunning, const QVariantMap &agg);
    static QString syncAgoText(double lastPushAtMs, double nowMs);
    static QString syncSizeText(const QVariant &mb);
    static QString syncVolumeLines(const QVariantList &records);
    static QString syncReport(const QVariantList &records, const QVariantMap &agg, bool docDirty,
                              const QString &agoText);
    static QString syncTargetWord(const QVariantList &targets);
    static QString pinMasked(const QString &pretty, bool reveal);

    // A number of a script value; fallback for anything that is not a finite number.
    static double num(const QVariant &v, double fallback);
    static bool isNumber(const QVariant &v);
    // String(v) of a script value, "" for a missing one.
    static QString text(const QVariant &v);
    // A number with one decimal, as scripts print toFixed(1).
    static QString fixed(double v, int decimals);
};
