#include "platform/gfx/shader.h"

#include "platform/gfx/gfxgl_p.h"

#include <QtEndian>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{

constexpr char kCodeMagic[4] = {'Z', 'M', 'S', 'C'};
constexpr quint32 kCodeVersion = 1;

// Owns one GL shader or program name of the current context.
template <void (*Delete)(GLuint)> class GlName
{
public:
    explicit GlName(GLuint name) : m_name(name) {}
    GlName(const GlName &) = delete;
    GlName &operator=(const GlName &) = delete;
    ~GlName()
    {
        if (m_name)
            Delete(m_name);
    }
    GLuint get() const { return m_name; }
    GLuint release() { return std::exchange(m_name, 0u); }

private:
    GLuint m_name;
};

void deleteShader(GLuint name)
{
    glDeleteShader(name);
}
void deleteProgram(GLuint name)
{
    glDeleteProgram(name);
}
using ShaderName = GlName<&deleteShader>;
using ProgramName = GlName<&deleteProgram>;

GLenum glStage(GfxShaderStage stage)
{
    switch (stage) {
    case GfxShaderStage::Vertex:
        return GL_VERTEX_SHADER;
    case GfxShaderStage::Pixel:
        return GL_FRAGMENT_SHADER;
    case GfxShaderStage::Compute:
        return GL_COMPUTE_SHADER;
    }
    return GL_FRAGMENT_SHADER;
}

GLbitfield glStageBit(GfxShaderStage stage)
{
    switch (stage) {
    case GfxShaderStage::Vertex:
        return GL_VERTEX_SHADER_BIT;
    case GfxShaderStage::Pixel:
        return GL_FRAGMENT_SHADER_BIT;
    case GfxShaderStage::Compute:
        return GL_COMPUTE_SHADER_BIT;
    }
    return GL_FRAGMENT_SHADER_BIT;
}

const char *stageMacro(GfxShaderStage stage)
{
    switch (stage) {
    case GfxShaderStage::Vertex:
        return "ZM_VERTEX";
    case GfxShaderStage::Pixel:
        return "ZM_PIXEL";
    case GfxShaderStage::Compute:
        return "ZM_COMPUTE";
    }
    return "ZM_PIXEL";
}

