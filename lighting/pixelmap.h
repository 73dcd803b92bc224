#pragma once

#include "core/qmltypes.h"
#include "lighting/pixelpatch.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

inline constexpr int kUndoDepth = 100;

// The show's pixel-map patch and the only place it is edited. Every accepted change is one undo
// step, bumps rev and emits changed once; a refused one leaves patch, history and rev alone and
// answers one sentence. GUI thread.
class Pixelmap : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int rev READ rev NOTIFY changed)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
    Q_PROPERTY(int undoDepth READ undoDepth CONSTANT)
    Q_PROPERTY(int maxUniverses READ maxUniverses NOTIFY changed)
    Q_PROPERTY(int ceilingMax READ ceilingMax CONSTANT)
    Q_PROPERTY(int sampleScale READ sampleScale WRITE setSampleScale NOTIFY changed)
    Q_PROPERTY(int sampleScaleMax READ sampleScaleMax CONSTANT)
public:
    explicit Pixelmap(QObject *parent = nullptr);
    ~Pixelmap() override;

    int rev() const { return m_rev; }
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    int undoDepth() const { return kUndoDepth; }
    int maxUniverses() const { return m_patch.maxUniverses; }
    int ceilingMax() const { return kCeilingMax; }
    int sampleScale() const { return m_patch.sampleScale; }
    int sampleScaleMax() const { return kSampleScaleMax; }
    void setSampleScale(int v);

    Q_INVOKABLE QString setCeiling(int n);
    Q_INVOKABLE QVariantList profiles() const;
    Q_INVOKABLE QVariantList fixtures() const;
    Q_INVOKABLE QVariantList nodes() const;
    Q_INVOKABLE QString addNode(const QString &name, const QString &addr, int uniFirst, int uniCount);
    Q_INVOKABLE QString updateNode(int index, const QVariantMap &fields);
    Q_INVOKABLE QString removeNode(int index);
    Q_INVOKABLE QVariantList universesInUse() const;
    Q_INVOKABLE QVariantMap mvrInspect(const QString &path) const;
    Q_INVOKABLE QString mvrImport(const QString &path, const QVariantMap &opts);
    Q_INVOKABLE QVariantMap lastImport() const { return m_lastImport; }
    Q_INVOKABLE QVariantMap profileOf(const QString &id) const;
    Q_INVOKABLE QString addProfile(const QVariantMap &m);
    Q_INVOKABLE QString updateProfile(const QString &id, const QVariantMap &m);
    Q_INVOKABLE QString removeProfile(const QString &id);
    Q_INVOKABLE QString addFixture(const QVariantMap &m);
    Q_INVOKABLE QString updateFixture(int fixtureId, const QVariantMap &m);
    Q_INVOKABLE QString removeFixture(int fixtureId);
    Q_INVOKABLE QString clearFixtures();
    Q_INVOKABLE QString generate(const QVariantMap &spec);
    Q_INVOKABLE QVariantMap summaryFor(int outIndex) const;
    Q_INVOKABLE QVariantMap summary() const { return summaryFor(-1); }
    Q_INVOKABLE int nextFixtureId() const;
    Q_INVOKABLE QString patchJson() const;
    Q_INVOKABLE QString setPatchJson(const QString &json);
    Q_INVOKABLE void loadStarterProfiles();
    Q_INVOKABLE QString undo();
    Q_INVOKABLE QString redo();

    // For the importers and the tests that work on typed values.
    const PixelPatch &patch() const { return m_patch; }
    // Makes an already checked patch the current one and records it as one undo step.
    void acceptPatch(const PixelPatch &checked);
    void setLastImport(const QVariantMap &report) { m_lastImport = report; }
    int undoSteps() const { return int(m_undo.size()); }

signals:
    void changed();

private:
    void commit();

    PixelPatch m_patch;
    PixelPatch m_committed;
    QList<PixelPatch> m_undo;   // oldest first
    QList<PixelPatch> m_redo;
    int m_rev = 0;
    QVariantMap m_lastImport;
};
