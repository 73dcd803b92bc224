#include "platform/gfx/gfxvalidation.h"

#include <QMutex>
#include <QtGlobal>

#include <atomic>

namespace
{

std::atomic<int> &enabledState()
{
    // -1 until the environment was read.
    static std::atomic<int> state{-1};
    return state;
}

std::atomic<int> failures{0};
QMutex lastMutex;
QString lastText;

} // namespace

bool GfxValidation::isEnabled()
{
    int state = enabledState().load(std::memory_order_relaxed);
    if (state < 0) {
        const int fromEnv = qEnvironmentVariableIntValue("ZOMO_GFX_VALIDATE") != 0 ? 1 : 0;
        int expected = -1;
        enabledState().compare_exchange_strong(expected, fromEnv);
        state = enabledState().load();
    }
    return state == 1;
}

void GfxValidation::setEnabled(bool on)
{
    enabledState().store(on ? 1 : 0);
}

int GfxValidation::failureCount()
{
    return failures.load();
}

QString GfxValidation::lastFailure()
{
    QMutexLocker lock(&lastMutex);
    return lastText;
}

void GfxValidation::fail(const QString &text)
{
    {
        QMutexLocker lock(&lastMutex);
        lastText = text;
    }
    failures.fetch_add(1);
    qCritical("[gfx] validation: %s", qPrintable(text));
}
