#pragma once

#include <QImage>
#include <QRasterWindow>
#include <QString>

class QWindow;

// The start-up splash: a frameless, always-on-top native window painted without QML, so it
// is on screen before the QML engine exists. It changes only when asked.
class SplashWindow : public QRasterWindow
{
    Q_OBJECT
public:
    SplashWindow();
    void setImage(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

inline constexpr int splashWidth = 600;
inline constexpr int splashHeight = 340;

QImage paintSplash(double progress, const QString &status);
void showSplash();
bool splashShown();
void pushSplashImage(const QImage &image, int alpha);
void destroySplash();
// Fades the splash out with its final image (when a compositor can show the fade) and
// destroys it.
void fadeOutSplash(const QImage &finalImage);

// The main window as start-up loaded it; null until then.
QWindow *mainWindowHandle();
void setMainWindowHandle(QWindow *window);

// Cloaking keeps the loaded main window off screen until the interface reveals it: under a
// compositing window manager it is mapped at opacity 0; without one it stays unmapped, and a
// show asked for meanwhile is carried out at the reveal.
void setMainWindowCloaked(bool on);
bool mainWindowCloaked();
void revealMainWindow();
void revealFallback();
void repaintMainWindow();

// True when a compositing manager runs on the X display (a fade or opacity can be seen).
bool compositingManagerRunning();
