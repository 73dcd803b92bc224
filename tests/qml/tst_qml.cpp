#include "core/version.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

class Setup : public QObject
{
    Q_OBJECT
public slots:
    // The program's documents import ZMApp from the resources, as the program does.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The program's context properties that the main window reads.
        engine->rootContext()->setContextProperty(QStringLiteral("ZM_VER"),
                                                  QString::fromLatin1(zmVersionText));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(zmapp, Setup)

#include "tst_qml.moc"