bool isGlslIdentifier(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// Where the text's "#version" line ends (just past its newline) and that line's number; nullopt
// when something other than white space and comments comes first.
struct VersionLine {
    qsizetype end = 0;
    int line = 1;
    int version = 0; // 450 for "#version 450 core"; 0 when unreadable
};
std::optional<VersionLine> findVersionLine(QByteArrayView text)
{
    qsizetype i = 0;
    int line = 1;
    const qsizetype n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (text.sliced(i).startsWith("//")) {
            while (i < n && text[i] != '\n')
                ++i;
        } else if (text.sliced(i).startsWith("/*")) {
            const qsizetype close = text.indexOf(QByteArrayView("*/"), i + 2);
            const qsizetype stop = close < 0 ? n : close + 2;
            for (; i < stop; ++i)
                line += text[i] == '\n' ? 1 : 0;
        } else if (c == '#') {
            qsizetype j = i + 1;
            while (j < n && (text[j] == ' ' || text[j] == '\t'))
                ++j;
            if (!text.sliced(j).startsWith("version"))
                return std::nullopt;
            const qsizetype newline = text.indexOf('\n', j);
            const qsizetype end = newline < 0 ? n : newline + 1;
            const QByteArrayView number = text.sliced(j + 7, end - j - 7).trimmed();
            qsizetype digits = 0;
            while (digits < number.size() && number[digits] >= '0' && number[digits] <= '9')
                ++digits;
            return VersionLine{end, line, number.first(digits).toInt()};
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QByteArray prepareText(QByteArrayView text, QByteArrayView entry, GfxShaderStage stage)
{
    QByteArray inserted = QByteArray("#define ") + stageMacro(stage) + " 1\n";
    if (entry != "main")
        inserted += "#define " + entry.toByteArray() + " main\n";

    QByteArray prepared;
    prepared.reserve(text.size() + inserted.size() + 40);
    if (const auto version = findVersionLine(text)) {
        prepared += text.first(version->end);
        if (!prepared.endsWith('\n'))
            prepared += '\n';
        prepared += inserted;
        // Before GLSL 3.30, "#line n" numbers the line after it n + 1.
        const int next = version->version >= 330 ? version->line + 1 : version->line;
        prepared += "#line " + QByteArray::number(next) + '\n';
        prepared += text.sliced(version->end);
    } else {
        prepared += "#version 450 core\n" + inserted + "#line 1\n";
        prepared += text;
    }
    return prepared;
}

QByteArray shaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return {};
    QByteArray log(length, '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, log.data());
    log.truncate(written);
    return log;
}

QByteArray programLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return {};
    QByteArray log(length, '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(program, length, &written, log.data());
    log.truncate(written);
    return log;
}

QByteArray joinLogs(QByteArray compileLog, const QByteArray &linkLog)
{
    compileLog = compileLog.trimmed();
    const QByteArray link = linkLog.trimmed();
    if (!compileLog.isEmpty() && !link.isEmpty())
        compileLog += '\n';
    return compileLog + link;
}

// Compiles and links a prepared text as a separable program. Done by hand rather than with
// glCreateShaderProgramv so the binary-retrievable hint is set before the link, which some
// drivers need before they hand out a binary.
GLuint linkSeparable(const QByteArray &prepared, GfxShaderStage stage, QByteArray *log)
{
    if (prepared.size() > std::numeric_limits<GLint>::max()) {
        *log = "the shader text is too long";
        return 0;
    }
    ShaderName shader(glCreateShader(glStage(stage)));
    if (!shader.get()) {
        *log = "the driver made no shader object";
        return 0;
    }
    const char *source = prepared.constData();
    const GLint length = GLint(prepared.size());
    glShaderSource(shader.get(), 1, &source, &length);
    glCompileShader(shader.get());
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &compiled);
    const QByteArray compileLog = shaderLog(shader.get());
    if (!compiled) {
        *log = joinLogs(compileLog, {});
        return 0;
    }

    ProgramName program(glCreateProgram());
    glProgramParameteri(program.get(), GL_PROGRAM_SEPARABLE, GL_TRUE);
    glProgramParameteri(program.get(), GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glAttachShader(program.get(), shader.get());
    glLinkProgram(program.get());
    glDetachShader(program.get(), shader.get());
    GLint linked = GL_FALSE;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
    *log = joinLogs(compileLog, programLog(program.get()));
    return linked ? program.release() : 0;
}

bool binaryFormatSupported(quint32 format)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &count);
    if (count <= 0)
        return false;
    std::vector<GLint> formats(size_t(count), 0);
    glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
    for (GLint f : formats)
        if (quint32(f) == format)
            return true;
    return false;
}

void appendU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendField(QByteArray &out, const QByteArray &field)
{
    appendU32(out, quint32(field.size()));
    out += field;
}

class Reader
{
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}
    std::optional<quint32> u32()
    {
        if (m_bytes.size() - m_at < 4)
            return std::nullopt;
        const quint32 value = qFromLittleEndian<quint32>(m_bytes.data() + m_at);
        m_at += 4;
        return value;
    }
    std::optional<QByteArray> field()
    {
        const auto length = u32();
        if (!length || qsizetype(*length) > m_bytes.size() - m_at)
            return std::nullopt;
        QByteArray value = m_bytes.sliced(m_at, *length).toByteArray();
        m_at += *length;
        return value;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

} // namespace

std::optional<GfxShaderStage> GfxShader::stageForProfile(QByteArrayView profile)
{
    if (profile.startsWith("vs_"))
        return GfxShaderStage::Vertex;
    if (profile.startsWith("ps_"))
        return GfxShaderStage::Pixel;
    if (profile.startsWith("cs_"))
        return GfxShaderStage::Compute;
    return std::nullopt;
}

GfxShader::CompileResult GfxShader::compile(QByteArrayView text, QByteArrayView entry,
                                            GfxShaderStage stage)
{
    if (!hasCurrentContext())
        return {{}, "no GL context is current on this thread"};
    if (!isGlslIdentifier(entry))
        return {{}, "the entry point '" + entry.toByteArray() + "' is not a GLSL identifier"};

    Code code;
    code.stage = stage;
    code.driver = driverIdentity();
    code.text = prepareText(text, entry, stage);
    CompileResult result;
    ProgramName program(linkSeparable(code.text, stage, &result.log));
    if (!program.get())
        return result;

    GLint length = 0;
    glGetProgramiv(program.get(), GL_PROGRAM_BINARY_LENGTH, &length);
    if (length > 0) {
        code.binary.resize(length);
        GLsizei written = 0;
        GLenum format = 0;
        glGetProgramBinary(program.get(), length, &written, &format, code.binary.data());
        code.binary.truncate(written);
        code.binaryFormat = code.binary.isEmpty() ? 0 : format;
    }
    result.code = encodeCode(code);
    return result;
}

std::unique_ptr<GfxShader> GfxShader::create(QByteArrayView bytes, GfxShaderStage stage)
{
    const auto code = decodeCode(bytes);
    if (!code || code->stage != stage || !hasCurrentContext())
        return nullptr;

    if (!code->binary.isEmpty() && code->driver == driverIdentity() &&
        binaryFormatSupported(code->binaryFormat) &&
        code->binary.size() <= std::numeric_limits<GLsizei>::max()) {
        ProgramName program(glCreateProgram());
        glProgramParameteri(program.get(), GL_PROGRAM_SEPARABLE, GL_TRUE);
        glProgramBinary(program.get(), code->binaryFormat, code->binary.constData(),
                        GLsizei(code->binary.size()));
        GLint linked = GL_FALSE;
        glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
        // A driver may refuse its own binary at any time (an update, another setting); the
        // kept text covers that.
        if (linked)
            return std::make_unique<GfxShader>(MadeByCreate(), program.release(), stage, true);
    }

    QByteArray log;
    const GLuint program = linkSeparable(code->text, stage, &log);
    if (!program)
        return nullptr;
    return std::make_unique<GfxShader>(MadeByCreate(), program, stage, false);
}

QByteArray GfxShader::encodeCode(const Code &code)
{
    QByteArray out;
    out.reserve(28 + code.driver.size() + code.binary.size() + code.text.size());
    out.append(kCodeMagic, 4);
    appendU32(out, kCodeVersion);
    appendU32(out, quint32(code.stage));
    appendU32(out, code.binaryFormat);
    appendField(out, code.driver);
    appendField(out, code.binary);
    appendField(out, code.text);
    return out;
}

std::optional<GfxShader::Code> GfxShader::decodeCode(QByteArrayView bytes)
{
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kCodeMagic, 4) != 0)
        return std::nullopt;
    Reader reader(bytes.sliced(4));
    const auto version = reader.u32();
    const auto stage = reader.u32();
    const auto format = reader.u32();
    if (!version || *version != kCodeVersion || !stage ||
        *stage > quint32(GfxShaderStage::Compute) || !format)
        return std::nullopt;
    auto driver = reader.field();
    auto binary = reader.field();
    auto text = reader.field();
    if (!driver || !binary || !text || !reader.atEnd())
        return std::nullopt;
    return Code{GfxShaderStage(*stage), std::move(*driver), *format, std::move(*binary),
                std::move(*text)};
}

