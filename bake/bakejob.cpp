#include "bake/bakejob.h"

void BakeJob::setError(const QString &text)
{
    QMutexLocker lock(&m_errorMutex);
    if (m_error.isEmpty())
        m_error = text;
}

QString BakeJob::errorText() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_error;
}
