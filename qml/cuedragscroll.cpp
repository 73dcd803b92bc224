#include "qml/cuedragscroll.h"

#include "qml/cuepanelrules.h"

#include <QQuickItem>

ZM_QML_TYPE(CueDragScroll);

CueDragScroll::CueDragScroll(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CueDragScroll::step);
}

void CueDragScroll::setList(QQuickItem *list)
{
    if (m_list == list)
        return;
    m_list = list;
    emit listChanged();
}

void CueDragScroll::setRunning(bool on)
{
    if (on == m_timer.isActive())
        return;
    if (on)
        m_timer.start();
    else
        m_timer.stop();
    emit runningChanged();
}

bool CueDragScroll::step()
{
    bool moved = false;
    if (m_list) {
        const double pointerY = m_list->mapFromScene(QPointF(0, m_sceneY)).y();
        const double y = m_list->property("contentY").toDouble();
        const auto bounds = CuePanelRules::scrollBounds(
            m_list->property("originY").toDouble(), m_list->property("contentHeight").toDouble(),
            m_list->property("topMargin").toDouble(), m_list->property("bottomMargin").toDouble(),
            m_list->height());
        const double next = CuePanelRules::dragScrollStep(pointerY, m_list->height(), y, bounds);
        if (next != y) {
            m_list->setProperty("contentY", next);
            moved = true;
        }
    }
    emit stepped();
    return moved;
}
