#include "engine/shadertext.h"

#include <QFile>

#include <initializer_list>

namespace
{

// The files one after the other; empty when one of them cannot be read.
QByteArray joined(std::initializer_list<const char *> names)
{
    QByteArray all;
    for (const char *name : names) {
        QFile file(QString::fromLatin1(name));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        all += file.readAll();
        all += '\n';
    }
    return all;
}

} // namespace

QByteArray baseShaderText()
{
    static const QByteArray text =
        joined({":/engine/shaders/compositorbase.glsl", ":/engine/shaders/colourcorrect.glsl"});
    return text;
}

QByteArray effectShaderText()
{
    static const QByteArray text =
        joined({":/engine/shaders/fxcommon.glsl", ":/engine/shaders/fxopcodes.glsl",
                ":/engine/shaders/colourcorrect.glsl", ":/engine/shaders/fxprocedural.glsl",
                ":/engine/shaders/fxmodes.glsl"});
    return text;
}
