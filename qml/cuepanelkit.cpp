#include "qml/cuepanelkit.h"

#include "qml/cuepanelrules.h"

#include <QQuickItem>

ZM_QML_TYPE(CuePanelKit);

namespace
{

double num(const QObject *o, const char *name)
{
    return o->property(name).toDouble();
}

CuePanelRules::ScrollBounds boundsOf(const QQuickItem *list)
{
    return CuePanelRules::scrollBounds(num(list, "originY"), num(list, "contentHeight"),
                                       num(list, "topMargin"), num(list, "bottomMargin"),
                                       list->height());
}

QQuickItem *delegateAt(QQuickItem *list, int i)
{
    QQuickItem *item = nullptr;
    if (!list || i < 0)
        return nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
    return item;
}

} // namespace

CuePanelKit::CuePanelKit(QObject *parent) : QObject(parent) {}

bool CuePanelKit::cueShown(const QString &rowTab, const QString &viewTid, const QString &search,
                           const QString &name, const QString &numPad) const
{
    return CuePanelRules::cueShown(rowTab, viewTid, search, name, numPad);
}

int CuePanelKit::dropSlot(int grabbed, int target) const
{
    return CuePanelRules::dropSlot(grabbed, target);
}

bool CuePanelKit::rowVisible(QQuickItem *list, int i) const
{
    const QQuickItem *row = delegateAt(list, i);
    return row && CuePanelRules::rowWhollyVisible(row->y(), row->height(), num(list, "contentY"),
                                                  list->height());
}

QVariantMap CuePanelKit::revealPlan(QQuickItem *list, int i) const
{
    const QQuickItem *live = delegateAt(list, i);
    if (!live)
        return {};
    const QQuickItem *next = delegateAt(list, i + 1);
    const CuePanelRules::Reveal r = CuePanelRules::revealLive(
        live->y(), live->height(), next != nullptr, next ? next->y() : 0, next ? next->height() : 0,
        num(list, "contentY"), list->height(), boundsOf(list));
    return {{QStringLiteral("contentY"), r.contentY}, {QStringLiteral("jumped"), r.jumped}};
}

int CuePanelKit::tabAtX(const QVariantList &widths, double x) const
{
    QList<double> w;
    w.reserve(widths.size());
    for (const QVariant &v : widths)
        w.append(v.isValid() && !v.isNull() ? v.toDouble() : -1.0);
    return CuePanelRules::tabAtX(w, x);
}

double CuePanelKit::tabWheelX(double contentX, double contentW, double stripW, double angleDx,
                              double angleDy) const
{
    return CuePanelRules::tabWheelX(contentX, contentW, stripW, angleDx, angleDy);
}

bool CuePanelKit::tabScrollShown(bool stripVisible, double stripW, double contentW) const
{
    return CuePanelRules::tabScrollShown(stripVisible, stripW, contentW);
}

QVariantMap CuePanelKit::leadingNumber(const QString &text) const
{
    bool ok = false;
    const double v = CuePanelRules::leadingNumber(text, &ok);
    return {{QStringLiteral("ok"), ok}, {QStringLiteral("value"), v}};
}

double CuePanelKit::transDurTyped(const QString &text, double old) const
{
    return CuePanelRules::transDurTyped(text, old);
}

QVariantMap CuePanelKit::transDurDragged(double pressValue, double dx, bool begun) const
{
    bool moved = false;
    const double v = CuePanelRules::transDurDragged(pressValue, dx, begun, &moved);
    return {{QStringLiteral("value"), v}, {QStringLiteral("moved"), moved}};
}

int CuePanelKit::noteColW(double rowW) const
{
    return CuePanelRules::noteColW(rowW);
}

int CuePanelKit::thumbBoxH(double scale, double compW, double compH) const
{
    return CuePanelRules::thumbBoxH(scale, compW, compH);
}
