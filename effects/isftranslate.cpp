// Translation of a parsed entry: its prepared GLSL compiled by the GL driver.
#include "effects/isfshaderentry.h"

#include "gpu/shaderthreadcontext.h"
#include "platform/gfx/shader.h"

#include <QFile>
#include <QHash>
#include <QtDebug>

bool IsfShaderEntry::translateToHlsl()
{
    if (translated)
        return !hlsl.isEmpty();
    translated = true;
    if (glsl.isEmpty())
        return false;

    GfxShader::CompileResult result;
    std::unique_ptr<GfxShader> shader;
    {
        const ShaderThreadContext context;
        result = GfxShader::compile(glsl, "main", GfxShaderStage::Pixel);
        if (!result.code.isEmpty())
            shader = GfxShader::create(result.code, GfxShaderStage::Pixel);
        if (shader) {
            QHash<QString, int> bindings;
            for (const auto &[samplerName, binding] : shader->activeSamplerBindings())
                bindings.insert(QString::fromUtf8(samplerName), binding);
            textureSlots.clear();
            for (const QString &samplerName : std::as_const(samplerNames))
                textureSlots.append(bindings.value(samplerName, -1));
        }
        shader.reset();
    }
    if (result.code.isEmpty() || textureSlots.size() != samplerNames.size()) {
        error = QString::fromUtf8(result.log).trimmed();
        if (error.isEmpty())
            error = QStringLiteral("shader compile failed");
        textureSlots.clear();
        qWarning("[isf] %s: %s", qUtf8Printable(name),
                 qUtf8Printable(error.section(QLatin1Char('\n'), 0, 0)));
        return false;
    }
    hlsl = glsl;
    if (qEnvironmentVariableIsSet("ZOMO_ISF_DUMP")) {
        QFile dump(path + QStringLiteral(".hlsl"));
        if (dump.open(QIODevice::WriteOnly | QIODevice::Truncate))
            dump.write(hlsl);
    }
    return true;
}
