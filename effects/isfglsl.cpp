#include "effects/isfglsl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace
{

const QRegularExpression &pattern(const char *text, QRegularExpression::PatternOptions options = {})
{
    // Callers pass literals, so each pattern is compiled once per text and kept.
    thread_local QHash<const char *, QRegularExpression> cache;
    auto it = cache.find(text);
    if (it == cache.end())
        it = cache.insert(text, QRegularExpression(QString::fromLatin1(text), options));
    return *it;
}

} // namespace

QByteArray prepareIsfGlsl(const QByteArray &body, const QList<IsfInput> &inputs,
                          const QStringList &samplerNames)
{
    QString text = QString::fromUtf8(body);
    const auto ml = QRegularExpression::MultilineOption;
    text.remove(pattern(R"(^\s*#version[^\n]*\n)", ml));
    text.remove(pattern(R"(^\s*precision\s+\w+\s+\w+\s*;[^\n]*\n)", ml));
    for (const IsfInput &in : inputs) {
        text.remove(QRegularExpression(QStringLiteral(R"(^\s*uniform\s+\w+\s+%1\s*;[^\n]*\n)")
                                           .arg(QRegularExpression::escape(in.name)),
                                       ml));
    }
    for (const QString &s : samplerNames) {
        text.remove(QRegularExpression(QStringLiteral(R"(^\s*uniform\s+sampler2D\s+%1\s*;[^\n]*\n)")
                                           .arg(QRegularExpression::escape(s)),
                                       ml));
    }
    text.remove(pattern(
        R"(^\s*uniform\s+(vec2|float|int)\s+(RENDERSIZE|TIME|TIMEDELTA|FRAMEINDEX|PASSINDEX)\s*;[^\n]*\n)",
        ml));

    static const char *const kReplacements[][2] = {
        {R"(\bvarying\b)", "//varying"},
        {R"(\battribute\b)", "//attribute"},
        {R"(\bIMG_THIS_NORM_PIXEL\s*\()", "isf_thisPixel("},
        {R"(\bIMG_THIS_PIXEL\s*\()", "isf_thisPixel("},
        {R"(\bIMG_NORM_PIXEL\s*\()", "isf_normPixel("},
        {R"(\bIMG_PIXEL\s*\()", "isf_pixel("},
        {R"(\bIMG_SIZE\s*\()", "isf_size("},
        {R"(\btexture2D\s*\()", "texture("},
        {R"(\btexture2DRect\s*\()", "texture("},
        {R"(\bgl_FragColor\b)", "isf_FragColor"},
    };
    for (const auto &r : kReplacements)
        text.replace(pattern(r[0]), QString::fromLatin1(r[1]));

    QString pre;
    pre += QLatin1String("#version 450 core\n"
                         "layout(location = 0) out vec4 isf_FragColor;\n"
                         "layout(std140, binding = ");
    pre += QString::number(kIsfUniformBinding);
    pre += QLatin1String(") uniform isf_buf {\n"
                         "    vec4 isf_sys0;\n"
                         "    vec4 isf_sys1;\n");
    for (int i = 0; i < inputs.size(); ++i)
        pre += QStringLiteral("    vec4 isf_u%1;\n").arg(i);
    pre += QLatin1String("};\n");
    for (int i = 0; i < samplerNames.size() && i < kIsfMaxTextureSlots; ++i)
        pre += QStringLiteral("layout(binding = %1) uniform sampler2D %2;\n")
                   .arg(i + 1)
                   .arg(samplerNames[i]);
    pre += QLatin1String("#define RENDERSIZE (isf_sys0.xy)\n"
                         "#define TIME (isf_sys0.z)\n"
                         "#define TIMEDELTA (isf_sys0.w)\n"
                         "#define FRAMEINDEX (int(isf_sys1.x))\n"
                         "#define PASSINDEX (int(isf_sys1.y))\n"
                         "#define WALLCLOCK (isf_sys1.z)\n"
                         "#define WALL_SECONDS (mod(isf_sys1.z, 60.0))\n"
                         "#define WALL_MINUTES (mod(floor(isf_sys1.z / 60.0), 60.0))\n"
                         "#define WALL_HOURS24 (floor(isf_sys1.z / 3600.0))\n"
                         "#define WALL_HOURS12 (mod(floor(isf_sys1.z / 3600.0), 12.0))\n");
    for (int i = 0; i < inputs.size(); ++i) {
        const IsfInput &in = inputs[i];
        const char *form = in.type == QLatin1String("color")     ? "#define %1 (isf_u%2)\n"
                           : in.type == QLatin1String("point2D") ? "#define %1 (isf_u%2.xy)\n"
                           : in.type == QLatin1String("bool")    ? "#define %1 (isf_u%2.x > 0.5)\n"
                           : in.type == QLatin1String("long")    ? "#define %1 (int(isf_u%2.x))\n"
                                                                 : "#define %1 (isf_u%2.x)\n";
        pre += QString::fromLatin1(form).arg(in.name).arg(i);
    }
    pre += QLatin1String(
        "#define isf_inCoord (gl_FragCoord.xy / RENDERSIZE)\n"
        "#define isf_FragNormCoord (vec2(isf_inCoord.x, 1.0 - isf_inCoord.y))\n"
        "vec4 isf_normPixel(sampler2D im, vec2 uv) { return texture(im, vec2(uv.x, 1.0 - uv.y)); "
        "}\n"
        "vec4 isf_thisPixel(sampler2D im) { return texture(im, isf_inCoord); }\n"
        "vec2 isf_size(sampler2D im) { return vec2(textureSize(im, 0)); }\n"
        "vec4 isf_pixel(sampler2D im, vec2 px) { return isf_normPixel(im, px / isf_size(im)); }\n");
    return (pre + text).toUtf8();
}

