#pragma once

#include <QObject>
#include <QString>

// Carries a renderer's answers from Qt's render thread to its view on the GUI thread: the
// renderer emits, the view's queued connections deliver. It outlives the view as long as the
// renderer holds it, so a renderer never calls into a view that is gone.
class EngineViewAnswers : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void pixelPicked(const QString &hex);
    void fpsMeasured(int fps);
};
