#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

// The edit guard: the one place that decides whether the cue editor may enter EDIT, or open a
// given cue in EDIT, and that tells the operator why not. It holds no show data; the only thing
// it writes is the refusal shown beside the editor's mode buttons, which clears itself after a
// while.
class EditMode : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *appWin READ appWin WRITE setAppWin NOTIFY appWinChanged REQUIRED)
    Q_PROPERTY(QObject *cueItem READ cueItem WRITE setCueItem NOTIFY cueItemChanged REQUIRED)
    Q_PROPERTY(QObject *win READ appWin NOTIFY appWinChanged)
    Q_PROPERTY(QObject *cue READ cueItem NOTIFY cueItemChanged)
    Q_PROPERTY(QTimer *msgTimer READ msgTimer CONSTANT)

public:
    // How long a refusal stays on show after the latest one.
    static constexpr int messageMs = 6000;

    explicit EditMode(QObject *parent = nullptr);

    QObject *appWin() const { return m_appWin; }
    void setAppWin(QObject *win);
    QObject *cueItem() const { return m_cueItem; }
    void setCueItem(QObject *cue);
    QTimer *msgTimer() const { return m_msgTimer; }

    Q_INVOKABLE QString whyNot(int i) const;
    Q_INVOKABLE bool receiverBlocked() const;
    Q_INVOKABLE bool onAir(int i) const;
    Q_INVOKABLE bool refuse(const QString &why);

signals:
    void appWinChanged();
    void cueItemChanged();

private:
    void showMessage(const QString &text);

    QPointer<QObject> m_appWin;
    QPointer<QObject> m_cueItem;
    QTimer *m_msgTimer;
};
