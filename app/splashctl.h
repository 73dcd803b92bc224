#pragma once

#include <QObject>
#include <QString>

// The splash as the interface sees it (the "SplashCtl" context property): the start-up logic
// moves the progress and reveals the main window; the show-loading logic reopens it.
class SplashCtl : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void setProgress(double p);
    Q_INVOKABLE void revealWindow();
    Q_INVOKABLE void done();
    Q_INVOKABLE void repaintMain();
    Q_INVOKABLE void openFor(const QString &caption);
    Q_INVOKABLE void stage(double p, const QString &caption);
    Q_INVOKABLE void fadeOut(const QString &caption);
};
