#pragma once

#include "core/qmltypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class StepClock;
class StepTimer;

// Turns control inputs into show actions (win.midi): MIDI notes, control and program changes,
// DMX channels (type 3) and the phone's controls all arrive at handleMidiEvent and fire what the
// binding map (win.midiMap) binds to their key, with learning, button modes and the repeat
// engine. Neighbours are reached by name, so a missing one leaves its action out. GUI thread.
class MidiLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged)
    Q_PROPERTY(QString midiLearnAct MEMBER m_learnAct NOTIFY midiLearnActChanged)
    Q_PROPERTY(QVariant midiLearnArg MEMBER m_learnArg NOTIFY midiLearnActChanged)
    Q_PROPERTY(QString midiSelAct MEMBER m_selAct NOTIFY midiSelChanged)
    Q_PROPERTY(QVariant midiSelArg MEMBER m_selArg NOTIFY midiSelChanged)
    Q_PROPERTY(QString midiLastEvt MEMBER m_lastEvt NOTIFY midiLastEvtChanged)
    Q_PROPERTY(int midiRev MEMBER m_rev NOTIFY midiRevChanged)
    Q_PROPERTY(int midiRepCount READ midiRepCount NOTIFY midiRepCountChanged)
    Q_PROPERTY(double midiRepNow MEMBER m_repNow NOTIFY midiRepCountChanged)
    Q_PROPERTY(int midiFireCount MEMBER m_fireCount NOTIFY midiFireCountChanged)

public:
    explicit MidiLogic(QObject *parent = nullptr);
    ~MidiLogic() override;

    int midiRepCount() const { return int(m_reps.size()); }
    // Repeats then run on the clock instead of the event loop.
    void useClock(StepClock *clock);

    static const QStringList &toggleActs();
    static const QStringList &faderActs();
    static const QStringList &liveActs();

    Q_INVOKABLE void handleMidiEvent(const QString &dev, int type, int ch, int num, int val);
    Q_INVOKABLE QString midiKey(const QString &dev, int type, int ch, int num) const;
    Q_INVOKABLE QString midiKeyLabel(const QString &key) const;
    Q_INVOKABLE bool midiArgEq(const QVariant &a, const QVariant &b) const;
    Q_INVOKABLE QString midiBindingFor(const QString &act, const QVariant &arg) const;
    Q_INVOKABLE QVariantList midiBindingsOf(const QString &act, const QVariant &arg,
                                            const QVariant &rev = QVariant()) const;
    Q_INVOKABLE QVariantList midiBindingList(const QVariant &rev = QVariant()) const;
    Q_INVOKABLE QVariantList midiBindingListAt(const QVariant &rev = QVariant()) const
    {
        return midiBindingList(rev);
    }
    Q_INVOKABLE QVariantList midiSelBindings() const;
    Q_INVOKABLE QString midiActLabel(const QString &act, const QVariant &arg) const;
    Q_INVOKABLE bool midiIsButtonAct(const QString &act) const;
    Q_INVOKABLE QStringList midiModesFor(const QString &act) const;
    Q_INVOKABLE bool midiActOn(const QString &act, const QVariant &arg) const;
    Q_INVOKABLE void midiActSet(const QString &act, const QVariant &arg, bool on);
    Q_INVOKABLE void midiLearnArm(const QString &act, const QVariant &arg = QVariant());
    Q_INVOKABLE void midiSpotTapped(const QString &act, const QVariant &arg = QVariant());
    Q_INVOKABLE void midiSetMode(const QString &key, const QString &mode);
    Q_INVOKABLE void midiSetModeParam(const QString &key, const QString &field, const QVariant &v);
    Q_INVOKABLE void midiClearKey(const QString &key);
    Q_INVOKABLE QVariantMap midiMigrateModes(const QVariant &map) const;
    Q_INVOKABLE void midiMigrateCueArgs();
    Q_INVOKABLE void midiRepeatStopAll();
    Q_INVOKABLE void runMidiAction(const QString &act, const QVariant &arg, int type, int val,
                                   const QString &key);
    Q_INVOKABLE void midiFire(const QString &act, const QVariant &arg);

signals:
    void ownersChanged();
    void midiLearnActChanged();
    void midiSelChanged();
    void midiLastEvtChanged();
    void midiRevChanged();
    void midiRepCountChanged();
    void midiFireCountChanged();

private:
    struct Hold {
        QString act;
        QVariant arg;
        QString mode;
        bool on = false;
        bool releaseArmed = false;
        int layer = -1;
        QVariant opacity;
        QVariantList visible;
        bool hasVisible = false;
    };
    struct Repeat {
        QString act;
        QVariant arg;
        double ms = 500;
        int left = -1;
        double next = 0;
        bool hasRestore = false;
        bool restore = false;
    };
    struct Pending {
        QString key;
        QString act;
        QVariant arg;
        int type = 0;
        int val = 0;
    };

    QObject *winPart(const char *name) const;
    QObject *cuePart(const char *name) const;
    QVariantMap map() const;
    void storeMap(const QVariantMap &m);
    double nowMs() const;
    QString recMode(const QVariantMap &rec, const QString &act) const;
    void runCore(const QString &act, const QVariant &arg, int type, int val, const QString &key);
    void fireCore(const QString &act, const QVariant &arg);
    void applyFader(const QString &act, const QVariant &arg, int type, int val, const QString &key);
    void holdBegin(const QString &key, const QString &act, const QVariant &arg, const QString &mode,
                   const QVariantMap &rec);
    void holdRestore(const QString &key);
    void repeatStart(const QString &key, const Repeat &r);
    void repeatStop(const QString &key);
    void repeatTick();
    void flush();
    void goIndex(int idx);
    int selectedLayer() const;
    QVariantMap layerRow(int li) const;
    void setLayerField(int li, const QString &field, const QVariant &v);
    void setScreenField(int si, const QString &field, double v);

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QString m_learnAct;
    QVariant m_learnArg = 0;
    QString m_selAct;
    QVariant m_selArg = 0;
    QString m_lastEvt = QStringLiteral("—");
    QHash<QString, double> m_lastVal;
    int m_rev = 0;
    QHash<QString, Hold> m_holds;
    QHash<QString, Repeat> m_reps;
    double m_repNow = 0;
    int m_fireCount = 0;
    QList<Pending> m_pending;
    bool m_pendQueued = false;
    StepTimer *m_repTimer;
    QPointer<StepClock> m_clock;
};
