#pragma once

#include "core/qmltypes.h"

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The rules by which the cue editor reads and writes its layers (`cue.tline`): the layer row and
// the clip records, the current clip, the saved form, keyframe values, the layer selection and
// the markers of stored cues. The layers live in the editor's row model; the views only read
// and dispatch. GUI thread only.
class TimelineLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY handedChanged)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY handedChanged)
    Q_PROPERTY(QObject *layersModel MEMBER m_layersModel NOTIFY handedChanged)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY handedChanged)
    Q_PROPERTY(QObject *renamePrompt MEMBER m_renamePrompt NOTIFY handedChanged)

    Q_PROPERTY(int layRev READ layRev WRITE setLayRev NOTIFY layRevChanged)
    Q_PROPERTY(int mkRev MEMBER m_mkRev NOTIFY mkRevChanged)
    Q_PROPERTY(int clipSelRev MEMBER m_clipSelRev NOTIFY clipSelRevChanged)
    Q_PROPERTY(QVariantList tlMarkers MEMBER m_tlMarkers NOTIFY tlMarkersChanged)
    Q_PROPERTY(int selectedLayer MEMBER m_selectedLayer NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList layerMultiSel MEMBER m_layerMultiSel NOTIFY selectionChanged)
    Q_PROPERTY(int layerAnchor MEMBER m_layerAnchor NOTIFY selectionChanged)
    Q_PROPERTY(QStringList clipFields READ clipFields CONSTANT)
    Q_PROPERTY(QStringList clipVisFields READ clipVisFields CONSTANT)
    Q_PROPERTY(QStringList layColors READ layColors CONSTANT)
    Q_PROPERTY(QStringList mkColors READ mkColors CONSTANT)
    Q_PROPERTY(QStringList mkColorNames READ mkColorNames CONSTANT)

public:
    explicit TimelineLogic(QObject *parent = nullptr);

    int layRev() const { return m_layRev; }
    void setLayRev(int rev);
    QStringList clipFields() const;
    QStringList clipVisFields() const;
    QStringList layColors() const;
    QStringList mkColors() const;
    QStringList mkColorNames() const;

    // Layer and clip records.
    Q_INVOKABLE QVariantList clipsOf(const QVariant &layer);
    Q_INVOKABLE int clipIdxFor(int i);
    Q_INVOKABLE QVariant visGet(int i, const QString &field);
    Q_INVOKABLE void visSet(int i, const QVariant &patch, bool single = false,
                            const QJSValue &patchFn = QJSValue());
    Q_INVOKABLE QVariantMap clipNew(const QVariant &overrides = QVariant()) const;
    Q_INVOKABLE void clipsWrite(int i, const QVariant &clips);
    Q_INVOKABLE int clipAt(const QVariant &clips, double ph) const;
    Q_INVOKABLE QVariantMap layerNew(const QVariant &overrides = QVariant()) const;
    Q_INVOKABLE QVariant layerToSaved(const QVariant &layer);
    Q_INVOKABLE QVariant evalKeys(const QVariant &keys, const QString &comp, double t) const;

    // Layer selection and names.
    Q_INVOKABLE void selectLayer(int i);
    Q_INVOKABLE void renumberLayers();
    Q_INVOKABLE bool layerLidTaken(const QString &id, int except) const;
    Q_INVOKABLE void assignToLayer(int i, const QString &path, const QString &name);
    Q_INVOKABLE int dropMediaMany(double px, double py, double colY, const QVariant &paths,
                                  const QVariant &names, const QString &mode);

    // Markers of stored cues.
    Q_INVOKABLE QVariantList mkOfCue(int ci) const;
    Q_INVOKABLE int mkAirCue() const;
    Q_INVOKABLE int mkAddInCue(int ci, const QVariant &fields);
    Q_INVOKABLE void mkSetTimeInCue(int ci, int mi, double t);

    // The pure reading rules, for the engine side and tests.
    static QVariantList clipsOfRow(const QVariantMap &row);
    static int clipIndexAt(const QVariantList &clips, double ph);
    static QVariant keyValueAt(const QVariantList &keys, const QString &comp, double t);
    static QVariantList sortedMarkers(QVariantList markers);

signals:
    void handedChanged();
    void layRevChanged();
    void mkRevChanged();
    void clipSelRevChanged();
    void tlMarkersChanged();
    void selectionChanged();

private:
    int layerCount() const;
    QVariantMap layerRow(int i) const;
    void setRowField(int i, const QString &key, const QVariant &value);
    QObject *child(const char *name) const;
    bool layerLocked(int i) const;
    void pushHistory(const char *fn);
    void storeCueMarkers(int ci, const QVariantList &markers);
    void bumpLayRev();
    double viewPh() const;

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_layersModel;
    QPointer<QObject> m_layerCues;
    QPointer<QObject> m_renamePrompt;

    int m_layRev = 0;
    int m_mkRev = 0;
    int m_clipSelRev = 0;
    QVariantList m_tlMarkers;
    int m_selectedLayer = -1;
    QVariantList m_layerMultiSel;
    int m_layerAnchor = -1;

    // Parsed clip lists by their exact text, valid for one layer revision.
    int m_cacheRev = -1;
    QHash<QString, QVariantList> m_clipCache;
};
