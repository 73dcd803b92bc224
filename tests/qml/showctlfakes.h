#pragma once

#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <ostream>

// Readable lists in failure messages.
inline void PrintTo(const QList<QString> &list, std::ostream *out)
{
    *out << '[';
    for (qsizetype i = 0; i < list.size(); ++i)
        *out << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *out << ']';
}

// Stand-ins of the show-control tests (their own names, so other test files may fake the same
// neighbours differently).
namespace showctlfakes {

// One neighbour: the main window, a logic object, a model-free owner or a native service.
// Properties are dynamic (set them to make a member exist); every call is written to a shared
// journal as "name.fn(args)" and answers from `answers` (or from `answer` when set).
class Fake : public QObject
{
    Q_OBJECT
public:
    Fake(QString name, QStringList *journal) : m_name(std::move(name)), m_journal(journal)
    {
        setObjectName(m_name);
    }

    Fake &with(const char *property, const QVariant &value)
    {
        setProperty(property, value);
        return *this;
    }

    QVariantMap answers;
    std::function<QVariant(const QString &fn, const QVariantList &args)> answer;

    Q_INVOKABLE QVariant logShowEvent(const QVariant &a, const QVariant &b) { return note("logShowEvent", {a, b}); }
    Q_INVOKABLE QVariant midiLedsDirty() { return note("midiLedsDirty"); }
    Q_INVOKABLE QVariant midiRepeatStopAll() { return note("midiRepeatStopAll"); }
    Q_INVOKABLE QVariant midiRouteEndAll() { return note("midiRouteEndAll"); }
    Q_INVOKABLE QVariant pushPinnedInputs() { return note("pushPinnedInputs"); }
    Q_INVOKABLE QVariant stopDeck(const QVariant &d) { return note("stopDeck", {d}); }
    Q_INVOKABLE QVariant bumpDeckEpoch(const QVariant &d) { return note("bumpDeckEpoch", {d}); }
    Q_INVOKABLE QVariant stop() { return note("stop"); }
    Q_INVOKABLE QVariant start(const QVariant &a) { return note("start", {a}); }
    Q_INVOKABLE QVariant tlAskCancel() { return note("tlAskCancel"); }
    Q_INVOKABLE QVariant tlAskArm(const QVariant &a, const QVariant &b)
    {
        return note("tlAskArm", {a, QVariant(b.isValid() && !b.isNull() ? "fn" : "none")});
    }
    Q_INVOKABLE QVariant commitEditorToCue() { return note("commitEditorToCue"); }
    Q_INVOKABLE QVariant toScratch() { return note("toScratch"); }
    Q_INVOKABLE QVariant netMirrorOnly() { return note("netMirrorOnly"); }
    Q_INVOKABLE QVariant recomputeDirty() { return note("recomputeDirty"); }
    Q_INVOKABLE QVariant goManual(const QVariant &i) { return note("goManual", {i}); }
    Q_INVOKABLE QVariant cueNextOn(const QVariant &i) { return note("cueNextOn", {i}); }
    Q_INVOKABLE QVariant cueByNum(const QVariant &n) { return note("cueByNum", {n}); }
    Q_INVOKABLE QVariant cueLabel(const QVariant &i) { return note("cueLabel", {i}); }
    Q_INVOKABLE QVariant airDeckPlaying() { return note("airDeckPlaying"); }
    Q_INVOKABLE QVariant toggleDeckPause() { return note("toggleDeckPause"); }
    Q_INVOKABLE QVariant setMscId(const QVariant &a) { return note("setMscId", {a}); }
    Q_INVOKABLE QVariant setMscOn(const QVariant &a) { return note("setMscOn", {a}); }
    Q_INVOKABLE QVariant setExcluded(const QVariant &a) { return note("setExcluded", {a}); }
    Q_INVOKABLE QVariant startByName(const QVariant &a) { return note("startByName", {a}); }
    Q_INVOKABLE QVariant indexOfName(const QVariant &a) { return note("indexOfName", {a}); }
    Q_INVOKABLE QVariant setGlobalSpeed(const QVariant &a) { return note("setGlobalSpeed", {a}); }
    Q_INVOKABLE QVariant setMasterVideo(const QVariant &a) { return note("setMasterVideo", {a}); }
    Q_INVOKABLE QVariant mtcStart(const QVariant &a, const QVariant &b, const QVariant &c, const QVariant &d)
    {
        return note("mtcStart", {a, b, c, d});
    }
    Q_INVOKABLE QVariant mtcStop() { return note("mtcStop"); }
    Q_INVOKABLE QVariant mtcSeek(const QVariant &a) { return note("mtcSeek", {a}); }
    Q_INVOKABLE QVariant mtcNow() { return note("mtcNow"); }
    Q_INVOKABLE QVariant saveConfig() { return note("saveConfig"); }
    Q_INVOKABLE QVariant startMtc(const QVariant &a) { return note("startMtc", {a}); }
    Q_INVOKABLE QVariant ioTouched() { return note("ioTouched"); }
    Q_INVOKABLE QVariant gpuReport() { return note("gpuReport"); }
    Q_INVOKABLE QVariant exists(const QVariant &a0) { return note("exists", {a0}); }
    Q_INVOKABLE QVariant probeInfo(const QVariant &a0) { return note("probeInfo", {a0}); }
    Q_INVOKABLE QVariant nowStr() { return note("nowStr"); }
    Q_INVOKABLE QVariant fontsMissingInShow() { return note("fontsMissingInShow"); }
    Q_INVOKABLE QVariant screenGroupMissing() { return note("screenGroupMissing"); }
    Q_INVOKABLE QVariant outIsMine(const QVariant &a0) { return note("outIsMine", {a0}); }
    Q_INVOKABLE QVariant outEffDev(const QVariant &a0) { return note("outEffDev", {a0}); }
    Q_INVOKABLE QVariant outEffMon(const QVariant &a0) { return note("outEffMon", {a0}); }
    Q_INVOKABLE QVariant outEffDevIdx(const QVariant &a0) { return note("outEffDevIdx", {a0}); }
    Q_INVOKABLE QVariant refreshSdiOutDevs() { return note("refreshSdiOutDevs"); }
    Q_INVOKABLE QVariant outDupNames() { return note("outDupNames"); }
    Q_INVOKABLE QVariant cueTidTcOn(const QVariant &a0) { return note("cueTidTcOn", {a0}); }
    Q_INVOKABLE QVariant cueTabNumOf(const QVariant &a0) { return note("cueTabNumOf", {a0}); }
    Q_INVOKABLE QVariant tcHMSF(const QVariant &a0) { return note("tcHMSF", {a0}); }
    Q_INVOKABLE QVariant summaryFor(const QVariant &a0) { return note("summaryFor", {a0}); }
    Q_INVOKABLE QVariant summary() { return note("summary"); }
    Q_INVOKABLE QVariant netPeers() { return note("netPeers"); }
    Q_INVOKABLE QVariant syncAgg() { return note("syncAgg"); }
    Q_INVOKABLE QVariant nodeOutWarnings(const QVariant &a0, const QVariant &a1) { return note("nodeOutWarnings", {a0, a1}); }
    Q_INVOKABLE QVariant refreshLiveDevices() { return note("refreshLiveDevices"); }
    Q_INVOKABLE QVariant showLiveSrcs() { return note("showLiveSrcs"); }
    Q_INVOKABLE QVariant srcEffIdOf(const QVariant &a0) { return note("srcEffIdOf", {a0}); }
    Q_INVOKABLE QVariant toggleShowLock() { return note("toggleShowLock"); }
    Q_INVOKABLE QVariant tcMode() { return note("tcMode"); }
    Q_INVOKABLE QVariant tcSetMode(const QVariant &a) { return note("tcSetMode", {a}); }
    Q_INVOKABLE QVariant applyMtcOut() { return note("applyMtcOut"); }

