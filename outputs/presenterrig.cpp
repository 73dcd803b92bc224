#include "outputs/presenterrig.h"

#include "media/sourcepool.h"
#include "outputs/outputpresenter.h"

#include <QVariantMap>

#include <chrono>
#include <thread>

bool PresenterRig::presenterReady()
{
    return currentOutputPresenter() != nullptr;
}

bool PresenterRig::outputSize(int idx, int &w, int &h, bool &open)
{
    OutputPresenter *presenter = currentOutputPresenter();
    if (!presenter)
        return false;
    const QVariantMap size = presenter->outputSize(idx);
    w = size.value(QStringLiteral("w")).toInt();
    h = size.value(QStringLiteral("h")).toInt();
    open = size.value(QStringLiteral("open")).toBool();
    return true;
}

void PresenterRig::setPattern(int idx, int code)
{
    if (OutputPresenter *presenter = currentOutputPresenter())
        presenter->calSetPattern(idx, code);
}

int PresenterRig::framesShown(int idx, int code)
{
    OutputPresenter *presenter = currentOutputPresenter();
    return presenter ? presenter->calFramesShown(idx, code) : 0;
}

IFrameSource *PresenterRig::acquireCamera(const QString &holder, const QString &url)
{
    return acquireSource(holder, url);
}

void PresenterRig::releaseCamera(IFrameSource *source, const QString &holder)
{
    releaseSource(source, holder);
}

qint64 PresenterRig::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PresenterRig::sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
