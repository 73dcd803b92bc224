#include "engine/effectshadertext.h"

#include <QFile>

QByteArray effectShaderText()
{
    static const QByteArray text = [] {
        QByteArray all;
        for (const char *name : {":/engine/shaders/fxcommon.glsl", ":/engine/shaders/fxprocedural.glsl",
                                 ":/engine/shaders/fxmodes.glsl"}) {
            QFile file(QString::fromLatin1(name));
            if (!file.open(QIODevice::ReadOnly))
                return QByteArray();
            all += file.readAll();
            all += '\n';
        }
        return all;
    }();
    return text;
}
