#include "app/splashctl.h"

#include "app/splashwindow.h"

void SplashCtl::setProgress(double p)
{
    if (splashShown())
        pushSplashImage(paintSplash(p, QString()), 255);
}

void SplashCtl::revealWindow()
{
    revealMainWindow();
}

void SplashCtl::done()
{
    revealMainWindow();
}

void SplashCtl::repaintMain()
{
    repaintMainWindow();
}

void SplashCtl::openFor(const QString &caption)
{
    if (!splashShown())
        showSplash();
    pushSplashImage(paintSplash(0, caption), 255);
}

void SplashCtl::stage(double p, const QString &caption)
{
    if (splashShown())
        pushSplashImage(paintSplash(p, caption), 255);
}

void SplashCtl::fadeOut(const QString &caption)
{
    if (splashShown())
        fadeOutSplash(paintSplash(1, caption));
}