QString checkGeneratedShaderRules(const QString &fileText)
{
    if (fileText.contains(pattern(R"(\bwhile\s*\()")))
        return QStringLiteral("'while' loops are not accepted in generated shaders - the frame "
                              "budget must be knowable at compile time; use a 'for' with a "
                              "constant bound");
    if (fileText.contains(pattern(R"(\bdo\s*\{)")))
        return QStringLiteral(
            "'do' loops are not accepted in generated shaders - use a 'for' with a constant bound");
    if (fileText.contains(QLatin1String("#include")))
        return QStringLiteral(
            "'#include' is not supported - the shader must be one self-contained file");

    QStringList inputNames;
    QByteArray header;
    QByteArray body;
    if (splitIsfHeader(fileText.toUtf8(), header, body)) {
        const QJsonObject root = QJsonDocument::fromJson(header).object();
        for (const QJsonValue &v : root.value(QLatin1String("INPUTS")).toArray()) {
            const QString name = v.toObject().value(QLatin1String("NAME")).toString();
            if (!name.isEmpty())
                inputNames.append(name);
        }
    }

    QStringList loopHeaders;
    QRegularExpressionMatchIterator it = pattern(R"(\bfor\s*\()").globalMatch(fileText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedEnd();
        qsizetype depth = 1;
        qsizetype i = start;
        for (; i < fileText.size(); ++i) {
            if (fileText[i] == QLatin1Char('('))
                ++depth;
            else if (fileText[i] == QLatin1Char(')') && --depth == 0)
                break;
        }
        const QString loopHeader = fileText.mid(start, i - start);
        if (!loopHeader.isEmpty())
            loopHeaders.append(loopHeader);
    }
    for (const QString &loopHeader : std::as_const(loopHeaders)) {
        for (const QString &name : std::as_const(inputNames)) {
            const QRegularExpression word(
                QStringLiteral(R"(\b%1\b)").arg(QRegularExpression::escape(name)));
            if (loopHeader.contains(word))
                return QStringLiteral("a loop bounded by the input '%1' - the operator can drag "
                                      "that to the end on air; bound the loop with a constant and "
                                      "use the input inside it")
                    .arg(name);
        }
        QRegularExpressionMatchIterator digits = pattern(R"((\d{4,}))").globalMatch(loopHeader);
        while (digits.hasNext()) {
            const QString number = digits.next().captured(1);
            bool ok = false;
            const qulonglong n = number.toULongLong(&ok);
            if (!ok || n > 4096)
                return QStringLiteral("a loop of %1 iterations per pixel - too heavy for a live "
                                      "frame")
                    .arg(ok ? QString::number(n) : number);
        }
    }
    return {};
}
