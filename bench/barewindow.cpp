// The baseline of the start-up benchmark: a bare Qt Quick window with one rectangle, started
// with the same graphics choices as the program (OpenGL 4.5 core on EGL, shared contexts).
// Built twice: bare (Qt Quick only), and linked against every library of the program with the
// program's QApplication, so that the cost of loading those libraries shows on its own.
#ifdef ZM_LINKED_BASELINE
#include <QApplication>
using BaselineApp = QApplication;
#define ZM_BASELINE_TITLE "ZMLINKED baseline window"
#else
#include <QGuiApplication>
using BaselineApp = QGuiApplication;
#define ZM_BASELINE_TITLE "ZMBARE baseline window"
#endif
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSurfaceFormat>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    qputenv("QSG_RENDER_LOOP", "threaded");

    BaselineApp app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral(R"(import QtQuick
Window {
    visible: true
    width: 1280
    height: 720
    title: ")" ZM_BASELINE_TITLE R"("
    Rectangle { anchors.fill: parent; anchors.margins: 40; color: "#2f6fb0" }
})"));
    if (engine.rootObjects().isEmpty())
        return 1;
    return BaselineApp::exec();
}
