#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <QQuickItem>

// The cue list panels' rules as the documents call them: which rows show, where a drag drops,
// how the list follows the cue on air, how the tab bar lays out and scrolls, and how typed and
// dragged numbers read. Holds no state.
class CuePanelKit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit CuePanelKit(QObject *parent = nullptr);

    Q_INVOKABLE bool cueShown(const QString &rowTab, const QString &viewTid, const QString &search,
                              const QString &name, const QString &numPad) const;
    Q_INVOKABLE int dropSlot(int grabbed, int target) const;

    // Whether row `i` of the list view `list` has a delegate with a height that lies wholly in
    // the visible area.
    Q_INVOKABLE bool rowVisible(QQuickItem *list, int i) const;
    // Where the list view must scroll to bring row `i` (and, when it fits, the row after it) into
    // view: {contentY, jumped}, or an empty map when row `i` has no delegate.
    Q_INVOKABLE QVariantMap revealPlan(QQuickItem *list, int i) const;

    Q_INVOKABLE int tabAtX(const QVariantList &widths, double x) const;
    Q_INVOKABLE double tabWheelX(double contentX, double contentW, double stripW, double angleDx,
                                 double angleDy) const;
    Q_INVOKABLE bool tabScrollShown(bool stripVisible, double stripW, double contentW) const;

    // {ok, value}: the leading number of a typed text, the first comma a decimal point.
    Q_INVOKABLE QVariantMap leadingNumber(const QString &text) const;
    Q_INVOKABLE double transDurTyped(const QString &text, double old) const;
    // {value, moved}: see CuePanelRules::transDurDragged.
    Q_INVOKABLE QVariantMap transDurDragged(double pressValue, double dx, bool begun) const;

    Q_INVOKABLE int noteColW(double rowW) const;
    Q_INVOKABLE int thumbBoxH(double scale, double compW, double compH) const;
};
