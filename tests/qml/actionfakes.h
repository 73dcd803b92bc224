#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Stand-ins for the neighbours the crew action screen reads: the on-air decks, the cue list's
// note feed, the timeline's marker palette, the formatter, the timecode logic, the output logic
// and the output presenter.
namespace actionfakes
{

class FakeOnAir : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int progLayerCue MEMBER progLayerCue NOTIFY changed)
    Q_PROPERTY(int live MEMBER live NOTIFY changed)
    Q_PROPERTY(double deck0Ph MEMBER deck0Ph NOTIFY changed)
    Q_PROPERTY(double deck1Ph MEMBER deck1Ph NOTIFY changed)
    Q_PROPERTY(double deck0Len MEMBER deck0Len NOTIFY changed)
    Q_PROPERTY(double deck1Len MEMBER deck1Len NOTIFY changed)
    Q_PROPERTY(bool deck0Play MEMBER deck0Play NOTIFY changed)
    Q_PROPERTY(bool deck1Play MEMBER deck1Play NOTIFY changed)
public:
    int progLayerCue = -1;
    int live = 0;
    double deck0Ph = 0;
    double deck1Ph = 0;
    double deck0Len = 30;
    double deck1Len = 30;
    bool deck0Play = false;
    bool deck1Play = false;
    QVariantMap nextOn; // cue index (as text) -> next enabled cue of its tab

    // Puts cue pc on deck 0 at ph of ln.
    void air(int pc, double ph, double ln, bool playing)
    {
        progLayerCue = pc;
        live = 0;
        deck0Ph = ph;
        deck0Len = ln;
        deck0Play = playing;
        emit changed();
    }

    Q_INVOKABLE int cueNextOn(int i) const { return nextOn.value(QString::number(i), -1).toInt(); }

signals:
    void changed();
};

class FakeCueList : public QObject
{
    Q_OBJECT
public:
    QVariantList feed;
    QList<int> pastAsked;
    int calls = 0;

    Q_INVOKABLE QVariantList noteFeed(int maxN, int pastN)
    {
        ++calls;
        pastAsked.append(pastN);
        return feed.mid(0, maxN);
    }
};

class FakeTimeline : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList mkColors MEMBER mkColors CONSTANT)
public:
    QVariantList mkColors{"#3fb950", "#e05252", "#a371f7", "#e3902f",
                          "#e6d24a", "#e8eef7", "#3d8bfd", "#39c5cf"};
};

class FakeCue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *onair MEMBER onair NOTIFY onairChanged)
    Q_PROPERTY(QObject *cuelist MEMBER cuelist CONSTANT)
    Q_PROPERTY(QObject *tline MEMBER tline CONSTANT)
    Q_PROPERTY(bool airMuted MEMBER airMuted)
public:
    QObject *onair = nullptr;
    QObject *cuelist = nullptr;
    QObject *tline = nullptr;
    bool airMuted = false;
signals:
    void onairChanged();
};

class FakeFmt : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE QString cueLabel(int i) const
    {
        return QString::number(i + 1).rightJustified(2, QLatin1Char('0'));
    }
};

class FakeTcs : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double showClock MEMBER showClock)
    Q_PROPERTY(bool chase MEMBER chase)
    Q_PROPERTY(bool tcChase MEMBER tcChase)
public:
    double showClock = 0;
    bool chase = false;
    bool tcChase = false;
    int mode = 0;
    Q_INVOKABLE int tcMode() const { return mode; }
    Q_INVOKABLE QString tcModeName(int m) const
    {
        static const QStringList names{"OFF", "SHOW", "LTC", "MTC", "LOCAL"};
        return m >= 0 && m < names.size() ? names.at(m) : QStringLiteral("OFF");
    }
};

class FakeOutputs : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int outRev MEMBER outRev NOTIFY outRevChanged)
public:
    int outRev = 0;
    Q_INVOKABLE int outEffMon(const QVariantMap &d) const { return d.value("mon").toInt() + 10; }
signals:
    void outRevChanged();
};

class FakeWin : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString projectName MEMBER projectName)
    Q_PROPERTY(QString clockText MEMBER clockText)
    Q_PROPERTY(double nowMs MEMBER nowMs)
    Q_PROPERTY(int actionScope MEMBER actionScope)
    Q_PROPERTY(double actionPreroll MEMBER actionPreroll)
    Q_PROPERTY(bool actionKeepPast MEMBER actionKeepPast)
    Q_PROPERTY(int currentTab MEMBER currentTab)
    Q_PROPERTY(QObject *fmt MEMBER fmt CONSTANT)
    Q_PROPERTY(QObject *tcs MEMBER tcs CONSTANT)
    Q_PROPERTY(QObject *outputs MEMBER outputs CONSTANT)
public:
    QString projectName = QStringLiteral("Gala");
    QString clockText = QStringLiteral("20:15:00");
    double nowMs = 0;
    int actionScope = 1;
    double actionPreroll = 30;
    bool actionKeepPast = false;
    int currentTab = 0;
    QObject *fmt = nullptr;
    QObject *tcs = nullptr;
    QObject *outputs = nullptr;
};

class FakePresenter : public QObject
{
    Q_OBJECT
public:
    QList<QPair<int, QVariantMap>> sent;
    Q_INVOKABLE void setOutputConfig(int idx, const QVariantMap &cfg) { sent.append({idx, cfg}); }
};

} // namespace actionfakes