bool GfxShader::hasCurrentContext()
{
    // Without a current context the GL dispatch answers null.
    const auto *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    return version && std::strncmp(version, "OpenGL ES", 9) != 0;
}

QByteArray GfxShader::driverIdentity()
{
    if (!hasCurrentContext())
        return {};
    const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    const auto *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    return QByteArray(renderer ? renderer : "") + ' ' + QByteArray(version ? version : "");
}

GfxShader::GfxShader(MadeByCreate, quint32 program, GfxShaderStage stage, bool fromBinary)
    : m_program(program), m_stage(stage), m_fromBinary(fromBinary)
{
}

GfxShader::~GfxShader()
{
    if (m_program)
        glDeleteProgram(m_program);
}

void GfxShader::useIn(quint32 pipeline) const
{
    glUseProgramStages(pipeline, glStageBit(m_stage), m_program);
}

QList<QPair<QByteArray, int>> GfxShader::activeSamplerBindings() const
{
    QList<QPair<QByteArray, int>> samplers;
    if (!m_program)
        return samplers;
    GLint count = 0;
    glGetProgramInterfaceiv(m_program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLenum props[3] = {GL_TYPE, GL_NAME_LENGTH, GL_LOCATION};
        GLint values[3] = {0, 0, -1};
        glGetProgramResourceiv(m_program, GL_UNIFORM, GLuint(i), 3, props, 3, nullptr, values);
        const GLenum type = GLenum(values[0]);
        const bool sampler = type == GL_SAMPLER_2D || type == GL_SAMPLER_3D ||
                             type == GL_SAMPLER_CUBE || type == GL_SAMPLER_2D_ARRAY;
        if (!sampler || values[1] <= 1 || values[2] < 0)
            continue;
        QByteArray name(values[1], '\0');
        glGetProgramResourceName(m_program, GL_UNIFORM, GLuint(i), values[1], nullptr, name.data());
        name.truncate(values[1] - 1);
        GLint binding = -1;
        glGetUniformiv(m_program, values[2], &binding);
        samplers.append({name, int(binding)});
    }
    return samplers;
}
