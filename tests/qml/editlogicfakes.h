#pragma once

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Stand-ins of their own, so another test file of this binary may use the same names.
namespace editfakes {

// Stand-ins for the interface's logic objects that the formatting, history and edit-guard
// objects read and call. Each records what was done to it.

// One application object for the whole test binary; timers need its event dispatcher.
inline void ensureTestApp()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_qml";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

inline QString jsonText(const QVariant &v)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromVariantList(v.toList())).toJson(QJsonDocument::Compact));
}

class FakeCueList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant cueTabs MEMBER cueTabs)
    Q_PROPERTY(int curCue MEMBER curCue)
    Q_PROPERTY(int selCue MEMBER selCue)
    Q_PROPERTY(QVariant cueMultiSel MEMBER cueMultiSel)
    Q_PROPERTY(int cueAnchor MEMBER cueAnchor)
    Q_PROPERTY(QString viewTab MEMBER viewTab)
    Q_PROPERTY(int cueRowRev MEMBER cueRowRev)

public:
    QVariant cueTabs = QVariantList{QVariantMap{{"tid", ""}, {"name", ""}, {"tc", false}}};
    int curCue = -1;
    int selCue = -1;
    QVariant cueMultiSel = QVariantList();
    int cueAnchor = -1;
    QString viewTab;
    int cueRowRev = 0;

    QVariantList layers;
    int applied = 0;
    int ensureTabs = 0;
    int ensureIds = 0;
    // Something that records a step of its own while layers are applied (a careless caller).
    QObject *pushesOnApply = nullptr;

    Q_INVOKABLE QString snapshotLayers() const { return jsonText(layers); }
    Q_INVOKABLE void applyLayersToModel(const QVariant &saved, bool keepSel)
    {
        layers = saved.toList();
        ++applied;
        lastKeepSel = keepSel;
        if (pushesOnApply)
            QMetaObject::invokeMethod(pushesOnApply, "pushHistory", Q_ARG(QVariant, QVariant()));
    }
    Q_INVOKABLE QString cueAddr(int i) const { return QStringLiteral("addr:%1").arg(i); }
    Q_INVOKABLE QVariantMap cueRowToSaved(const QVariantMap &row) const
    {
        QVariantMap saved = row;
        saved.insert(QStringLiteral("saved"), true);
        return saved;
    }
    Q_INVOKABLE QVariantMap cueRowFromSaved(const QVariantMap &saved, int i) const
    {
        QVariantMap row = saved;
        row.remove(QStringLiteral("saved"));
        if (row.value(QStringLiteral("name")).toString().isEmpty())
            row.insert(QStringLiteral("name"), QStringLiteral("CUE %1").arg(i + 1));
        return row;
    }
    Q_INVOKABLE void cueEnsureTabs() { ++ensureTabs; }
    Q_INVOKABLE void cueEnsureIds() { ++ensureIds; }

    bool lastKeepSel = false;
};

class FakeOnAir : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int progLayerCue MEMBER progLayerCue)
    Q_PROPERTY(int deck0NextCue MEMBER deck0NextCue)
    Q_PROPERTY(int deck1NextCue MEMBER deck1NextCue)
    Q_PROPERTY(int airGen MEMBER airGen)
    Q_PROPERTY(int deck0OnEnd MEMBER deck0OnEnd)
    Q_PROPERTY(int deck1OnEnd MEMBER deck1OnEnd)
    Q_PROPERTY(double deck0Len MEMBER deck0Len)
    Q_PROPERTY(double deck1Len MEMBER deck1Len)
    Q_PROPERTY(int progRev MEMBER progRev)

public:
    int progLayerCue = -1;
    int deck0NextCue = -1;
    int deck1NextCue = -1;
    int airGen = 0;
    int deck0OnEnd = 0;
    int deck1OnEnd = 0;
    double deck0Len = 30;
    double deck1Len = 30;
    int progRev = 0;
    int precache = 0;

    Q_INVOKABLE void schedulePrecache() { ++precache; }
};

class FakeTimeline : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant tlMarkers MEMBER tlMarkers)
    Q_PROPERTY(int layRev MEMBER layRev)
    Q_PROPERTY(int mkRev MEMBER mkRev)

public:
    QVariant tlMarkers = QVariantList();
    int layRev = 0;
    int mkRev = 0;
    int clipResets = 0;

    Q_INVOKABLE void clipStructReset() { ++clipResets; }
};

class FakeCueItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *cuelist MEMBER cuelist)
    Q_PROPERTY(QObject *onair MEMBER onair)
    Q_PROPERTY(QObject *tline MEMBER tline)
    Q_PROPERTY(double tlDuration MEMBER tlDuration)
    Q_PROPERTY(bool tlDurationAuto MEMBER tlDurationAuto)
    Q_PROPERTY(double playhead MEMBER playhead)
    Q_PROPERTY(bool editEnabled MEMBER editEnabled)
    Q_PROPERTY(bool airMuted MEMBER airMuted)

public:
    QObject *cuelist = nullptr;
    QObject *onair = nullptr;
    QObject *tline = nullptr;
    double tlDuration = 30;
    bool tlDurationAuto = true;
    double playhead = 0;
    bool editEnabled = true;
    bool airMuted = false;
};

class FakeProject : public QObject
{
    Q_OBJECT

public:
    QVariantList media;
    int restored = 0;

    Q_INVOKABLE QString mediaStateJson() const
    {
        QJsonObject o{{"k", "M"}, {"media", QJsonArray::fromVariantList(media)}, {"coll", "{}"}};
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    Q_INVOKABLE void restoreMediaState(const QVariantMap &o)
    {
        media = o.value(QStringLiteral("media")).toList();
        ++restored;
    }
};

class FakeNet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool netEnabled MEMBER netEnabled)
    Q_PROPERTY(int netRole MEMBER netRole)
    Q_PROPERTY(bool netTookOver MEMBER netTookOver)

public:
    bool netEnabled = false;
    int netRole = 0;
    bool netTookOver = false;
};

class FakeClipboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString editMsg MEMBER editMsg)

public:
    QString editMsg;
};

class FakeWin : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double projectFps MEMBER projectFps)
    Q_PROPERTY(bool showLocked MEMBER showLocked)
    Q_PROPERTY(QObject *net MEMBER net)
    Q_PROPERTY(QObject *fmt MEMBER fmt)
    Q_PROPERTY(QObject *clipboard MEMBER clipboard)
    Q_PROPERTY(QObject *project MEMBER project)

public:
    double projectFps = 25;
    bool showLocked = false;
    QObject *net = nullptr;
    QObject *fmt = nullptr;
    QObject *clipboard = nullptr;
    QObject *project = nullptr;
};

// A list model that is not a RowModel: rows through count and get(i) only.
class FakeRows : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count)

public:
    QVariantList rows;

    int count() const { return int(rows.size()); }
    Q_INVOKABLE QVariant get(int i) const { return rows.value(i); }
};

} // namespace editfakes
