#include "qml/editmode.h"

#include "qml/qmlcall.h"

#include <QDebug>

ZM_QML_TYPE(EditMode);

EditMode::EditMode(QObject *parent) : QObject(parent), m_msgTimer(new QTimer(this))
{
    m_msgTimer->setObjectName(QStringLiteral("msgTimer"));
    m_msgTimer->setSingleShot(true);
    m_msgTimer->setInterval(messageMs);
    connect(m_msgTimer, &QTimer::timeout, this, [this] { showMessage(QString()); });
}

void EditMode::setAppWin(QObject *win)
{
    if (m_appWin == win)
        return;
    m_appWin = win;
    emit appWinChanged();
}

void EditMode::setCueItem(QObject *cue)
{
    if (m_cueItem == cue)
        return;
    m_cueItem = cue;
    emit cueItemChanged();
}

bool EditMode::receiverBlocked() const
{
    QObject *net = QmlCall::object(m_appWin, "net");
    if (!QmlCall::truthy(QmlCall::get(net, "netEnabled")))
        return false;
    const int role = QmlCall::get(net, "netRole").toInt();
    return role == 3 || (role == 2 && !QmlCall::truthy(QmlCall::get(net, "netTookOver")));
}

bool EditMode::onAir(int i) const
{
    if (i < 0)
        return false;
    QObject *air = QmlCall::object(m_cueItem, "onair");
    bool ok = false;
    const int prog = QmlCall::get(air, "progLayerCue").toInt(&ok);
    return ok && i == prog && !QmlCall::truthy(QmlCall::get(m_cueItem, "airMuted"));
}

QString EditMode::whyNot(int i) const
{
    // EDIT exists unless the editor says otherwise.
    const QVariant enabled = QmlCall::get(m_cueItem, "editEnabled");
    if (enabled.isValid() && !QmlCall::truthy(enabled))
        return QStringLiteral("EDIT is turned off");
    if (QmlCall::truthy(QmlCall::get(m_appWin, "showLocked")))
        return QStringLiteral("SHOW MODE is on - unlock the show to prepare cues in EDIT");
    if (receiverBlocked()) {
        if (QmlCall::get(QmlCall::object(m_appWin, "net"), "netRole").toInt() == 3)
            return QStringLiteral(
                "This machine is a render node - cues are prepared on the master");
        return QStringLiteral("This machine is the backup - cues are prepared on the master (or "
                              "take over the show first)");
    }
    if (i >= 0 && onAir(i)) {
        QString label;
        if (const auto l = QmlCall::call(QmlCall::object(m_appWin, "fmt"), "cueLabel", {i}))
            label = l->toString();
        return QStringLiteral("Cue ") + label +
               QStringLiteral(" is on air - change it in PROGRAM, or open another cue in EDIT");
    }
    return {};
}

bool EditMode::refuse(const QString &why)
{
    qInfo().noquote() << QStringLiteral("[edit] refused: ") + why;
    showMessage(why);
    m_msgTimer->start();
    return false;
}

void EditMode::showMessage(const QString &text)
{
    QmlCall::set(QmlCall::object(m_appWin, "clipboard"), "editMsg", text);
}
