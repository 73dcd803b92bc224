#pragma once

#include "core/qmltypes.h"
#include "qml/outputrecords.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The output map's records and state as the show file and the pre-show check use them: the
// display and slice lists' schemas, saved forms and constructors, slice ids, screen groups,
// the current map file, and which displays this machine drives and how. Opening and closing
// real outputs goes through the presenter by name and is harmless without one. GUI thread only.
class OutputsLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win READ win WRITE setWin NOTIFY winChanged REQUIRED)
    Q_PROPERTY(QObject *cue READ cue WRITE setCue NOTIFY cueChanged REQUIRED)
    Q_PROPERTY(QObject *outDisplays READ outDisplays WRITE setOutDisplays NOTIFY
                   outDisplaysChanged REQUIRED)
    Q_PROPERTY(
        QObject *outSlices READ outSlices WRITE setOutSlices NOTIFY outSlicesChanged REQUIRED)
    Q_PROPERTY(QVariantMap dispSchema READ dispSchema CONSTANT)
    Q_PROPERTY(QVariantMap dispTransient READ dispTransient CONSTANT)
    Q_PROPERTY(QVariantMap sliceSchema READ sliceSchema CONSTANT)
    Q_PROPERTY(QVariantMap sliceTransient READ sliceTransient CONSTANT)
    Q_PROPERTY(QStringList routeTxFields READ routeTxFields CONSTANT)
    Q_PROPERTY(QVariantList screenGroups MEMBER m_screenGroups NOTIFY screenGroupsChanged)
    Q_PROPERTY(int groupRev MEMBER m_groupRev NOTIFY groupRevChanged)
    Q_PROPERTY(int outRev MEMBER m_outRev NOTIFY outRevChanged)
    Q_PROPERTY(int dispSel MEMBER m_dispSel NOTIFY dispSelChanged)
    Q_PROPERTY(int outSel MEMBER m_outSel NOTIFY outSelChanged)
    Q_PROPERTY(QString outMapPath MEMBER m_outMapPath NOTIFY outMapPathChanged)
    Q_PROPERTY(QString outMapName MEMBER m_outMapName NOTIFY outMapNameChanged)
    Q_PROPERTY(QVariantList mapUndoStack MEMBER m_mapUndoStack NOTIFY mapUndoStackChanged)
    Q_PROPERTY(QVariantList mapRedoStack MEMBER m_mapRedoStack NOTIFY mapRedoStackChanged)
    Q_PROPERTY(double mapTouchAt MEMBER m_mapTouchAt NOTIFY mapTouchAtChanged)
    Q_PROPERTY(double addT0 MEMBER m_addT0 NOTIFY addT0Changed)
    Q_PROPERTY(bool nativeCfgDirty MEMBER m_nativeCfgDirty NOTIFY nativeCfgDirtyChanged)
    Q_PROPERTY(int outOnUiMon MEMBER m_outOnUiMon NOTIFY outOnUiMonChanged)
    Q_PROPERTY(QVariantMap outBindMap MEMBER m_outBindMap NOTIFY outBindMapChanged)
    Q_PROPERTY(QVariantMap outVirtNow MEMBER m_outVirtNow NOTIFY outVirtNowChanged)
    Q_PROPERTY(QVariantList sdiOutDevs MEMBER m_sdiOutDevs NOTIFY sdiOutDevsChanged)
    Q_PROPERTY(int outOtherCardRev MEMBER m_outOtherCardRev NOTIFY outOtherCardRevChanged)

