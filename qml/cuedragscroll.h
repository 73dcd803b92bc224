#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QQuickItem>

// The auto-scroll of a cue drag: while it runs, every 16 ms it scrolls the list view toward the
// edge that the pointer (held in window coordinates) is near, and reports each step so the drop
// target follows a pointer that stands still.
class CueDragScroll : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY listChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double sceneY MEMBER m_sceneY NOTIFY sceneYChanged)
    Q_PROPERTY(int intervalMs READ intervalMs CONSTANT)

public:
    explicit CueDragScroll(QObject *parent = nullptr);

    QQuickItem *list() const { return m_list; }
    void setList(QQuickItem *list);
    bool running() const { return m_timer.isActive(); }
    void setRunning(bool on);
    int intervalMs() const { return m_timer.interval(); }

    // One step now, as the timer does it; true when the list moved.
    Q_INVOKABLE bool step();

signals:
    void listChanged();
    void runningChanged();
    void sceneYChanged();
    // After every step, moved or not.
    void stepped();

private:
    QTimer m_timer;
    QPointer<QQuickItem> m_list;
    double m_sceneY = 0;
};
