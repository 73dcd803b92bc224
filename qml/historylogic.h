#pragma once

#include "core/qmltypes.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// Undo and redo of show editing: the edited cue's layers, the cue list with its tabs and
// on-air pointers, and the media bin. Each step is a whole snapshot of one of the three as JSON
// text, taken by the editing logic just before it changes that state; this object stores,
// merges, caps and restores them. Memory only, GUI thread only.
class HistoryLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win READ win WRITE setWin NOTIFY winChanged REQUIRED)
    Q_PROPERTY(QObject *cue READ cue WRITE setCue NOTIFY cueChanged REQUIRED)
    Q_PROPERTY(QObject *layersModel READ layersModel WRITE setLayersModel NOTIFY layersModelChanged
                   REQUIRED)
    Q_PROPERTY(
        QObject *layerCues READ layerCues WRITE setLayerCues NOTIFY layerCuesChanged REQUIRED)
    Q_PROPERTY(QStringList undoStack READ undoStack WRITE setUndoStack NOTIFY undoStackChanged)
    Q_PROPERTY(QStringList redoStack READ redoStack WRITE setRedoStack NOTIFY redoStackChanged)
    Q_PROPERTY(QString histKey READ histKey WRITE setHistKey NOTIFY histKeyChanged)
    Q_PROPERTY(double histTime READ histTime WRITE setHistTime NOTIFY histTimeChanged)
    Q_PROPERTY(bool histSuspend READ histSuspend WRITE setHistSuspend NOTIFY histSuspendChanged)
    Q_PROPERTY(bool canUndoNow READ canUndoNow NOTIFY canUndoNowChanged)
    Q_PROPERTY(bool canRedoNow READ canRedoNow NOTIFY canRedoNowChanged)

public:
    static constexpr int maxDepth = 60;
    // Pushes with one key closer together than this are one step.
    static constexpr double mergeWindowMs = 700;

    explicit HistoryLogic(QObject *parent = nullptr);

    QObject *win() const { return m_win; }
    void setWin(QObject *win);
    QObject *cue() const { return m_cue; }
    void setCue(QObject *cue);
    QObject *layersModel() const { return m_layersModel; }
    void setLayersModel(QObject *model);
    QObject *layerCues() const { return m_layerCues; }
    void setLayerCues(QObject *model);

    QStringList undoStack() const { return m_undo; }
    void setUndoStack(const QStringList &stack);
    QStringList redoStack() const { return m_redo; }
    void setRedoStack(const QStringList &stack);
    QString histKey() const { return m_histKey; }
    void setHistKey(const QString &key);
    double histTime() const { return m_histTime; }
    void setHistTime(double ms);
    bool histSuspend() const { return m_histSuspend; }
    void setHistSuspend(bool on);
    bool canUndoNow() const { return m_canUndoNow; }
    bool canRedoNow() const { return m_canRedoNow; }

    Q_INVOKABLE void pushHistory(const QVariant &key = QVariant());
    Q_INVOKABLE void pushCueHistory(const QVariant &key = QVariant());
    Q_INVOKABLE void pushMediaHistory();
    Q_INVOKABLE void doUndo();
    Q_INVOKABLE void doRedo();
    Q_INVOKABLE bool canUndo() const { return !m_undo.isEmpty(); }
    Q_INVOKABLE bool canRedo() const { return !m_redo.isEmpty(); }
    Q_INVOKABLE void histSync();
    Q_INVOKABLE QString cueStateJson() const;
    Q_INVOKABLE void restoreCueState(const QVariant &o);

    // Milliseconds since the epoch; tests hand in a clock of their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

signals:
    void winChanged();
    void cueChanged();
    void layersModelChanged();
    void layerCuesChanged();
    void undoStackChanged();
    void redoStackChanged();
    void histKeyChanged();
    void histTimeChanged();
    void histSuspendChanged();
    void canUndoNowChanged();
    void canRedoNowChanged();

private:
    enum class Kind { Layers, CueState, Bin, Other };
    enum class Direction { Undo, Redo };

    void pushKeyed(const QVariant &key, Kind kind);
    void append(const QString &snapshot);
    void step(Direction direction);
    static Kind kindOf(const QJsonValue &entry);
    // The current state of that kind as snapshot text; empty when its owner is missing.
    QString snapshotOf(Kind kind) const;
    bool restore(Kind kind, const QJsonValue &entry);
    QString layerSnapshot() const;
    QString binSnapshot() const;

    QObject *cuelist() const;
    QObject *onair() const;
    QObject *tline() const;
    QObject *project() const;

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_layersModel;
    QPointer<QObject> m_layerCues;
    QStringList m_undo;
    QStringList m_redo;
    QString m_histKey;
    double m_histTime = 0;
    bool m_histSuspend = false;
    bool m_canUndoNow = false;
    bool m_canRedoNow = false;
    std::function<qint64()> m_clock;
};