public:
    // One screen as the output logic sees it: its system name and physical pixel size.
    struct Screen {
        QString name;
        int w = 0;
        int h = 0;
    };

    explicit OutputsLogic(QObject *parent = nullptr);

    QObject *win() const { return m_win; }
    void setWin(QObject *win);
    QObject *cue() const { return m_cue; }
    void setCue(QObject *cue);
    QObject *outDisplays() const { return m_outDisplays; }
    void setOutDisplays(QObject *model);
    QObject *outSlices() const { return m_outSlices; }
    void setOutSlices(QObject *model);

    QVariantMap dispSchema() const;
    QVariantMap dispTransient() const;
    QVariantMap sliceSchema() const;
    QVariantMap sliceTransient() const;
    QStringList routeTxFields() const;

    Q_INVOKABLE QVariant schemaVal(const QVariant &spec, const QVariant &v) const;
    Q_INVOKABLE QVariant dispNew(const QVariant &ov = QVariant()) const;
    Q_INVOKABLE QVariant sliceNew(const QVariant &ov = QVariant()) const;
    Q_INVOKABLE QString newSliceId() const;
    Q_INVOKABLE int sliceIdxById(const QVariant &sid) const;
    Q_INVOKABLE QVariant defaultDispRow() const;
    Q_INVOKABLE QVariant defaultSliceRow() const;

    Q_INVOKABLE QVariant dispToSaved(const QVariant &d) const;
    Q_INVOKABLE QVariant dispFromSaved(const QVariant &pd) const;
    Q_INVOKABLE QVariant sliceToSaved(const QVariant &s) const;
    Q_INVOKABLE QVariant sliceFromSaved(const QVariant &ps) const;
    // With a list: fresh ids for empty and repeated ones, the list returned (a script list is
    // changed in place). Without one: the same repair on the slice list itself.
    Q_INVOKABLE QVariant sliceIdsUnique(const QVariant &rows = QVariant());
    Q_INVOKABLE QVariantList screenGroupsFromSaved(const QVariant &arr) const;
    Q_INVOKABLE QVariantList screenGroupMissing() const;

    // A display is given as its row or as its index in the display list.
    Q_INVOKABLE bool outIsMine(const QVariant &d) const;
    Q_INVOKABLE int outEffMon(const QVariant &d) const;
    Q_INVOKABLE QString outEffDev(const QVariant &d) const;
    Q_INVOKABLE int outEffDevIdx(const QVariant &d) const;
    Q_INVOKABLE QString outBindKey() const;
    Q_INVOKABLE QVariant outBindRow(const QVariant &d) const;
    Q_INVOKABLE bool outHasBindRow(const QVariant &d) const;
    Q_INVOKABLE void bindMigrateKey(const QString &fromKey, const QString &toKey);

    Q_INVOKABLE bool outAutoOpenable(const QVariant &mon, const QVariant &dev,
                                     const QVariant &nscr) const;
    Q_INVOKABLE bool outLoadOpenFor(const QVariant &mon, const QVariant &dev, const QVariant &nscr,
                                    const QVariant &nodeOwner, const QVariant &isMaster) const;
    Q_INVOKABLE QStringList outDupNames() const;
    Q_INVOKABLE QStringList nodeOutWarnings(const QVariant &displays, const QVariant &peers) const;
    Q_INVOKABLE bool hzIsCleanMultiple(const QVariant &hz, const QVariant &fps) const;

    Q_INVOKABLE QString mapToLocal(const QVariant &path) const;
    Q_INVOKABLE QString mapBaseName(const QVariant &path) const;

    Q_INVOKABLE void defaultOutputs();
    Q_INVOKABLE void addDisplay();
    Q_INVOKABLE void addActionDisplay();
    Q_INVOKABLE void addMark(const QString &who) const;
    Q_INVOKABLE int unusedMon() const;
    Q_INVOKABLE int uiMonIndex() const;
    Q_INVOKABLE QVariant selSlice(const QString &field) const;

    Q_INVOKABLE void closeNative(int i);
    Q_INVOKABLE void applyNativeOutputs(const QVariant &po);
    Q_INVOKABLE void readOutputFps(int i);
    Q_INVOKABLE void pushNativeConfig();
    Q_INVOKABLE void reportOutOtherCard(int i, const QVariant &on);
    Q_INVOKABLE bool outOtherCardOf(int i) const;
    Q_INVOKABLE void outEscRescue();
    Q_INVOKABLE void refreshSdiOutDevs();

    // Tests hand in their own clock, random numbers and screens.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    void setRandom(std::function<quint32()> random) { m_random = std::move(random); }
    void setScreens(std::optional<QList<Screen>> screens) { m_screens = std::move(screens); }

signals:
    void winChanged();
    void cueChanged();
    void outDisplaysChanged();
    void outSlicesChanged();
    void screenGroupsChanged();
    void groupRevChanged();
    void outRevChanged();
    void dispSelChanged();
    void outSelChanged();
    void outMapPathChanged();
    void outMapNameChanged();
    void mapUndoStackChanged();
    void mapRedoStackChanged();
    void mapTouchAtChanged();
    void addT0Changed();
    void nativeCfgDirtyChanged();
    void outOnUiMonChanged();
    void outBindMapChanged();
    void outVirtNowChanged();
    void sdiOutDevsChanged();
    void outOtherCardRevChanged();

private:
    QList<Screen> screens() const;
    std::optional<QVariantMap> displayOf(const QVariant &d) const;
    QString machineName() const;
    int netRole() const;
    bool netOn() const;
    OutputRecords::Record newRecord(const OutputRecords::Fields &fields,
                                    const OutputRecords::Record &transient, const QVariant &ov) const;
    QVariant ordered(const QList<QPair<QString, QJsonValue>> &record) const;
    QJsonObject liveOf(const QJsonObject &slice) const;
    void bumpOutRev();
    void setSel(int disp, int slice);
    qint64 now() const;
    void log(const QString &line) const;

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_outDisplays;
    QPointer<QObject> m_outSlices;
    QVariantList m_screenGroups;
    int m_groupRev = 0;
    int m_outRev = 0;
    int m_dispSel = 0;
    int m_outSel = 0;
    QString m_outMapPath;
    QString m_outMapName;
    QVariantList m_mapUndoStack;
    QVariantList m_mapRedoStack;
    double m_mapTouchAt = 0;
    double m_addT0 = 0;
    bool m_nativeCfgDirty = false;
    int m_outOnUiMon = 0;
    QVariantMap m_outBindMap;
    QVariantMap m_outVirtNow;
    QVariantList m_sdiOutDevs;
    int m_outOtherCardRev = 0;
    QList<bool> m_outOtherCard;
    std::function<qint64()> m_clock;
    std::function<quint32()> m_random;
    std::optional<QList<Screen>> m_screens;
};
