#include "core/version.h"
#include "effects/effectopbuilder.h"
#include "engine/deckcomposer.h"
#include "engine/enginerenderercount.h"
#include "engine/view/engineview.h"
#include "outputs/actionpreviewprovider.h"
#include "slotpublisher.h"

#include <QColor>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QtQuickTest/quicktest.h>

#include "platform/gfx/gfxdisplay.h"

// Publishes test frames for the engine views under test.
class TestProducer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE bool publishSolid(const QString &slot, const QColor &colour, int width, int height)
    {
        return publishSolidSlot(slot.toUtf8(), colour.red(), colour.green(), colour.blue(), width,
                                height);
    }
    Q_INVOKABLE int liveRenderers() const { return liveEngineRenderers(); }
};

class Setup : public QObject
{
    Q_OBJECT
public:
    // The interface draws with OpenGL on EGL in Qt's share group, as the program does, so engine
    // views can show their textures.
    Setup()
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
        // The compositor compiles effect chains through the effect compiler, as in the program.
        DeckComposerServices services = DeckComposer::services();
        services.buildEffectOps = &buildEffectOps;
        DeckComposer::setServices(services);
    }

public slots:
    void applicationAvailable()
    {
        QOpenGLContext *share = QOpenGLContext::globalShareContext();
        auto *egl = share ? share->nativeInterface<QNativeInterface::QEGLContext>() : nullptr;
        if (egl)
            GfxDisplay::adoptQtDisplay(egl->display(), egl->nativeContext());
        else
            qWarning("tst_qml: no EGL share context - engine views cannot show their pictures");
    }
    // The program's documents import ZMApp from the resources, as the program does.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The program's context properties that the main window reads.
        engine->rootContext()->setContextProperty(QStringLiteral("ZM_VER"),
                                                  QString::fromLatin1(zmVersionText));
        engine->rootContext()->setContextProperty(QStringLiteral("testProducer"),
                                                  new TestProducer(engine));
        // The crew page preview, as the program registers it.
        engine->addImageProvider(QStringLiteral("actionpage"), new ActionPreviewProvider);
        // The view's library is loaded by the program; naming the type keeps it linked here.
        Q_UNUSED(EngineView::staticMetaObject);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(zmapp, Setup)

#include "tst_qml.moc"