    // The show document's quiet section: runs fn with the journal marking its span.
    Q_INVOKABLE QVariant docQuietly(const QJSValue &fn)
    {
        note("docQuietly");
        QJSValue f = fn;
        const QJSValue r = f.call();
        if (m_journal)
            m_journal->append(m_name + QStringLiteral(".docQuietly end"));
        return r.toVariant();
    }

private:
    QVariant note(const char *fn, const QVariantList &args = {})
    {
        QStringList shown;
        for (const QVariant &a : args)
            shown << a.toString();
        if (m_journal)
            m_journal->append(m_name + QLatin1Char('.') + QLatin1String(fn) + QLatin1Char('(') +
                              shown.join(QLatin1Char(',')) + QLatin1Char(')'));
        if (answer)
            return answer(QLatin1String(fn), args);
        return answers.value(QLatin1String(fn));
    }

    QString m_name;
    QStringList *m_journal;
};

// A list model as scripts see one: count and get(i).
class Rows : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)
public:
    QVariantList rows;
    int count() const { return int(rows.size()); }
    void append(const QVariantMap &row) { rows.append(row); }
    Q_INVOKABLE QVariant get(int i) const { return rows.value(i); }
};

// A show-log entry as the journal writes it.
inline QString showLog(const QString &what, const QString &detail = QString())
{
    return QStringLiteral("win.logShowEvent(") + what + QLatin1Char(',') + detail + QLatin1Char(')');
}

} // namespace showctlfakes
