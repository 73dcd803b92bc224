#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

// The one place that turns times and cue positions into the interface's texts, and typed time
// entries back into seconds, so every clock and time field reads alike. Holds no state: the
// show's frame rate comes from the main window, cue rows from the cue row model.
class FormatLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win READ win WRITE setWin NOTIFY winChanged REQUIRED)
    Q_PROPERTY(QObject *cue READ cue WRITE setCue NOTIFY cueChanged REQUIRED)
    Q_PROPERTY(
        QObject *layerCues READ layerCues WRITE setLayerCues NOTIFY layerCuesChanged REQUIRED)

public:
    explicit FormatLogic(QObject *parent = nullptr);

    QObject *win() const { return m_win; }
    void setWin(QObject *win);
    QObject *cue() const { return m_cue; }
    void setCue(QObject *cue);
    QObject *layerCues() const { return m_layerCues; }
    void setLayerCues(QObject *model);

    Q_INVOKABLE QString pad(double n) const;
    Q_INVOKABLE int cueNumOf(int i) const;
    Q_INVOKABLE QString cueNumPad(int i) const;
    Q_INVOKABLE QString cueLabel(int i) const;

    Q_INVOKABLE QString tc(double sec) const;
    Q_INVOKABLE QString tcShort(double sec) const;
    Q_INVOKABLE QString tcHMS(double sec) const;
    Q_INVOKABLE QString tcHMSF(double sec) const;

    Q_INVOKABLE double parseTCInput(const QVariant &t) const;
    Q_INVOKABLE double parseTCInputF(const QVariant &t) const;
    Q_INVOKABLE double evalTC(const QVariant &text, double curSec, bool withFrames) const;
    Q_INVOKABLE double evalNum(const QVariant &text, const QVariant &cur) const;

    // The show's frame rate (the main window's projectFps; 25 when it has none usable).
    double fps() const;

signals:
    void winChanged();
    void cueChanged();
    void layerCuesChanged();

private:
    // Hours, minutes, seconds and frames from the typed digits; frames only when withFrames.
    double parseDigits(const QVariant &t, bool withFrames) const;
    // The module's theme singleton, found once through the context that made this object.
    QObject *theme() const;

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_layerCues;
    mutable QPointer<QObject> m_theme;
};
