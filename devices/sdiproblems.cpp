#include "devices/sdiproblems.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

SdiProblems::SdiProblems(QObject *owner, std::function<void()> changed)
    : m_owner(owner), m_changed(std::move(changed))
{
}

void SdiProblems::postProblem(int index, quint64 serial, const QString &text)
{
    QMetaObject::invokeMethod(
        m_owner,
        [this, index, serial, text] {
            if (!retired(index, serial))
                set(index, text);
        },
        Qt::QueuedConnection);
}

void SdiProblems::postProblemClear(int index, quint64 serial)
{
    QMetaObject::invokeMethod(
        m_owner,
        [this, index, serial] {
            if (!retired(index, serial))
                clear(index);
        },
        Qt::QueuedConnection);
}

void SdiProblems::postClear(int index)
{
    QMetaObject::invokeMethod(
        m_owner, [this, index] { clear(index); }, Qt::QueuedConnection);
}

void SdiProblems::set(int index, const QString &text)
{
    const auto it = m_table.constFind(index);
    if (it != m_table.constEnd() && *it == text)
        return;
    m_table.insert(index, text);
    publishProblems();
}

void SdiProblems::clear(int index)
{
    if (m_table.remove(index))
        publishProblems();
}

void SdiProblems::removeFrom(int firstIndex)
{
    bool removed = false;
    for (auto it = m_table.begin(); it != m_table.end();) {
        if (it.key() >= firstIndex) {
            it = m_table.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        publishProblems();
}

void SdiProblems::retire(int index, quint64 serial)
{
    quint64 &upTo = m_retired[index];
    upTo = std::max(upTo, serial);
}

bool SdiProblems::retired(int index, quint64 serial) const
{
    return serial <= m_retired.value(index, 0);
}

void SdiProblems::publishProblems()
{
    QJsonObject object;
    for (auto it = m_table.constBegin(); it != m_table.constEnd(); ++it)
        object.insert(QString::number(it.key()), it.value());
    const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (text == m_text)
        return;
    m_text = text;
    if (m_changed)
        m_changed();
}
